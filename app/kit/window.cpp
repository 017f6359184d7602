#include "window.h"

#include "environment.h"
#include "guard.h"

#include <QHideEvent>
#include <QPushButton>
#include <QSettings>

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
    runGuarded([this] { FormShow(); });
}

void VxDialog::hideEvent(QHideEvent* event) {
    if (!objectName().isEmpty() && !event->spontaneous())
        QSettings().setValue(placeKey(), saveGeometry());
    QDialog::hideEvent(event);
}
