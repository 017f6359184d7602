/*
 * Shows the program's modal dialogs, messages and file choosers, and opens files with the
 * desktop's help. Each call that would show a dialog first looks at the current Environment: while
 * ending is set, nothing is shown and the caller at once gets the answer of a user who cancelled,
 * or OK for a plain message. setCurrent() must therefore have run before any of them. Folders
 * picked for chooseFolder() and savePdf() are remembered in QSettings, under one shared group.
 */
#include "windows/kit/environment.h"

#include "windows/kit/programend.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QImageReader>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QUrl>

namespace {
// Not owned: whoever calls setCurrent() keeps the object alive while it is in use.
Environment* currentEnvironment = nullptr;
}

Environment& Environment::current() {
    // A precondition, checked in builds where Q_ASSERT is active.
    Q_ASSERT(currentEnvironment);
    return *currentEnvironment;
}

void Environment::setCurrent(Environment* environment) {
    currentEnvironment = environment;
}

int DesktopModalRunner::showModal(QDialog& dialog) {
    if (Environment::current().ending)
        return QDialog::Rejected;
    return dialog.exec();
}

int DesktopMessageBoxes::show(QWidget* parent, QMessageBox::Icon icon, const QString& caption,
                              const QString& text) {
    if (Environment::current().ending)
        return QMessageBox::Ok;
    QMessageBox box(icon, caption, text, QMessageBox::Ok, parent);
    return box.exec();
}

int DesktopMessageBoxes::choose(QWidget* parent, const QString& caption, const QString& text,
                                const QStringList& answers) {
    // The last answer doubles as the refusal: with three answers it is index 2, and with an empty
    // list the result is -1. Callers should put the harmless answer last.
    const int none = static_cast<int>(answers.size()) - 1;
    if (Environment::current().ending)
        return none;
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::NoButton, parent);
    std::vector<QPushButton*> buttons;
    // Every button has the same role, so the chosen answer is found by its pointer. The vector
    // keeps the order of answers, whatever order the platform lays the buttons out in.
    for (const QString& answer : answers)
        buttons.push_back(box.addButton(answer, QMessageBox::AcceptRole));
    // Must come before front() and back(), which need at least one button.
    if (buttons.empty())
        return none;
    // Enter takes the first answer; Escape or closing the box takes the last.
    box.setDefaultButton(buttons.front());
    box.setEscapeButton(buttons.back());
    box.exec();
    const auto chosen = std::find(buttons.begin(), buttons.end(), box.clickedButton());
    // The result is an index into answers; when no button was clicked it is the refusal.
    return chosen == buttons.end() ? none : static_cast<int>(chosen - buttons.begin());
}

namespace {

// Starts a program on its own; it gets the end signals as any program has
// them (this one holds them back in every thread).
void startDetached(const QString& program, const QStringList& arguments, const QString& folder) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(folder);
#ifdef Q_OS_UNIX
    // Blocked signals stay blocked across fork and exec, so the release has to run in the child,
    // before the new program takes over. Code run at that point must keep to what is allowed
    // between fork and exec.
    process.setChildProcessModifier([] { programend::releaseEndSignals(); });
#endif
    // The started program lives on after this QProcess object is gone.
    process.startDetached();
}

} // namespace

void DesktopShell::open(const QString& path) {
    const QFileInfo file(path);
    // A missing file is passed over silently.
    if (!file.exists())
        return;
        // A program is started; a document opens in the application the system
        // associates with it.
#ifdef Q_OS_WIN
    const bool program = file.suffix().compare(QLatin1String("exe"), Qt::CaseInsensitive) == 0;
#else
    // Folders normally carry the execute permission too; without the second test a folder would be
    // started as a program instead of opened.
    const bool program = file.isExecutable() && !file.isDir();
#endif
    if (program) {
        // The program starts in its own folder, so files it looks for by relative path are found
        // beside it.
        startDetached(file.absoluteFilePath(), {}, file.absolutePath());
        return;
    }
#ifdef Q_OS_LINUX
    // Goes through startDetached() so that the opened application also gets its end signals back.
    startDetached(QStringLiteral("xdg-open"), {file.absoluteFilePath()}, file.absolutePath());
#else
    QDesktopServices::openUrl(QUrl::fromLocalFile(file.absoluteFilePath()));
#endif
}

