#include "windows/kit/programend.h"

#include "core/data/connection.h"

#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>

#include <cstdlib>

#ifdef Q_OS_LINUX
#include <csignal>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>
#endif

namespace programend {

namespace {

std::function<void()>& endHandler() {
    static std::function<void()> handler;
    return handler;
}

std::function<void()>& closeHandler() {
    static std::function<void()> handler;
    return handler;
}

bool ended = false;

void closeBeforeExit() {
    if (ended || !closeHandler())
        return;
    ended = true;
    closeHandler()();
    Connection::shutDownEngine();
    // What is left would tear down the toolkit and the engine's library in
    // no particular order; everything worth keeping is on disk by now.
    std::_Exit(EXIT_FAILURE);
}

#ifdef Q_OS_LINUX
constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};

sigset_t endSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : kEndSignals)
        sigaddset(&set, signal);
    return set;
}
#endif

} // namespace

void holdEndSignals() {
#ifdef Q_OS_LINUX
    const sigset_t set = endSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
#endif
}

void releaseEndSignals() {
#ifdef Q_OS_LINUX
    const sigset_t set = endSignals();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
#endif
}

void routeEndSignals(std::function<void()> end) {
    endHandler() = std::move(end);
#ifdef Q_OS_LINUX
    static int descriptor = -1;
    if (descriptor >= 0)
        return;
    const sigset_t set = endSignals();
    descriptor = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    if (descriptor < 0)
        return;
    auto* notifier =
        new QSocketNotifier(descriptor, QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        signalfd_siginfo received{};
        while (::read(descriptor, &received, sizeof received) == sizeof received) {
        }
        if (endHandler())
            endHandler()();
    });
#endif
}

bool endSignalPending() {
#ifdef Q_OS_LINUX
    sigset_t pending;
    if (sigpending(&pending) != 0)
        return false;
    for (const int signal : kEndSignals)
        if (sigismember(&pending, signal) == 1)
            return true;
#endif
    return false;
}

void closeDatabasesOnExit(std::function<void()> closeDatabases) {
    static bool registered = false;
    closeHandler() = std::move(closeDatabases);
    // Exit handlers run last registered first: this one must come after the
    // engine's, which are registered when it starts.
    if (!registered && std::atexit(closeBeforeExit) == 0)
        registered = true;
}

void endedInOrder() {
    ended = true;
}

void closeModalWindows() {
    // Innermost first: a message box shown by a modal window closes before it.
    QList<QDialog*> open;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(window); dialog && dialog->isVisible())
            open.prepend(dialog);
    for (QDialog* dialog : open)
        dialog->reject();
}

} // namespace programend
