// Templates are files users edit: whatever a template holds, reading it,
// preparing it over a document and painting its first page ends in pages
// or in a clear error, never in a crash, a hang or a flood of memory.
//
// The inputs that once failed are kept in tests/fuzz/ and always run; then
// the shipped templates are mutated at random (VX_FUZZ_RUNS mutations, 300
// by default, from seed VX_FUZZ_SEED; see the README for a longer run).

#include "support/testprogram.h"

#include "core/report/renderer.h"
#include "core/report/reportcomponent.h"
#include "windows/main/mainwindow.h"

#include "core/data/datamodule.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTest>

namespace {

const QString kShipped = QStringLiteral(VX_SOURCE_DIR "/wydruki/");
const QString kKept = QStringLiteral(VX_SOURCE_DIR "/tests/fuzz/");

void fillDocument(DataModule& data) {
    data.qklientsl.append();
    data.qklientsl.setValue(QStringLiteral("KLIENT"), QStringLiteral("Jan Żółkiewski"));
    data.qklientsl.post();
    data.qdok.append();
    data.qdok.setValue(QStringLiteral("NR"), QStringLiteral("7/2026"));
    data.qdok.setValue(QStringLiteral("TYP"), QStringLiteral("Faktura VAT"));
    data.qdok.post();
    for (int i = 0; i < 3; ++i) {
        data.qzestaw.append();
        data.qzestaw.setValue(QStringLiteral("NAZWA"), QStringLiteral("Pozycja %1").arg(i));
        data.qzestaw.setValue(QStringLiteral("ILOSC"), 1.5);
        data.qzestaw.setValue(QStringLiteral("CENAN"), 10.0);
        data.qzestaw.setValue(QStringLiteral("WARTN"), 15.0);
        data.qzestaw.setValue(QStringLiteral("VAT"), QStringLiteral("23"));
        data.qzestaw.post();
    }
}

// One change of the kinds that broke templates: numbers far beyond any
// paper or font, absurd format precisions, stray brackets, cut text.
QByteArray mutated(QByteArray text, QRandomGenerator& random) {
    static const QList<QByteArray> numbers{"1e308",    "-1e308",     "1e12",   "0",  "-1",
                                           "99999999", "2147483648", "1e-300", "NaN"};
    static const QList<QByteArray> inserts{"[",     "]",     "[[",    "<", "\"",
                                           "\\\\",  "{",     "}",     ",", "%2.999999999f",
                                           "%.16f", "SUM(<", "[Line#"};
    const int at = static_cast<int>(random.bounded(text.size() + 1));
    switch (random.bounded(5)) {
    case 0: { // a number replaced
        int start = at;
        while (start < text.size() && !(text[start] >= '0' && text[start] <= '9'))
            ++start;
        int end = start;
        while (end < text.size() && ((text[end] >= '0' && text[end] <= '9') || text[end] == '.'))
            ++end;
        text.replace(start, end - start, numbers[random.bounded(numbers.size())]);
        break;
    }
    case 1:
        text.insert(at, inserts[random.bounded(inserts.size())]);
        break;
    case 2:
        text.remove(at, static_cast<int>(random.bounded(1, 40)));
        break;
    case 3: // a long run of text
        text.insert(at, QByteArray(static_cast<int>(random.bounded(1, 20000)), 'W'));
        break;
    default: // a piece of the template repeated
        text.insert(at, text.mid(static_cast<int>(random.bounded(text.size() + 1)), 400));
        break;
    }
    return text;
}

// Reads, prepares and paints a template; anything but a clear error fails.
void tryTemplate(Program& program, const QString& path, const QByteArray& content) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
    file.close();
    ReportComponent& report = program.mainWindow().documentReport;
    try {
        report.loadFromFile(path);
        const report::PreparedReport& prepared = report.prepareReport(QString());
        if (!prepared.pages.isEmpty())
            report::renderPage(prepared, 0, 24);
    } catch (const report::ReportError& error) {
        QVERIFY(!QString::fromUtf8(error.what()).isEmpty());
    } catch (const std::exception& error) {
        QFAIL(qPrintable(
            QStringLiteral("not a template error: %1").arg(QString::fromUtf8(error.what()))));
    }
}

} // namespace

