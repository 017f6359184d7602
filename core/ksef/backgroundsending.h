#pragma once

#include "core/data/connection.h"
#include "core/ksef/ownthread.h"
#include "core/ksef/sending.h"

#include <QObject>
#include <memory>

Q_DECLARE_METATYPE(ksef::SendProgress)
Q_DECLARE_METATYPE(ksef::SendReport)

namespace ksef {

// A send run on a thread of its own, with a database connection of its
// own, so that the window stays responsive; what it does comes back as
// signals on the thread that started it.
class BackgroundSending : public QObject {
    Q_OBJECT
public:
    BackgroundSending(Connection::ReaderOpener openDatabase, const Settings& settings,
                      const QString& token, const QList<int>& documents,
                      std::function<QDateTime()> clock, QObject* parent = nullptr);
    ~BackgroundSending() override;

    void start();
    // The send ends at its next step; finished() still comes.
    void stop() { thread_.stop(); }
    bool running() const { return thread_.running(); }
    // Stops it and waits until its thread has ended (before the database
    // file is replaced, say).
    void stopAndWait() { thread_.stopAndWait(); }
    const Settings& settings() const { return settings_; }

signals:
    void progressed(const ksef::SendProgress& progress);
    void finished(const ksef::SendReport& report);

private:
    void run();

    Connection::ReaderOpener openDatabase_;
    Settings settings_;
    QString token_;
    QList<int> documents_;
    std::function<QDateTime()> clock_;
    OwnThread thread_; // last: its work ends before the rest goes
};

} // namespace ksef
