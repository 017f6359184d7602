// The report engine on the prepared pages: the document templates over real
// datasets, display formats, page breaks and page numbers, the product list
// print-out, broken and missing templates, and a PDF export read back.

#include "support/testprogram.h"

#include "core/report/renderer.h"
#include "core/report/reportcomponent.h"
#include "core/report/reportdata.h"
#include "core/report/reportio.h"
#include "ui_preview.h"
#include "ui_productlist.h"
#include "windows/catalogue/productlist.h"
#include "windows/main/mainwindow.h"
#include "windows/printing/preview.h"

#include "core/data/datamodule.h"
#include "core/data/numbers.h"
#include "core/data/statement.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Template names are appended straight onto this path, so it has to end in a slash. The templates
// are read from the source tree, while files a test writes itself go to the test program's own
// folder.
const QString kTemplates = QStringLiteral(VX_SOURCE_DIR "/wydruki/");

// The rate is a percentage, so 23 stands for 23%. The net, tax and gross amounts are derived from
// these fields in fillDocument.
struct Line {
    QString name;
    double quantity, price, rate;
};

// A stored document with its buyer, lines, VAT rows and total, as printing
// leaves them before the preview.
void fillDocument(DataModule& data, const QList<Line>& lines, double paid = 0) {
    // Changes the record tdane already stands on, while the datasets below each get a new one
    // appended.
    data.tdane.edit();
    data.tdane.setValue("KLIENT", "Budex Sp. z o.o.");
    data.tdane.setValue("MIASTO", "Łódź");
    data.tdane.setValue("NIP", "725-000-00-00");
    data.tdane.post();

    data.qklientsl.append();
    data.qklientsl.setValue("KLIENT", "Jan Żółkiewski");
    data.qklientsl.post();

    data.qdok.append();
    data.qdok.setValue("NR", "7/2026");
    data.qdok.setValue("TYP", "Faktura VAT");
    data.qdok.setValue("DATAW", QDate(2026, 3, 14));
    data.qdok.setValue("ZAPALACONOGOT", paid);
    data.qdok.post();

    // Both sums are gathered while the lines are stored. A line of 2 at 50 and 23% adds 100 net,
    // 23 tax and 123 gross to its rate, and 123 to the total.
    double total = 0;
    QMap<QString, QList<double>> perRate;
    for (const Line& line : lines) {
        const double net = line.quantity * line.price;
        const double vat = net * line.rate / 100;
        data.qzestaw.append();
        data.qzestaw.setValue("NAZWA", line.name);
        data.qzestaw.setValue("ILOSC", line.quantity);
        data.qzestaw.setValue("CENAN", line.price);
        // The rate is stored as text, 23.0 becoming "23". The same conversion makes the key of
        // perRate, and it has to match the spelling in the list of rates below. A rate outside
        // that list would count in the total but get no row in vaty.
        data.qzestaw.setValue("VAT", QString::number(line.rate));
        data.qzestaw.setValue("WARTN", net);
        data.qzestaw.setValue("KWVAT", vat);
        data.qzestaw.setValue("CENAB", net + vat);
        data.qzestaw.post();
        total += net + vat;
        // The first line of a rate creates an empty list, which resize fills with three zeros. For
        // later lines the list already has three entries and resize leaves the sums alone.
        auto& sums = perRate[QString::number(line.rate)];
        sums.resize(3);
        sums[0] += net;
        sums[1] += vat;
        sums[2] += net + vat;
    }
    // As the print stores them: the document's own summary rows and total.
    const QVariant document = data.qdok.value("IDEN");
    QSqlDatabase db = data.ZConnbazavx.db();
    int position = 0;
    // Each of the nine rates gets a row, numbered from 1 in this order, even when no line uses it
    // and its sums are zero. The page tests rely on this: with "zw." and "np." stored as zeros,
    // their absence from the print shows that the report leaves such rows out.
    for (const char* rate : {"23", "22", "8", "7", "5", "3", "0", "zw.", "np."}) {
        const QList<double> sums = perRate.value(rate, {0, 0, 0});
        runStatement(db,
                     "insert into vaty (iden, poz, vat, wartn, kwvat, wartb) values "
                     "(?, ?, ?, ?, ?, ?)",
                     {document, ++position, rate, sums.value(0), sums.value(1), sums.value(2)});
    }
    // The amount is the whole gross, not reduced by what was paid. The amount in words is a fixed
    // text that lineCellsFollowTheirFormats looks for on the page.
    runStatement(db, "insert into firma (iden, kwota, kwotasl) values (?, ?, 'słownie')",
                 {document, total});
    // Opened only after the inserts above, and with the key set first, so that both datasets hold
    // this document's rows when a report is prepared.
    for (Dataset* figures : {&data.tvaty, &data.tfirma}) {
        figures->setParam("iden", document);
        figures->open();
    }
}

