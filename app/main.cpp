#include "application.h"
#include "kit/environment.h"
#include "kit/programend.h"
#include "owner.h"
#include "settings/databaselocation.h"
#include "tgl.h"

#include "data/tform3.h"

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
        program.gl().close();
    });
    // Registered once the engine has started (and registered its own exit
    // handlers), so that it runs before them.
    QObject::connect(&program.gl(), &Tgl::startedUp, [&] {
        programend::closeDatabasesOnExit([&] {
            program.Form3().ZConnbazavx.close();
            program.Form3().ZConnknr.close();
        });
    });
    program.gl().show(); // the start-up sequence (the databases opened) follows its first paint
    // An end signal during the start-up (a message box of it open, say)
    // has closed the main window already: nothing is left to wait for.
    const int result = environment.ending ? 0 : app.exec();
    programend::endedInOrder();
    return result;
}
