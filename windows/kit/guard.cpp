#include "windows/kit/guard.h"

#include "windows/kit/environment.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

void showApplicationError(const QString& message) {
    QString text = message.trimmed();
    if (!text.endsWith(QLatin1Char('.')))
        text += QLatin1Char('.');
    Environment::current().messages->show(QApplication::activeWindow(), QMessageBox::Critical,
                                          kApplicationTitle, text);
}

void showUnexpectedError(const char* what) {
    const QString folder = QFileInfo(QSettings().fileName()).absolutePath();
    const QString log = folder + QStringLiteral("/bledy.log");
    QFile file(log);
    QDir().mkpath(folder);
    // The log only adds lines; a log that cannot be written costs the user
    // nothing but the details.
    if (file.open(QIODevice::Append | QIODevice::Text))
        file.write(
            QStringLiteral("%1 %2\n")
                .arg(QDateTime::currentDateTime().toString(Qt::ISODate), QString::fromUtf8(what))
                .toUtf8());
    showApplicationError(
        QStringLiteral("Nieoczekiwany błąd programu. Szczegóły zapisano w pliku %1: dołącz go do "
                       "zgłoszenia błędu")
            .arg(QDir::toNativeSeparators(log)));
}

namespace {

std::function<void()>& repairOfConnections() {
    static std::function<void()> repair;
    return repair;
}

bool lost = false;

} // namespace

void setConnectionRepair(std::function<void()> repair) {
    repairOfConnections() = std::move(repair);
    lost = false;
}

void markConnectionLost() {
    lost = true;
}

void repairConnectionIfLost() {
    // The repair closes and opens datasets, whose windows' handlers run
    // meanwhile: they must not start a repair of their own.
    static bool repairing = false;
    if (!lost || repairing || !repairOfConnections())
        return;
    repairing = true;
    try {
        repairOfConnections()();
    } catch (...) {
        repairing = false;
        throw;
    }
    repairing = false;
    lost = false;
}
