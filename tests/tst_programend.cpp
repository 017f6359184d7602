// The real program ending when the system asks it to (SIGTERM, SIGINT,
// SIGHUP) and when its display goes away: within five seconds, with both
// databases closed and valid.

#include "support/testprogram.h"

#include "core/data/connection.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

// A program folder with the program and fresh copies of both databases.
class ProgramFolder {
public:
    // The copied program keeps its own file name, and both databases go beside it under the names
    // that holdsDatabases() looks for.
    ProgramFolder() {
        const QString program = QStringLiteral(VX_PROGRAM);
        target_ = dir_.filePath(QFileInfo(program).fileName());
        QFile::copy(program, target_);
        copyTemplateDatabase(QStringLiteral("bazavx.gdb"), path("bazavx.gdb"));
        copyTemplateDatabase(QStringLiteral("database.gdb"), path("database.gdb"));
    }
    QString path(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }
    const QString& program() const { return target_; }

private:
    // The folder and its contents are deleted with this object, so a test must keep it alive for
    // as long as the program runs.
    QTemporaryDir dir_;
    QString target_;
};

// Whether the process holds both database files open: start-up is done.
bool holdsDatabases(qint64 pid) {
    // Linux lists a process's open descriptors here as symbolic links, one per descriptor, named
    // after the files they lead to.
    const QDir descriptors(QStringLiteral("/proc/%1/fd").arg(pid));
    int held = 0;
    for (const QFileInfo& link :
         descriptors.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = link.symLinkTarget();
        if (target.endsWith(QLatin1String("bazavx.gdb")) ||
            target.endsWith(QLatin1String("database.gdb")))
            ++held;
    }
    // Descriptors are counted, not file names, so this relies on the program holding one
    // descriptor per database.
    return held == 2;
}

// Allows 10 s for the launch, then looks every 50 ms for up to 30 s; false means the program did
// not launch, ended early or never held both files.
bool waitUntilStarted(QProcess& process) {
    if (!process.waitForStarted(10000))
        return false;
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 30000) {
        if (process.state() != QProcess::Running)
            return false;
        if (holdsDatabases(process.processId()))
            return true;
        // qWait runs the event loop, which lets QProcess notice an exit and the state check above
        // see it.
        QTest::qWait(50);
    }
    return false;
}

// The engine's own full validation finds nothing, and the file opens again.
void verifyDatabaseIntact(const QString& path) {
    const QString gfix = QStandardPaths::findExecutable(QStringLiteral("gfix"));
    // A failed check here returns from this helper alone: the test counts as failed, but its
    // caller goes on to the next database.
    QVERIFY2(!gfix.isEmpty(), "gfix (firebird3.0-utils) is needed");
    QProcess validation;
    // gfix may write its findings to either stream; merged, they all reach the check for empty
    // output.
    validation.setProcessChannelMode(QProcess::MergedChannels);
    validation.start(gfix, {QStringLiteral("-v"), QStringLiteral("-full"), QStringLiteral("-user"),
                            QStringLiteral("SYSDBA"), path});
    QVERIFY(validation.waitForFinished(60000));
    QCOMPARE(validation.exitCode(), 0);
    QCOMPARE(QString::fromLocal8Bit(validation.readAll()).trimmed(), QString());
    Connection again(QStringLiteral("again"));
    again.setDatabase(path);
    again.open();
    QVERIFY(again.isOpen());
}

} // namespace

class ProgramEndTest : public QObject {
    Q_OBJECT
private slots:
    void endSignalEndsProgramAsClosingDoes_data();
    void endSignalEndsProgramAsClosingDoes();
    void lostDisplayEndsProgramWithDatabasesClosed();
    void endSignalClosesAStartUpMessage();
};

void ProgramEndTest::endSignalEndsProgramAsClosingDoes_data() {
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

void ProgramEndTest::endSignalEndsProgramAsClosingDoes() {
    QFETCH(int, signal);
    // Declared before the process, so that after a failed check QProcess's destructor kills the
    // program before its folder is removed.
    ProgramFolder folder;
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(environment);
    program.start(folder.program(), {});
    QVERIFY(waitUntilStarted(program));

    ::kill(static_cast<pid_t>(program.processId()), signal);
    QVERIFY2(program.waitForFinished(5000), "the program must end within 5 s");
    // A process that dies of the signal itself is reported as CrashExit, so this passes only if
    // the program turns the signal into an ordinary exit.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    // Validated only once the process is gone, when it can no longer hold or write the files.
    verifyDatabaseIntact(folder.path("bazavx.gdb"));
    verifyDatabaseIntact(folder.path("database.gdb"));
}

void ProgramEndTest::lostDisplayEndsProgramWithDatabasesClosed() {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    QVERIFY2(!xvfb.isEmpty(), "Xvfb (xvfb) is needed");
    QProcess display;
    // With -displayfd 1 the server picks a free display and writes its number to standard output
    // when ready: "99" becomes DISPLAY ":99" below.
    display.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"),
                         QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    QVERIFY(display.waitForReadyRead(10000));
    const QString number = QString::fromLatin1(display.readLine()).trimmed();
    QVERIFY(!number.isEmpty());

    ProgramFolder folder;
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("DISPLAY"), QLatin1Char(':') + number);
    program.setProcessEnvironment(environment);
    program.start(folder.program(), {});
    QVERIFY(waitUntilStarted(program));

    // A kill gives the display no chance to close its connections in order; waiting for it to end
    // starts the program's five seconds only afterwards.
    display.kill();
    display.waitForFinished(5000);
    QVERIFY2(program.waitForFinished(5000), "the program must end within 5 s");
    QCOMPARE(program.exitStatus(), QProcess::NormalExit); // ended, not crashed
    verifyDatabaseIntact(folder.path("bazavx.gdb"));
    verifyDatabaseIntact(folder.path("database.gdb"));
}

// A start-up error waiting for its "OK" (a text file where the database
// should be) holds nothing up: the program ends within 5 s of the signal,
// and the file is as it was.
void ProgramEndTest::endSignalClosesAStartUpMessage() {
    ProgramFolder folder;
    const QByteArray notADatabase("to nie jest baza danych");
    {
        // The inner block closes the file, and so writes it out, before the program starts and
        // reads it.
        QFile broken(folder.path("bazavx.gdb"));
        QVERIFY(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
        broken.write(notADatabase);
    }
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(environment);
    program.start(folder.program(), {});
    // waitUntilStarted() would not do here: it waits for both databases to be held, and one of
    // them is no database.
    QVERIFY(program.waitForStarted(10000));
    QTest::qWait(2000); // the message box is up by now
    // Had the program ended by itself, the signal would prove nothing; processId() would also be
    // 0, and kill() with 0 signals the test's own process group.
    QVERIFY2(program.state() == QProcess::Running, "the program waits with its message");
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    QVERIFY2(program.waitForFinished(5000), "the program must end within 5 s");
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QFile kept(folder.path("bazavx.gdb"));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), notADatabase);
    verifyDatabaseIntact(folder.path("database.gdb"));
}

// The test itself needs no display: each program it starts is given its own platform through the
// environment.
QTEST_GUILESS_MAIN(ProgramEndTest)
#include "tst_programend.moc"
