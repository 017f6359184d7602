#include "windows/kit/window.h"

#include "windows/kit/environment.h"
#include "windows/kit/guard.h"

#include <QHideEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTabBar>
#include <QTabWidget>

VxDialog::VxDialog(QWidget* parent) : QDialog(parent, Qt::Dialog) {}

int VxDialog::showModal() {
    // Enter belongs to the focused control (a search box, say), never to a
    // button that happens to be the default.
    for (QPushButton* button : findChildren<QPushButton*>())
        button->setAutoDefault(false);
    return Environment::current().modal->showModal(*this);
}

QString VxDialog::placeKey() const {
    return QStringLiteral("okna/") + objectName();
}

// The first showing of a run puts the window where it was last left, as
// large as it was. Qt moves a place that no screen shows any more (a
// monitor gone, a smaller screen) back onto the screen.
void VxDialog::showEvent(QShowEvent* event) {
    if (!placeRestored_ && !objectName().isEmpty()) {
        placeRestored_ = true;
        const QByteArray place = QSettings().value(placeKey()).toByteArray();
        if (!place.isEmpty())
            restoreGeometry(place);
    }
    QDialog::showEvent(event);
    focusFirstField();
    runGuarded([this] { FormShow(); });
}

bool pressOnEnter(QKeyEvent* event, QAbstractButton* focused) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (!enter || (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier || !focused ||
        !focused->isEnabled())
        return false;
    focused->click();
    return true;
}

void VxDialog::keyPressEvent(QKeyEvent* event) {
    if (!pressOnEnter(event, qobject_cast<QPushButton*>(focusWidget())))
        QDialog::keyPressEvent(event);
}

// The tabs of a page control are not a field: the first field of the page
// shown is.
QWidget* VxDialog::firstField() const {
    for (QWidget* next = nextInFocusChain(); next && next != this; next = next->nextInFocusChain())
        if (next->isVisibleTo(this) && next->isEnabled() && (next->focusPolicy() & Qt::TabFocus) &&
            !qobject_cast<QTabBar*>(next) && !qobject_cast<QTabWidget*>(next))
            return next;
    return nullptr;
}

// Every showing starts at the first field, not at whatever was used last
// (the button that closed the window the time before).
void VxDialog::focusFirstField() {
    QWidget* first = firstField();
    if (!first)
        return;
    first->setFocus(Qt::TabFocusReason);
    if (auto* edit = qobject_cast<QLineEdit*>(first))
        edit->selectAll();
}

void VxDialog::hideEvent(QHideEvent* event) {
    if (!objectName().isEmpty() && !event->spontaneous())
        QSettings().setValue(placeKey(), saveGeometry());
    QDialog::hideEvent(event);
}
