#pragma once

#include "core/ksef/backgroundsending.h"
#include "windows/kit/window.h"

#include <memory>

namespace Ui {
class KsefSendWindow;
}

// "Wysyłka do KSeF": one invoice or a batch on its way, with a bar of
// progress and the way to stop it; once done, what happened to each
// invoice. The send runs on a thread of its own: the window answers all
// the while.
class KsefSendWindow : public VxDialog {
    Q_OBJECT
public:
    KsefSendWindow(std::unique_ptr<ksef::BackgroundSending> sending, QWidget* parent = nullptr);
    ~KsefSendWindow() override;

    const ksef::SendReport& report() const { return report_; }
    Ui::KsefSendWindow* ui() const { return ui_.get(); }

public slots:
    void stopSending();
    void closeAfterSending();

protected:
    void FormShow() override;
    // Closing while the send runs stops it first.
    void reject() override;

private:
    void showProgress(const ksef::SendProgress& progress);
    void showReport(const ksef::SendReport& report);

    std::unique_ptr<Ui::KsefSendWindow> ui_;
    std::unique_ptr<ksef::BackgroundSending> sending_;
    ksef::SendReport report_;
    bool done_ = false;
};
