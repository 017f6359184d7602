#pragma once

#include <QObject>
#include <QString>

#include "core/errors.h"

#include <exception>
#include <functional>
#include <utility>

// Ends a handler quietly after the program has shown its own message.
struct SilentAbort {};

inline const QString kApplicationTitle = QStringLiteral("Zudoziveri Vodezozaz VX");

// The application's standard error dialog: the application title as caption,
// the error icon, and a full stop after the message when it has none.
void showApplicationError(const QString& message);

// How the program connects again to a database server it lost: set by the
// main window; tried once the loss is shown, and again before each later
// handler until it succeeds. It throws DbError while the server is away.
void setConnectionRepair(std::function<void()> repair);
void markConnectionLost();
// Connects again when a connection was lost; throws when it cannot yet.
void repairConnectionIfLost();

// A fault of the program itself (an exception no error of ours): the user
// reads "Nieoczekiwany błąd programu", and what the exception says goes to
// the log file beside the settings (bledy.log) for the bug report.
void showUnexpectedError(const char* what);

// Runs a handler; whatever it lets through ends up in the error dialog. A
// desk that lost its server first connects again, then runs the handler.
template <class Handler> void runGuarded(Handler&& handler) {
    try {
        repairConnectionIfLost();
        std::forward<Handler>(handler)();
    } catch (const SilentAbort&) {
    } catch (const ConnectionLost& lost) {
        markConnectionLost();
        showApplicationError(lost.message());
        try {
            repairConnectionIfLost();
        } catch (const DbError&) {
            // The server is still away: the next handler tries again.
        }
    } catch (const UserError& error) {
        showApplicationError(error.message());
    } catch (const std::exception& error) {
        showUnexpectedError(error.what());
    } catch (...) {
        showUnexpectedError("wyjątek nieznanego typu");
    }
}

// Connects a signal to a handler slot through the guard.
template <class Sender, class Signal, class Receiver>
void onEvent(Sender* sender, Signal signal, Receiver* receiver, void (Receiver::*handler)(),
             Qt::ConnectionType type = Qt::AutoConnection) {
    QObject::connect(
        sender, signal, receiver,
        [receiver, handler] { runGuarded([&] { (receiver->*handler)(); }); }, type);
}

// The same for a handler that opens a modal window: it runs once the event
// that triggered it has returned, so that whoever pressed the button (a
// screen reader through the accessibility interface, say) is not held up
// until the window closes.
template <class Sender, class Signal, class Receiver>
void onEventDeferred(Sender* sender, Signal signal, Receiver* receiver,
                     void (Receiver::*handler)()) {
    onEvent(sender, signal, receiver, handler, Qt::QueuedConnection);
}

// Ends the running handler silently (after MsgError, for instance).
[[noreturn]] inline void Abort() {
    throw SilentAbort{};
}