class TemplateFuzzTest : public QObject {
    Q_OBJECT
private slots:
    void keptInputsEndInPagesOrError();
    void faultInATextNamesTemplateAndObject();
    void mutatedTemplatesEndInPagesOrError();
};

// An unclosed bracket or an unknown field is reported with the file and the
// object, as a fault found while reading is; "[[" prints a bracket.
void TemplateFuzzTest::faultInATextNamesTemplateAndObject() {
    TestProgram test;
    Program& program = test.start();
    fillDocument(program.data());
    ReportComponent& report = program.mainWindow().documentReport;
    QFile::copy(kKept + QStringLiteral("nawias-otwarty.fr3"), test.path("wydruki/nawias.fr3"));
    report.loadFromFile(test.path("wydruki/nawias.fr3"));
    try {
        report.prepareReport(QString());
        QFAIL("an unclosed bracket must be an error");
    } catch (const report::ReportError& error) {
        const QString message = QString::fromUtf8(error.what());
        QVERIFY2(message.contains(QStringLiteral("nawias.fr3")) &&
                     message.contains(QStringLiteral("„Razem:")),
                 qPrintable(message));
    }
    report::Object* razem = nullptr;
    report.loadFromFile(kShipped + QStringLiteral("faktura.vx.fr3"));
    for (report::Band& band : report.report().bands)
        for (report::Object& object : band.objects)
            if (object.text == QStringLiteral("Razem:"))
                razem = &object;
    QVERIFY(razem);
    razem->text = QStringLiteral("[[netto] Razem:");
    const report::PreparedReport& prepared = report.prepareReport(QString());
    bool found = false;
    for (const report::PreparedPage& page : prepared.pages)
        for (const report::PreparedItem& item : page.items)
            found = found || item.text == QStringLiteral("[netto] Razem:");
    QVERIFY(found);
}

void TemplateFuzzTest::keptInputsEndInPagesOrError() {
    TestProgram test;
    Program& program = test.start();
    fillDocument(program.data());
    const QDir kept(kKept);
    const QStringList inputs = kept.entryList({QStringLiteral("*.fr3")}, QDir::Files);
    QVERIFY(!inputs.isEmpty());
    for (const QString& name : inputs) {
        QFile input(kept.filePath(name));
        QVERIFY(input.open(QIODevice::ReadOnly));
        tryTemplate(program, test.path("wydruki/proba.fr3"), input.readAll());
    }
}

void TemplateFuzzTest::mutatedTemplatesEndInPagesOrError() {
    TestProgram test;
    Program& program = test.start();
    fillDocument(program.data());
    QList<QByteArray> seeds;
    for (const QString& name : QDir(kShipped).entryList({QStringLiteral("*.fr3")}, QDir::Files)) {
        QFile seed(kShipped + name);
        QVERIFY(seed.open(QIODevice::ReadOnly));
        seeds << seed.readAll();
    }
    const int runs = qEnvironmentVariableIsSet("VX_FUZZ_RUNS")
                         ? qEnvironmentVariableIntValue("VX_FUZZ_RUNS")
                         : 300;
    QRandomGenerator random(qEnvironmentVariableIsSet("VX_FUZZ_SEED")
                                ? qEnvironmentVariableIntValue("VX_FUZZ_SEED")
                                : 20261216);
    for (int run = 0; run < runs; ++run) {
        QByteArray text = seeds[random.bounded(seeds.size())];
        for (int changes = static_cast<int>(random.bounded(1, 4)); changes > 0; --changes)
            text = mutated(text, random);
        tryTemplate(program, test.path("wydruki/proba.fr3"), text);
        if (QTest::currentTestFailed()) {
            QFile keep(test.path("nieudany.fr3"));
            keep.open(QIODevice::WriteOnly);
            keep.write(text);
            qWarning("run %d failed; its template is in %s", run, qPrintable(keep.fileName()));
            return;
        }
    }
}

QTEST_MAIN(TemplateFuzzTest)
#include "tst_templatefuzz.moc"
