#include "windows/main/application.h"

#include "windows/kit/environment.h"

#include <QApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace {

// Qt's Polish texts: beside the program (as installed on Windows), else
// where the system keeps Qt's translations.
void loadPolishQtTexts(QApplication& app) {
    const QStringList folders{QDir(runningProgramFolder()).filePath(QStringLiteral("translations")),
                              QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
    auto* translator = new QTranslator(&app);
    for (const QString& folder : folders) {
        if (translator->load(QLocale(QLocale::Polish, QLocale::Poland), QStringLiteral("qtbase"),
                             QStringLiteral("_"), folder)) {
            QApplication::installTranslator(translator);
            return;
        }
    }
    delete translator;
}

} // namespace

void configureApplication(QApplication& app) {
    QApplication::setOrganizationName(QStringLiteral("Vodezozaz"));
    QApplication::setApplicationName(QStringLiteral("VX"));
    // No application display name: the platform would append it to every
    // window's caption ("Błąd — …").
    loadPolishQtTexts(app);
}
