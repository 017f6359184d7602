#pragma once

#include "app/kit/window.h"

#include <memory>

namespace Ui {
class TForm11;
}

// "Dokumenty": the ready-made printed forms kept in dokumenty/druki beside
// the program; a double click opens one in the system's application.
class TForm11 : public VxDialog {
    Q_OBJECT
public:
    explicit TForm11(QWidget* parent = nullptr);
    ~TForm11() override;

    Ui::TForm11* ui() const { return ui_.get(); }
    // The folder listed: dokumenty/druki in the program's folder.
    static QString formsFolder();

public slots:
    void FileListBoxEx2DblClick();

protected:
    void FormShow() override;

private:
    std::unique_ptr<Ui::TForm11> ui_;
};
