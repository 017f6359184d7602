#pragma once

#include "core/data/connection.h"

#include <QSqlDatabase>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

namespace ksef {

// A conversation with KSeF that runs on a thread of its own, so that the
// window stays responsive: started, asked to stop (the work asks
// stopping() between its steps), waited for; waited for when it goes.
class OwnThread {
public:
    OwnThread() = default;
    ~OwnThread() { stopAndWait(); }
    OwnThread(const OwnThread&) = delete;
    OwnThread& operator=(const OwnThread&) = delete;

    void start(std::function<void()> work) {
        stop_ = false;
        thread_.reset(QThread::create(std::move(work)));
        thread_->start();
    }
    void stop() { stop_ = true; }
    void stopAndWait() {
        stop_ = true;
        if (thread_)
            thread_->wait();
    }
    bool running() const { return thread_ && thread_->isRunning(); }
    bool stopping() const { return stop_.load(); }

private:
    std::atomic<bool> stop_ = false;
    std::unique_ptr<QThread> thread_;
};

// Runs `work` on a database connection of its own, opened by `open` under
// `name` and gone with its name once the work ends, whatever it throws.
// Returns what ended it early in the user's words (`fault` for a fault of
// the program: nothing may leave a thread's function), empty when it ran
// through.
QString onOwnConnection(const Connection::ReaderOpener& open, const QString& name,
                        const std::function<void(const QSqlDatabase&)>& work, const QString& fault);

} // namespace ksef
