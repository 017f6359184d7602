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
