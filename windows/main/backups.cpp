/*
 * Makes, restores and reports on backups of a database file, with the long work on a thread of its
 * own behind a progress window. makeNow() is the centre: makeIfChanged() calls it when the
 * settings find a backup due, and restore() hands it to backup::restore as the step that keeps the
 * current data. The settings are loaded anew at each use, and a backup is recorded in them only
 * after it succeeded. makeNow() and restore() refuse a database on a server; makeIfChanged() and
 * overdue() pass over it.
 */
#include "windows/main/backups.h"

#include "core/data/backup.h"
#include "core/data/datamodule.h"
#include "core/errors.h"
#include "core/settings/backupsettings.h"
#include "windows/kit/environment.h"
#include "windows/kit/guard.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <exception>
#include <optional>

namespace {

// A window of progress over work run on a thread of its own: the window
// shows each step the work reports and waits for it in its own loop, so
// that no handler of the program runs in the middle of the work (nothing
// inside the work lets events through). Its "Przerwij" asks the work to
// stop at its next step, as does the end of the program.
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
        // An empty range shows a busy bar, as the steps carry text but no count. Work that ends
        // within half a second shows no window.
        window_.setRange(0, 0);
        window_.setMinimumDuration(500);
        window_.setWindowModality(Qt::WindowModal);
        window_.setAccessibleName(title);
    }

    // What `work` returns, or what it throws, once it has ended.
    template <typename Work> auto run(Work work) {
        using Result = decltype(work(backup::Progress(), backup::Stop()));
        // The worker writes result and failure, and this thread reads them only after wait(), so
        // they need no lock; stop is shared while both run and is therefore atomic.
        std::optional<Result> result;
        std::exception_ptr failure;
        std::atomic<bool> stop = false;
        QEventLoop loop;
        // Cancelling only raises the flag: the loop goes on until the worker has ended, because
        // the worker uses locals of this call by reference.
        QObject::connect(&window_, &QProgressDialog::canceled, &loop, [&] { stop = true; });
        QTimer ending;
        QObject::connect(&ending, &QTimer::timeout, &loop, [&] {
            if (Environment::current().ending)
                stop = true;
        });
        ending.start(50);
        // Called on the worker thread, while widgets belong to the user-interface thread: the
        // label change is queued there with its own copy of the text.
        const backup::Progress progress = [this](const QString& step) {
            QMetaObject::invokeMethod(
                &window_,
                [this, step] {
                    window_.setLabelText(title_ + QLatin1Char('\n') + step.left(120));
                    window_.setAccessibleDescription(step.left(120));
                },
                Qt::QueuedConnection);
        };
        std::unique_ptr<QThread> thread(QThread::create([&] {
            try {
                result.emplace(work(progress, [&] { return stop.load(); }));
            } catch (...) {
                failure = std::current_exception();
            }
        }));
        // Connected before the start. The quit is queued to this thread, so work that ends before
        // exec() is reached still ends the loop.
        QObject::connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit);
        thread->start();
        loop.exec();
        thread->wait();
        // Set before the rethrow, so that a caller who catches the error can ask stopped().
        stopped_ = stop;
        if (failure)
            std::rethrow_exception(failure);
        return std::move(*result);
    }

    bool stopped() const { return stopped_; }

private:
    QProgressDialog window_;
    QString title_;
    bool stopped_ = false;
};

} // namespace

Backups::Backups(DataModule& data, std::function<void()> reopen, std::function<void()> quiet)
    : data_(data), reopen_(std::move(reopen)), quiet_(std::move(quiet)) {}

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

bool Backups::makeNow(QWidget* parent, const QString& spared) {
    requireFileBeside();
    BackupSettings settings = BackupSettings::load();
    // Read before the copy starts, but recorded only once the copy has succeeded.
    const qint64 count = backup::changeCount(data_.ZConnbazavx.db());
    ProgressWindow progress(parent, QStringLiteral("Tworzenie kopii zapasowej…"));
    // What the work needs is gathered here, so that the worker touches neither the connection
    // object nor the environment.
    const QString database = this->database();
    const QString programFolder = Environment::current().programFolder;
    const QDateTime at = Environment::current().clock->now();
    backup::Made made;
    try {
        made = progress.run([&](const backup::Progress& step, const backup::Stop& stop) {
            return backup::make(database, programFolder, settings.folder, at, settings.keep, step,
                                stop, spared);
        });
    } catch (const UserError&) {
        // After a stop, a UserError counts as the stop itself and gives false; without one it goes
        // on to the caller.
        if (progress.stopped())
            return false;
        throw;
    }
    settings.recordMade(made.path, count, Environment::current().clock->now());
    // The backup is already recorded and still counts as made; the warning lists at most the first
    // 20 names.
    if (!made.leftOut.isEmpty())
        Environment::current().messages->show(
            parent, QMessageBox::Warning, kApplicationTitle,
            QStringLiteral("Kopię zapasową utworzono bez tych plików: ich nazw nie da się "
                           "odtworzyć na każdym komputerze (np. ze znakiem „:” albo „\\”). "
                           "Zmień ich nazwy i zrób kopię ponownie.\n%1")
                .arg(made.leftOut.mid(0, 20).join(QLatin1Char('\n'))));
    return true;
}

void Backups::makeIfChanged(QWidget* parent) {
    // The order matters: db() is asked for only once the connection is known to be open and not on
    // a server, where makeNow() would throw.
    if (!data_.ZConnbazavx.isOpen() || data_.ZConnbazavx.onServer() ||
        !BackupSettings::load().dueAtClose(data_.ZConnbazavx.db()))
        return;
    makeNow(parent);
}

void Backups::restore(QWidget* parent, const QString& file) {
    requireFileBeside();
    backup::RestoreSteps steps;
    // The proof is passed no stop request, which is why its window has no cancel button.
    steps.proveShown = [parent](const auto& proof) {
        ProgressWindow progress(parent, QStringLiteral("Sprawdzanie kopii zapasowej…"), false);
        return progress.run(
            [&](const backup::Progress& step, const backup::Stop&) { return proof(step); });
    };
    steps.agreed = [parent](const QString& proven) {
        // Index 0 is "Przywróć"; Esc and the close box give 1, the last answer, and so decline.
        return Environment::current().messages->choose(
                   parent, kApplicationTitle,
                   QStringLiteral("Kopia %1 jest cała i poprawna.\nPrzywrócić z niej dane? Obecne "
                                  "dane zostaną najpierw zapisane jako kopia zapasowa.")
                       .arg(QFileInfo(proven).fileName()),
                   {QStringLiteral("Przywróć"), QStringLiteral("Anuluj")}) == 0;
    };
    steps.keepCurrent = [this, parent](const QString& spared) { return makeNow(parent, spared); };
    steps.closeDatabase = [this] {
        // The callback may be empty; when set, it runs before the connection is closed.
        if (quiet_)
            quiet_();
        data_.ZConnbazavx.close();
    };
    steps.reopen = reopen_;
    backup::restore(file, database(), Environment::current().programFolder, steps);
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
