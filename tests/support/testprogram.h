#pragma once

#include "core/report/layout.h"
#include "windows/kit/environment.h"
#include "windows/main/program.h"

#include <QAbstractButton>
#include <QDialog>
#include <QProcess>
#include <QTemporaryDir>

#include <deque>
#include <functional>
#include <memory>

// A message box or error dialog the program showed.
struct ShownMessage {
    QMessageBox::Icon icon;
    QString caption;
    QString text;
};

class RecordingMessages : public MessageBoxes {
public:
    int show(QWidget*, QMessageBox::Icon icon, const QString& caption,
             const QString& text) override {
        shown.push_back({icon, caption, text});
        return QMessageBox::Ok;
    }
    // Answers a question with the next queued answer (its text), or with the
    // last answer offered (as Esc would) when none is queued.
    int choose(QWidget*, const QString& caption, const QString& text,
               const QStringList& offered) override {
        questions.push_back({QMessageBox::Question, caption, text});
        offers.push_back(offered);
        const QString answer = answers.isEmpty() ? QString() : answers.takeFirst();
        const int index = static_cast<int>(offered.indexOf(answer));
        return index >= 0 ? index : static_cast<int>(offered.size()) - 1;
    }
    std::vector<ShownMessage> shown;
    std::vector<ShownMessage> questions;
    std::vector<QStringList> offers;
    QStringList answers;
};

class RecordingShell : public Shell {
public:
    void open(const QString& path) override { opened << path; }
    QStringList opened;
};

// Answers the picture and folder dialogs with the paths queued, then as
// cancelled.
class ScriptedFileDialogs : public FileDialogs {
public:
    QString openPicture(QWidget*) override {
        return answers.isEmpty() ? QString() : answers.takeFirst();
    }
    QString chooseFolder(QWidget*, const QString& title) override {
        folderTitles << title;
        return folders.isEmpty() ? QString() : folders.takeFirst();
    }
    QString savePdf(QWidget*, const QString& name) override {
        pdfNames << name;
        return pdfPaths.isEmpty() ? QString() : pdfPaths.takeFirst();
    }
    QString openBackup(QWidget*, const QString&) override {
        return backups.isEmpty() ? QString() : backups.takeFirst();
    }
    QString openFile(QWidget*, const QString& title, const QString&) override {
        fileTitles << title;
        return files.isEmpty() ? QString() : files.takeFirst();
    }
    QStringList files; // answers of the dialogs opening a file to read
    QStringList fileTitles;
    QStringList answers;
    QStringList backups; // answers of the restore dialog
    QStringList folders;
    QStringList folderTitles;
    QStringList pdfPaths; // answers of the PDF dialog
    QStringList pdfNames; // what it proposed
};

class FixedClock : public Clock {
public:
    QDateTime now() const override { return fixed; }
    QDateTime fixed{QDate(2026, 3, 14), QTime(10, 30)};
};

// Shows a modal window and runs the next scripted step on it instead of an
// event loop; the step acts as the user would and the window's own handlers
// close it. A window left open by its step is closed as by its close box.
class ScriptedModal : public ModalRunner {
public:
    using Step = std::function<void(QDialog&)>;
    void then(Step step) { steps.push_back(std::move(step)); }
    int showModal(QDialog& dialog) override;

    std::deque<Step> steps;
    QStringList shownWindows;
};

// A program folder of its own with fresh copies of both databases, and the
// whole program created on it with the scripted desktop.
class TestProgram {
public:
    enum class Databases { Both, MainOnly, CatalogueOnly, None };
    explicit TestProgram(Databases databases = Databases::Both);
    ~TestProgram();

    QString folder() const { return environment.programFolder; }
    QString path(const QString& name) const { return folder() + name; }
    // Creates the program's windows (not shown).
    Program& create();
    // Creates the windows and shows the main one: the start-up runs; then,
    // unless withFirm is false, the firm's own data are filled in.
    Program& start();
    // Waits until every searched table is read.
    void settleSearches();
    // Waits until the start-up's fetch of purchase invoices has ended.
    void settleFetch();
    bool withFirm = true;
    Program& program() { return *program_; }
    // Ends the program: its windows go and its databases close.
    void end() { program_.reset(); }
    // The document templates of the source tree in the program's wydruki/.
    void installTemplates();

    ScriptedModal modal;
    RecordingMessages messages;
    RecordingShell shell;
    FixedClock clock;
    ScriptedFileDialogs files;
    Environment environment;

private:
    void fillFirmData();
    QTemporaryDir dir_;
    std::unique_ptr<Program> program_;
};

// A small filesystem (tmpfs of `size`, "2m") mounted at `folder` for as
// long as it lives. Mounting needs the right to (root): mounted() says
// whether it is there, and a test without it skips.
class SmallDisk {
public:
    SmallDisk(const QString& folder, const QString& size);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool mounted() const { return mounted_; }
    // Fills the disk with the file "wypelniacz", leaving about `spare` bytes.
    void fill(qint64 spare = 0) const;

private:
    QString folder_;
    bool mounted_ = false;
};

// Copies a fresh template database into `target` (used by the fixture).
void copyTemplateDatabase(const QString& name, const QString& target);

// The printout the main window's document report holds, written as the PDF
// `name` in the program's folder and read back as text (pdftotext), every
// run of blanks (non-breaking ones too) one space.
QString printedText(TestProgram& test, const QString& name);
// The same of any prepared report.
QString printedText(TestProgram& test, const report::PreparedReport& prepared, const QString& name);

// The text the QR codes on the last page of a prepared report read as
// (zbarimg), one a line.
QString codeOnLastPage(TestProgram& test, const report::PreparedReport& prepared);

// Clicks a button whose handler runs once the click has returned (a module
// button of the main window) and lets that handler run.
void clickAndSettle(QAbstractButton* button);

// Amounts are grouped by a non-breaking space; read as plain spaces.
inline QString plain(QString text) {
    return text.replace(QChar(0xA0), QLatin1Char(' '));
}

// Makes `window` the active one, its focus widget taking the keys.
void activate(QWidget& window);

// Types text into a control key by key, as a user would; unlike
// QTest::keyClicks it takes any letter, Polish ones included.
void typeText(QWidget* control, const QString& text);

// The first value of the first row a select of the main database gives;
// none when it gives no row.
QVariant single(DataModule& data, const QString& sql);

// A file's whole content (empty when it cannot be read), and a file written
// whole (its folder made if missing), for tests that copy, damage or put
// back files.
QByteArray fileContent(const QString& path);

// Asks a helper process to end (SIGTERM), and kills it when it has not
// within `waitMs`.
void endProcess(QProcess& process, int waitMs = 10000);
void writeWholeFile(const QString& path, const QByteArray& content);

// An e-invoice file checked by xmllint against the bundled FA(3) schema,
// without network: the check independent of the program's own.
// `schema`: another bundled schema (the UPO's, say).
void verifyWithXmllint(const QByteArray& file,
                       const QString& schema = QStringLiteral(VX_SOURCE_DIR
                                                              "/core/documents/fa3/FA3.xsd"));
