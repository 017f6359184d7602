#pragma once

#include "app/kit/window.h"
#include "documents/ksef/backgroundsending.h"

#include <memory>

namespace Ui {
class TWysylkaKsef;
}

// "Wysyłka do KSeF": one invoice or a batch on its way, with a bar of
// progress and the way to stop it; once done, what happened to each
// invoice. The send runs on a thread of its own: the window answers all
// the while.
class TWysylkaKsef : public VxDialog {
    Q_OBJECT
public:
    TWysylkaKsef(std::unique_ptr<ksef::BackgroundSending> sending, QWidget* parent = nullptr);
    ~TWysylkaKsef() override;

    const ksef::SendReport& report() const { return report_; }
    Ui::TWysylkaKsef* ui() const { return ui_.get(); }

public slots:
    void Button1Click();
    void Button2Click();

protected:
    void FormShow() override;
    // Closing while the send runs stops it first.
    void reject() override;

private:
    void showProgress(const ksef::SendProgress& progress);
    void showReport(const ksef::SendReport& report);

    std::unique_ptr<Ui::TWysylkaKsef> ui_;
    std::unique_ptr<ksef::BackgroundSending> sending_;
    ksef::SendReport report_;
    bool done_ = false;
};
