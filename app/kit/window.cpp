#include "window.h"

#include "environment.h"
#include "guard.h"

#include <QPushButton>

VxDialog::VxDialog(QWidget* parent) : QDialog(parent, Qt::Dialog) {}

int VxDialog::showModal() {
    // Enter belongs to the focused control (a search box, say), never to a
    // button that happens to be the default.
    for (QPushButton* button : findChildren<QPushButton*>())
        button->setAutoDefault(false);
    return Environment::current().modal->showModal(*this);
}

void VxDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    runGuarded([this] { FormShow(); });
}
