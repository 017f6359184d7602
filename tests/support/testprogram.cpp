#include "testprogram.h"

#include <QProcess>

#include "core/data/datamodule.h"
#include "core/data/searchindex.h"
#include "core/data/statement.h"
#include "core/ksef/backgroundfetching.h"
#include "core/report/renderer.h"
#include "windows/main/mainwindow.h"
#include "windows/purchases/purchaseregister.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QSettings>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

int ScriptedModal::showModal(QDialog& dialog) {
    shownWindows << dialog.objectName();
    if (steps.empty())
        throw std::logic_error("no scripted step for the modal window " +
                               dialog.objectName().toStdString());
    Step step = std::move(steps.front());
    steps.pop_front();
    dialog.setResult(QDialog::Rejected);
    // As a desktop does: the window shown is the active one, and once it
    // closes the window under it is active again.
    QWidget* under = QApplication::activeWindow();
    dialog.show();
    activate(dialog);
    step(dialog);
    if (dialog.isVisible())
        dialog.close();
    if (under && under->isVisible())
        activate(*under);
    return dialog.result();
}

void activate(QWidget& window) {
    window.activateWindow();
    // A dialog counts as active while its parent is (they share activation):
    // wait for the application's own active window instead.
    if (!QTest::qWaitFor([&] { return QApplication::activeWindow() == &window; }, 1000))
        qWarning("%s did not become the active window", qPrintable(window.objectName()));
}

void copyTemplateDatabase(const QString& name, const QString& target) {
    const QString source = QStringLiteral(VX_TEMPLATE_DIR "/") + name;
    if (!QFile::copy(source, target))
        throw std::runtime_error("cannot copy " + source.toStdString());
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
}

TestProgram::TestProgram(Databases databases) {
    // The program's users have Polish settings: decimal comma, Polish grouping.
    QLocale::setDefault(QLocale(QLocale::Polish, QLocale::Poland));
    environment.programFolder = QDir::toNativeSeparators(dir_.path()) + QDir::separator();
    // The program's settings (folders, windows' places) of this test alone,
    // so that no run depends on what an earlier one left.
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir_.path() + "/ustawienia");
    // Backups of this test stay in its folder too.
    QSettings().setValue(QStringLiteral("kopie/folder"), dir_.path() + "/kopie");
    environment.modal = &modal;
    environment.messages = &messages;
    environment.shell = &shell;
    environment.clock = &clock;
    environment.files = &files;
    if (databases == Databases::Both || databases == Databases::MainOnly)
        copyTemplateDatabase(QStringLiteral("bazavx.gdb"), path(QStringLiteral("bazavx.gdb")));
    if (databases == Databases::Both || databases == Databases::CatalogueOnly)
        copyTemplateDatabase(QStringLiteral("database.gdb"), path(QStringLiteral("database.gdb")));
    QDir(dir_.path()).mkpath(QStringLiteral("wydruki"));
}

TestProgram::~TestProgram() {
    program_.reset();
}

Program& TestProgram::create() {
    program_ = std::make_unique<Program>(environment, ConnectionSettings{});
    return *program_;
}

void TestProgram::installTemplates() {
    const QDir source(QStringLiteral(VX_SOURCE_DIR "/wydruki"));
    for (const QString& file : source.entryList({QStringLiteral("*.fr3")}))
        QFile::copy(source.filePath(file), path(QStringLiteral("wydruki/")) + file);
}

Program& TestProgram::start() {
    create();
    program_->mainWindow().show();
    program_->mainWindow().waitForStart();
    if (withFirm)
        fillFirmData();
    settleSearches();
    settleFetch();
    return *program_;
}

// The purchase invoices the start-up fetches from KSeF (with a token stored)
// come within moments, on a thread of their own; a test acts at once, and
// the fetch would meet what it does with KSeF's server, so it waits for it.
void TestProgram::settleFetch() {
    QCoreApplication::processEvents();
    const PurchaseRegister& purchases = program_->purchaseRegister();
    if (!QTest::qWaitFor([&] { return !purchases.fetching() || !purchases.fetching()->running(); },
                         60000))
        qWarning("The start-up's fetch of purchase invoices has not ended in a minute.");
    QCoreApplication::processEvents();
}

