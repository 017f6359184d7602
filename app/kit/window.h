#pragma once

#include <QDialog>

// A module window: shown modally through the desktop's modal runner, with
// its FormShow handler run (through the guard) each time it is shown.
class VxDialog : public QDialog {
    Q_OBJECT
public:
    explicit VxDialog(QWidget* parent = nullptr);

    // Shows the window modally and returns its result.
    int showModal();

protected:
    virtual void FormShow() {}
    void showEvent(QShowEvent* event) override;
    // Where the user left the window is where it opens in the next run.
    void hideEvent(QHideEvent* event) override;

private:
    QString placeKey() const;
    bool placeRestored_ = false;
};
