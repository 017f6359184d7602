#pragma once

#include <QString>

#include <functional>

class QWidget;
class DataModule;

// The firm's backups as the user meets them: made on request or when the
// program ends (if the data changed since the last one), in a window that
// shows the progress and can stop it; restored only once proven whole, the
// data as they stand kept as a backup of their own first.
class Backups {
public:
    // `reopen` opens the databases again after a restore (an older backup
    // is upgraded then, as any older file); `quiet` ends the program's work
    // in the background (a send to KSeF, a fetch) before the file is
    // replaced.
    Backups(DataModule& data, std::function<void()> reopen, std::function<void()> quiet = {});

    // Makes a backup now into the folders of the settings. False when the
    // user stopped it (nothing is then left); throws DbError on failure.
    // `spared`: a backup a restore reads, which rotation never removes.
    bool makeNow(QWidget* parent, const QString& spared = {});
    // At the program's end: a backup when asked for and the data changed.
    void makeIfChanged(QWidget* parent);
    // Proves the backup in `file`, asks, keeps the current data as a
    // backup, puts the backup in place and reopens. Throws DbError (nothing
    // then changed).
    void restore(QWidget* parent, const QString& file);

    // Whether the main window should remind of a backup: the data changed
    // since the last one, made more than 7 days ago or never.
    bool overdue() const;
    // "Ostatnia kopia zapasowa: 2026-12-16 19:30." or that none was made.
    static QString lastText();

private:
    void requireFileBeside() const;
    QString database() const;

    DataModule& data_;
    std::function<void()> reopen_;
    std::function<void()> quiet_;
};