// The last folder chosen under each title is kept in the program's settings.
QString DesktopFileDialogs::chooseFolder(QWidget* parent, const QString& title) {
    if (Environment::current().ending)
        return QString();
    QSettings settings;
    // The title is part of the key: callers with the same title share a folder, and rewording a
    // title starts again from the home folder.
    const QString key = QStringLiteral("foldery/") + title;
    const QString start = settings.value(key, QDir::homePath()).toString();
    const QString chosen = QFileDialog::getExistingDirectory(
        parent, title, start, QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    // Cancelling gives an empty string, which must not replace the remembered folder.
    if (!chosen.isEmpty())
        settings.setValue(key, chosen);
    return chosen;
}

// Starts in the folder the caller gives; the choice is not remembered.
QString DesktopFileDialogs::openBackup(QWidget* parent, const QString& folder) {
    if (Environment::current().ending)
        return QString();
    return QFileDialog::getOpenFileName(parent, QStringLiteral("Przywróć z kopii zapasowej"),
                                        folder, QStringLiteral("Kopie zapasowe (*.vxkopia)"),
                                        nullptr, QFileDialog::DontUseNativeDialog);
}

QString DesktopFileDialogs::savePdf(QWidget* parent, const QString& name) {
    if (Environment::current().ending)
        return QString();
    QSettings settings;
    const QString key = QStringLiteral("foldery/pdf");
    const QDir start(settings.value(key, QDir::homePath()).toString());
    // The suggested name is placed in the last used folder, so accepting it unchanged saves there.
    const QString chosen = QFileDialog::getSaveFileName(
        parent, QStringLiteral("Eksport do PDF"), start.filePath(name),
        QStringLiteral("Dokument PDF (*.pdf)"), nullptr, QFileDialog::DontUseNativeDialog);
    // The folder alone is stored, without the file name, since the next export brings its own
    // name.
    if (!chosen.isEmpty())
        settings.setValue(key, QFileInfo(chosen).absolutePath());
    return chosen;
}

QString DesktopFileDialogs::openFile(QWidget* parent, const QString& title, const QString& filter) {
    if (Environment::current().ending)
        return QString();
    // Starts in the home folder each time.
    return QFileDialog::getOpenFileName(parent, title, QDir::homePath(), filter, nullptr,
                                        QFileDialog::DontUseNativeDialog);
}

// Qt's own dialog, for the preview beside the list of files.
QString DesktopFileDialogs::openPicture(QWidget* parent) {
    if (Environment::current().ending)
        return QString();
    QFileDialog dialog(parent, QStringLiteral("Wstaw logo"));
    // Comes before the layout is used: a native dialog would have no room for the preview widget.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(QStringLiteral("BMP (*.bmp)"));
    auto* preview = new QLabel(&dialog);
    preview->setFixedSize(281, 105);
    preview->setAlignment(Qt::AlignCenter);
    preview->setAccessibleName(QStringLiteral("Podgląd obrazu"));
    // Adds a column to the right of the dialog's own, from row 1 down. In a grid of 4 rows and 3
    // columns the preview goes to row 1, column 3, and spans 3 rows. If the layout is of another
    // kind, the preview is not placed in it.
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
        grid->addWidget(preview, 1, grid->columnCount(), grid->rowCount() - 1, 1);
    QObject::connect(
        &dialog, &QFileDialog::currentChanged, preview, [preview](const QString& path) {
            QImageReader reader(path);
            // Read without decoding the image. A folder or a file that is no picture gives an
            // invalid size and clears the preview. The product is taken in 64 bits because 50000
            // by 50000 already exceeds a 32-bit int.
            const QSize size = reader.size();
            // A picture too large to show is not decoded for the preview.
            if (!size.isValid() || qint64(size.width()) * size.height() > kLargestPicturePixels) {
                preview->clear();
                return;
            }
            // Fits the picture into the label with its proportions kept: 1000 by 100 becomes 281
            // by 28. Smaller pictures are enlarged.
            preview->setPixmap(QPixmap::fromImageReader(&reader).scaled(
                preview->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
        });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().first();
}

QString runningProgramFolder() {
    QString folder = QDir::toNativeSeparators(QCoreApplication::applicationDirPath());
    // The result ends in exactly one separator, so a file name can be appended directly; a root
    // folder already has it.
    if (!folder.endsWith(QDir::separator()))
        folder += QDir::separator();
    return folder;
}