// Joins the texts in page order, so a count over the result covers the whole document and shows
// whether something was printed twice on different pages.
QStringList allTexts(const report::PreparedReport& prepared) {
    QStringList texts;
    for (const report::PreparedPage& page : prepared.pages)
        texts << page.texts();
    return texts;
}

// A missing file only makes loadFromFile return false, so it is turned into an exception here;
// otherwise the test would go on with an empty report. The result is a reference obtained from the
// main window's report component, so it must not be used after the program is gone.
const report::PreparedReport& printInvoice(Program& program,
                                           const QString& file = "faktura.vx.fr3") {
    ReportComponent& report = program.mainWindow().documentReport;
    if (!report.loadFromFile(kTemplates + file))
        throw std::runtime_error("template missing");
    return report.prepareReport(QString());
}

// Expected amounts are built with the separator the Polish locale itself gives, because an
// ordinary typed space would not compare equal to it.
QString nbsp() {
    return QLocale(QLocale::Polish).groupSeparator();
}

} // namespace

// Qt Test runs the slots in the order declared here and feeds each row of a _data slot to the test
// of the same name. The class keeps no members: a test that needs a program starts its own, so no
// document stored by one test is seen by another.
class ReportTest : public QObject {
    Q_OBJECT
private slots:
    void lineOfEmptyFieldsIsLeftOut_data();
    void lineOfEmptyFieldsIsLeftOut();
    void lineCellsFollowTheirFormats();
    void sumsAndDifferencesAreExact_data();
    void sumsAndDifferencesAreExact();
    void longDocumentRepeatsHeaderAndNumbersPages();
    void invoicePagesHoldTheirHeadingsAndTotals_data();
    void invoicePagesHoldTheirHeadingsAndTotals();
    void growingTextPushesDownWhatIsBelow();
    void largeAmountsPrintWholeInTheirCells();
    void logoShowsWhenPresent();
    void paidMoreThanTotalLeavesNegativeRemainder();
    void everyTemplatePreparesOverTheDatasets();
    void missingAndBrokenTemplates_data();
    void missingAndBrokenTemplates();
    void templateSurvivesWritingBack();
    void productListPrintsListedRowsInOrder();
    void pdfExportCarriesTheText();
};

void ReportTest::lineOfEmptyFieldsIsLeftOut_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("printed");
    QTest::newRow("caption of an empty field") << "NIP: [d.\"nip\"]\nRegon: [d.\"regon\"]"
                                               << "NIP: 5260250274";
    // The line stays because the town is filled. The two spaces that stood between the fields do
    // not remain in front of it.
    QTest::newRow("one of two fields filled") << "[d.\"kod\"]  [d.\"miasto\"]"
                                              << "Kraków";
    // The street holds only spaces, which counts as empty. Its line goes together with its line
    // break, so no gap is left between the name and the town.
    QTest::newRow("empty line of fields amid others")
        << "[d.\"klient\"]\n[d.\"ulica\"]\n[d.\"miasto\"]"
        << "Budmax\nKraków";
    // The rule looks at fields only: a line without any field cannot be dropped, not even a blank
    // one.
    QTest::newRow("words alone stay, blank lines too") << "Uwagi\n\nkoniec"
                                                       << "Uwagi\n\nkoniec";
    QTest::newRow("every field empty") << "Regon: [d.\"regon\"]"
                                       << "";
}

// A line whose fields are all empty prints nothing, its words included; a
// line of fixed text prints as written.
void ReportTest::lineOfEmptyFieldsIsLeftOut() {
    QFETCH(QString, text);
    QFETCH(QString, printed);
    report::Report layout;
    report::ReportData data;
    // The row holds three kinds of empty value: a null in regon, an empty string in kod and spaces
    // in ulica. The rows of the test rely on each of them being treated alike.
    data.add(QStringLiteral("d"),
             std::make_shared<report::TableRows>(
                 QStringLiteral("d"),
                 QStringList{"nip", "regon", "kod", "miasto", "klient", "ulica"},
                 QList<QVariantList>{{"5260250274", QVariant(), "", "Kraków", "Budmax", "  "}}));
    report::Object object;
    object.text = text;
    const report::Evaluator evaluator(layout, data);
    QCOMPARE(evaluator.expand(object, {}, {}), printed);
}

