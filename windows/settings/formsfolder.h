#pragma once

#include "windows/kit/window.h"

#include <memory>

namespace Ui {
class FormsFolder;
}

// "Dokumenty": the ready-made printed forms kept in dokumenty/druki beside
// the program; a double click opens one in the system's application.
class FormsFolder : public VxDialog {
    Q_OBJECT
public:
    explicit FormsFolder(QWidget* parent = nullptr);
    ~FormsFolder() override;

    Ui::FormsFolder* ui() const { return ui_.get(); }
    // The folder listed: dokumenty/druki in the program's folder.
    static QString formsFolder();

public slots:
    void openForm();

protected:
    void FormShow() override;

private:
    std::unique_ptr<Ui::FormsFolder> ui_;
};
