/*
 * Decides when a backup is due by comparing the database's current write count with the count
 * stored at the last one; equal counts mean nothing is left to save. load() brings the stored
 * state in, dueAtClose() and overdue() only read it, and recordMade() moves it forward and saves
 * it. Both questions therefore depend on recordMade() being called after each backup made.
 */
#include "core/settings/backupsettings.h"

#include "core/data/backup.h"
#include "core/data/statement.h"
#include "core/errors.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

#include <algorithm>

QString BackupSettings::defaultFolder() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
        .filePath(QStringLiteral("Vodezozaz VX – kopie zapasowe"));
}

bool BackupSettings::dueAtClose(const QSqlDatabase& db) const {
    return atClose && backup::changeCount(db) != lastCount;
}

// The state is saved before the second copy is tried, so a failed copy still leaves the main
// backup on record and no new one is asked for until the data changes.
void BackupSettings::recordMade(const QString& made, qint64 changeCount, const QDateTime& at) {
    last = at;
    lastCount = changeCount;
    save();
    if (second.isEmpty())
        return;
    try {
        backup::copyInto(made, second, keep);
    } catch (const UserError& error) {
        throw FileError(QStringLiteral("Kopię zapisano w %1, ale nie w drugim folderze: %2")
                            .arg(QDir::toNativeSeparators(made), error.message()));
    }
}

BackupSettings BackupSettings::load() {
    QSettings settings;
    BackupSettings loaded;
    loaded.folder = settings.value(QStringLiteral("kopie/folder"), defaultFolder()).toString();
    loaded.second = settings.value(QStringLiteral("kopie/drugi")).toString();
    // A missing value gives 30, but one that is not a number reads as 0 and is raised to 1; 5000
    // becomes 999.
    loaded.keep = std::clamp(settings.value(QStringLiteral("kopie/zachowaj"), 30).toInt(), 1, 999);
    loaded.atClose = settings.value(QStringLiteral("kopie/przyZamknieciu"), true).toBool();
    loaded.last = settings.value(QStringLiteral("kopie/ostatnia")).toDateTime();
    loaded.lastCount = settings.value(QStringLiteral("kopie/licznik"), -1).toLongLong();
    return loaded;
}

void BackupSettings::save() const {
    QSettings settings;
    settings.setValue(QStringLiteral("kopie/folder"), folder);
    settings.setValue(QStringLiteral("kopie/drugi"), second);
    settings.setValue(QStringLiteral("kopie/zachowaj"), keep);
    settings.setValue(QStringLiteral("kopie/przyZamknieciu"), atClose);
    settings.setValue(QStringLiteral("kopie/ostatnia"), last);
    settings.setValue(QStringLiteral("kopie/licznik"), lastCount);
}

bool BackupSettings::overdue(const QSqlDatabase& db, const QDateTime& now) const {
    if (backup::changeCount(db) == lastCount)
        return false;
    // daysTo() counts midnights, not full days: a backup from late on the 1st gives 7 on the 8th,
    // not yet overdue, and 8 on the 9th.
    if (last.isValid())
        return last.daysTo(now) > 7;
    return runStatement(db, QStringLiteral("select first 1 1 from dok where wystawiony = 1"))
        .next();
}