// A printout adds up amounts as the database holds them: exactly, where
// binary fractions drift or run out of digits.
void ReportTest::sumsAndDifferencesAreExact_data() {
    QTest::addColumn<QStringList>("amounts");
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("printed");
    // SUM names the band whose rows it adds up, so the test has to put a band called MasterData1
    // into its layout.
    const QString sum = QStringLiteral("[SUM(<d.\"kwota\">,MasterData1)]");
    QTest::newRow("0,1 + 0,2") << QStringList{"0.1", "0.2"} << sum << ""
                               << "0,3";
    // Without a format the result prints with no needless decimals, as 100 and not 100,00.
    QTest::newRow("a thousand lines of 0,10 zł")
        << QStringList(1000, QStringLiteral("0.10")) << sum << ""
        << "100";
    // A thousand times 999 999 999,99 is 999 999 999 990,00, and the last row adds 0,01. The sum
    // needs 14 digits, so an error building up over the additions would show in the final grosz.
    QStringList largest(1000, QStringLiteral("999999999.99"));
    largest << QStringLiteral("0.01");
    QTest::newRow("the largest amount a thousand times, and a grosz")
        << largest << sum << "%2.2n"
        << "999" + nbsp() + "999" + nbsp() + "999" + nbsp() + "990,01";
    // In binary floating point this difference would come out near 0,00999999, because a number
    // above a thousand million has few bits left for its fraction.
    QTest::newRow("a field less a number")
        << QStringList{"1000000000.01"} << QStringLiteral("[<d.\"kwota\"> - 1000000000]") << ""
        << "0,01";
    // In binary floating point the result is a tiny negative number rather than zero, which could
    // print with a minus sign. The field is not used by the expression; its value only gives the
    // dataset a row.
    QTest::newRow("numbers added and taken away")
        << QStringList{"0"} << QStringLiteral("[0.3 - 0.1 - 0.2]") << "%2.2f"
        << "0,00";
}

void ReportTest::sumsAndDifferencesAreExact() {
    QFETCH(QStringList, amounts);
    QFETCH(QString, expression);
    QFETCH(QString, format);
    QFETCH(QString, printed);
    QList<QVariantList> rows;
    // The amounts enter the dataset as parsed decimals. Passing them as double would lose the
    // exactness before the report adds anything. Each text in the data rows must be one that
    // parseDecimal can read, as its result is used directly.
    for (const QString& amount : amounts)
        rows << QVariantList{QVariant::fromValue(*parseDecimal(amount))};
    report::ReportData data;
    data.add(QStringLiteral("d"),
             std::make_shared<report::TableRows>(QStringLiteral("d"), QStringList{"kwota"}, rows));
    report::Report layout;
    // Ties the name used inside SUM to the dataset d. The band needs no objects, since the
    // expression is evaluated directly and no page is laid out.
    report::Band lines;
    lines.name = QStringLiteral("MasterData1");
    lines.dataset = QStringLiteral("d");
    layout.bands << lines;
    report::Object total;
    total.text = expression;
    total.format = format;
    const report::Evaluator evaluator(layout, data);
    QCOMPARE(evaluator.expand(total, {}, {}), printed);
}

