#pragma once

#include <functional>

// How the program ends when it is not the user who closes it.
//
// The system asks a program to end with SIGTERM (at logout or shutdown),
// SIGINT or SIGHUP; each ends ours as closing its main window does. The
// database engine must never see them: it claims them for itself (and then
// shuts down under the running program), and a signal landing in one of its
// threads can leave the closing of a database spinning forever. So the
// signals are held back in every thread from the start and read on the
// user-interface thread like any other event.
//
// When the display goes away, the toolkit ends the process on its own with
// exit(). The databases are then closed and the engine shut down before
// anything else of the process is torn down, and the process ends there.
namespace programend {

// First thing in main, before any thread exists.
void holdEndSignals();

// Runs `end` on the user-interface thread when an end signal comes.
void routeEndSignals(std::function<void()> end);

// In a child process before it starts: the signals as any program has them.
void releaseEndSignals();

// An end signal has come and waits to be read on the user-interface thread;
// any thread may ask, while that thread is busy.
bool endSignalPending();

// Runs `closeDatabases` should the process exit before endedInOrder().
// Call it once the engine has started.
void closeDatabasesOnExit(std::function<void()> closeDatabases);

// The program has closed its databases itself; exit needs no help.
void endedInOrder();

// Closes every message box and modal window still open, as its close box
// would (pending edits are dropped, as closing the main window drops them),
// so that an end signal is not held up by a window waiting for an answer.
void closeModalWindows();

} // namespace programend
