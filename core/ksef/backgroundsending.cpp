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

BackgroundSending::~BackgroundSending() {
    if (thread_) {
        stop_ = true;
        thread_->wait();
    }
}

void BackgroundSending::stopAndWait() {
    stop_ = true;
    if (thread_)
        thread_->wait();
}

bool BackgroundSending::running() const {
    return thread_ && thread_->isRunning();
}

void BackgroundSending::start() {
    thread_.reset(QThread::create([this] { run(); }));
    thread_->start();
}

void BackgroundSending::run() {
    const QString connectionName =
        QStringLiteral("wysylka-ksef-%1").arg(reinterpret_cast<quintptr>(this));
    SendReport report;
    // The connection goes before its name is removed: it lives in the try.
    try {
        QSqlDatabase db = openDatabase_(connectionName);
        Sending sending(db, settings_, token_);
        sending.setStop([this] { return stop_.load(); });
        sending.setProgress([this](const SendProgress& progress) { emit progressed(progress); });
        if (clock_)
            sending.setClock(clock_);
        report = sending.send(documents_);
        db.close();
    } catch (const UserError& error) {
        report.endedBy = error.message();
    } catch (const std::exception&) {
        // Nothing may leave a thread's function; what was stored stands.
        report.endedBy = QStringLiteral("Wysyłka do KSeF przerwała się z powodu błędu programu. "
                                        "To, co zapisano, zostaje; wyślij ponownie.");
    }
    QSqlDatabase::removeDatabase(connectionName);
    emit finished(report);
}

} // namespace ksef