void ReportTest::lineCellsFollowTheirFormats() {
    TestProgram test;
    Program& program = test.start();
    // The first line has a quantity and rate of 0 to show how zeros print, and adds nothing to the
    // total. The second gives 2,5 × 1234,50 = 3086,25 net, 709,8375 tax and 3796,0875 gross, so
    // its tax and gross also show the rounding to two places.
    fillDocument(program.data(), {{"Wylewka", 0, 1234.5, 0}, {"Tynk", 2.5, 1234.5, 23}});
    const QStringList texts = printInvoice(program).pages.first().texts();
    // Every amount in one form, thousands grouped; a quantity of 0 empty;
    // the rate with its percent sign.
    const QString price = "1" + nbsp() + "234,50";
    // The texts of a page come cell by cell, so the name locates its row: the cell before it is
    // the line's number and the ones after it are its amounts.
    const int wylewka = static_cast<int>(texts.indexOf("Wylewka"));
    QVERIFY(wylewka >= 0);
    QCOMPARE(texts.mid(wylewka - 1, 9),
             (QStringList{"1", "Wylewka", "", "", "", price, "0,00", "0%", "0,00"}));
    const int tynk = static_cast<int>(texts.indexOf("Tynk"));
    QCOMPARE(texts.mid(tynk - 1, 10),
             (QStringList{"2", "Tynk", "", "2,5", "", price, "3" + nbsp() + "086,25", "23%",
                          "709,84", "3" + nbsp() + "796,09"}));
    QVERIFY(texts.contains("Faktura VAT   7/2026"));
    QVERIFY(texts.contains("2026-03-14"));
    // Nothing has been paid, so the amount due is the gross of the second line alone.
    QVERIFY(texts.contains("Do zapłaty: 3" + nbsp() + "796,09 zł"));
    QVERIFY(texts.contains("Słownie: słownie"));
}

// The page counts follow from the heights in faktura.vx.fr3, so a change to that template's layout
// can move them without any change to the engine.
void ReportTest::invoicePagesHoldTheirHeadingsAndTotals_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("pages");
    QTest::newRow("12 lines: one page with the totals") << 12 << 1;
    QTest::newRow("40 lines") << 40 << 2;
    QTest::newRow("70 lines") << 70 << 3;
}

// Every page of lines starts with the lines' headings; only the rates that
// occur are printed; the totals never stand on a page without lines.
void ReportTest::invoicePagesHoldTheirHeadingsAndTotals() {
    QFETCH(int, count);
    QFETCH(int, pages);
    TestProgram test;
    Program& program = test.start();
    QList<Line> lines;
    // Every third line is at 8% and the others at 23%, so 12 lines give four of the one and eight
    // of the other.
    for (int i = 1; i <= count; ++i)
        lines << Line{QStringLiteral("Pozycja %1").arg(i), 1, 10, i % 3 == 0 ? 8.0 : 23.0};
    fillDocument(program.data(), lines);
    const report::PreparedReport& prepared = printInvoice(program);
    QCOMPARE(int(prepared.pages.size()), pages);
    for (const report::PreparedPage& page : prepared.pages) {
        const QStringList texts = page.texts();
        const bool hasLines = texts.filter(QStringLiteral("Pozycja ")).size() > 0;
        if (hasLines)
            QVERIFY(texts.contains(QStringLiteral("Nazwa produktu")));
        // The search within texts is the one that finds the caption with its amount behind it,
        // since contains on the list needs the whole text to be equal. A page with neither lines
        // nor totals is accepted.
        if (texts.contains(QStringLiteral("Do zapłaty:"), Qt::CaseSensitive) ||
            texts.filter(QStringLiteral("Do zapłaty")).size() > 0)
            QVERIFY2(hasLines, "the totals stand with lines");
    }
    const QStringList texts = allTexts(prepared);
    // However many pages there are, the amount due is printed once in the whole document.
    QCOMPARE(texts.filter(QStringLiteral("Do zapłaty")).size(), 1);
    // The rate table: 23 and, from three lines on, 8; no rows of zeros.
    QCOMPARE(texts.count(QStringLiteral("np.")), 0);
    QCOMPARE(texts.count(QStringLiteral("zw.")), 0);
}

