#include "core/settings/databaselocation.h"
#include "windows/kit/environment.h"
#include "windows/kit/programend.h"
#include "windows/main/application.h"
#include "windows/main/mainwindow.h"
#include "windows/main/program.h"

#include "core/data/datamodule.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

namespace {

// Without a display the toolkit would abort with a long message of its own.
bool displayMissing() {
#if defined(Q_OS_LINUX)
    return std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr &&
           std::getenv("QT_QPA_PLATFORM") == nullptr;
#else
    return false;
#endif
}

} // namespace

int main(int argc, char** argv) {
    programend::holdEndSignals();
    if (displayMissing()) {
        std::fputs("Brak ekranu graficznego (DISPLAY): program okienkowy nie może się uruchomić.\n",
                   stderr);
        return 1;
    }
    QApplication app(argc, argv);
    configureApplication(app);

    DesktopModalRunner modal;
    DesktopMessageBoxes messages;
    DesktopShell shell;
    SystemClock clock;
    DesktopFileDialogs files;
    Environment environment{runningProgramFolder(), &modal, &messages, &shell, &clock, &files};

    moveStoredPasswordToKeyStore();
    Program program(environment, ConnectionSettings{});
    programend::routeEndSignals([&] {
        environment.ending = true;
        programend::closeModalWindows();
        program.mainWindow().close();
    });
    // Registered once the engine has started (and registered its own exit
    // handlers), so that it runs before them.
    QObject::connect(&program.mainWindow(), &MainWindow::startedUp, [&] {
        programend::closeDatabasesOnExit([&] {
            program.data().ZConnbazavx.close();
            program.data().ZConnknr.close();
        });
    });
    program.mainWindow()
        .show(); // the start-up sequence (the databases opened) follows its first paint
    // An end signal during the start-up (a message box of it open, say)
    // has closed the main window already: nothing is left to wait for.
    const int result = environment.ending ? 0 : app.exec();
    programend::endedInOrder();
    return result;
}
