#pragma once

#include "core/data/connection.h"
#include "core/ksef/fetching.h"
#include "core/ksef/ownthread.h"

#include <QObject>
#include <memory>

Q_DECLARE_METATYPE(ksef::FetchReport)

namespace ksef {

// A fetch of the firm's purchase invoices on a thread of its own, with a
// database connection of its own, so that the program stays responsive
// (at start, or while the register is open); what it does comes back as
// signals on the thread that started it.
class BackgroundFetching : public QObject {
    Q_OBJECT
public:
    BackgroundFetching(Connection::ReaderOpener openDatabase, const Settings& settings,
                       const QString& token, std::function<QDateTime()> clock,
                       QObject* parent = nullptr);
    ~BackgroundFetching() override;

    void start();
    // The fetch ends at its next step; finished() still comes.
    void stop() { thread_.stop(); }
    bool running() const { return thread_.running(); }
    // Stops it and waits until its thread has ended (before the database
    // file is replaced, say).
    void stopAndWait() { thread_.stopAndWait(); }

signals:
    void progressed(const QString& what);
    void finished(const ksef::FetchReport& report);

private:
    void run();

    Connection::ReaderOpener openDatabase_;
    Settings settings_;
    QString token_;
    std::function<QDateTime()> clock_;
    OwnThread thread_; // last: its work ends before the rest goes
};

} // namespace ksef
