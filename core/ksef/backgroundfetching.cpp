/*
 * Runs one Fetching on a thread and database connection of its own: start() hands run() to the
 * thread, and run() lets the fetch ask whether to stop, relays its progress as signals and ends by
 * emitting finished() with the report.
 */
#include "core/ksef/backgroundfetching.h"

#include "core/errors.h"

#include <QSqlDatabase>

namespace ksef {

BackgroundFetching::BackgroundFetching(Connection::ReaderOpener openDatabase,
                                       const Settings& settings, const QString& token,
                                       std::function<QDateTime()> clock, QObject* parent)
    : QObject(parent), openDatabase_(std::move(openDatabase)), settings_(settings), token_(token),
      clock_(std::move(clock)) {
    // A signal emitted on the worker thread reaches a receiver living on another through Qt's
    // event queue, which needs its argument types registered.
    qRegisterMetaType<ksef::FetchReport>();
}

BackgroundFetching::~BackgroundFetching() = default;

void BackgroundFetching::start() {
    thread_.start([this] { run(); });
}

void BackgroundFetching::run() {
    FetchReport report;
    const QString ended = onOwnConnection(
        openDatabase_, QStringLiteral("pobieranie-ksef-%1").arg(reinterpret_cast<quintptr>(this)),
        [&](const QSqlDatabase& db) {
            Fetching fetching(db, settings_, token_);
            fetching.setStop([this] { return thread_.stopping(); });
            fetching.setProgress([this](const QString& what) { emit progressed(what); });
            if (clock_)
                fetching.setClock(clock_);
            report = fetching.fetch();
        },
        QStringLiteral("Pobieranie z KSeF przerwało się z powodu błędu programu. To, co "
                       "zapisano, zostaje; pobierz ponownie."));
    // A text returned here replaces the report's own endedBy; if fetch() never returned, the
    // counts beside it are still zero.
    if (!ended.isEmpty())
        report.endedBy = ended;
    emit finished(report);
}

} // namespace ksef
