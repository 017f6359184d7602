// Each document template laid out over rows written here, without a
// database: the prepared pages (every object's place, font and text) are
// compared with the pages kept in tests/data/templates/. A change of a
// layout shows as a difference of those files, to be read and kept:
//     VX_UPDATE_EXPECTED=1 build/tests/tst_templates
// writes the pages as they are now into the source tree.

#include "support/testprogram.h"

#include "core/data/numbers.h"
#include "core/report/layout.h"
#include "core/report/reportdata.h"
#include "core/report/reportio.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

namespace {

using report::TableRows;

// VX_SOURCE_DIR is joined to the path by the compiler, so it must be a string literal macro. The
// test thus reads, and an update run writes, the source tree whatever folder it is started from.
const QString kTemplates = QStringLiteral(VX_SOURCE_DIR "/wydruki");
const QString kExpected = QStringLiteral(VX_SOURCE_DIR "/tests/data/templates");

// Midnight of the given day, as a date with a time. The purchase rows below use a plain QDate
// instead, so the templates are laid out over both kinds of value.
QDateTime day(int year, int month, int dayOfMonth) {
    return QDateTime(QDate(year, month, dayOfMonth), QTime(0, 0));
}

// Declared ahead because invoiceRows() calls it and its body comes after.
void addPurchaseRows(report::ReportData& data);

// A firm, its buyer, an invoice of three lines at two rates (one name long
// enough to wrap), its VAT summary, and a correction of two of its lines.
report::ReportData invoiceRows() {
    // One set of rows serves all the templates, so changing a value here can change the kept pages
    // of several of them at once.
    report::ReportData data;
    // Builds a one-row table in which the name and the tax number vary; the address, REGON and
    // bank cells are the same for seller and buyer. Cells are listed in the order of the columns,
    // so a new column needs its cell at the same place.
    const auto firm = [](const QString& name, const QString& nip) {
        return std::make_shared<TableRows>(
            QStringLiteral("firma"),
            QStringList{"KLIENT", "ULICA", "KOD", "MIASTO", "NIP", "REGON", "BANK", "NRRACH"},
            QList<QVariantList>{{name, "ul. Marszałkowska 12/4", "00-950", "Warszawa", nip,
                                 "012345678", "Bank Polski S.A.",
                                 "12 1020 1026 0000 0102 0123 4567"}});
    };
    data.add(QStringLiteral("frxDBDataset8"),
             firm(QStringLiteral("Zakład Budowlany „Solidny Dom” Jan Kowalski"), "5260250274"));
    // A single table object stands under four dataset names, so a change to the buyer's cells
    // shows wherever a template reads any of the four.
    const auto buyer = firm(QStringLiteral("Budmax Sp. z o.o."), "7251801126");
    for (const char* name : {"frxDBDataset5", "frxDBDataset9", "frxDBDataset10", "frxDBDataset15"})
        data.add(QString::fromLatin1(name), buyer);
    const auto document = std::make_shared<TableRows>(
        QStringLiteral("dokument"),
        QStringList{"NR", "TYP", "DATAW", "DATAS", "TERMIN", "MIEJSCEW", "SPOSOBZAPL",
                    "ZAPALACONOGOT", "UWAGI", "PRZYCZYNA"},
        QList<QVariantList>{{"7/2026", "Faktura VAT", day(2026, 11, 30), day(2026, 11, 28),
                             day(2026, 12, 14), "Warszawa", "przelew", 284.0,
                             "Dostawa na budowę przy ul. Leśnej 5.", "Zwrot towaru"}});
    data.add(QStringLiteral("frxDBDataset3"), document);
    data.add(QStringLiteral("frxDBDataset4"), document);
    data.add(QStringLiteral("frxDBDataset2"),
             std::make_shared<TableRows>(
                 QStringLiteral("pozycje"),
                 QStringList{"NAZWA", "PKWIU", "JEDNOSTKA", "ILOSC", "CENAN", "VAT", "WARTN",
                             "KWVAT", "CENAB"},
                 QList<QVariantList>{
                     {"Cement portlandzki CEM II/B-S 42,5 N, worek 25 kg, dostawa paletowa na plac "
                      "budowy",
                      "23.51.12.0", "szt.", 10.0, 100.0, "23", 1000.0, 230.0, 1230.0},
                     {"Montaż okien", "43.32.10.0", "usł.", 5.0, 10.0, "8", 50.0, 4.0, 54.0},
                     {"Wywóz gruzu", "", "kurs", 1.0, 1234567.89, "23", 1234567.89, 283950.61,
                      1518518.50}}));
    // Sums of the lines above by rate: for 23 % the net is 1000 + 1234567.89 = 1235567.89 and the
    // VAT 230 + 283950.61 = 284180.61. After editing a line, correct these and the total below
    // too.
    data.add(QStringLiteral("frxDBDataset6"),
             std::make_shared<TableRows>(
                 QStringLiteral("stawki"), QStringList{"VAT", "WARTN", "KWVAT", "WARTB"},
                 QList<QVariantList>{{"23", 1235567.89, 284180.61, 1519748.50},
                                     {"8", 50.0, 4.0, 54.0}}));
    // The total is both summary rows together, 1519748.50 + 54 = 1519802.50. The amount in words
    // is a literal as well and must be changed along with it.
    data.add(QStringLiteral("frxDBDataset7"),
             std::make_shared<TableRows>(
                 QStringLiteral("kwota"), QStringList{"KWOTA", "KWOTASL"},
                 QList<QVariantList>{{1519802.50, "jeden milion pięćset dziewiętnaście tysięcy "
                                                  "osiemset dwa złote 50/100"}}));
    // Eight columns before, the same eight after, then four differences (after minus before). The
    // first line halves the quantity: 615 - 1230 = -615. The second is withdrawn entirely, so its
    // "after" cells are null and its differences are the old values negated, -54 gross.
    data.add(
        QStringLiteral("frxDBDataset16"),
        std::make_shared<TableRows>(
            QStringLiteral("korekta"),
            QStringList{"NAZWA_PRZED",   "JEDNOSTKA_PRZED", "ILOSC_PRZED",   "CENAN_PRZED",
                        "VAT_PRZED",     "WARTN_PRZED",     "KWVAT_PRZED",   "CENAB_PRZED",
                        "NAZWA_PO",      "JEDNOSTKA_PO",    "ILOSC_PO",      "CENAN_PO",
                        "VAT_PO",        "WARTN_PO",        "KWVAT_PO",      "CENAB_PO",
                        "ILOSC_ROZNICA", "WARTN_ROZNICA",   "KWVAT_ROZNICA", "CENAB_ROZNICA"},
            QList<QVariantList>{{"Cement portlandzki",
                                 "szt.",
                                 10.0,
                                 100.0,
                                 "23",
                                 1000.0,
                                 230.0,
                                 1230.0,
                                 "Cement portlandzki",
                                 "szt.",
                                 5.0,
                                 100.0,
                                 "23",
                                 500.0,
                                 115.0,
                                 615.0,
                                 -5.0,
                                 -500.0,
                                 -115.0,
                                 -615.0},
                                {"Montaż okien", "usł.",     5.0,        10.0,       "8",
                                 50.0,           4.0,        54.0,       QVariant(), QVariant(),
                                 QVariant(),     QVariant(), QVariant(), QVariant(), QVariant(),
                                 QVariant(),     -5.0,       -50.0,      -4.0,       -54.0}}));
    addPurchaseRows(data);
    return data;
}

// A purchase invoice as its file states it: a correction of one line at
// 23 %, before and after, one name long enough to wrap.
void addPurchaseRows(report::ReportData& data) {
    // Decimal takes the digits as a whole number and then the count of decimals, so {100000, 2} is
    // 1000.00. This is a zero with two decimals, not a null.
    const Decimal zero{0, 2};
    // The amounts are the net effect of the correction: -100.00 net, -23.00 VAT, -123.00 gross.
    // "zaplacono" and "dozaplaty" are null, so templates are also laid out with these amounts
    // absent. The addresses hold a line break, which describe() has to fold.
    data.add(QStringLiteral("frxZakup"),
             std::make_shared<TableRows>(
                 QStringLiteral("zakup"),
                 QStringList{"tytul",     "nr",         "nrksef",    "dataw",   "datas",
                             "termin",    "sprzedawca", "spr_adres", "spr_nip", "nabywca",
                             "nab_adres", "nab_nip",    "netto",     "vat",     "brutto",
                             "waluta",    "slownie",    "nrrach",    "mpp",     "korygowana",
                             "przyczyna", "zaplacono",  "dozaplaty", "razem"},
                 QList<QVariantList>{
                     {"Faktura korygująca",
                      "KOR/3/2026",
                      "1111111111-20261201-0100C0FFEE02-A1",
                      QDate(2026, 12, 1),
                      QDate(2026, 11, 30),
                      QDate(2026, 12, 15),
                      "Hurtownia Budowlana Cegiełka Sp. z o.o.",
                      "ul. Ceglana 4\n30-001 Kraków",
                      "1111111111",
                      "Budmax Sp. z o.o.",
                      "ul. Prosta 1\n00-950 Warszawa",
                      "5260250274",
                      QVariant::fromValue(Decimal{-10000, 2}),
                      QVariant::fromValue(Decimal{-2300, 2}),
                      QVariant::fromValue(Decimal{-12300, 2}),
                      "zł",
                      QString(),
                      "57114020040000300201234567",
                      "mechanizm podzielonej płatności",
                      "Korekta faktury FV/9/2026 (numer KSeF 1111111111-20261120-0100C0FFEE01-B2)",
                      "Rabat za ilość",
                      QVariant(),
                      QVariant(),
                      QVariant::fromValue(Decimal{-12300, 2})}}));
    // The line appears twice, with "stan" telling the state before from the one after; the net
    // falls from 1000.00 to 900.00. The price is text, which carries four decimals as written, and
    // "brutto" is null on both rows.
    data.add(QStringLiteral("frxZakupPozycje"),
             std::make_shared<TableRows>(
                 QStringLiteral("pozycje"),
                 QStringList{"nazwa", "jm", "ilosc", "cena", "netto", "brutto", "stawka", "stan"},
                 QList<QVariantList>{
                     {"Cement portlandzki CEM II/B-S 42,5 N w workach po 25 kg, paleta", "worek",
                      QVariant::fromValue(Decimal{40, 0}), "25,00",
                      QVariant::fromValue(Decimal{100000, 2}), QVariant(), "23", "przed korektą"},
                     {"Cement portlandzki CEM II/B-S 42,5 N w workach po 25 kg, paleta", "worek",
                      QVariant::fromValue(Decimal{40, 0}), "22,5025",
                      QVariant::fromValue(Decimal{90000, 2}), QVariant(), "23", "po korekcie"}}));
    // The 23 % row is the difference of the two lines above, 900.00 - 1000.00 = -100.00. The "zw"
    // row adds a rate that is not a number, with zero amounts.
    data.add(QStringLiteral("frxZakupStawki"),
             std::make_shared<TableRows>(
                 QStringLiteral("stawki"), QStringList{"stawka", "netto", "vat", "brutto"},
                 QList<QVariantList>{{"23", QVariant::fromValue(Decimal{-10000, 2}),
                                      QVariant::fromValue(Decimal{-2300, 2}),
                                      QVariant::fromValue(Decimal{-12300, 2})},
                                     {"zw", QVariant::fromValue(zero), QVariant::fromValue(zero),
                                      QVariant::fromValue(zero)}}));
}

// What the program writes into named objects before a print.
void setPrintedTexts(report::Report& report) {
    // An empty text also replaces whatever the template holds in that object. The 669,00 in the
    // last entry matches the correction rows: 615 + 54.
    const std::pair<const char*, const char*> texts[] = {
        {"Egzemplarz", "ORYGINAŁ"},
        {"Adnotacje", ""},
        {"PodzielonaPlatnosc", ""},
        {"FakturaKorygowana", "Korekta faktury 7/2026 z dnia 30.11.2026"},
        {"NabywcaPrzed", ""},
        {"KwotaKorekty", "Do zwrotu: 669,00 zł"}};
    // Templates differ in the objects they have, so a name that is not found is skipped. This
    // changes the loaded report itself and must come before prepareReport(), which lays out the
    // texts as they stand then.
    for (const auto& [name, text] : texts)
        if (report::Object* object = report.findObject(QString::fromLatin1(name)))
            object->text = QString::fromUtf8(text);
}

// These words are part of the kept files, so changing one makes the pages that contain it differ.
// There is no default case, which lets a compiler with switch warnings point out a newly added
// type; the final return covers a value outside the enum.
QString typeName(report::Object::Type type) {
    switch (type) {
    case report::Object::Type::Text:
        return QStringLiteral("tekst");
    case report::Object::Type::Line:
        return QStringLiteral("linia");
    case report::Object::Type::Picture:
        return QStringLiteral("obraz");
    }
    return QString();
}

// Like the type words, these letters are written into the kept files.
QString alignName(report::HAlign align) {
    switch (align) {
    case report::HAlign::Left:
        return QStringLiteral("L");
    case report::HAlign::Center:
        return QStringLiteral("C");
    case report::HAlign::Right:
        return QStringLiteral("P");
    }
    return QString();
}

// One decimal keeps tiny shifts out of the comparison: 12.31 and 12.34 both give "12.3".
// QString::number ignores the locale, so the decimal sign is a point on any machine.
QString millimetres(double value) {
    return QString::number(value, 'f', 1);
}

// The pages as lines of text: per object its kind, name, place and size in
// millimetres, font, alignment, frame and text.
QString describe(const report::PreparedReport& prepared) {
    // Pages and items are listed in the order the prepared report holds them, so a change of that
    // order shows as a difference even when no object has moved.
    QStringList lines;
    for (int page = 0; page < prepared.pages.size(); ++page) {
        lines << QStringLiteral("== strona %1").arg(page + 1);
        for (const report::PreparedItem& item : prepared.pages[page].items) {
            const QString frame = item.frame.sides();
            QString text = item.text;
            // Keeps one object on one line, so a line of the diff stands for a whole object.
            text.replace(QLatin1Char('\n'), QStringLiteral("⏎"));
            // The first arg() fills %1 to %6 in one pass; the later ones each take the lowest
            // marker left. The text goes last so that a "%1" inside it is not filled as a marker.
            // An unnamed, unframed bold text of 9 pt, aligned right, gives "tekst - [10.0 20.0
            // 30.0×5.0] 9pt b P | Razem:".
            lines << QStringLiteral("%1 %2 [%3 %4 %5×%6] %7pt%8 %9 %10| %11")
                         .arg(typeName(item.type), item.name.isEmpty() ? "-" : item.name,
                              millimetres(item.rect.left()), millimetres(item.rect.top()),
                              millimetres(item.rect.width()), millimetres(item.rect.height()))
                         .arg(item.font.sizePt)
                         .arg(item.font.bold ? QStringLiteral(" b") : QString())
                         .arg(alignName(item.align))
                         .arg(frame.isEmpty() ? QString() : QStringLiteral("ramka ") + frame + ' ')
                         .arg(text);
        }
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// Framed cells of one row that overlap draw two rules a hair apart; a
// cell beyond 10 or 200 mm sticks out of the blocks above it.
QStringList misplacedCells(const report::PreparedReport& prepared) {
    // An empty list means no fault; otherwise each entry is a message ready for the test's output.
    QStringList faults;
    for (const report::PreparedPage& page : prepared.pages) {
        // Rounding puts cells with tops at 49.98 and 50.02 mm under the same key, 500. The map is
        // made anew per page, so rows of different pages do not mix.
        QMap<QPair<int, int>, QList<QRectF>> rows; // by top and height, in tenths of a mm
        for (const report::PreparedItem& item : page.items) {
            // Lines, pictures and texts without a frame may overlap or reach past the edges; they
            // draw no cell rules.
            if (item.type != report::Object::Type::Text || !item.frame.any())
                continue;
            const QRectF& rect = item.rect;
            // The 0.05 mm allows for rounding in the layout: a left edge at 9.96 passes, one at
            // 9.94 is reported. A cell reported here still takes part in the overlap check.
            if (rect.left() < 10 - 0.05 || rect.right() > 200 + 0.05)
                faults << QStringLiteral("„%1” at %2–%3 mm")
                              .arg(item.text)
                              .arg(rect.left())
                              .arg(rect.right());
            rows[{qRound(rect.top() * 10), qRound(rect.height() * 10)}] << rect;
        }
        for (QList<QRectF>& row : rows) {
            // Sorting by the left edge makes comparing neighbours enough: if a cell reaches over a
            // later one, it also reaches over the one right after it. A cell from 10 to 60 mm may
            // be followed by one at 59.97, but not at 59.9.
            std::sort(row.begin(), row.end(),
                      [](const QRectF& a, const QRectF& b) { return a.left() < b.left(); });
            for (int i = 1; i < row.size(); ++i)
                if (row[i].left() < row[i - 1].right() - 0.05)
                    faults << QStringLiteral("cells at %1 and %2 mm overlap")
                                  .arg(row[i - 1].left())
                                  .arg(row[i].left());
        }
    }
    return faults;
}

// The first lines where the two differ, as diff shows them.
QString differences(const QString& expectedPath, const QByteArray& actual) {
    // The folder and the file in it are removed when the function returns, so diff has to finish
    // before that.
    QTemporaryDir dir;
    const QString actualPath = dir.filePath(QStringLiteral("now.txt"));
    writeWholeFile(actualPath, actual);
    QProcess diff;
    diff.start(QStringLiteral("diff"), {QStringLiteral("-u"), expectedPath, actualPath});
    // The result is not checked: this text only helps the reader. If diff is not installed or
    // takes over ten seconds, the output is empty or cut short, and the caller fails the test all
    // the same.
    diff.waitForFinished(10000);
    return QString::fromUtf8(diff.readAllStandardOutput()).left(4000);
}

} // namespace

// Qt Test runs the "_data" slot first and then the slot of the same name once per row it added, so
// each template passes or fails by itself.
class TemplatesTest : public QObject {
    Q_OBJECT
private slots:
    void pagesAreTheKeptOnes_data();
    void pagesAreTheKeptOnes();
};

void TemplatesTest::pagesAreTheKeptOnes_data() {
    // The column's name and type must match the QFETCH in the test.
    QTest::addColumn<QString>("file");
    const QStringList files =
        QDir(kTemplates).entryList({QStringLiteral("*.fr3")}, QDir::Files, QDir::Name);
    // A wrong folder gives an empty list, which would otherwise leave nothing to compare.
    // Templates are found by listing, so a new one is tested without a change here, but it needs
    // its kept pages.
    QVERIFY(files.size() >= 7);
    for (const QString& file : files)
        QTest::newRow(qPrintable(file)) << file;
}

void TemplatesTest::pagesAreTheKeptOnes() {
    QFETCH(QString, file);
    // A fresh report for each template, since setPrintedTexts() alters it.
    report::Report report;
    QVERIFY(report::loadReportFile(kTemplates + QLatin1Char('/') + file, report));
    setPrintedTexts(report);
    const report::ReportData data = invoiceRows();
    const report::PreparedReport prepared =
        report::prepareReport(report, data, QDir::tempPath() + QLatin1Char('/'));
    // Checked before the update branch below, so pages with overlapping or protruding cells are
    // not written as the expected ones.
    const QStringList misplaced = misplacedCells(prepared);
    QVERIFY2(misplaced.isEmpty(), qPrintable(misplaced.join(QStringLiteral("; "))));
    const QByteArray pages = describe(prepared).toUtf8();
    // completeBaseName() drops just the last extension: "faktura.vx.fr3" is kept as
    // "faktura.vx.txt". baseName() would cut it to "faktura" and could give two templates the same
    // file.
    const QString expectedPath =
        kExpected + QLatin1Char('/') + QFileInfo(file).completeBaseName() + QStringLiteral(".txt");
    // What counts is that the variable is set, not its value, so "0" updates as well. Such a run
    // compares nothing and passes; the changes are to be read in the source tree.
    if (qEnvironmentVariableIsSet("VX_UPDATE_EXPECTED")) {
        writeWholeFile(expectedPath, pages);
        return;
    }
    const QByteArray expected = fileContent(expectedPath);
    // Stops a new template whose pages have not been kept yet; an update run writes them.
    QVERIFY2(!expected.isEmpty(), qPrintable(QStringLiteral("no kept pages: ") + expectedPath));
    if (pages != expected) {
        // The whole of the pages as they are now, beside the test, to read.
        const QString now = QDir::current().filePath(QStringLiteral("templates-now/") +
                                                     QFileInfo(expectedPath).fileName());
        // It has the same name as the kept file, which makes the two easy to compare. Nothing here
        // deletes it after a later pass, so an old one may remain.
        writeWholeFile(now, pages);
        QFAIL(qPrintable(now + QLatin1Char('\n') + differences(expectedPath, pages)));
    }
}

// Supplies main() with a Qt application object. The class has Q_OBJECT in a .cpp file, so the
// generated .moc must be included after it.
QTEST_MAIN(TemplatesTest)
#include "tst_templates.moc"