// A desk's searched tables are read within moments of its start, long
// before a user's first keystroke; a test acts at once, so it waits for them.
void TestProgram::settleSearches() {
    DataModule& data = program_->data();
    for (Connection* connection : {&data.ZConnbazavx, &data.ZConnknr}) {
        if (!connection->isOpen())
            continue;
        for (const char* table : {"PRODUKTY", "KONTRACHENT", "DOK", "ETOIND", "ZAKUPY"})
            if (SearchIndex* index = connection->searchIndex(QLatin1String(table))) {
                index->buildIfIdle();
                index->waitUntilReady();
            }
    }
}

// A firm as a user sets it up first: a name, a NIP with its check digit,
// an address.
void TestProgram::fillFirmData() {
    DataModule& data = program_->data();
    if (!data.ZConnbazavx.isOpen())
        return;
    runStatement(data.ZConnbazavx.db(),
                 QStringLiteral("update dane set klient = 'Firma Budowlana Test', nip = "
                                "'1111111111', ulica = 'ul. Testowa 1', kod = '30-001', miasto = "
                                "'Kraków'"));
    data.tdane.close();
    data.tdane.open();
}

QString printedText(TestProgram& test, const QString& name) {
    return printedText(test, test.program().mainWindow().documentReport.prepared(), name);
}

QString printedText(TestProgram& test, const report::PreparedReport& prepared,
                    const QString& name) {
    const QString pdf = test.path(name);
    report::exportPdf(prepared, pdf);
    QProcess extract;
    extract.start(QStringLiteral("pdftotext"),
                  {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    extract.waitForFinished(30000);
    return QString::fromUtf8(extract.readAllStandardOutput()).simplified();
}

QString codeOnLastPage(TestProgram& test, const report::PreparedReport& prepared) {
    const QString png = test.path("strona.png");
    report::renderPage(prepared, static_cast<int>(prepared.pages.size()) - 1, 200).save(png);
    QProcess zbarimg;
    zbarimg.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), png});
    zbarimg.waitForFinished(30000);
    return QString::fromUtf8(zbarimg.readAllStandardOutput()).trimmed();
}

void clickAndSettle(QAbstractButton* button) {
    button->click();
    QCoreApplication::processEvents();
}

void typeText(QWidget* control, const QString& text) {
    for (const QChar letter : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(letter));
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(letter));
        QApplication::sendEvent(control, &press);
        QApplication::sendEvent(control, &release);
    }
}

SmallDisk::SmallDisk(const QString& folder, const QString& size) : folder_(folder) {
    mounted_ =
        QProcess::execute(QStringLiteral("mount"),
                          {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                           QStringLiteral("size=") + size, QStringLiteral("tmpfs"), folder}) == 0;
}

SmallDisk::~SmallDisk() {
    if (mounted_)
        QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), folder_});
}

void SmallDisk::fill(qint64 spare) const {
    QFile filler(QDir(folder_).filePath(QStringLiteral("wypelniacz")));
    if (!filler.open(QIODevice::WriteOnly))
        return;
    const QByteArray block(4096, 'x');
    while (filler.write(block) == block.size() && filler.flush()) {
    }
    filler.close();
    if (spare > 0)
        filler.resize(std::max<qint64>(0, filler.size() - spare));
}

QVariant single(DataModule& data, const QString& sql) {
    QSqlQuery query(data.ZConnbazavx.db());
    query.exec(sql);
    return query.next() ? query.value(0) : QVariant();
}

void endProcess(QProcess& process, int waitMs) {
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(waitMs))
        process.kill();
    process.waitForFinished(waitMs);
}

QByteArray fileContent(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeWholeFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), content.size());
}

void verifyWithXmllint(const QByteArray& file, const QString& schema) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("faktura.xml"));
    writeWholeFile(path, file);
    QProcess xmllint;
    xmllint.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), QStringLiteral("--nonet"),
                                              QStringLiteral("--schema"), schema, path});
    QVERIFY(xmllint.waitForFinished(30000));
    QVERIFY2(xmllint.exitCode() == 0, xmllint.readAllStandardError().constData());
}
