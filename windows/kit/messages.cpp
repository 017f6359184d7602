/*
 * Shows error boxes over the active window through the message boxes of the current environment,
 * which must be set first.
 */
#include "windows/kit/messages.h"

#include "windows/kit/environment.h"

#include <QApplication>

int MsgErrorCaption(const QString& text, const QString& caption) {
    return Environment::current().messages->show(QApplication::activeWindow(),
                                                 QMessageBox::Critical, caption, text);
}

void MsgError(const QString& text) {
    MsgErrorCaption(text, QStringLiteral("Błąd"));
}
