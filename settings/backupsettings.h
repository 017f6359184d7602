#pragma once

#include <QDateTime>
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

    static BackupSettings load();
    void save() const;
    static QString defaultFolder();
};