// A text that grows (a long buyer's name) moves down what lies below it in
// its band instead of printing over it.
void ReportTest::growingTextPushesDownWhatIsBelow() {
    TestProgram test;
    Program& program = test.start();
    fillDocument(program.data(), {{"Cegła", 1, 10, 23}});
    ReportComponent& report = program.mainWindow().documentReport;
    report::Report layout;
    report::Band band;
    band.kind = report::BandKind::ReportSummary;
    band.height = 20;
    report::Object name;
    // The text gets a cell 30 wide and 5 high, far too small for 200 words. The spaces put after
    // each x give it places to wrap.
    name.rect = QRectF(10, 0, 30, 5);
    name.text = QString(200, QLatin1Char('x')).replace(QLatin1Char('x'), QStringLiteral("x "));
    name.grow = true;
    report::Object below;
    below.rect = QRectF(10, 6, 30, 5);
    below.text = QStringLiteral("NIP");
    report::Object beside;
    // It starts at 100 while the growing text spans 10 to 40, so it lies lower but not underneath,
    // and has no reason to move.
    beside.rect = QRectF(100, 6, 30, 5);
    beside.text = QStringLiteral("obok");
    // A full-width text pushed down by the grown one carries down what is
    // under it on the other side too, so that both columns stay level.
    report::Object across;
    // Spanning 10 to 200, this text lies under the growing one and also above the object at 120.
    // That is how the push reaches the right-hand column.
    across.rect = QRectF(10, 12, 190, 5);
    across.text = QStringLiteral("w poprzek");
    report::Object underRight;
    underRight.rect = QRectF(120, 18, 30, 5);
    underRight.text = QStringLiteral("pod spodem");
    band.objects = {name, below, beside, across, underRight};
    layout.bands << band;
    report.setReport(layout);
    const report::PreparedPage& page = report.prepareReport(QString()).pages.first();
    // Four items are told apart by their text. Whatever remains is taken as the grown one, so a
    // further object in this layout would need a branch of its own.
    QRectF grown, moved, kept, acrossMoved, carried;
    for (const report::PreparedItem& item : page.items) {
        if (item.text == QStringLiteral("NIP"))
            moved = item.rect;
        else if (item.text == QStringLiteral("obok"))
            kept = item.rect;
        else if (item.text == QStringLiteral("w poprzek"))
            acrossMoved = item.rect;
        else if (item.text == QStringLiteral("pod spodem"))
            carried = item.rect;
        else
            grown = item.rect;
    }
    QVERIFY(grown.height() > 5);
    QVERIFY(moved.top() >= grown.bottom());
    QCOMPARE(kept.top(), 6.0); // not below the grown text: stays
    // The shift is measured on the full-width text and must be passed on unchanged: if that text
    // moved from 12 to 50, the one under it would have to move from 18 to 56.
    const double pushed = acrossMoved.top() - 12.0;
    QVERIFY(pushed > 0);
    QCOMPARE(carried.top(), 18.0 + pushed);
}

// 99 999 999,99 zł and a long code print whole: smaller where a cell is
// too narrow, never cut at the cell's edge.
void ReportTest::largeAmountsPrintWholeInTheirCells() {
    TestProgram test;
    Program& program = test.start();
    // With 23% tax the gross comes to just under 100 000 000, so it has eight digits before the
    // comma and its cells are put under strain.
    fillDocument(program.data(), {{"Hala", 1, 81300812.99, 23}});
    const report::PreparedReport& prepared = printInvoice(program);
    // Matches texts that are nothing but an amount with two decimals. Line numbers, rates and
    // amounts with a caption or currency around them are passed over.
    static const QRegularExpression amount(QStringLiteral("^-?[0-9\\x{00A0} ]+,[0-9]{2}$"));
    int shrunk = 0;
    for (const report::PreparedItem& item : prepared.pages.first().items) {
        if (!amount.match(item.text).hasMatch())
            continue;
        // The fitting size is worked out again from the text and the cell's width. The size in use
        // may not exceed it, or the amount would run over the edge.
        QVERIFY2(report::fittingSizePt(item.font, item.text, item.rect.width()) >= item.font.sizePt,
                 qPrintable(item.text));
        if (item.font.sizePt < 10)
            ++shrunk;
    }
    // Without this count the loop would also pass if no text matched the pattern or no cell was
    // too narrow. It depends on the template having at least three cells that must shrink below 10
    // pt for these amounts.
    QVERIFY(shrunk >= 3);
}

// The invoice shows logo.bmp from the program's folder, and nothing (no
// error) without one.
void ReportTest::logoShowsWhenPresent() {
    TestProgram test;
    Program& program = test.start();
    fillDocument(program.data(), {{"Cegła", 1, 10, 23}});
    ReportComponent& report = program.mainWindow().documentReport;
    QVERIFY(report.loadFromFile(kTemplates + QStringLiteral("faktura.vx.fr3")));
    // Prepares the report anew on each call, so a logo saved between two calls is picked up. The
    // page is drawn at 50 dots per inch, about 1,97 per millimetre, so the point at 125 mm and 10
    // mm is read from pixel 246, 20. That point has to lie within the template's logo.
    const auto logoColour = [&] {
        const QImage page = report::renderPage(report.prepareReport(test.folder()), 0, 50);
        const double perMm = 50 / 25.4;
        return page.pixelColor(qRound(125 * perMm), qRound(10 * perMm));
    };
    QCOMPARE(logoColour(), QColor(Qt::white));
    // One solid colour keeps the comparison exact, however the picture is scaled to its place on
    // the page.
    QImage logo(300, 100, QImage::Format_RGB32);
    logo.fill(Qt::red);
    QVERIFY(logo.save(test.path("logo.bmp")));
    QCOMPARE(logoColour(), QColor(Qt::red));
}

