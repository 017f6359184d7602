#include "guard.h"

#include "environment.h"

#include <QApplication>

void showApplicationError(const QString& message) {
    QString text = message.trimmed();
    if (!text.endsWith(QLatin1Char('.')))
        text += QLatin1Char('.');
    Environment::current().messages->show(QApplication::activeWindow(), QMessageBox::Critical,
                                          kApplicationTitle, text);
}
