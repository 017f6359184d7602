/*
 * Runs one Sending over a fixed list of documents on a thread and database connection of its own:
 * start() hands run() to the thread, and run() connects stop requests and progress to the send,
 * then emits finished() with its report.
 */
#include "core/ksef/backgroundsending.h"

#include "core/errors.h"

#include <QSqlDatabase>

namespace ksef {

BackgroundSending::BackgroundSending(Connection::ReaderOpener openDatabase,
                                     const Settings& settings, const QString& token,
                                     const QList<int>& documents, std::function<QDateTime()> clock,
                                     QObject* parent)
    : QObject(parent), openDatabase_(std::move(openDatabase)), settings_(settings), token_(token),
      documents_(documents), clock_(std::move(clock)) {
    qRegisterMetaType<ksef::SendProgress>();
    qRegisterMetaType<ksef::SendReport>();
}

BackgroundSending::~BackgroundSending() = default;

void BackgroundSending::start() {
    thread_.start([this] { run(); });
}

void BackgroundSending::run() {
    SendReport report;
    // Qt tells connections apart by name, so the object's address goes into it: two senders alive
    // at once get different names.
    const QString ended = onOwnConnection(
        openDatabase_, QStringLiteral("wysylka-ksef-%1").arg(reinterpret_cast<quintptr>(this)),
        [&](const QSqlDatabase& db) {
            Sending sending(db, settings_, token_);
            sending.setStop([this] { return thread_.stopping(); });
            sending.setProgress(
                [this](const SendProgress& progress) { emit progressed(progress); });
            if (clock_)
                sending.setClock(clock_);
            report = sending.send(documents_);
        },
        QStringLiteral("Wysyłka do KSeF przerwała się z powodu błędu programu. To, co "
                       "zapisano, zostaje; wyślij ponownie."));
    // The report is assigned only when send() returns; after an exception it is still the default
    // one, and this text is what says why.
    if (!ended.isEmpty())
        report.endedBy = ended;
    emit finished(report);
}

} // namespace ksef
