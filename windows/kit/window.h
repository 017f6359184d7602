#pragma once

#include <QDialog>

class QAbstractButton;
class QKeyEvent;

// Enter (also on the keypad) with no other modifier presses `focused`, an
// enabled button, as Space does; true when it did.
bool pressOnEnter(QKeyEvent* event, QAbstractButton* focused);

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
    // The field the window opens with the focus in; by default the first
    // control in reading (tab) order.
    virtual QWidget* firstField() const;
    void showEvent(QShowEvent* event) override;
    // Where the user left the window is where it opens in the next run.
    void hideEvent(QHideEvent* event) override;
    // Enter presses the focused button; elsewhere, the window's default one.
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString placeKey() const;
    void focusFirstField();
    bool placeRestored_ = false;
};
