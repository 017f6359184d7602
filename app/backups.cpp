/*
 * Copies the program's database file into a backup folder and puts a proven copy back in its
 * place. makeNow writes the copy, then stores its time and the database's change count in
 * BackupSettings; makeIfChanged and overdue read those settings to tell whether a new copy is due.
 * restore runs makeNow before it replaces anything, and ends with the callback that opens the
 * databases again. A database on a server is refused with an error by makeNow and restore, and
 * passed over silently by the two checks.
 */
#include "backups.h"

#include "app/kit/environment.h"
#include "app/kit/guard.h"
#include "data/backup.h"
#include "data/dberror.h"
#include "data/tform3.h"
#include "settings/backupsettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProgressDialog>
#include <QTemporaryDir>

namespace {

// A window of progress whose "Przerwij" stops the work at its next step.
class ProgressWindow {
public:
    ProgressWindow(QWidget* parent, const QString& title, bool stoppable = true)
        : window_(parent), title_(title) {
        window_.setWindowTitle(kApplicationTitle);
        window_.setLabelText(title);
        if (stoppable)
            window_.setCancelButtonText(QStringLiteral("Przerwij"));
        else
            window_.setCancelButton(nullptr);
        // The steps come without a total, so the range 0 to 0 gives Qt's busy bar instead of a
        // percentage.
        window_.setRange(0, 0);
        window_.setMinimumDuration(500);
        window_.setWindowModality(Qt::WindowModal);
        window_.setAccessibleName(title);
    }
    void show(const QString& step) {
        window_.setLabelText(title_ + QLatin1Char('\n') + step.left(120));
        // The caller is blocked until the work ends: without this call neither the new text nor a
        // press of the button would be handled.
        QCoreApplication::processEvents();
    }
    // An end signal counts as a stop too, even if nobody pressed the button.
    bool stopped() const { return window_.wasCanceled() || Environment::current().ending; }

private:
    QProgressDialog window_;
    QString title_;
};

} // namespace

Backups::Backups(TForm3& data, std::function<void()> reopen)
    : data_(data), reopen_(std::move(reopen)) {}

QString Backups::database() const {
    return data_.ZConnbazavx.database();
}

// A database on a server is backed up where it is, by the server's own
// tools: a desk can neither copy its file nor put one in its place.
void Backups::requireFileBeside() const {
    if (data_.ZConnbazavx.onServer())
        throw DbError(QStringLiteral("Baza programu jest na serwerze Firebird: kopie zapasowe "
                                     "robi i przywraca komputer, na którym działa serwer (program "
                                     "gbak uruchamiany codziennie; zob. plik README, rozdział "
                                     "„Kilka stanowisk”)."));
}

bool Backups::makeNow(QWidget* parent) {
    requireFileBeside();
    BackupSettings settings = BackupSettings::load();
    // Read before copying, so that a change made meanwhile is not taken as saved: with 40 read
    // here and 41 after the copy, makeIfChanged sees 41 against 40 and copies again.
    const qint64 count = backup::changeCount(data_.ZConnbazavx.db());
    ProgressWindow progress(parent, QStringLiteral("Tworzenie kopii zapasowej…"));
    QString made;
    try {
        made = backup::make(
            database(), Environment::current().programFolder, settings.folder,
            Environment::current().clock->now(), settings.keep,
            [&](const QString& step) { progress.show(step); }, [&] { return progress.stopped(); });
    } catch (const DbError&) {
        // Any DbError after a stop is taken as the stop itself and becomes false; other failures
        // go on to the caller.
        if (progress.stopped())
            return false;
        throw;
    }
    // Saved before the second folder is tried: if that fails, the first copy still counts as the
    // last one.
    settings.last = Environment::current().clock->now();
    settings.lastCount = count;
    settings.save();
    if (!settings.second.isEmpty()) {
        try {
            backup::copyInto(made, settings.second, settings.keep);
        } catch (const DbError& error) {
            throw DbError(QStringLiteral("Kopię zapisano w %1, ale nie w drugim folderze: %2")
                              .arg(QDir::toNativeSeparators(made), error.message()));
        }
    }
    return true;
}

void Backups::makeIfChanged(QWidget* parent) {
    const BackupSettings settings = BackupSettings::load();
    // The count is asked for last, because it needs an open connection. Any difference counts as a
    // change, a lower number too.
    if (!settings.atClose || !data_.ZConnbazavx.isOpen() || data_.ZConnbazavx.onServer() ||
        backup::changeCount(data_.ZConnbazavx.db()) == settings.lastCount)
        return;
    makeNow(parent);
}

// The live database stays open and in place until the close below; refusing, stopping the backup
// or an error before that leaves it as it was.
void Backups::restore(QWidget* parent, const QString& file) {
    requireFileBeside();
    // The restored database is made on the same disk as the one it replaces.
    QTemporaryDir work(QFileInfo(database()).absolutePath() +
                       QStringLiteral("/.przywracanie-XXXXXX"));
    if (!work.isValid())
        throw DbError(QStringLiteral("Nie można zapisać w folderze programu %1.")
                          .arg(QDir::toNativeSeparators(QFileInfo(database()).absolutePath())));
    // Run in a lambda so that the progress window is gone before the question appears.
    const backup::Proven proven = [&] {
        ProgressWindow progress(parent, QStringLiteral("Sprawdzanie kopii zapasowej…"), false);
        return backup::prove(file, work.path(), [&](const QString& step) { progress.show(step); });
    }();
    const int answer = Environment::current().messages->choose(
        parent, kApplicationTitle,
        QStringLiteral("Kopia %1 jest cała i poprawna.\nPrzywrócić z niej dane? Obecne dane "
                       "zostaną najpierw zapisane jako kopia zapasowa.")
            .arg(QFileInfo(file).fileName()),
        {QStringLiteral("Przywróć"), QStringLiteral("Anuluj")});
    // The answer is the button's index: 0 is "Przywróć", and anything else leaves the data alone.
    if (answer != 0)
        return;
    if (!makeNow(parent))
        return;
    data_.ZConnbazavx.close();
    // The proven copy was made in the work folder, so `work` must live until this returns; its
    // destructor then removes the folder.
    backup::putInPlace(proven, database(), Environment::current().programFolder);
    reopen_();
}

bool Backups::overdue() const {
    return data_.ZConnbazavx.isOpen() && !data_.ZConnbazavx.onServer() &&
           BackupSettings::load().overdue(data_.ZConnbazavx.db(),
                                          Environment::current().clock->now());
}

QString Backups::lastText() {
    const BackupSettings settings = BackupSettings::load();
    if (!settings.last.isValid())
        return QStringLiteral("Nie zrobiono jeszcze żadnej kopii zapasowej.");
    return QStringLiteral("Ostatnia kopia zapasowa: %1.")
        .arg(settings.last.toString(QStringLiteral("yyyy-MM-dd HH:mm")));
}