void ReportTest::longDocumentRepeatsHeaderAndNumbersPages() {
    TestProgram test;
    Program& program = test.start();
    QList<Line> lines;
    for (int i = 1; i <= 45; ++i)
        lines << Line{QStringLiteral("Pozycja %1").arg(i), 1, 10, 23};
    fillDocument(program.data(), lines);
    // Printing has to read all 45 lines, so the record the dataset stands on is noted first and
    // compared after the report is prepared.
    const int current = program.data().qzestaw.recNo();
    const report::PreparedReport& prepared = printInvoice(program);
    const int pages = static_cast<int>(prepared.pages.size());
    QCOMPARE(pages, 2);
    for (int page = 0; page < pages; ++page) {
        const QStringList texts = prepared.pages[page].texts();
        QVERIFY(texts.contains("Faktura VAT   7/2026"));
        // The footer must be the last text of its page, and its page total has to be right on the
        // first page already.
        QCOMPARE(texts.last(), QStringLiteral("Strona  %1 z %2").arg(page + 1).arg(pages));
    }
    // Every line printed once, numbered in order, whichever page it is on.
    const QStringList texts = allTexts(prepared);
    // The count takes whole texts only, so "Pozycja 1" is not also found in "Pozycja 10".
    for (int i = 1; i <= 45; ++i)
        QCOMPARE(texts.count(QStringLiteral("Pozycja %1").arg(i)), 1);
    QCOMPARE(program.data().qzestaw.recNo(), current); // the report moved nothing

    // The preview pages through them and zooms.
    test.modal.then([&](QDialog& dialog) {
        // The second click on the next button comes when the last page is already shown and must
        // change nothing. currentPage counts from 0 while the label counts from 1, so index 1 goes
        // with "Strona 2 z 2".
        auto& preview = static_cast<PreviewWindow&>(dialog);
        QCOMPARE(preview.ui()->PageLabel->text(), QStringLiteral("Strona 1 z 2"));
        const int width100 = preview.ui()->PageImage->pixmap().width();
        preview.ui()->NextButton->click();
        preview.ui()->NextButton->click();
        QCOMPARE(preview.currentPage(), 1);
        QCOMPARE(preview.ui()->PageLabel->text(), QStringLiteral("Strona 2 z 2"));
        preview.ui()->ZoomBox->setCurrentText(QStringLiteral("200%"));
        // Two pixels are allowed for rounding, since the page's width is rounded separately at
        // each zoom.
        QVERIFY(std::abs(preview.ui()->PageImage->pixmap().width() - 2 * width100) <= 2);
        preview.ui()->FirstButton->click();
        QCOMPARE(preview.currentPage(), 0);
    });
    // The steps queued above run while this call shows the window, so they have to be queued
    // before it.
    showReport(program.mainWindow().documentReport, test.folder());
    QCOMPARE(test.modal.shownWindows, QStringList{"PreviewWindow"});
}

void ReportTest::paidMoreThanTotalLeavesNegativeRemainder() {
    TestProgram test;
    Program& program = test.start();
    // The gross is 100 + 23 = 123, and with 200 paid the remainder is 123 − 200 = −77. It must
    // keep its minus sign rather than stop at zero, while the total still prints as 123,00.
    fillDocument(program.data(), {{"Kotwy", 2, 50, 23}}, 200);
    const QStringList texts = printInvoice(program).pages.last().texts();
    QVERIFY2(texts.contains("Pozostało do zapłaty: -77,00 zł"), qPrintable(texts.join('|')));
    QVERIFY(texts.contains("Razem:"));
    QVERIFY(texts.contains("123,00"));
}

