#pragma once

#include <QDateTime>
#include <QMessageBox>
#include <QString>

class QDialog;
class QWidget;

// What the program asks of the desktop. The program uses the real one; tests
// put in scripted ones to act inside modal windows, record message boxes and
// shell opens, and fix today's date.

class ModalRunner {
public:
    virtual ~ModalRunner() = default;
    virtual int showModal(QDialog& dialog) = 0;
};

class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    virtual int show(QWidget* parent, QMessageBox::Icon icon, const QString& caption,
                     const QString& text) = 0;
    // A question with the answers given, left to right: the index of the one
    // chosen. Esc and the close box choose the last one, which is the answer
    // that does nothing ("Nie", "Anuluj").
    virtual int choose(QWidget* parent, const QString& caption, const QString& text,
                       const QStringList& answers) = 0;
};

class Shell {
public:
    virtual ~Shell() = default;
    // Asks the system to open a file as if double-clicked; failures are ignored.
    virtual void open(const QString& path) = 0;
};

// The largest picture the program decodes to show (a logo is small; a huge
// one would hold the window up and fill the memory).
inline constexpr qint64 kLargestPicturePixels = 40'000'000;

class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // A picture file chosen by the user ("BMP", *.bmp, with a preview);
    // empty when the dialog is cancelled.
    virtual QString openPicture(QWidget* parent) = 0;
    // A folder chosen by the user, the dialog opening where the last choice
    // under the same title ended; empty when the dialog is cancelled.
    virtual QString chooseFolder(QWidget* parent, const QString& title) = 0;
    // Where to save a PDF: the dialog proposes `name` in the folder the last
    // PDF went to; empty when the dialog is cancelled.
    virtual QString savePdf(QWidget* parent, const QString& name) = 0;
    // A backup file chosen to restore from, the dialog opening in `folder`;
    // empty when the dialog is cancelled.
    virtual QString openBackup(QWidget* parent, const QString& folder) = 0;
    // A file to read, of the kinds `filter` names ("Certyfikaty (*.pem)");
    // empty when the dialog is cancelled.
    virtual QString openFile(QWidget* parent, const QString& title, const QString& filter) = 0;
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
};

struct Environment {
    QString programFolder; // with its trailing separator
    ModalRunner* modal = nullptr;
    MessageBoxes* messages = nullptr;
    Shell* shell = nullptr;
    Clock* clock = nullptr;
    FileDialogs* files = nullptr;
    // The program is ending (the system asked it to): no window or message
    // box opens any more, so that nothing holds the end up.
    bool ending = false;

    // The environment of the running program (one user-interface thread).
    static Environment& current();
    static void setCurrent(Environment* environment);
};

// The real desktop.
class DesktopModalRunner : public ModalRunner {
public:
    int showModal(QDialog& dialog) override;
};

class DesktopMessageBoxes : public MessageBoxes {
public:
    int show(QWidget* parent, QMessageBox::Icon icon, const QString& caption,
             const QString& text) override;
    int choose(QWidget* parent, const QString& caption, const QString& text,
               const QStringList& answers) override;
};

class DesktopShell : public Shell {
public:
    void open(const QString& path) override;
};

class DesktopFileDialogs : public FileDialogs {
public:
    QString openPicture(QWidget* parent) override;
    QString chooseFolder(QWidget* parent, const QString& title) override;
    QString savePdf(QWidget* parent, const QString& name) override;
    QString openBackup(QWidget* parent, const QString& folder) override;
    QString openFile(QWidget* parent, const QString& title, const QString& filter) override;
};

class SystemClock : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
};

// The folder of the running program, with its trailing separator.
QString runningProgramFolder();
