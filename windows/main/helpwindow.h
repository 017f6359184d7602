#pragma once

#include "windows/kit/window.h"

#include <memory>

namespace Ui {
class HelpWindow;
}

// "Pomoc": the user's guide, inside the program, with its contents beside
// it and a search box over it. It travels inside the program, so it opens
// whatever the desktop has (or lacks) for opening documents.
class HelpWindow : public VxDialog {
    Q_OBJECT
public:
    explicit HelpWindow(QWidget* parent = nullptr);
    ~HelpWindow() override;

    Ui::HelpWindow* ui() const { return ui_.get(); }

protected:
    QWidget* firstField() const override;

private:
    void listContents();
    void showChapter();
    void findFromStart();
    void findNext();
    void find(bool fromStart);

    std::unique_ptr<Ui::HelpWindow> ui_;
    QList<int> chapterStarts_; // where each chapter of the contents begins
};