void ReportTest::everyTemplatePreparesOverTheDatasets() {
    TestProgram test;
    Program& program = test.start();
    fillDocument(program.data(), {{"Malowanie", 3, 10.05, 23}});
    const struct {
        const char* file;
        const char* title;
        bool vatColumns;
    } templates[] = {{"faktura.vx.fr3", "Faktura VAT   7/2026", true},
                     {"proforma.fr3", "Faktura VAT pro-forma   7/2026", true},
                     {"fakturamarza.fr3", "Faktura VAT Marża   7/2026", false},
                     {"rachunek.fr3", "Rachunek   7/2026", false},
                     {"zestaw.fr3", "Zestawienie", true}};
    // The same stored document goes through every template, so the different titles come from the
    // templates and not from the document's type. The tax heading is compared both ways: it must
    // be there for some templates and must be absent for the margin invoice and the bill.
    for (const auto& t : templates) {
        const QStringList texts = allTexts(printInvoice(program, t.file));
        QVERIFY2(texts.contains(QString::fromUtf8(t.title)), t.file);
        QCOMPARE(texts.contains("Kwota Vat"), t.vatColumns);
        QVERIFY2(texts.contains("Malowanie"), t.file);
    }
    QVERIFY(
        allTexts(printInvoice(program, "proforma.fr3")).join(' ').contains("nie jest fakturą VAT"));
    QVERIFY(allTexts(printInvoice(program, "fakturamarza.fr3"))
                .contains("procedura marży – towary używane"));

    ReportComponent& report = program.mainWindow().documentReport;
    report.loadFromFile(kTemplates + "zestaw.fr3");
    // The pointer leads into the loaded report itself, so the changed text shows the next time the
    // report is prepared, without loading the template again.
    report::Object* title = report.findObject("memo49");
    QVERIFY(title);
    title->text = QStringLiteral("Kosztorys wstępny");
    QVERIFY(allTexts(report.prepareReport(QString())).contains("Kosztorys wstępny"));
}

void ReportTest::missingAndBrokenTemplates_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("problem");
    // The stray word stands on the third line of the content, and the message has to name that
    // line. Each problem here is only a part of the expected message.
    QTest::newRow("not JSON") << QByteArray("{\n \"format\": \"vx-report\",\n oops\n}")
                              << "wiersz 3";
    QTest::newRow("another file") << QByteArray("{\"bands\": []}") << "to nie jest szablon wydruku";
    QTest::newRow("unknown band") << QByteArray(
                                         R"({"format":"vx-report","bands":[{"kind":"boczne"}]})")
                                  << "pasmo 1: nieznany rodzaj pasma „boczne”";
    // Bands and objects are counted from 1 in messages, so the very first object of the first band
    // is named "pasmo 1, obiekt 1".
    QTest::newRow("bad rect")
        << QByteArray(
               R"({"format":"vx-report","bands":[{"kind":"reportTitle","objects":[{"rect":[1,2]}]}]})")
        << "pasmo 1, obiekt 1: „rect” musi być listą 4 liczb";
    // The length is given because the content begins with a zero byte, at which a plain C string
    // would end.
    QTest::newRow("binary garbage") << QByteArray("\x00\xff\xfe garbage", 12) << "wiersz 1";
}

void ReportTest::missingAndBrokenTemplates() {
    QFETCH(QByteArray, content);
    QFETCH(QString, problem);
    TestProgram test;
    Program& program = test.start();
    ReportComponent& report = program.mainWindow().documentReport;
    // A good template is loaded first, so that the empty report after the missing file shows that
    // the old template was dropped and not left to be printed by mistake.
    QVERIFY(report.loadFromFile(kTemplates + "faktura.vx.fr3"));
    QVERIFY(!report.loadFromFile(test.path("wydruki/brak.fr3")));
    QVERIFY(report.report().isEmpty());
    QCOMPARE(report.prepareReport(QString()).pages.size(), 1); // one empty page

    QFile broken(test.path("wydruki/zepsuty.fr3"));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write(content);
    broken.close();
    // A broken file is reported by an exception, unlike a missing one, which only gives false. The
    // message must name the file as well as the problem.
    try {
        report.loadFromFile(broken.fileName());
        QFAIL("a broken template must be refused");
    } catch (const report::ReportError& error) {
        const QString message = QString::fromUtf8(error.what());
        QVERIFY2(message.contains("zepsuty.fr3") && message.contains(problem), qPrintable(message));
    }
    // The report was already empty after the missing file, so this checks that nothing read before
    // the error stays behind.
    QVERIFY(report.report().isEmpty());
}

