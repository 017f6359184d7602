/*
 * Keeps the pointer to the current Environment and implements its desktop services: modal dialogs,
 * message boxes and opening files. Program's constructor sets the pointer, and other code reaches
 * the services through current().
 */
#include "environment.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

namespace {
Environment* currentEnvironment = nullptr;
}

Environment& Environment::current() {
    Q_ASSERT(currentEnvironment);
    return *currentEnvironment;
}

void Environment::setCurrent(Environment* environment) {
    // Only the address is kept: the Environment must outlive every use of current().
    currentEnvironment = environment;
}

int DesktopModalRunner::showModal(QDialog& dialog) {
    return dialog.exec();
}

int DesktopMessageBoxes::show(QWidget* parent, QMessageBox::Icon icon, const QString& caption,
                              const QString& text) {
    QMessageBox box(icon, caption, text, QMessageBox::Ok, parent);
    return box.exec();
}

void DesktopShell::open(const QString& path) {
    const QFileInfo file(path);
    if (!file.exists())
        return;
        // A program is started; a document opens in the application the
        // system associates with it.
#ifdef Q_OS_WIN
    const bool program = file.suffix().compare(QLatin1String("exe"), Qt::CaseInsensitive) == 0;
#else
    // Folders usually carry the executable permission as well, so they are ruled out to reach
    // openUrl.
    const bool program = file.isExecutable() && !file.isDir();
#endif
    if (program) {
        QProcess::startDetached(file.absoluteFilePath(), {}, file.absolutePath());
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(file.absoluteFilePath()));
}

QString runningProgramFolder() {
    QString folder = QDir::toNativeSeparators(QCoreApplication::applicationDirPath());
    // Callers append a bare file name, so the separator must be there; a root folder already ends
    // with one.
    if (!folder.endsWith(QDir::separator()))
        folder += QDir::separator();
    return folder;
}
