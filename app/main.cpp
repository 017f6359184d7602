#include "kit/environment.h"
#include "kit/guard.h"
#include "owner.h"
#include "tgl.h"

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
    if (displayMissing()) {
        std::fputs("Brak ekranu graficznego (DISPLAY): program okienkowy nie może się uruchomić.\n",
                   stderr);
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Vodezozaz"));
    QApplication::setApplicationName(QStringLiteral("VX"));
    QApplication::setApplicationDisplayName(kApplicationTitle);

    DesktopModalRunner modal;
    DesktopMessageBoxes messages;
    DesktopShell shell;
    SystemClock clock;
    Environment environment{runningProgramFolder(), &modal, &messages, &shell, &clock};

    Program program(environment, storedConnectionSettings());
    program.gl().show();
    return app.exec();
}
