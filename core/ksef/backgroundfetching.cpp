#include "core/ksef/backgroundfetching.h"

#include "core/errors.h"

#include <QSqlDatabase>

namespace ksef {

BackgroundFetching::BackgroundFetching(Connection::ReaderOpener openDatabase,
                                       const Settings& settings, const QString& token,
                                       std::function<QDateTime()> clock, QObject* parent)
    : QObject(parent), openDatabase_(std::move(openDatabase)), settings_(settings), token_(token),
      clock_(std::move(clock)) {
    qRegisterMetaType<ksef::FetchReport>();
}

BackgroundFetching::~BackgroundFetching() {
    if (thread_) {
        stop_ = true;
        thread_->wait();
    }
}

void BackgroundFetching::stopAndWait() {
    stop_ = true;
    if (thread_)
        thread_->wait();
}

bool BackgroundFetching::running() const {
    return thread_ && thread_->isRunning();
}

void BackgroundFetching::start() {
    thread_.reset(QThread::create([this] { run(); }));
    thread_->start();
}

void BackgroundFetching::run() {
    const QString connectionName =
        QStringLiteral("pobieranie-ksef-%1").arg(reinterpret_cast<quintptr>(this));
    FetchReport report;
    // The connection goes before its name is removed: it lives in the try.
    try {
        QSqlDatabase db = openDatabase_(connectionName);
        Fetching fetching(db, settings_, token_);
        fetching.setStop([this] { return stop_.load(); });
        fetching.setProgress([this](const QString& what) { emit progressed(what); });
        if (clock_)
            fetching.setClock(clock_);
        report = fetching.fetch();
        db.close();
    } catch (const UserError& error) {
        report.endedBy = error.message();
    } catch (const std::exception&) {
        // Nothing may leave a thread's function; what was kept stands.
        report.endedBy = QStringLiteral("Pobieranie z KSeF przerwało się z powodu błędu programu. "
                                        "To, co zapisano, zostaje; pobierz ponownie.");
    }
    QSqlDatabase::removeDatabase(connectionName);
    emit finished(report);
}

} // namespace ksef