void ReportTest::templateSurvivesWritingBack() {
    for (const char* file : {"faktura.vx.fr3", "zestaw.fr3"}) {
        QFile source(kTemplates + file);
        QVERIFY(source.open(QIODevice::ReadOnly));
        const report::Report original = report::parseReport(source.readAll(), file);
        const QByteArray written = report::writeReport(original);
        // Compares two writings with each other and not with the source file, whose layout may
        // differ. This alone would not notice a writer that leaves out bands each time, which is
        // why the bands are also counted against the original.
        QCOMPARE(report::writeReport(report::parseReport(written, file)), written);
        QCOMPARE(report::parseReport(written, file).bands.size(), original.bands.size());
    }
}

void ReportTest::productListPrintsListedRowsInOrder() {
    TestProgram test;
    Program& program = test.start();
    Dataset& q = program.data().qprodukty;
    // Stored out of alphabetical order, and with one name that has no "e", so that both the
    // sorting and the filter of the list can be seen in the print.
    for (const char* name : {"Cegła pełna", "Bloczek", "Cement", "Żwir"}) {
        q.append();
        q.setValue("NAZWA", QString::fromUtf8(name));
        q.setValue("CENAN", 12.5);
        q.post();
    }
    ProductList& list = program.productList();
    QStringList rows;
    int currentBefore = -1;
    test.modal.then([&](QDialog&) {
        typeText(list.ui()->Edit1, QStringLiteral("e"));
        // Moves off the first record, so that a print which left the dataset at its start would be
        // noticed.
        q.next();
        currentBefore = q.recNo();
        // Opens the preview from within this step, so the second step runs before the click
        // returns. The record is therefore compared after the preview has closed.
        list.ui()->AdvGlowButton7->click();
        QCOMPARE(q.recNo(), currentBefore);
    });
    test.modal.then([&](QDialog& dialog) {
        auto& preview = static_cast<PreviewWindow&>(dialog);
        QCOMPARE(preview.zoomPercent(), 100);
        QCOMPARE(preview.preparedReport().pages.size(), 1);
        rows = preview.preparedReport().pages.first().texts();
    });
    list.showModal();
    QCOMPARE(rows.first(), QStringLiteral("Lista produktów i usług"));
    // The heading of the last column is followed by the first cell of the first row. Seven cells a
    // row and three rows make the 21 texts compared.
    const int first = static_cast<int>(rows.indexOf("Wartość brutto")) + 1;
    QCOMPARE(rows.mid(first, 7 * 3), (QStringList{"1", "Bloczek",     "", "", "12,5", "", "",
                                                  "2", "Cegła pełna", "", "", "12,5", "", "",
                                                  "3", "Cement",      "", "", "12,5", "", ""}));
    QVERIFY(!rows.contains("Żwir"));
    QCOMPARE(rows.last(), QStringLiteral("Strona  1 z 1"));
    QVERIFY(test.messages.shown.empty());
}

void ReportTest::pdfExportCarriesTheText() {
    TestProgram test;
    Program& program = test.start();
    // 12 × 45 = 540 net and 8% of it is 43,20, which gives the 583,20 looked for in the extracted
    // text.
    fillDocument(program.data(), {{"Układanie płytek", 12, 45, 8}});
    const report::PreparedReport& prepared = printInvoice(program);
    const QString pdf = test.path("faktura.pdf");
    report::exportPdf(prepared, pdf);
    QProcess extract;
    // Needs the pdftotext program on the machine; the last argument makes it write to standard
    // output. If it cannot be started, the wait below returns false and the test fails.
    extract.start(QStringLiteral("pdftotext"),
                  {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    QVERIFY(extract.waitForFinished(30000));
    const QString text = QString::fromUtf8(extract.readAllStandardOutput());
    // Runs of spaces are collapsed before the search, so the expected texts have single spaces
    // where the page itself has two or three.
    for (const char* expected : {"Faktura VAT 7/2026", "Układanie płytek", "Jan Żółkiewski",
                                 "Forma płatności", "Strona 1 z 1", "583,20"})
        QVERIFY2(text.simplified().contains(QString::fromUtf8(expected)), expected);
    // No partial file may remain beside the finished one after a successful export.
    QVERIFY(!QFile::exists(pdf + ".part"));
    // The target folder does not exist, so the export has to fail with the engine's own exception.
    QVERIFY_THROWS_EXCEPTION(report::ReportError,
                             report::exportPdf(prepared, test.path("brak/katalogu/x.pdf")));
}

QTEST_MAIN(ReportTest)
#include "tst_report.moc"
