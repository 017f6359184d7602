#pragma once

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>

// Where and how the firm's backups are kept, in the program's settings:
// the folder (by default one in the user's documents), an optional second
// one (a stick, a synchronised folder), how many to keep, whether one is
// made when the program closes, and when the last one was made and at what
// count of the database's writes.
struct BackupSettings {
    QString folder;
    QString second;
    int keep = 30;
    bool atClose = true;
    QDateTime last;        // invalid: none made yet
    qint64 lastCount = -1; // the database's writes when it was made

    // Whether the main window should remind of a backup: the data of `db`
    // changed since the last one, made more than 7 days before `now`, or
    // never made while an issued document waits for one.
    bool overdue(const QSqlDatabase& db, const QDateTime& now) const;

    // Whether a backup is due as the program ends: asked for, and the data
    // of `db` changed since the last one.
    bool dueAtClose(const QSqlDatabase& db) const;

    // A backup made and proven: when and at which change it was made is kept
    // in the settings, and a copy goes into the second folder, read back.
    // Throws FileError naming where the backup is when only that copy failed.
    void recordMade(const QString& made, qint64 changeCount, const QDateTime& at);

    static BackupSettings load();
    void save() const;
    static QString defaultFolder();
};
