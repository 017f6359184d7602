// The document register, the document editor and the line window, used
// through their windows: numbering, the buyer, lines with exact amounts,
// and what "Anuluj" keeps.

#include "support/documentfixture.h"
#include "support/keystore.h"
#include "support/testprogram.h"

#include "ui_clienteditor.h"
#include "ui_clientpicker.h"
#include "ui_editor.h"
#include "ui_linewindow.h"
#include "ui_mainwindow.h"
#include "ui_options.h"
#include "ui_productlist.h"
#include "ui_register.h"
#include "windows/catalogue/productlist.h"
#include "windows/clients/clienteditor.h"
#include "windows/clients/clientpicker.h"
#include "windows/documents/editor.h"
#include "windows/documents/linewindow.h"
#include "windows/documents/register.h"
#include "windows/main/mainwindow.h"
#include "windows/settings/options.h"

#include "core/data/datamodule.h"
#include "core/data/statement.h"
#include "core/documents/issuing.h"
#include "core/documents/lines.h"

#include "core/documents/ksefexport.h"
#include "core/ksef/offlinecertificate.h"
#include "core/money/amountinwords.h"
#include "core/money/money.h"
#include "core/report/renderer.h"
#include "core/report/reportcomponent.h"
#include "ui_preview.h"
#include "windows/printing/preview.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Goes through the open `tnr` dataset instead of SQL, so the program sees the new counters without
// reopening it. A null QVariant empties a counter, which is how the empty-counter test gets its
// state. NFFAK3 and NRFAK4 aren't touched here: tests that issue margin invoices or bills set them
// with SQL.
void setCounters(DataModule& data, const QVariant& invoice, const QVariant& scheme,
                 const QVariant& proforma = 3, const QVariant& order = 40) {
    Dataset& tnr = data.tnr;
    tnr.first();
    tnr.edit();
    tnr.setValue(QStringLiteral("NRFAK"), invoice);
    tnr.setValue(QStringLiteral("NRFAK9"), scheme);
    tnr.setValue(QStringLiteral("NRPRO"), proforma);
    tnr.setValue(QStringLiteral("NRFAK5"), order);
    tnr.post();
}

// Sets the net price and the rate label but not CENAB, which the data module works out when the
// row is posted. A null `net` gives a product without a price. The default unit "szt." is copied
// to the lines made from the product, and the stored line expected in
// roadOfAnInvoiceAndWhatCancelKeeps includes it.
void addProduct(DataModule& data, const QString& name, const QVariant& net, const QString& vat,
                const QString& unit = QStringLiteral("szt.")) {
    Dataset& q = data.qprodukty;
    q.append();
    q.setValue(QStringLiteral("NAZWA"), name);
    q.setValue(QStringLiteral("CENAN"), net);
    q.setValue(QStringLiteral("VAT"), vat);
    if (!unit.isEmpty())
        q.setValue(QStringLiteral("JEDNOSTKA"), unit);
    q.post();
}

// A client, listed at once in the client picker too.
void addClient(DataModule& data, const QString& name, const QString& town) {
    // Leaves `qklienci` standing on the new client, so a caller can read its key with value("IDK")
    // right after the call. Adding a second client moves that position, so read the key before
    // doing so.
    Dataset& q = data.qklienci;
    q.append();
    q.setValue(QStringLiteral("KLIENT"), name);
    q.setValue(QStringLiteral("MIASTO"), town);
    q.post();
    // The picker lists clients from a dataset of its own, and an open dataset doesn't pick up a
    // row posted through another one. Closing and reopening it fetches the new client.
    // buyerPickedFromAFreshList leaves this helper out on purpose, to see the picker refresh by
    // itself.
    data.qklient2.close();
    data.qklient2.open();
}

// What is done in the register; the steps of the windows it opens follow.
void inRegister(TestProgram& test, std::function<void(DocumentRegister&)> inside) {
    // Adds one step to the queue of scripted windows. The cast isn't checked at run time, so a
    // step has to be queued at the place in the order where its window opens: a step that runs in
    // another window would act on the wrong type.
    test.modal.then([inside](QDialog& dialog) { inside(static_cast<DocumentRegister&>(dialog)); });
}

// Opens the register in its mode from the main window: the scripted steps
// run, each in the window it was meant for.
void openRegister(TestProgram& test, bool summaries) {
    // The click opens the register as a modal window, and the whole script runs inside this call.
    // Every step therefore has to be queued before it, and whatever a test checks afterwards is
    // the state once all the windows have closed.
    clickAndSettle(summaries ? test.program().mainWindow().ui()->AdvGlowButton6
                             : test.program().mainWindow().ui()->AdvGlowButton3);
    // A step still in the queue means that a window the test expected didn't open. Without this
    // check, the assertions written inside that step would be skipped unnoticed.
    QVERIFY2(test.modal.steps.empty(), "every scripted window was shown");
}

// The product list opened from the editor: each named product becomes a
// line through the line window (the next scripted step), then "Pokaż
// fakturę" goes back to the document.
void addLinesFromList(TestProgram& test, const QStringList& products) {
    // The step runs after this helper has returned, so `products` is captured by value. The list
    // is captured by reference because it is a window of the program, which lives as long as
    // `test` does.
    ProductList& list = test.program().productList();
    test.modal.then([&list, products](QDialog&) {
        // Both buttons have to be on show when the list is opened from a document: the first adds
        // the product as a line, the second leads back to the document.
        QVERIFY(!list.ui()->AdvGlowButton5->isHidden());
        QVERIFY(!list.ui()->AdvGlowButton6->isHidden());
        // Typing part of a name is enough, since the search box narrows the list: "Cegła" finds
        // "Cegła pełna". Each click opens a line window for a product with a price, so a caller
        // queues one inLineWindow step per such product, in the same order, after this call.
        for (const QString& product : products) {
            list.ui()->Edit1->setText(product);
            list.ui()->AdvGlowButton5->click();
        }
        list.ui()->AdvGlowButton6->click();
    });
}

// Queued after addLinesFromList, since the line window opens from within the product list. It also
// serves "Edytuj" on a stored line, which opens the line window straight from the editor with no
// product list before it.
void inLineWindow(TestProgram& test, std::function<void(LineWindow&)> act) {
    test.modal.then([act](QDialog& dialog) { act(static_cast<LineWindow&>(dialog)); });
}

// A stored draft; its buyer is `client`, or a client of its own when none
// is given (an invoice is issued only to a buyer).
int addDocument(DataModule& data, const QString& number, const QString& type,
                const QVariant& client = {}) {
    // A null `client` makes a buyer named after the document's number. Passing 0 is different: a
    // QVariant holding 0 isn't null, so no client is made and the document points to a key that no
    // client has. firstBuyerIsAddedFromThePicker uses that to start with an empty client table.
    QVariant buyer = client;
    if (buyer.isNull()) {
        addClient(data, QStringLiteral("Nabywca ") + number, QStringLiteral("Kraków"));
        buyer = data.qklienci.value(QStringLiteral("IDK"));
    }
    Dataset& qdok = data.qdok;
    // After the post `qdok` stands on the new document. addStoredLine names no document itself, so
    // calls to it that follow add their lines to this one. With several documents, add the lines
    // of each before the next document is made.
    qdok.append();
    qdok.setValue(QStringLiteral("NR"), number);
    qdok.setValue(QStringLiteral("TYP"), type);
    // The two dates differ on purpose, so that a test can tell which date box shows which field: 3
    // February is the issue date, 1 February the date of sale.
    qdok.setValue(QStringLiteral("DATAW"), QDateTime(QDate(2026, 2, 3), QTime(8, 0)));
    qdok.setValue(QStringLiteral("DATAS"), QDateTime(QDate(2026, 2, 1), QTime(0, 0)));
    qdok.setValue(QStringLiteral("SPOSOBZAPL"), QStringLiteral("przelewem"));
    qdok.setValue(QStringLiteral("IDKLIENTA"), buyer);
    qdok.post();
    return qdok.value(QStringLiteral("IDEN")).toInt();
}

// The register in invoice mode, "Edytuj" on its first document; `inside`
// acts in the editor.
void editFirstInvoice(TestProgram& test, std::function<void(DocumentEditor&)> inside) {
    // Queues two steps, the register and then the editor. Steps for windows opened from the editor
    // have to be queued after this call, and nothing runs until openRegister is called. Row 0 is
    // selected explicitly, so a test that needs a particular document should have just that one in
    // the list.
    inRegister(test, [](DocumentRegister& reg) {
        reg.ui()->DBAdvGrid1->selectRow(0);
        clickAndSettle(reg.ui()->AdvGlowButton2);
    });
    test.modal.then([inside](QDialog& dialog) { inside(static_cast<DocumentEditor&>(dialog)); });
}

// Gives an empty text when nothing was shown, so it can serve as the description of a check that
// expects no messages, where front() on an empty list would be undefined.
QString firstMessage(const TestProgram& test) {
    return test.messages.shown.empty() ? QString() : test.messages.shown.front().text;
}

// The document templates beside the program, as installed.
struct TestLine {
    QString name;
    double price; // in zł, as a row of a table writes it; see priceOf
    // The label as a product carries it, such as "23%", ".zw" or "0% WDT". A stored line has
    // another spelling, such as "23", "zw." or "0 WDT", which lines::rateOfProductLabel provides.
    QString label;
    qint64 quantity; // thousandths
};

// A table's price in grosze, read as its two decimals.
Grosze priceOf(const TestLine& line) {
    // Goes through text because a double can't hold most decimal prices exactly: 0.07 * 100 gives
    // a little more than 7. Written with two decimals, 12195.12 becomes "12195.12" and then
    // 1219512 grosze. The result is dereferenced unchecked, which holds for any finite price, as
    // 'f' with two decimals writes a plain number.
    return *parseDecimal(QString::number(line.price, 'f', 2))->unitsAt(2);
}

} // namespace

// Lets QVariant carry the type, which the QtTest data tables need for their QList<TestLine>
// columns. The macro has to stand at global scope, which is why the unnamed namespace closes
// before it and opens again after it.
Q_DECLARE_METATYPE(TestLine)

namespace {

// A stored line as "Dodaj do faktury" and "Przelicz" make it.
void addStoredLine(DataModule& data, const TestLine& line) {
    // The rate has two parts used apart: `percent` goes into the arithmetic and `text` into the
    // VAT field. For 2,50 zł, 1000 thousandths and "23%" the VAT is 57,5 grosze, rounded to 0,58,
    // and the gross 307,5 grosze, rounded to 3,08.
    const lines::Rate rate = lines::rateOfProductLabel(line.label);
    const LineAmounts amounts = lineAmounts(priceOf(line), line.quantity, rate.percent);
    Dataset& q = data.qzestaw;
    q.append();
    q.setValue(QStringLiteral("NAZWA"), line.name);
    q.setValue(QStringLiteral("VAT"), rate.text);
    lines::writeAmounts(q, priceOf(line), line.quantity, amounts);
    q.post();
}

// The rows of the VAT summary that hold anything: "rate net vat gross".
QStringList summaryRows(DataModule& data) {
    // Reads the whole table without asking for a document, so it suits tests that print a single
    // one. The amounts are cast to text in the database and compared as they are stored, with a
    // point and two decimals.
    QStringList rows;
    QSqlQuery query(data.ZConnbazavx.db());
    query.exec(QStringLiteral("select vat, cast(wartn as varchar(20)), cast(kwvat as varchar(20)), "
                              "cast(wartb as varchar(20)) from vaty"));
    // A print stores a row for each of twelve rates, most of them zero in these tests. A row is
    // kept when its net or its gross isn't zero; the VAT isn't asked, because exempt and
    // zero-rated rows rightly have none.
    while (query.next())
        if (query.value(3).toString() != QLatin1String("0.00") ||
            query.value(1).toString() != QLatin1String("0.00"))
            rows << QStringLiteral("%1 %2 %3 %4")
                        .arg(query.value(0).toString(), query.value(1).toString(),
                             query.value(2).toString(), query.value(3).toString());
    return rows;
}

// In the editor of the first invoice: "Drukuj", then the preview is closed.
void printFirstInvoice(TestProgram& test, std::function<void(DocumentEditor&)> before = {}) {
    // `before` acts in the editor just ahead of "Drukuj" and may be left out. For an invoice
    // already issued the program asks which copy to print, so the answer has to be in
    // test.messages.answers before openRegister runs the script.
    editFirstInvoice(test, [before](DocumentEditor& editor) {
        if (before)
            before(editor);
        clickAndSettle(editor.ui()->AdvGlowButton8);
    });
    // The preview opens during the click above, so its step comes next in the queue. The name
    // check catches another window that opened in its place, for example a settings window asking
    // for data.
    test.modal.then([](QDialog& preview) {
        QCOMPARE(preview.objectName(), QStringLiteral("PreviewWindow"));
        preview.close();
    });
}

// Empties the field with keys, not with setText, so the window reacts as it does to a user. An
// empty `quantity` then leaves the field blank, which is the "empty" case of
// quantityThatIsNoNumberChangesNothing.
void typeQuantity(LineWindow& line, const QString& quantity) {
    line.ui()->DBEdit2->selectAll();
    QTest::keyClick(line.ui()->DBEdit2, Qt::Key_Backspace);
    typeText(line.ui()->DBEdit2, quantity);
}

// "Dodaj fakturę" in the register; in the editor, one line of `product`
// through the product list and the line window, the first client as the
// buyer (in invoice mode), then `inside` acts.
void addInvoiceWithLine(TestProgram& test, const QString& product,
                        std::function<void(DocumentEditor&)> inside) {
    // The steps are queued in the order the windows open: register, editor, product list, line
    // window, client picker. The editor's step clicks for the lines first and for the buyer
    // second, so changing the order of those clicks means changing the order of the steps below.
    inRegister(test, [](DocumentRegister& reg) { clickAndSettle(reg.ui()->AdvGlowButton1); });
    // Decided once, before any window opens, because two places must agree on it: the editor's
    // click on the buyer button and the picker's step in the queue. With only one of them, a
    // picker would open without a script, or a step would be left over.
    const bool withBuyer = !test.program().data().qklienci.isEmpty();
    test.modal.then([inside, withBuyer](QDialog& dialog) {
        auto& editor = static_cast<DocumentEditor&>(dialog);
        editor.ui()->AdvGlowButton1->click();
        if (withBuyer)
            editor.ui()->AdvGlowButton4->click();
        // Runs when the line is already stored and the buyer chosen, so `inside` may count rows in
        // the database or go straight to "Drukuj".
        inside(editor);
    });
    addLinesFromList(test, {product});
    inLineWindow(test, [](LineWindow& line) { line.ui()->AdvGlowButton2->click(); });
    if (withBuyer)
        test.modal.then([](QDialog& picker) {
            auto& form8 = static_cast<ClientPicker&>(picker);
            form8.ui()->DBAdvGrid1->selectRow(0);
            form8.ui()->AdvGlowButton5->click();
        });
}

// Queued last, after the steps of addInvoiceWithLine or editFirstInvoice, when the editor's step
// itself clicks "Drukuj". printFirstInvoice brings its own preview step and needs no call to this.
void closePreview(TestProgram& test) {
    test.modal.then([](QDialog& preview) {
        QCOMPARE(preview.objectName(), QStringLiteral("PreviewWindow"));
        preview.close();
    });
}

// Every text of the first printed page, joined.
QString firstPageText(TestProgram& test) {
    // The main window keeps the last prepared report after the preview has closed, so this can be
    // read once openRegister has returned. The separator keeps neighbouring texts apart: a phrase
    // that is searched for has to stand within one text of the page.
    return test.program().mainWindow().documentReport.prepared().pages.first().texts().join(
        QLatin1Char('|'));
}

// The program started with its templates, a client to be the buyer and the
// invoice counter at 7.
Program& startToIssue(TestProgram& test) {
    // The templates are put in place before the program starts. The client made here is the first
    // one in the list, so addInvoiceWithLine picks it as the buyer. The reference returned belongs
    // to `test` and must not outlive it.
    test.installTemplates();
    Program& program = test.start();
    addClient(program.data(), QStringLiteral("Wspólnota Słoneczna"), QStringLiteral("Kraków"));
    setCounters(program.data(), 7, 0);
    return program;
}

// One invoice of 1 × "Wylewka" at 2,50 zł issued through the editor, the
// register open again; its key.
int issueOneInvoice(TestProgram& test) {
    // Expects the state that startToIssue leaves: templates, a client and a filled counter. The
    // key is read with a plain select, so this works only while the register holds no other
    // document.
    DataModule& data = test.program().data();
    addProduct(data, QStringLiteral("Wylewka"), 2.5, QStringLiteral("23%"));
    addInvoiceWithLine(test, QStringLiteral("Wylewka"),
                       [](DocumentEditor& editor) { clickAndSettle(editor.ui()->AdvGlowButton8); });
    closePreview(test);
    openRegister(test, false);
    return single(data, "select iden from dok").toInt();
}

// Lists the numbers in the order the documents were made, not by value, so
// "7/2026,7/M/2026,100/M/2026" tells the sequence of issues as well. Drafts are left out, even
// when they already show a number.
QString issuedNumbers(DataModule& data) {
    return single(data, "select list(nr, ',') from (select nr from dok where wystawiony = 1 "
                        "order by iden)")
        .toString();
}

} // namespace

namespace {

// The editor's totals beside the lines, row by row, then the amount due.
QStringList shownTotals(DocumentEditor& editor) {
    // One entry per rate and the amount due at the end, for example "23% 10,00 2,30 12,30" and "Do
    // zapłaty: 12,30 zł". The table has to hold an item in each cell, as item() returns null for
    // an unset one.
    QStringList rows;
    QTableWidget* table = editor.ui()->StringGrid1;
    for (int row = 0; row < table->rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < table->columnCount(); ++column)
            cells << table->item(row, column)->text();
        rows << cells.join(QLatin1Char(' '));
    }
    rows << editor.ui()->Label24->text();
    // Thousands are grouped with a no-break space, as Polish writes them.
    return rows.replaceInStrings(QChar(0xA0), QStringLiteral(" "));
}

} // namespace

// Each test starts a TestProgram of its own and counts its documents from an empty register, so
// the tests can run alone or in any order; `keys_` is the only state they share. A slot ending in
// _data fills the rows for the test of the same name, which QtTest then runs once per row.
class DocumentsTest : public QObject {
    Q_OBJECT
private slots:
    // QtTest calls this once before the first test, so the private key store is in place before
    // any TestProgram starts.
    void initTestCase() { keys_ = std::make_unique<PrivateKeyStore>(); }
    void printedFiguresStayWithTheirDocument();
    void registerNumberByScheme_data();
    void registerNumberByScheme();
    void emptyCounterStopsAddBeforeAnythingIsStored();
    void newSummaryHasNoNumberAndShowsPrintTitle();
    void roadOfAnInvoiceAndWhatCancelKeeps();
    void editShowsStoredDocumentWithoutRenumbering();
    void documentOfDeletedClientShowsNoClient();
    void lineAmounts_data();
    void lineAmounts();
    void storedLineIsWhatItsQuantityMakes_data();
    void storedLineIsWhatItsQuantityMakes();
    void storedFiguresAreDerivedWhoeverWrites_data();
    void storedFiguresAreDerivedWhoeverWrites();
    void quantityThatIsNoNumberChangesNothing_data();
    void quantityThatIsNoNumberChangesNothing();
    void productWithoutPriceGivesNoLine();
    void searchByNumberAcrossTypes();
    void summaryBecomesInvoice();
    void emptyRegisterRefusesEditAndIssue();
    void printedTotals_data();
    void printedTotals();
    void abandonedDraftLeavesNoTrace_data();
    void abandonedDraftLeavesNoTrace();
    void issueReprintsAndTheNextInvoice();
    void issuedInvoiceNeverMoves();
    void anOfflinePrintoutCarriesTheCertificatesCode();
    void seriesNeverShareANumber();
    void failedIssueTakesNoNumber();
    void outdatedRateAsksFirst();
    void printoutsSayWhatTheLawAsks_data();
    void printoutsSayWhatTheLawAsks();
    void exportedPdfShowsOneAmountDue();
    void editorShowsTheTotalsAsPrinted();
    void firstIssueAsksForTheFirm();
    void buyerPickedFromAFreshList();
    void firstBuyerIsAddedFromThePicker();
    void paymentDefaultsAndCashPaidWhenIssued();
    void firstPrintShowsTheNumberItGot();
    void printoutNamesTheSellerOnceAndNoEmptyCaption();
    void keysAloneFindAndOpen();
    void pdfNamedAfterTheDocument();
    void eInvoiceExportAndItsCodeOnThePrintout();
    void missingTemplateConsumesNothing();
    void typeWithoutPrintoutIsStoredAndSaidSo();
    void summaryPrintsUnderItsTitle();
    void negativeTotalConsumesNothing();
    void summaryFoundInInvoiceModeKeepsItsNumber();

private:
    // One per process: the client libraries keep their session bus.
    std::unique_ptr<PrivateKeyStore> keys_;
};

// Scheme 0 writes number and year, scheme 1 puts the month between them without a leading zero.
// With scheme 2 or none the number is left empty for the user to type, and the register still
// opens the editor.
void DocumentsTest::registerNumberByScheme_data() {
    QTest::addColumn<QVariant>("scheme");
    QTest::addColumn<QString>("number");
    QTest::newRow("scheme 0") << QVariant(0) << "7/2012";
    QTest::newRow("scheme 1") << QVariant(1) << "7/1/2012";
    QTest::newRow("scheme 2") << QVariant(2) << "";
    QTest::newRow("no scheme") << QVariant() << "";
}

// A new invoice: numbered from the invoice counter by the scheme, the type
// box on "Faktura VAT", no client; nothing stored while it has nothing worth
// storing, so that a crash meanwhile leaves no empty document behind.
void DocumentsTest::registerNumberByScheme() {
    QFETCH(QVariant, scheme);
    QFETCH(QString, number);
    TestProgram test;
    // Set before the start, because both the number and the issue date come from this clock:
    // counter 7 on 5 January 2012 gives "7/2012" or "7/1/2012".
    test.clock.fixed = QDateTime(QDate(2012, 1, 5), QTime(9, 15));
    Program& program = test.start();
    DataModule& data = program.data();
    setCounters(data, 7, scheme);
    QString shownNumber, shownType, place;
    // Both flags start as the opposite of what is expected, so the checks at the end fail if the
    // editor's step never ran.
    bool typeBoxShown = false, titlePanelShown = true;
    inRegister(test, [&](DocumentRegister& reg) { clickAndSettle(reg.ui()->AdvGlowButton1); });
    test.modal.then([&](QDialog& dialog) {
        auto* ui = static_cast<DocumentEditor&>(dialog).ui();
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Szczegóły dokumentu"));
        shownNumber = ui->DBEdit1->text();
        shownType = ui->AdvComboBox1->currentText();
        place = ui->DBEdit2->text();
        typeBoxShown = !ui->AdvComboBox1->isHidden() && !ui->Label4->isHidden();
        titlePanelShown = !ui->AdvPanel3->isHidden();
        QCOMPARE(ui->DBText1->text(), QStringLiteral("Nie wybrano nabywcy"));
        QCOMPARE(ui->AdvDateTimePicker1->date(), QDate(2012, 1, 5));
        // The new document exists only in the dataset's edit buffer: its state is Insert, and the
        // table has no row. That is what lets "Anuluj" drop it without deleting anything.
        QCOMPARE(data.qdok.state(), Dataset::State::Insert);
        QCOMPARE(single(data, "select count(*) from dok").toInt(), 0);
        ui->AdvGlowButton6->click();
    });
    openRegister(test, false);
    QVERIFY(test.messages.shown.empty());
    QCOMPARE(shownNumber, number);
    QCOMPARE(shownType, QStringLiteral("Faktura VAT"));
    // The place of issue is proposed from the firm's own town, not from the buyer, who isn't
    // chosen yet.
    QCOMPARE(place, data.tdane.text(QStringLiteral("MIASTO")));
    QVERIFY(typeBoxShown);
    QVERIFY(!titlePanelShown);
    // "Anuluj": the draft goes; only issuing moves the counter.
    QCOMPARE(single(data, "select count(*) from dok").toInt(), 0);
    QCOMPARE(single(data, "select nrfak from nr").toInt(), 7);
}

// A null counter can't give a number, so "Dodaj" must stop with one message that names the
// document type. Only the register's step is queued: no editor is expected to open.
void DocumentsTest::emptyCounterStopsAddBeforeAnythingIsStored() {
    TestProgram test;
    Program& program = test.start();
    setCounters(program.data(), QVariant(), 0);
    inRegister(test, [&](DocumentRegister& reg) { clickAndSettle(reg.ui()->AdvGlowButton1); });
    openRegister(test, false);
    QCOMPARE(test.messages.shown.size(), size_t(1));
    QVERIFY2(test.messages.shown.front().text.contains(QStringLiteral("„Faktura VAT” jest pusty")),
             qPrintable(firstMessage(test)));
    QCOMPARE(single(program.data(), "select count(*) from dok").toInt(), 0);
}

// In summary mode the editor shows the panel for the print title and hides the type box, and no
// number is offered. A summary gets its number when it is printed, as summaryPrintsUnderItsTitle
// shows.
void DocumentsTest::newSummaryHasNoNumberAndShowsPrintTitle() {
    TestProgram test;
    Program& program = test.start();
    DataModule& data = program.data();
    inRegister(test, [&](DocumentRegister& reg) { clickAndSettle(reg.ui()->AdvGlowButton1); });
    test.modal.then([&](QDialog& dialog) {
        auto* ui = static_cast<DocumentEditor&>(dialog).ui();
        QCOMPARE(ui->DBEdit1->text(), QString());
        QVERIFY(!ui->AdvPanel3->isHidden());
        QVERIFY(ui->AdvPanel2->isHidden());
        QVERIFY(ui->AdvComboBox1->isHidden());
        QCOMPARE(data.qdok.text(QStringLiteral("TYP")), QStringLiteral("Zestawienie"));
        QVERIFY(ui->RadioButton1->isChecked());
        // The title text can be edited only under this choice; the fourth button locks it again.
        // Both directions are checked, so the box can't stay open after the user changes their
        // mind.
        ui->RadioButton3->click();
        QVERIFY(ui->Edit1->isEnabled());
        ui->RadioButton4->click();
        QVERIFY(!ui->Edit1->isEnabled());
        dialog.close(); // the close box cancels as "Anuluj" does
    });
    openRegister(test, true);
    QVERIFY(test.messages.shown.empty());
    // Back in Browse: closing the window ended the pending insert. Left in Insert, the shared
    // dataset could still store the abandoned summary at a later post.
    QCOMPARE(data.qdok.state(), Dataset::State::Browse);
    QCOMPARE(single(data, "select count(*) from dok").toInt(), 0);
}

// Add, type, buyer, lines, then "Anuluj": the lines were stored as the
// line window left them, and the abandoned draft goes with all of them.
void DocumentsTest::roadOfAnInvoiceAndWhatCancelKeeps() {
    TestProgram test;
    Program& program = test.start();
    DataModule& data = program.data();
    // Three different counters, so that each number the editor shows reveals which one it came
    // from: 12 for an invoice, 3 for a pro-forma, 40 for an order.
    setCounters(data, 12, 0, 3, 40);
    addProduct(data, QStringLiteral("Cegła pełna"), 10.05, QStringLiteral("23%"));
    addProduct(data, QStringLiteral("Wylewka"), 2.5, QStringLiteral("23%"));
    // The annex flag is written straight to the table, so `qprodukty` has to be reopened to see
    // it. The line made from this product must carry the flag on, which is the final "1" in the
    // stored line expected below.
    QSqlQuery(data.ZConnbazavx.db())
        .exec("update produkty set zal15 = 1 where nazwa = 'Cegła pełna'");
    data.qprodukty.close();
    data.qprodukty.open();
    addClient(data, QStringLiteral("Budimex"), QStringLiteral("Kraków"));
    // Two clients with the same name, so the town is the only thing that tells whether the chosen
    // row or merely the first match became the buyer.
    addClient(data, QStringLiteral("Budimex"), QStringLiteral("Gdańsk"));
    data.qklient2.close();
    data.qklient2.open();
    const QString year = QString::number(test.clock.now().date().year());
    QStringList numbers;
    QString buyer;
    QVariant buyerKey;
    int lineCount = -1;
    int storedLines = -1;
    QString storedLine;
    QString storedDocument;
    inRegister(test, [&](DocumentRegister& reg) { clickAndSettle(reg.ui()->AdvGlowButton1); });
    test.modal.then([&](QDialog& dialog) {
        auto* ui = static_cast<DocumentEditor&>(dialog).ui();
        // The number is noted after each change of type. Picking or typing a known type takes the
        // number of that type's counter; typing on to "Zamówienie pilne", which is no known type,
        // keeps the last one. So 12, 3, 40 and 40 are expected.
        numbers << ui->DBEdit1->text();
        ui->AdvComboBox1->setCurrentIndex(1); // "Faktura VAT pro-forma"
        numbers << ui->DBEdit1->text();
        ui->AdvComboBox1->lineEdit()->selectAll();
        typeText(ui->AdvComboBox1->lineEdit(), QStringLiteral("Zamówienie"));
        numbers << ui->DBEdit1->text();
        typeText(ui->AdvComboBox1->lineEdit(), QStringLiteral(" pilne")); // no type of ours
        numbers << ui->DBEdit1->text();

        ui->AdvGlowButton4->click(); // the buyer
        buyer =
            ui->DBText1->text() + QLatin1Char(' ') + data.qklientsl.text(QStringLiteral("MIASTO"));
        // Read here because the draft is gone by the end of the test; it is compared later with
        // the key found in the stored row.
        buyerKey = data.qdok.value(QStringLiteral("IDKLIENTA"));
        ui->AdvGlowButton1->click(); // lines from the product list
        // The product list, and three line windows inside it, run during this click. The row count
        // that follows therefore already shows what all three left behind.
        lineCount = ui->DBAdvGrid1->gridModel()->rowCount();
        ui->DBAdvGrid1->selectRow(1);
        ui->AdvGlowButton3->click(); // "Usuń" the second line: gone at once
        storedLines = single(data, "select count(*) from zestaw").toInt();
        // Stored with its first line, with the buyer chosen so far.
        storedDocument = single(data, "select nr || '|' || idklienta from dok").toString();
        // Net 3 × 10,05 = 30,15; VAT 6,9345 becomes 6,93; gross 37,0845 becomes 37,08. The text
        // also holds the unit and the annex flag, both taken from the product.
        storedLine = single(data, "select nazwa || '|' || ilosc || '|' || wartn || '|' || kwvat "
                                  "|| '|' || cenab || '|' || vat || '|' || jednostka || '|' || "
                                  "zal15 from zestaw")
                         .toString();
        // The draft has a line by now, so "Anuluj" asks before dropping it. The answer has to be
        // waiting before the click, as the question is asked within it.
        test.messages.answers << QStringLiteral("Porzuć dokument");
        ui->AdvGlowButton6->click(); // "Anuluj"
    });
    // The picker's step comes before the product list here, unlike in addInvoiceWithLine, because
    // this editor's step chooses the buyer first. Row 1 is the client from Gdańsk.
    test.modal.then([&](QDialog&) {
        ClientPicker& picker = program.clientPicker();
        picker.ui()->DBAdvGrid1->selectRow(1);
        picker.ui()->AdvGlowButton5->click();
    });
    // Three searches need three line windows: the first types a quantity and recalculates, the
    // second accepts the line as offered, the third cancels. Two lines must remain.
    addLinesFromList(
        test, {QStringLiteral("Cegła"), QStringLiteral("Wylewka"), QStringLiteral("Wylewka")});
    inLineWindow(test, [&](LineWindow& line) {
        QCOMPARE(line.windowTitle(), QStringLiteral("Szczegóły pozycji"));
        typeQuantity(line, QStringLiteral("3"));
        line.ui()->BitBtn1->click();
        line.ui()->AdvGlowButton2->click(); // "Dodaj"
    });
    inLineWindow(test, [&](LineWindow& line) { line.ui()->AdvGlowButton2->click(); });
    inLineWindow(test, [&](LineWindow& line) { line.ui()->AdvGlowButton3->click(); }); // "Anuluj"

    openRegister(test, false);
    QVERIFY2(test.messages.shown.empty(), qPrintable(firstMessage(test)));
    QVERIFY(test.modal.steps.empty());
    QCOMPARE(numbers, (QStringList{"12/" + year, "3/" + year, "40/" + year, "40/" + year}));
    QCOMPARE(buyer, QStringLiteral("Budimex Gdańsk"));
    QVERIFY(!buyerKey.isNull());
    QCOMPARE(storedDocument, "40/" + year + "|" + buyerKey.toString());
    QCOMPARE(lineCount, 2); // the third was cancelled in the line window
    QCOMPARE(data.qdok.state(), Dataset::State::Browse);
    QCOMPARE(storedLines, 1); // the deleted line went at once
    QCOMPARE(storedLine, QStringLiteral("Cegła pełna|3.000|30.15|6.93|37.08|23|szt.|1"));
    QCOMPARE(single(data, "select count(*) from dok").toInt(), 0);
    QCOMPARE(single(data, "select count(*) from zestaw").toInt(), 0);
    // The numbers were shown, and one was even stored with the draft, yet no counter moved. Only
    // issuing takes a number, so an abandoned draft leaves no gap in the series.
    QCOMPARE(single(data, "select nrfak || ' ' || nrpro || ' ' || nrfak5 from nr").toString(),
             QStringLiteral("12 3 40"));
}

void DocumentsTest::editShowsStoredDocumentWithoutRenumbering() {
    TestProgram test;
    Program& program = test.start();
    DataModule& data = program.data();
    addClient(data, QStringLiteral("Żwirownia „Pod Dębem”"), QStringLiteral("Łódź"));
    const QVariant client = data.qklienci.value(QStringLiteral("IDK"));
    // The number 5/2026 is one the counters wouldn't offer here, so the checks notice if opening a
    // stored document gives it a new number.
    addDocument(data, QStringLiteral("5/2026"), QStringLiteral("Faktura VAT pro-forma"), client);
    editFirstInvoice(test, [&](DocumentEditor& editor) {
        auto* ui = editor.ui();
        QCOMPARE(ui->DBEdit1->text(), QStringLiteral("5/2026")); // not renumbered
        QCOMPARE(ui->AdvComboBox1->currentText(), QStringLiteral("Faktura VAT pro-forma"));
        QCOMPARE(ui->AdvComboBox2->currentText(), QStringLiteral("przelewem"));
        QCOMPARE(ui->AdvDateTimePicker1->date(), QDate(2026, 2, 3));
        QCOMPARE(ui->AdvDateTimePicker2->date(), QDate(2026, 2, 1));
        QCOMPARE(ui->DBText1->text(), QStringLiteral("Żwirownia „Pod Dębem”"));
        QVERIFY(ui->AdvPanel3->isHidden());
        // Closing the picker without a choice keeps the buyer.
        ui->AdvGlowButton4->click();
        QCOMPARE(ui->DBText1->text(), QStringLiteral("Żwirownia „Pod Dębem”"));
        QCOMPARE(data.qdok.value(QStringLiteral("IDKLIENTA")), client);
        ui->AdvGlowButton6->click();
    });
    // Answers the click on the buyer button above by closing the picker unused. The document must
    // keep the client it had, and not be left with an empty key.
    test.modal.then([](QDialog& picker) { picker.close(); });
    openRegister(test, false);
    QVERIFY(test.messages.shown.empty());
    QCOMPARE(single(data, "select nr from dok").toString(), QStringLiteral("5/2026"));
}

void DocumentsTest::documentOfDeletedClientShowsNoClient() {
    TestProgram test;
    Program& program = test.start();
    DataModule& data = program.data();
    addClient(data, QStringLiteral("Usunięty"), QStringLiteral("Opole"));
    // The client's key is read into the document before the client is removed, so the stored
    // document points to a client who no longer exists. The editor must then show the same text as
    // for no buyer, without any message.
    addDocument(data, QStringLiteral("1/2026"), QStringLiteral("Faktura VAT"),
                data.qklienci.value(QStringLiteral("IDK")));
    data.qklienci.remove();
    // A value the editor wouldn't show, so the final check fails if the editor's step didn't run.
    QString shown = QStringLiteral("?");
    editFirstInvoice(test, [&](DocumentEditor& editor) {
        shown = editor.ui()->DBText1->text();
        editor.ui()->AdvGlowButton6->click();
    });
    openRegister(test, false);
    QVERIFY(test.messages.shown.empty());
    QCOMPARE(shown, QStringLiteral("Nie wybrano nabywcy"));
}

void DocumentsTest::lineAmounts_data() {
    QTest::addColumn<double>("price");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("quantity");
    QTest::addColumn<QString>("stored"); // vat|wartn|kwvat|cenab|ilosc
    // The expected text lists rate, net, VAT, gross and quantity as the database writes them. Net
    // is price times quantity; VAT and gross are each worked out from the exact product and
    // rounded separately.
    QTest::newRow("100,00 at 8%") << 100.0 << "8%"
                                  << "1"
                                  << "8|100.00|8.00|108.00|1.000";
    QTest::newRow("10,05 at 23%, quantity 3") << 10.05 << "23%"
                                              << "3"
                                              << "23|30.15|6.93|37.08|3.000";
    // 2,50 × 23% is 0,575 and the gross 3,075. Both lie exactly on half a grosz and must go up, to
    // 0,58 and 3,08, which arithmetic in binary fractions can miss.
    QTest::newRow("2,50 at 23%: half a grosz up") << 2.5 << "23%"
                                                  << "1"
                                                  << "23|2.50|0.58|3.08|1.000";
    QTest::newRow("12,50 at 8%, quantity 2,5") << 12.5 << "8%"
                                               << "2,5"
                                               << "8|31.25|2.50|33.75|2.500";
    // From here on the rows check labels: the product's spelling on the left, the spelling stored
    // with the line at the start of the expected text. None of them brings any VAT, so net and
    // gross stay at 50,00, and the text of the rate is what tells them apart.
    QTest::newRow("exempt") << 50.0 << ".zw"
                            << "1"
                            << "zw.|50.00|0.00|50.00|1.000";
    QTest::newRow("out of scope") << 50.0 << ".np"
                                  << "1"
                                  << "np.|50.00|0.00|50.00|1.000";
    QTest::newRow("intra-EU supply") << 50.0 << "0% WDT"
                                     << "1"
                                     << "0 WDT|50.00|0.00|50.00|1.000";
    QTest::newRow("export") << 50.0 << "0% EX"
                            << "1"
                            << "0 EX|50.00|0.00|50.00|1.000";
    QTest::newRow("service taxed where the EU buyer is") << 50.0 << ".np UE"
                                                         << "1"
                                                         << "np UE|50.00|0.00|50.00|1.000";
    QTest::newRow("zero rate") << 50.0 << "0%"
                               << "1"
                               << "0|50.00|0.00|50.00|1.000";
    // The label holds no percentage. Its line is expected at rate 0, with no VAT added.
    QTest::newRow("a label of the dictionary") << 50.0 << "VAT-RR"
                                               << "1"
                                               << "0|50.00|0.00|50.00|1.000";
    // The quantity is typed with a space between thousands and a decimal comma. The exact net is
    // 12 345 657,65433, the VAT 2 839 501,2604… and the gross 15 185 158,9148…, so the row also
    // shows that large amounts keep their grosze.
    QTest::newRow("9 999,99 x 1 234,567 at 23%")
        << 9999.99 << "23%"
        << "1 234,567"
        << "23|12345657.65|2839501.26|15185158.91|1234.567";
}

// A product becomes a line; "Przelicz" and "Dodaj" store it with its
// amounts, each exact and rounded to the grosz on its own.
void DocumentsTest::lineAmounts() {
    QFETCH(double, price);
    QFETCH(QString, label);
    QFETCH(QString, quantity);
    QFETCH(QString, stored);
    TestProgram test;
    Program& program = test.start();
    DataModule& data = program.data();
    addProduct(data, QStringLiteral("Pozycja"), price, label);
    addDocument(data, QStringLiteral("1/2026"), QStringLiteral("Faktura VAT"));
    // "Anuluj" closes the editor, yet the line is expected in the table afterwards. The document
    // was stored before the editor opened, so cancelling doesn't remove it; a document begun in
    // the editor would go together with its lines.
    editFirstInvoice(test, [&](DocumentEditor& editor) {
        editor.ui()->AdvGlowButton1->click();
        editor.ui()->AdvGlowButton6->click();
    });
    addLinesFromList(test, {QStringLiteral("Pozycja")});
    QString shownGross;
    inLineWindow(test, [&](LineWindow& line) {
        typeQuantity(line, quantity);
        line.ui()->BitBtn1->click();
        // Read while the window is still open and after "Przelicz", to compare what the user sees
        // with what is stored once the window has closed.
        shownGross = line.ui()->DBText3->text();
        line.ui()->AdvGlowButton2->click();
    });
    openRegister(test, false);
    QVERIFY2(test.messages.shown.empty(), qPrintable(firstMessage(test)));
    // Takes the fourth field of the expected text, the gross, turns it into grosze and formats it
    // as the window does, so the data table needs no second column for the shown form.
    QCOMPARE(shownGross,
             formatGrosze(*parseDecimal(stored.section(QLatin1Char('|'), 3, 3))->unitsAt(2)));
    QCOMPARE(single(data, "select vat || '|' || wartn || '|' || kwvat || '|' || cenab || '|' || "
                          "ilosc from zestaw")
                 .toString(),
             stored);
}

void DocumentsTest::storedLineIsWhatItsQuantityMakes_data() {
    QTest::addColumn<QString>("path");
    // Each row leaves the line window another way, because an edit can be committed by different
    // events: Enter pressed in the quantity field, a mouse click that takes the focus away, or
    // Enter on a line that was already stored with other amounts.
    QTest::newRow("new line, Enter") << "Enter";
    QTest::newRow("new line, the mouse on \"Dodaj\"") << "mouse";
    QTest::newRow("stored line through \"Edytuj\", Enter") << "Edytuj";
}

// 3 x 2,50 zł at 23 %: 7,50 net, 1,725 VAT and 9,225 gross, both half a
// grosz up. However the line leaves the line window, it is stored, summed
// in the editor and printed with the amounts its quantity makes, shown as
// the quantity was typed, with no "Przelicz".
void DocumentsTest::storedLineIsWhatItsQuantityMakes() {
    QFETCH(QString, path);
    TestProgram test;
    Program& program = startToIssue(test);
    DataModule& data = program.data();
    addProduct(data, QStringLiteral("Wylewka"), 2.5, QStringLiteral("23%"));
    addDocument(data, QStringLiteral("7/2026"), QStringLiteral("Faktura VAT"),
                data.qklienci.value(QStringLiteral("IDK")));
    // A first line that stays untouched, so the totals must add both: 10,05 + 7,50 = 17,55. For
    // "Edytuj" the second line is stored with quantity 1, and its old amounts must give way to
    // those for 3.
    addStoredLine(data, {"Cegła", 10.05, "23%", 1000});
    if (path == QLatin1String("Edytuj"))
        addStoredLine(data, {"Wylewka", 2.5, "23%", 1000});
    QStringList shownInLine;
    QStringList shownInEditor;
    editFirstInvoice(test, [&](DocumentEditor& editor) {
        // "Edytuj" opens the line window directly, while adding goes through the product list
        // first. The queue below follows the same split: the product list gets a step only when
        // the line is new.
        if (path == QLatin1String("Edytuj")) {
            editor.ui()->DBAdvGrid1->selectRow(1);
            clickAndSettle(editor.ui()->AdvGlowButton2);
        } else {
            clickAndSettle(editor.ui()->AdvGlowButton1);
        }
        // Read right after the line window has closed and before printing, so the editor's own sum
        // is checked and not figures that a print has stored.
        shownInEditor = shownTotals(editor);
        clickAndSettle(editor.ui()->AdvGlowButton8); // "Drukuj"
    });
    if (path != QLatin1String("Edytuj"))
        addLinesFromList(test, {QStringLiteral("Wylewka")});
    inLineWindow(test, [&](LineWindow& line) {
        typeQuantity(line, QStringLiteral("3"));
        // The amounts are read while the cursor is still in the quantity field. They have to
        // follow the typing itself, without "Przelicz" and without leaving the field.
        shownInLine << line.ui()->DBText1->text() << line.ui()->DBText2->text()
                    << line.ui()->DBText3->text();
        // A real mouse click moves the focus as a user's would, which click() on the button
        // doesn't do. The other two paths press Enter in the quantity field, which must accept the
        // line.
        if (path == QLatin1String("mouse"))
            QTest::mouseClick(line.ui()->AdvGlowButton2, Qt::LeftButton);
        else
            QTest::keyClick(line.ui()->DBEdit2, Qt::Key_Return);
        QVERIFY(!line.isVisible());
    });
    closePreview(test);
    openRegister(test, false);
    QVERIFY2(test.messages.shown.empty(), qPrintable(firstMessage(test)));
    QCOMPARE(shownInLine, (QStringList{"7,50", "1,73", "9,23"}));
    // The stored lines are joined in the order they were made. The first keeps its 2,31 VAT and
    // 12,36 gross; the second holds the amounts for 3 pieces.
    QCOMPARE(single(data, "select list(ilosc || ' ' || wartn || ' ' || kwvat || ' ' || cenab, "
                          "'|') from (select * from zestaw order by id)")
                 .toString(),
             QStringLiteral("1.000 10.05 2.31 12.36|3.000 7.50 1.73 9.23"));
    // Per rate: 17,55 net, 4,0365 VAT, 21,59 gross.
    QCOMPARE(shownInEditor, (QStringList{"23% 17,55 4,04 21,59", "Do zapłaty: 21,59 zł"}));
    QCOMPARE(summaryRows(data), QStringList{"23 17.55 4.04 21.59"});
    const QString printed = firstPageText(test);
    QVERIFY2(printed.contains(QStringLiteral("Do zapłaty: 21,59")), qPrintable(printed));
    QVERIFY2(printed.contains(QStringLiteral("9,23")), qPrintable(printed));
}

void DocumentsTest::storedFiguresAreDerivedWhoeverWrites_data() {
    QTest::addColumn<QString>("table");
    QTest::addColumn<QStringList>("written"); // field=value, as a caller sets them
    QTest::addColumn<QString>("stored");
    // The amounts given fit quantity 1 while the quantity says 3. All three must be replaced, by
    // 7,50, 1,73 and 9,23.
    QTest::newRow("a line with stale amounts")
        << "zestaw" << QStringList{"NAZWA=Wylewka", "VAT=23",     "CENAN=2.50", "ILOSC=3",
                                   "WARTN=2.50",    "KWVAT=0.58", "CENAB=3.08"}
        << "7.50 1.73 9.23";
    // 1234,50 × 2,5 = 3086,25, with 246,90 VAT at 8% and 3333,15 gross. No amounts are written, so
    // the row must not end up with empty ones.
    QTest::newRow("a line without amounts")
        << "zestaw" << QStringList{"NAZWA=Płytki", "VAT=8", "CENAN=1234.50", "ILOSC=2.5"}
        << "3086.25 246.90 3333.15";
    // 0,07 × 0,5 is 0,035, rounded up to 0,04. The VAT of 1 that the caller sets has to become
    // 0,00, since the line is exempt.
    QTest::newRow("an exempt line")
        << "zestaw"
        << QStringList{"NAZWA=Szkolenie", "VAT=zw.", "CENAN=0.07", "ILOSC=0.5", "KWVAT=1"}
        << "0.04 0.00 0.04";
    // 92,59 × 1,08 = 99,9972, so the gross is 100,00 and the written 1 is dropped. In the next row
    // the label names no percentage, and the price is derived at 23%: 10 becomes 12,30.
    QTest::newRow("a product with a stale gross price")
        << "produkty" << QStringList{"NAZWA=Farba", "VAT=8%", "CENAN=92.59", "CENAB=1"} << "100.00";
    QTest::newRow("a product of a dictionary label: the standard rate")
        << "produkty" << QStringList{"NAZWA=Dźwig", "VAT=dźwig", "CENAN=10"} << "12.30";
}

// A figure derived from others is worked out by the data module at every
// write of its row, whoever writes it: what a caller set in its place
// never reaches the database.
void DocumentsTest::storedFiguresAreDerivedWhoeverWrites() {
    QFETCH(QString, table);
    QFETCH(QStringList, written);
    QFETCH(QString, stored);
    TestProgram test;
    Program& program = test.start();
    DataModule& data = program.data();
    const bool lines = table == QLatin1String("zestaw");
    // A line belongs to a document, so one is made first; a product stands alone.
    if (lines)
        addDocument(data, QStringLiteral("1/2026"), QStringLiteral("Faktura VAT"));
    Dataset& rows = lines ? data.qzestaw : data.qprodukty;
    rows.append();
    // Splits at the first "=" only and keeps everything after it as the value. The values go in as
    // text, so the row also relies on the dataset converting "2.50" or "3" to the type of the
    // field.
    for (const QString& pair : std::as_const(written))
        rows.setValue(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
    rows.post();
    const char* const query = lines ? "select wartn || ' ' || kwvat || ' ' || cenab from zestaw"
                                    : "select cenab || '' from produkty";
    QCOMPARE(single(data, query).toString(), stored);
    // Changed and written again: derived again.
    rows.edit();
    rows.setValue(lines ? QStringLiteral("ILOSC") : QStringLiteral("CENAN"), 0);
    rows.post();
    QCOMPARE(single(data, query).toString(),
             lines ? QStringLiteral("0.00 0.00 0.00") : QStringLiteral("0.00"));
}

void DocumentsTest::quantityThatIsNoNumberChangesNothing_data() {
    QTest::addColumn<QString>("quantity");
    QTest::addColumn<QString>("message");
    // Each row pairs a typed text with the part of the message that must name it. An empty
    // quantity and a negative one have wording of their own; the others are refused as no valid
    // quantity, apart from the last row.
    QTest::newRow("letters") << "abc"
                             << "„abc” nie jest poprawną ilością";
    QTest::newRow("empty") << ""
                           << "Nie podano ilości";
    QTest::newRow("two separators") << "1,2,3"
                                    << "„1,2,3” nie jest poprawną ilością";
    QTest::newRow("negative") << "-1"
                              << "„-1” jest ujemna";
    QTest::newRow("exponent") << "1e400"
                              << "„1e400” nie jest poprawną ilością";
    // A valid number, but 99 999 999 × 100 zł would be 9 999 999 900 zł, above the limit the
    // message names. Here the amount is refused, not the text.
    QTest::newRow("too large") << "99999999"
                               << "przekroczyłaby 999 999 999,99 zł";
}

// While the quantity typed is no number, the line shows no amounts;
// "Przelicz" says what is wrong, naming the text, and "Dodaj" refuses it
// as well: nothing is stored.
void DocumentsTest::quantityThatIsNoNumberChangesNothing() {
    QFETCH(QString, quantity);
    QFETCH(QString, message);
    TestProgram test;
    Program& program = test.start();
    DataModule& data = program.data();
    addProduct(data, QStringLiteral("Pozycja"), 100.0, QStringLiteral("23%"));
    addDocument(data, QStringLiteral("1/2026"), QStringLiteral("Faktura VAT"));
    editFirstInvoice(test, [&](DocumentEditor& editor) {
        editor.ui()->AdvGlowButton1->click();
        editor.ui()->AdvGlowButton6->click();
    });
    addLinesFromList(test, {QStringLiteral("Pozycja")});
    inLineWindow(test, [&](LineWindow& line) {
        typeQuantity(line, quantity);
        // Nothing is shown in place of the old amounts. Had the line kept the figures of its first
        // quantity, the user could take them for the result of the text just typed.
        QCOMPARE(line.ui()->DBText1->text(), QString());
        QCOMPARE(line.ui()->DBText3->text(), QString());
        line.ui()->BitBtn1->click();
        line.ui()->AdvGlowButton2->click();
        // A refused "Dodaj" leaves the window open so the quantity can be corrected. The step then
        // has to leave with "Anuluj" itself, or the script wouldn't get back to the editor.
        QVERIFY(line.isVisible());
        line.ui()->AdvGlowButton3->click();
    });
    openRegister(test, false);
    // One message for "Przelicz" and one for "Dodaj". Both must contain the expected text, so the
    // second refusal is as clear as the first.
    QCOMPARE(test.messages.shown.size(), size_t(2));
    for (const ShownMessage& shown : test.messages.shown)
        QVERIFY2(shown.text.contains(message), qPrintable(shown.text));
    QCOMPARE(single(data, "select count(*) from zestaw").toInt(), 0);
}

void DocumentsTest::productWithoutPriceGivesNoLine() {
    TestProgram test;
    Program& program = test.start();
    DataModule& data = program.data();
    addProduct(data, QStringLiteral("Bez ceny"), QVariant(), QStringLiteral("23%"));
    addDocument(data, QStringLiteral("1/2026"), QStringLiteral("Faktura VAT"));
    editFirstInvoice(test, [&](DocumentEditor& editor) {
        editor.ui()->AdvGlowButton1->click();
        // Checked straight after the product list has closed: the refused product must not leave a
        // half-made line in the dataset, which a later post could store.
        QCOMPARE(data.qzestaw.state(), Dataset::State::Browse);
        editor.ui()->AdvGlowButton6->click();
    });
    // Only the product list is queued and no line window: a product without a price is refused
    // before that window would open.
    addLinesFromList(test, {QStringLiteral("Bez ceny")});
    openRegister(test, false);
    QCOMPARE(test.messages.shown.size(), size_t(1));
    QCOMPARE(test.messages.shown.front().caption, QStringLiteral("Błąd"));
    QVERIFY(test.messages.shown.front().text.contains(QStringLiteral("„Bez ceny” nie ma ceny")));
    QCOMPARE(single(data, "select count(*) from zestaw").toInt(), 0);
}

// The number search finds documents of every type; a draft is deleted with
// its lines once the user says "Tak".
void DocumentsTest::searchByNumberAcrossTypes() {
    TestProgram test;
    Program& program = test.start();
    DataModule& data = program.data();
    addDocument(data, QStringLiteral("1/2011"), QStringLiteral("Faktura VAT"));
    addDocument(data, QStringLiteral("2/2011"), QStringLiteral("Zestawienie"));
    addDocument(data, QStringLiteral("3/2012"), QStringLiteral("Rachunek"));
    // Goes to 3/2012, the last document made. When that document is deleted further down, the line
    // has to go with it.
    addStoredLine(data, {"linia", 1.0, "23%", 1000});
    QStringList found;
    inRegister(test, [&](DocumentRegister& reg) {
        // The register was opened for invoices, yet the typed number must also find the summary
        // from 2011. Both types are expected in the result.
        typeText(reg.ui()->Edit1, QStringLiteral("/2011"));
        for (data.qdok.first(); !data.qdok.eof(); data.qdok.next())
            found << data.qdok.text(QStringLiteral("TYP"));
        reg.ui()->Edit1->setText(QStringLiteral("3/"));
        // No answer is waiting for the first question, which counts as "Nie", so the document must
        // still be there. The second click has "Tak" ready and deletes it.
        reg.ui()->AdvGlowButton4->click(); // "Usuń fakturę", then "Nie"
        QVERIFY(!data.qdok.isEmpty());
        test.messages.answers << QStringLiteral("Tak");
        reg.ui()->AdvGlowButton4->click();
        QVERIFY(data.qdok.isEmpty());
    });
    openRegister(test, false);
    QVERIFY(test.messages.shown.empty());
    QCOMPARE(test.messages.questions.size(), size_t(2));
    QVERIFY(test.messages.questions[0].text.contains(QStringLiteral("3/2012")));
    QCOMPARE(test.messages.offers[0], (QStringList{"Tak", "Nie"}));
    // Sorted because the test is about which documents are found, not about the order in which the
    // register lists them.
    found.sort();
    QCOMPARE(found, (QStringList{"Faktura VAT", "Zestawienie"}));
    QCOMPARE(single(data, "select count(*) from dok").toInt(), 2);
    QCOMPARE(single(data, "select count(*) from zestaw").toInt(), 0);
}

void DocumentsTest::summaryBecomesInvoice() {
    TestProgram test;
    // With scheme 1 and this clock the number must be 21/3/2026: counter, month, year.
    test.clock.fixed = QDateTime(QDate(2026, 3, 14), QTime(10, 30));
    Program& program = test.start();
    DataModule& data = program.data();
    setCounters(data, 21, 1);
    addDocument(data, QString(), QStringLiteral("Zestawienie"));
    QString number, type;
    // This button turns the selected summary into an invoice and opens it in the editor. The draft
    // must show a number from the invoice counter, the type box and the new type, and no longer
    // the panel for the print title.
    inRegister(test, [&](DocumentRegister& reg) { clickAndSettle(reg.ui()->AdvGlowButton5); });
    test.modal.then([&](QDialog& dialog) {
        auto* ui = static_cast<DocumentEditor&>(dialog).ui();
        number = ui->DBEdit1->text();
        type = ui->AdvComboBox1->currentText();
        QVERIFY(ui->AdvPanel3->isHidden());
        QVERIFY(!ui->AdvComboBox1->isHidden());
        QCOMPARE(data.qdok.text(QStringLiteral("TYP")), QStringLiteral("Faktura VAT"));
        ui->AdvGlowButton6->click();
    });
    openRegister(test, true);
    QVERIFY(test.messages.shown.empty());
    QCOMPARE(number, QStringLiteral("21/3/2026"));
    QCOMPARE(type, QStringLiteral("Faktura VAT"));
}

void DocumentsTest::emptyRegisterRefusesEditAndIssue() {
    TestProgram test;
    Program& program = test.start();
    // Three buttons are clicked on an empty register, but only two messages are expected: "Edytuj"
    // and "Wystaw fakturę" say what to select, while deleting adds no message. No other window may
    // open, as no step is queued for one.
    inRegister(test, [&](DocumentRegister& reg) {
        clickAndSettle(reg.ui()->AdvGlowButton2);
        clickAndSettle(reg.ui()->AdvGlowButton5);
        reg.ui()->AdvGlowButton4->click();
    });
    openRegister(test, true);
    QCOMPARE(test.messages.shown.size(), size_t(2));
    QCOMPARE(test.messages.shown[0].text, QStringLiteral("Zaznacz dokument do edycji."));
    QVERIFY(test.messages.shown[1].text.contains(QStringLiteral("Zaznacz zestawienie")));
    QCOMPARE(single(program.data(), "select count(*) from dok").toInt(), 0);
}

void DocumentsTest::printedTotals_data() {
    QTest::addColumn<QList<TestLine>>("lines");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<Grosze>("due");
    const TestLine wylewka{"Wylewka", 2.5, "23%", 1000};
    // VAT is taken from the sum of a rate: 4 × 2,50 = 10,00 gives 2,30 and a total of 12,30.
    // Adding up the lines' own VAT of 0,58 would give 2,32.
    QTest::newRow("four lines of 2,50 at 23%: one amount everywhere")
        << QList<TestLine>{wylewka, wylewka, wylewka, wylewka} << QStringList{"23 10.00 2.30 12.30"}
        << Grosze(1230);
    QTest::newRow("two at 23%, one at 8%")
        << QList<TestLine>{{"A", 100, "23%", 1000}, {"B", 50, "23%", 1000}, {"C", 10, "8%", 1000}}
        << QStringList{"23 150.00 34.50 184.50", "8 10.00 0.80 10.80"} << Grosze(19530);
    QTest::newRow("no lines") << QList<TestLine>{} << QStringList{} << Grosze(0);
    QTest::newRow("zero, exempt and out of scope, each its own row")
        << QList<TestLine>{{"A", 10, "0%", 1000}, {"B", 20, ".zw", 1000}, {"C", 30, ".np", 2000}}
        << QStringList{"0 10.00 0.00 10.00", "zw. 20.00 0.00 20.00", "np. 60.00 0.00 60.00"}
        << Grosze(9000);
    // The line at plain 0% comes last but its row is expected first: the order of the summary is
    // fixed by rate and doesn't follow the lines.
    QTest::newRow("intra-EU supply, export, service to the EU: each its own row")
        << QList<TestLine>{{"A", 10, "0% WDT", 1000},
                           {"B", 20, "0% EX", 1000},
                           {"C", 30, ".np UE", 1000},
                           {"D", 40, "0%", 1000}}
        << QStringList{"0 40.00 0.00 40.00", "0 WDT 10.00 0.00 10.00", "0 EX 20.00 0.00 20.00",
                       "np UE 30.00 0.00 30.00"}
        << Grosze(10000);
    // The sum 0,21 × 23% is 0,0483, so the VAT is 0,05 and the gross, 0,2583, becomes 0,26.
    QTest::newRow("per-rate VAT differs from the lines' VAT")
        << QList<TestLine>{{"A", 0.07, "23%", 1000},
                           {"B", 0.07, "23%", 1000},
                           {"C", 0.07, "23%", 1000}}
        << QStringList{"23 0.21 0.05 0.26"} << Grosze(26); // the lines' VAT adds up to 0,06
    QList<TestLine> mixed;
    for (int i = 0; i < 35; ++i)
        mixed << TestLine{"Płytki", 2.5, "23%", 1000} << TestLine{"Klej", 0.07, "8%", 1000};
    // The lines' VAT adds up to 20,30 and 0,35; per rate it is 20,13 and 0,20.
    QTest::newRow("70 mixed lines")
        << mixed << QStringList{"23 87.50 20.13 107.63", "8 2.45 0.20 2.65"} << Grosze(11028);
}

// One amount due, computed per rate as the VAT act computes it: the
// summary rows, FIRMA and the words agree to the grosz.
void DocumentsTest::printedTotals() {
    QFETCH(QList<TestLine>, lines);
    QFETCH(QStringList, rows);
    QFETCH(Grosze, due);
    TestProgram test;
    test.installTemplates();
    Program& program = test.start();
    DataModule& data = program.data();
    setCounters(data, 7, 0);
    addDocument(data, QStringLiteral("7/2026"), QStringLiteral("Faktura VAT"));
    for (const TestLine& line : lines)
        addStoredLine(data, line);
    printFirstInvoice(test);
    openRegister(test, false);
    QVERIFY2(test.messages.shown.empty(), qPrintable(firstMessage(test)));
    QCOMPARE(summaryRows(data), rows);
    // Every print writes twelve rows, one for each rate the printout knows, including those
    // without sales. summaryRows hides the zero ones, so the full count is checked here.
    QCOMPARE(single(data, "select count(*) from vaty").toInt(), 12);
    // The amount due is stored twice, as a figure and in words, and both have to come from the
    // same sum as the summary rows. The figure is compared in grosze, without a detour through a
    // double.
    QCOMPARE(scaledValue(single(data, "select kwota from firma"), 2), std::optional<qint64>(due));
    QCOMPARE(single(data, "select kwotasl from firma").toString(), KwotaSlownie(due));
    // Printing issues the invoice, so the counter moves from 7 to 8 exactly once.
    QCOMPARE(single(data, "select nrfak from nr").toInt(), 8);
    // Printing must not alter the type or the payment form. A transfer isn't counted as paid at
    // issue, so the paid amount is 0.00; paymentDefaultsAndCashPaidWhenIssued shows the opposite
    // for cash.
    QCOMPARE(
        single(data, "select typ || '|' || sposobzapl || '|' || zapalaconogot from dok").toString(),
        QStringLiteral("Faktura VAT|przelewem|0.00"));
}

// The printed invoice as a PDF: "Razem", "Do zapłaty", the words and what
// remains to pay agree to the grosz (per-line VAT would have made 12,32).
void DocumentsTest::exportedPdfShowsOneAmountDue() {
    TestProgram test;
    test.installTemplates();
    Program& program = test.start();
    DataModule& data = program.data();
    setCounters(data, 7, 0);
    addDocument(data, QStringLiteral("7/2026"), QStringLiteral("Faktura VAT"));
    for (int i = 0; i < 4; ++i)
        addStoredLine(data, {"Wylewka", 2.5, "23%", 1000});
    printFirstInvoice(test);
    openRegister(test, false);
    QVERIFY2(test.messages.shown.empty(), qPrintable(firstMessage(test)));
    const QString pdf = test.path("faktura.pdf");
    // Exports the report that the main window still holds after the preview has closed, so the PDF
    // is made from the very pages that were printed.
    report::exportPdf(program.mainWindow().documentReport.prepared(), pdf);
    QProcess extract;
    // Needs pdftotext on the machine that runs the tests. "-layout" keeps the cells of a table row
    // on one line, which lets "Razem" and its three amounts be found together; the final "-" sends
    // the text to standard output.
    extract.start(QStringLiteral("pdftotext"),
                  {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    QVERIFY(extract.waitForFinished(30000));
    // simplified() turns the runs of spaces that the layout mode inserts into single ones, so the
    // phrases below match whatever the distance between columns.
    const QString text = QString::fromUtf8(extract.readAllStandardOutput()).simplified();
    QVERIFY2(text.contains(QStringLiteral("Do zapłaty: 12,30")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("Słownie: ") + KwotaSlownie(Grosze(1230))),
             qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("Razem: 10,00 2,30 12,30")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("Pozostało do zapłaty: 12,30")), qPrintable(text));
    QVERIFY(!text.contains(QStringLiteral("12,32")));
}

// Beside the lines, the editor adds them up as the printout will (VAT per
// rate on the rate's sum: 2,30, not four times 0,58), and again when a line
// goes; the grid shows grouped thousands and rates with "%".
void DocumentsTest::editorShowsTheTotalsAsPrinted() {
    TestProgram test;
    Program& program = test.start();
    DataModule& data = program.data();
    addDocument(data, QStringLiteral("7/2026"), QStringLiteral("Faktura VAT"));
    for (int i = 0; i < 4; ++i)
        addStoredLine(data, {"Wylewka", 2.5, "23%", 1000});
    addStoredLine(data, {"Płytki", 1234.5, "8%", 2000});
    editFirstInvoice(test, [&](DocumentEditor& editor) {
        // The 8% line makes 2 × 1234,50 = 2469,00 net, 197,52 VAT and 2666,52 gross. Together with
        // 12,30 from the four lines at 23% the amount due is 2678,82.
        QCOMPARE(shownTotals(editor),
                 (QStringList{"23% 10,00 2,30 12,30", "8% 2 469,00 197,52 2 666,52",
                              "Do zapłaty: 2 678,82 zł"}));
        const DatasetModel* lines = editor.ui()->DBAdvGrid1->gridModel();
        // Compared with the no-break space itself, as the grid shows it. shownTotals replaces that
        // character, so only this check would notice an ordinary space there.
        QCOMPARE(lines->cellText(4, 2), QStringLiteral("1\u00A0234,50"));
        QCOMPARE(lines->cellText(4, 3), QStringLiteral("8%"));
        // Row 4 is the only line at 8%. Once it is deleted the whole 8% row has to leave the
        // totals, not stay behind with zeros.
        editor.ui()->DBAdvGrid1->selectRow(4);
        editor.ui()->AdvGlowButton3->click(); // "Usuń"
        QCOMPARE(shownTotals(editor),
                 (QStringList{"23% 10,00 2,30 12,30", "Do zapłaty: 12,30 zł"}));
        editor.ui()->AdvGlowButton6->click();
    });
    openRegister(test, false);
    QVERIFY2(test.messages.shown.empty(), qPrintable(firstMessage(test)));
}

// A new firm: the main window says to start with its data; the first
// "Drukuj" of an invoice says what is missing and opens "Opcje" on "Dane
// firmy", issuing nothing; once they are saved, the invoice is issued.
void DocumentsTest::firstIssueAsksForTheFirm() {
    TestProgram test;
    test.installTemplates();
    // Has to be set before the start, as it decides whether the program finds a firm in its
    // database.
    test.withFirm = false;
    Program& program = test.start();
    DataModule& data = program.data();
    QVERIFY(!program.mainWindow().ui()->Label1->isHidden());
    setCounters(data, 7, 0);
    addDocument(data, QStringLiteral("7/2026"), QStringLiteral("Faktura VAT"));
    addStoredLine(data, {"Wylewka", 2.5, "23%", 1000});
    // "Drukuj" is clicked twice in one editor session. The first click opens "Opcje", the second
    // the preview, so their steps are queued in that order. The checks in between show that the
    // refused attempt left the document a draft and the counter at 7.
    editFirstInvoice(test, [&](DocumentEditor& editor) {
        clickAndSettle(editor.ui()->AdvGlowButton8); // refused: "Opcje" opens
        QCOMPARE(single(data, "select wystawiony from dok").toInt(), 0);
        QCOMPARE(single(data, "select nrfak from nr").toInt(), 7);
        clickAndSettle(editor.ui()->AdvGlowButton8); // issued
    });
    test.modal.then([](QDialog& dialog) {
        auto& options = static_cast<OptionsWindow&>(dialog);
        QCOMPARE(options.ui()->PageControl1->currentIndex(), 0);
        // The window opens on the right page with the cursor in the first missing field, so the
        // user can start typing straight away.
        QCOMPARE(options.focusWidget(), options.ui()->DBEdit1);
        typeText(options.ui()->DBEdit1, QStringLiteral("Instalbud Jan Nowak"));
        typeText(options.ui()->DBEdit7, QStringLiteral("1111111111"));
        typeText(options.ui()->DBEdit4, QStringLiteral("Kraków"));
        options.ui()->AdvGlowButton5->click(); // "Zapisz"
    });
    test.modal.then([](QDialog& preview) { preview.close(); });
    openRegister(test, false);
    QCOMPARE(test.messages.shown.size(), size_t(2));
    QVERIFY2(test.messages.shown.front().text.contains(
                 QStringLiteral("Uzupełnij dane firmy (brak: nazwa firmy, NIP, adres)")),
             qPrintable(firstMessage(test)));
    QCOMPARE(test.messages.shown.back().text, QStringLiteral("Zapisano ustawienia."));
    QCOMPARE(single(data, "select wystawiony from dok").toInt(), 1);
    // The main window's hint was on show at the start and has to go once the firm's data are
    // saved, without a restart.
    QVERIFY(program.mainWindow().ui()->Label1->isHidden());
}

// A firm's first invoice, with no client yet: the buyer box says none is
// chosen, the empty picker says how to add one, and "Nowy klient…" comes
// back with the new client chosen. A client editor left with "Anuluj"
// leaves the picker as it was.
void DocumentsTest::firstBuyerIsAddedFromThePicker() {
    TestProgram test;
    Program& program = test.start();
    DataModule& data = program.data();
    // 0 isn't a null buyer, so addDocument makes no client. The next line confirms that the client
    // table is really empty.
    addDocument(data, QStringLiteral("7/2026"), QStringLiteral("Faktura VAT"), 0);
    QCOMPARE(single(data, "select count(*) from kontrachent").toInt(), 0);
    QString before;
    QString after;
    QString hint;
    QVariant buyer;
    editFirstInvoice(test, [&](DocumentEditor& editor) {
        before = editor.ui()->DBText1->text();
        QCOMPARE(editor.ui()->AdvGlowButton4->text(), QStringLiteral("&Wybierz nabywcę…"));
        clickAndSettle(editor.ui()->AdvGlowButton4);
        after = editor.ui()->DBText1->text();
        buyer = data.qdok.value(QStringLiteral("IDKLIENTA"));
        editor.ui()->AdvGlowButton6->click();
    });
    // Three windows follow one another here: the picker, a client editor that is cancelled, and a
    // second client editor that is filled in. Both client editors open while the picker's step is
    // still running.
    test.modal.then([&](QDialog& dialog) {
        auto& picker = static_cast<ClientPicker&>(dialog);
        // The text is kept only if the hint is really on show, so a hidden label with the right
        // wording fails the comparison below.
        hint = picker.ui()->emptyHint->isVisible() ? picker.ui()->emptyHint->text() : QString();
        clickAndSettle(picker.ui()->newClientButton); // cancelled
        QVERIFY(picker.isVisible());
        // Qt delivers a shortcut such as Alt+N only in the active window, and the cancelled client
        // editor may have taken that away. The picker is therefore activated before the key is
        // sent.
        activate(picker);
        QTest::keyClick(picker.ui()->Edit1, Qt::Key_N, Qt::AltModifier);
        QTRY_VERIFY(!picker.isVisible()); // the button acts once shown pressed
    });
    test.modal.then([](QDialog& dialog) { dialog.reject(); });
    test.modal.then([](QDialog& dialog) {
        auto& clientEditor = static_cast<ClientEditor&>(dialog);
        QCOMPARE(clientEditor.windowTitle(), QStringLiteral("Klient"));
        typeText(clientEditor.ui()->DBEdit1, QStringLiteral("Wspólnota Mieszkaniowa Lipowa 3"));
        typeText(clientEditor.ui()->DBEdit4, QStringLiteral("Kraków"));
        clientEditor.ui()->AdvGlowButton1->click(); // "Ok"
    });
    openRegister(test, false);
    QVERIFY2(test.messages.shown.empty(), qPrintable(firstMessage(test)));
    QCOMPARE(before, QStringLiteral("Nie wybrano nabywcy"));
    QCOMPARE(hint, QStringLiteral("Lista klientów jest pusta: dodaj nabywcę przyciskiem „Nowy "
                                  "klient…” (Alt+N)."));
    QCOMPARE(after, QStringLiteral("Wspólnota Mieszkaniowa Lipowa 3"));
    // Looks the name up by the key stored in the document, so the test shows that the new client
    // became the buyer and not merely that the box displays its name.
    QCOMPARE(
        single(data, "select klient from kontrachent where idk = " + buyer.toString()).toString(),
        QStringLiteral("Wspólnota Mieszkaniowa Lipowa 3"));
}

// A new invoice takes the payment form and term the firm chose in "Opcje"
// ("przelewem", 14 days until it chooses); one paid in cash is paid in
// full when issued, unless less was typed as paid.
void DocumentsTest::paymentDefaultsAndCashPaidWhenIssued() {
    TestProgram test;
    Program& program = startToIssue(test);
    DataModule& data = program.data();
    addProduct(data, QStringLiteral("Wylewka"), 2.5, QStringLiteral("23%"));
    const QDate today = test.clock.now().date();
    QStringList shown;
    // Notes what a new invoice offers: payment form, due date, and the hint in the empty field for
    // the amount paid. That hint is "0,00" for a transfer and "całość przy wystawieniu" for cash.
    const auto showEditor = [&](DocumentEditor& editor) {
        shown << QStringLiteral("%1 %2 %3")
                     .arg(editor.ui()->AdvComboBox2->currentText(),
                          editor.ui()->AdvDateTimePicker3->date().toString(Qt::ISODate),
                          editor.ui()->DBEdit3->placeholderText());
    };
    // The first invoice is opened before anything is chosen in "Opcje" and then cancelled. It only
    // records the defaults: a transfer due in 14 days.
    inRegister(test, [](DocumentRegister& reg) { clickAndSettle(reg.ui()->AdvGlowButton1); });
    test.modal.then([&](QDialog& dialog) {
        showEditor(static_cast<DocumentEditor&>(dialog));
        static_cast<DocumentEditor&>(dialog).ui()->AdvGlowButton6->click();
    });
    openRegister(test, false);

    // "Opcje" by keyboard: the form and the term, then Enter saves.
    test.modal.then([&](QDialog& dialog) {
        auto& options = static_cast<OptionsWindow&>(dialog);
        activate(options);
        options.ui()->paymentForm->setFocus();
        // One letter picks "gotówką" in the list, as it would for a user working from the
        // keyboard.
        QTest::keyClicks(options.ui()->paymentForm, QStringLiteral("g"));
        options.ui()->paymentDays->setFocus();
        options.ui()->paymentDays->selectAll();
        QTest::keyClicks(options.ui()->paymentDays, QStringLiteral("7"));
        // Enter saves but leaves the window open, and Escape then closes it. The check in between
        // tells the two apart.
        QTest::keyClick(options.ui()->paymentDays, Qt::Key_Return);
        QVERIFY(options.isVisible());
        QTest::keyClick(&options, Qt::Key_Escape);
    });
    clickAndSettle(program.mainWindow().ui()->AdvGlowButton5);
    QCOMPARE(test.messages.shown.size(), size_t(1));
    QCOMPARE(test.messages.shown.front().text, QStringLiteral("Zapisano ustawienia."));
    // The confirmation has been checked and is removed, so the check for no messages further on
    // speaks only of the two invoices.
    test.messages.shown.clear();

    // Two cash invoices of 3,08 zł: with nothing typed as paid the full 3.08 must be stored, with
    // "1,00" typed just 1.00. Both are due after the 7 days just chosen.
    for (const QString& typedPaid : {QString(), QStringLiteral("1,00")}) {
        addInvoiceWithLine(test, QStringLiteral("Wylewka"), [&, typedPaid](DocumentEditor& editor) {
            showEditor(editor);
            if (!typedPaid.isEmpty())
                typeText(editor.ui()->DBEdit3, typedPaid);
            clickAndSettle(editor.ui()->AdvGlowButton8);
        });
        closePreview(test);
        openRegister(test, false);
    }
    QVERIFY2(test.messages.shown.empty(), qPrintable(firstMessage(test)));
    const QString transfer =
        QStringLiteral("przelewem %1 0,00").arg(today.addDays(14).toString(Qt::ISODate));
    const QString cash = QStringLiteral("gotówką %1 całość przy wystawieniu")
                             .arg(today.addDays(7).toString(Qt::ISODate));
    QCOMPARE(shown, (QStringList{transfer, cash, cash}));
    QCOMPARE(single(data, "select list(sposobzapl || ' ' || zapalaconogot || ' ' || "
                          "cast(termin as date), '|') from (select * from dok order by iden)")
                 .toString(),
             QStringLiteral("gotówką 3.08 %1|gotówką 1.00 %1")
                 .arg(today.addDays(7).toString(Qt::ISODate)));
}

// On a server another desk may issue the number the editor offered: the
// invoice then gets the next one, and its preview and PDF name say which.
void DocumentsTest::firstPrintShowsTheNumberItGot() {
    TestProgram test;
    Program& program = startToIssue(test);
    DataModule& data = program.data();
    addProduct(data, QStringLiteral("Wylewka"), 2.5, QStringLiteral("23%"));
    const QString year = QString::number(test.clock.now().date().year());
    QString offered;
    addInvoiceWithLine(test, QStringLiteral("Wylewka"), [&](DocumentEditor& editor) {
        offered = editor.ui()->DBEdit1->text();
        // Changes the table behind the open dataset, as another desk would, after the editor has
        // already offered 7. Issuing must read the counter afresh and take 8.
        QSqlQuery(data.ZConnbazavx.db()).exec("update nr set nrfak = nrfak + 1"); // elsewhere
        clickAndSettle(editor.ui()->AdvGlowButton8);
    });
    closePreview(test);
    openRegister(test, false);
    QVERIFY2(test.messages.shown.empty(), qPrintable(firstMessage(test)));
    QCOMPARE(offered, "7/" + year);
    QCOMPARE(issuedNumbers(data), "8/" + year);
    const QString printed = firstPageText(test);
    // The page has to carry the number actually stored. The second check makes sure that the
    // offered one appears nowhere on it.
    QVERIFY2(printed.contains("Faktura VAT   8/" + year), qPrintable(printed));
    QVERIFY2(!printed.contains("7/" + year), qPrintable(printed));
}

// The seller is named once on the page; a field the firm or the buyer
// lacks prints without its caption.
void DocumentsTest::printoutNamesTheSellerOnceAndNoEmptyCaption() {
    TestProgram test;
    Program& program = startToIssue(test);
    DataModule& data = program.data();
    addProduct(data, QStringLiteral("Wylewka"), 2.5, QStringLiteral("23%"));
    // The registration fields are emptied for both the firm and the buyer with SQL, and the firm's
    // dataset is reopened because it still holds the old row.
    QSqlQuery(data.ZConnbazavx.db()).exec("update dane set regon = null");
    QSqlQuery(data.ZConnbazavx.db()).exec("update kontrachent set regon = null, nip = null");
    data.tdane.close();
    data.tdane.open();
    addInvoiceWithLine(test, QStringLiteral("Wylewka"), [&](DocumentEditor& editor) {
        clickAndSettle(editor.ui()->AdvGlowButton8);
    });
    closePreview(test);
    openRegister(test, false);
    QVERIFY2(test.messages.shown.empty(), qPrintable(firstMessage(test)));
    const QStringList texts =
        test.program().mainWindow().documentReport.prepared().pages.first().texts();
    const QString firm = data.tdane.text(QStringLiteral("KLIENT"));
    QVERIFY(!firm.isEmpty());
    // The firm's name is counted over the whole page, so a second mention in any text, such as a
    // heading or a footer, fails the test.
    QCOMPARE(texts.join(QLatin1Char('\n')).count(firm), 1);
    // Matches a caption that has nothing but blanks behind it up to the end of a line or of the
    // text. "NIP: 111…" passes, a bare "NIP:" doesn't.
    for (const QString& text : texts)
        QVERIFY2(!text.contains(QRegularExpression(QStringLiteral("(Regon|NIP):\\s*(\\n|$)"))),
                 qPrintable(text));
}

// The picker lists the clients as they stand (one added since the start
// included) before anything is typed; the chosen buyer is what the buyer
// box shows and says; "Wystaw fakturę" keeps the summary's client.
void DocumentsTest::buyerPickedFromAFreshList() {
    TestProgram test;
    Program& program = test.start();
    DataModule& data = program.data();
    // Written directly and not with addClient, because that helper also reopens the picker's
    // dataset. Here the picker has to find the new client by itself.
    Dataset& clients = data.qklienci; // as the client list adds one
    clients.append();
    clients.setValue(QStringLiteral("KLIENT"), QStringLiteral("Żuraw Sp. z o.o."));
    clients.post();
    addDocument(data, QString(), QStringLiteral("Zestawienie"),
                clients.value(QStringLiteral("IDK")));
    QString fromSummary;
    inRegister(test, [](DocumentRegister& reg) { clickAndSettle(reg.ui()->AdvGlowButton5); });
    test.modal.then([&](QDialog& dialog) {
        auto& editor = static_cast<DocumentEditor&>(dialog);
        fromSummary = editor.ui()->DBText1->accessibleName();
        // The dataset behind the buyer box is closed first, so the name shown after the choice has
        // to be fetched again and can't be left from the summary.
        data.qklientsl.close();
        editor.ui()->AdvGlowButton4->click(); // the buyer's "Dodaj"
        QCOMPARE(editor.ui()->DBText1->text(), QStringLiteral("Żuraw Sp. z o.o."));
        QCOMPARE(editor.ui()->DBText1->accessibleName(),
                 QStringLiteral("Nabywca: Żuraw Sp. z o.o."));
        editor.ui()->AdvGlowButton6->click();
    });
    test.modal.then([](QDialog& picker) {
        auto& form8 = static_cast<ClientPicker&>(picker);
        QCOMPARE(form8.ui()->Edit1->text(), QString());
        // The client is listed before anything is typed, so "Wybierz" can take it at once.
        QCOMPARE(form8.ui()->DBAdvGrid1->gridModel()->rowCount(), 1);
        form8.ui()->AdvGlowButton5->click(); // "Wybierz", nothing typed
    });
    openRegister(test, true);
    QVERIFY2(test.messages.shown.empty(), qPrintable(firstMessage(test)));
    QCOMPARE(fromSummary, QStringLiteral("Nabywca: Żuraw Sp. z o.o."));
}

// Keys alone: in the register, Enter on a document opens it; in the client
// picker, typed letters search, Down moves into the list and Enter chooses.
void DocumentsTest::keysAloneFindAndOpen() {
    TestProgram test;
    Program& program = test.start();
    DataModule& data = program.data();
    addClient(data, QStringLiteral("Betoniarnia Żuraw"), QStringLiteral("Łódź"));
    addClient(data, QStringLiteral("Cegielnia Wiśniowa"), QStringLiteral("Kraków"));
    // The document starts with the second client, so the name shown after the picker has run
    // proves that the search changed the buyer.
    addDocument(data, QStringLiteral("7/2026"), QStringLiteral("Faktura VAT"),
                data.qklienci.value(QStringLiteral("IDK")));
    inRegister(test, [](DocumentRegister& reg) {
        reg.ui()->DBAdvGrid1->setFocus();
        // Enter on a row has to open the document as "Edytuj" does. The events are processed
        // afterwards, in case the opening was posted and not done within the key press.
        QTest::keyClick(reg.ui()->DBAdvGrid1, Qt::Key_Return);
        QCoreApplication::processEvents();
    });
    test.modal.then([](QDialog& dialog) {
        auto& editor = static_cast<DocumentEditor&>(dialog);
        QCOMPARE(editor.ui()->DBEdit1->text(), QStringLiteral("7/2026"));
        editor.ui()->AdvGlowButton4->click(); // the buyer's "Dodaj"
        QCOMPARE(editor.ui()->DBText1->text(), QStringLiteral("Betoniarnia Żuraw"));
        editor.ui()->AdvGlowButton6->click();
    });
    test.modal.then([](QDialog& dialog) {
        auto& picker = static_cast<ClientPicker&>(dialog);
        QLineEdit* search = picker.ui()->Edit1;
        QCOMPARE(picker.focusWidget(), search);
        // Lower-case "żur" has to find "Betoniarnia Żuraw": the search looks inside the name and
        // ignores case for Polish letters too.
        typeText(search, QStringLiteral("żur"));
        QTest::keyClick(search, Qt::Key_Down);
        // Down moves the focus from the search box to the list without choosing anything; only
        // Enter in the list does that.
        QCOMPARE(picker.focusWidget(), picker.ui()->DBAdvGrid1);
        QTest::keyClick(picker.ui()->DBAdvGrid1, Qt::Key_Return);
    });
    openRegister(test, false);
    QVERIFY2(test.messages.shown.empty(), qPrintable(firstMessage(test)));
}

// The preview's PDF export proposes the document's type and number as the
// file's name (the number's "/" made a dash) and writes the chosen file.
void DocumentsTest::pdfNamedAfterTheDocument() {
    TestProgram test;
    test.installTemplates();
    Program& program = test.start();
    DataModule& data = program.data();
    setCounters(data, 7, 0);
    // The document has no number yet, so the 7 in the expected file name can only come from the
    // counter when the invoice is issued by the print.
    addDocument(data, QString(), QStringLiteral("Faktura VAT"));
    addStoredLine(data, {"Wylewka", 2.5, "23%", 1000});
    const QString chosen = test.path("gdzie-indziej.pdf");
    // Stands in for the user's choice in the file dialog. It differs from the proposed name on
    // purpose, to show that the proposal is recorded but the file goes where the user said.
    test.files.pdfPaths << chosen;
    editFirstInvoice(test,
                     [](DocumentEditor& editor) { clickAndSettle(editor.ui()->AdvGlowButton8); });
    test.modal.then(
        [](QDialog& dialog) { static_cast<PreviewWindow&>(dialog).ui()->ExportButton->click(); });
    openRegister(test, false);
    QVERIFY2(test.messages.shown.empty(), qPrintable(firstMessage(test)));
    QCOMPARE(test.files.pdfNames, QStringList{"Faktura VAT 7-2026.pdf"});
    QVERIFY(fileContent(chosen).startsWith("%PDF"));
}

// A KSeF number: the body, then the CRC-8 (polynomial 0x07) of the body.
QString withKsefCheck(const QString& body) {
    // Each byte is combined into the register, which is then shifted eight times; when the top bit
    // drops out, 0x07 is mixed in. The body "1" (0x31) gives 0x97, so the result is "1-97". The
    // check is written as two hexadecimal digits, padded with a zero and in capitals, and the body
    // itself stays unchanged.
    quint8 crc = 0;
    for (const char byte : body.toLatin1()) {
        crc ^= static_cast<quint8>(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<quint8>((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return body + QStringLiteral("-%1").arg(crc, 2, 16, QLatin1Char('0')).toUpper();
}

// The text a QR code on the last page of the printout reads as (zbarimg).
QString codeOnLastPage(TestProgram& test) {
    return codeOnLastPage(test, test.program().mainWindow().documentReport.prepared());
}

// Every QR code on the last page of the printout, as zbarimg reads them.
QStringList codesOnLastPage(TestProgram& test) {
    // Splitting an empty text would give a list with one empty entry, so a page without codes is
    // handled first and gives an empty list.
    const QString read = codeOnLastPage(test);
    return read.isEmpty() ? QStringList() : read.split(QLatin1Char('\n'));
}

QString lastPageText(TestProgram& test) {
    // The codes and the notes under them stand on the last page, which is also the first when the
    // invoice fits on one. The report read is the one prepared last, so call this after the print
    // it is about.
    const report::PreparedReport& prepared = test.program().mainWindow().documentReport.prepared();
    return prepared.pages.last().texts().join(QLatin1Char('|'));
}

// "Eksport KSeF" in the register writes the invoice's FA(3) file into the
// folder chosen; printed again, the invoice carries the QR code of that file
// with "OFFLINE" under it, and its KSeF number once that is typed in. A
// pro-forma is refused with its reason.
void DocumentsTest::eInvoiceExportAndItsCodeOnThePrintout() {
    TestProgram test;
    test.installTemplates();
    Program& program = test.start();
    DataModule& data = program.data();
    setCounters(data, 7, 0);
    QSqlQuery(data.ZConnbazavx.db())
        .exec("update dane set klient = 'Instalbud', ulica = 'ul. Kwiatowa 1', kod = '30-001', "
              "miasto = 'Kraków', nip = '111-111-11-11'");
    addClient(data, QStringLiteral("Wspólnota Słoneczna"), QStringLiteral("Kraków"));
    // The client added last has the highest key, which makes it the buyer.
    const QVariant client = single(data, "select max(idk) from kontrachent");
    addDocument(data, QStringLiteral("7/2026"), QStringLiteral("Faktura VAT"), client);
    addStoredLine(data, {"Wylewka", 2.5, "23%", 1000});
    // The first print issues the invoice while no file has been exported. It must carry neither a
    // code nor "OFFLINE", which the two checks after it confirm.
    printFirstInvoice(test);
    openRegister(test, false);
    QVERIFY(!lastPageText(test).contains(QStringLiteral("OFFLINE")));
    QVERIFY(codeOnLastPage(test).isEmpty());

    QTemporaryDir folder;
    test.files.folders << folder.path();
    inRegister(test, [](DocumentRegister& reg) {
        reg.ui()->DBAdvGrid1->selectRow(0);
        // The field for the KSeF number opens only after an export, since there is nothing to
        // number before. It must become available at once, without reopening the register.
        QVERIFY(!reg.ui()->EditKsef->isEnabled()); // nothing exported yet
        reg.ui()->AdvGlowButton9->click();
        QVERIFY(reg.ui()->EditKsef->isEnabled());
    });
    openRegister(test, false);
    QVERIFY2(firstMessage(test).startsWith(QStringLiteral("Zapisano e-fakturę 7/2026")),
             qPrintable(firstMessage(test)));
    test.messages.shown.clear();
    const int document = single(data, "select iden from dok").toInt();
    const auto stored = ksef::storedFor(data.ZConnbazavx.db(), document);
    QVERIFY(stored);
    // The file is named after the invoice number, with each "/" replaced: 7/2026 gives
    // FA3_7_2026.xml. Its bytes must equal those kept in the database, because the code on the
    // printout is worked out from the stored ones.
    QFile file(folder.filePath(QStringLiteral("FA3_7_2026.xml")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), stored->file);

    // The invoice is already issued, so printing it again asks for the kind of copy. The answer is
    // queued before each reprint.
    test.messages.answers << QStringLiteral("Kopia");
    printFirstInvoice(test);
    openRegister(test, false);
    QCOMPARE(codeOnLastPage(test), ksef::verificationUrl(*stored));
    QVERIFY(lastPageText(test).contains(QStringLiteral("OFFLINE")));

    inRegister(test, [](DocumentRegister& reg) {
        reg.ui()->DBAdvGrid1->selectRow(0);
        reg.ui()->EditKsef->setFocus();
        // This number lacks its two check digits and must be refused with a message. The complete
        // one, typed further down, is taken without any.
        typeText(reg.ui()->EditKsef, QStringLiteral("1111111111-20260203-0A1B2C3D4E5F-"));
        QTest::keyClick(reg.ui()->EditKsef, Qt::Key_Return);
    });
    openRegister(test, false);
    QVERIFY(firstMessage(test).contains(QStringLiteral("nie jest numerem KSeF")));
    test.messages.shown.clear();
    const QString number = withKsefCheck(QStringLiteral("1111111111-20260203-0A1B2C3D4E5F"));
    inRegister(test, [number](DocumentRegister& reg) {
        reg.ui()->DBAdvGrid1->selectRow(0);
        reg.ui()->EditKsef->setFocus();
        // Cleared before typing, so nothing already in the field can end up in front of the new
        // number.
        reg.ui()->EditKsef->clear();
        typeText(reg.ui()->EditKsef, number);
        QTest::keyClick(reg.ui()->EditKsef, Qt::Key_Return);
    });
    openRegister(test, false);
    QVERIFY2(test.messages.shown.empty(), qPrintable(firstMessage(test)));
    test.messages.answers << QStringLiteral("Kopia");
    printFirstInvoice(test);
    openRegister(test, false);
    QVERIFY(lastPageText(test).contains(number));
    // The number joins the printout, but the code must stay the same, since it refers to the
    // exported file and that hasn't changed.
    QCOMPARE(codeOnLastPage(test), ksef::verificationUrl(*stored));

    // Only the type is changed, directly in the table. The refusal must therefore come from the
    // type, as everything else about the document was good enough to export before.
    QSqlQuery(data.ZConnbazavx.db()).exec("update dok set typ = 'Faktura VAT pro-forma'");
    inRegister(test, [](DocumentRegister& reg) {
        reg.ui()->DBAdvGrid1->selectRow(0);
        reg.ui()->AdvGlowButton9->click();
    });
    openRegister(test, false);
    QVERIFY(firstMessage(test).contains(QStringLiteral("nie jest fakturą VAT")));
}

void DocumentsTest::missingTemplateConsumesNothing() {
    TestProgram test;
    Program& program = test.start(); // no templates beside the program
    DataModule& data = program.data();
    setCounters(data, 7, 0);
    addDocument(data, QStringLiteral("7/2026"), QStringLiteral("Faktura VAT"));
    bool stayedOpen = false;
    editFirstInvoice(test, [&](DocumentEditor& editor) {
        // A change made in the editor just before the failed print. It must not reach the database
        // either, which the check on "przelewem" below confirms.
        editor.ui()->AdvComboBox2->setCurrentText(QStringLiteral("kartą kredytową"));
        clickAndSettle(editor.ui()->AdvGlowButton8);
        // The editor has to stay open after the refusal, so the user loses nothing and can print
        // again later. The template is looked for before a number is taken or a VAT summary
        // written.
        stayedOpen = editor.isVisible();
        editor.ui()->AdvGlowButton6->click();
    });
    openRegister(test, false);
    QVERIFY(stayedOpen);
    QCOMPARE(test.messages.shown.size(), size_t(1));
    QVERIFY2(test.messages.shown.front().text.contains(QStringLiteral("faktura.vx.fr3")),
             qPrintable(firstMessage(test)));
    QCOMPARE(single(data, "select nrfak from nr").toInt(), 7);
    QCOMPARE(single(data, "select sposobzapl from dok").toString(), QStringLiteral("przelewem"));
    QCOMPARE(single(data, "select count(*) from vaty").toInt(), 0);
}

void DocumentsTest::typeWithoutPrintoutIsStoredAndSaidSo() {
    TestProgram test;
    test.installTemplates();
    Program& program = test.start();
    DataModule& data = program.data();
    setCounters(data, 7, 0, 3, 40);
    addDocument(data, QStringLiteral("7/2026"), QStringLiteral("Faktura VAT"));
    editFirstInvoice(test, [&](DocumentEditor& editor) {
        // Changing the type also changes the number: the draft arrives as 7/2026 and is stored as
        // number 40 of the order counter.
        editor.ui()->AdvComboBox1->lineEdit()->selectAll();
        typeText(editor.ui()->AdvComboBox1->lineEdit(), QStringLiteral("Zamówienie"));
        clickAndSettle(editor.ui()->AdvGlowButton8);
    });
    openRegister(test, false);
    QCOMPARE(test.messages.shown.size(), size_t(1));
    // An information, not an error: the document was stored as asked, and just has no printout. No
    // preview is queued for that reason.
    QCOMPARE(test.messages.shown.front().icon, QMessageBox::Information);
    QVERIFY(test.messages.shown.front().text.contains(QStringLiteral("nie ma wzoru wydruku")));
    QCOMPARE(single(data, "select typ || ' ' || nr from dok").toString(),
             QStringLiteral("Zamówienie 40/") + QString::number(test.clock.now().date().year()));
    // Storing without a print issues nothing, so the order counter still stands at 40 although the
    // document shows that number.
    QCOMPARE(single(data, "select nrfak5 from nr").toInt(), 40);
}

void DocumentsTest::summaryPrintsUnderItsTitle() {
    TestProgram test;
    test.installTemplates();
    Program& program = test.start();
    DataModule& data = program.data();
    // The last counter, 12, serves summaries as well. The document is stored without a number,
    // gets 12 when it is printed, and the counter moves to 13.
    setCounters(data, 7, 0, 3, 12);
    addDocument(data, QString(), QStringLiteral("Zestawienie"));
    addStoredLine(data, {"Robocizna", 1000, "8%", 1500});
    inRegister(test, [](DocumentRegister& reg) {
        reg.ui()->DBAdvGrid1->selectRow(0);
        clickAndSettle(reg.ui()->AdvGlowButton2);
    });
    test.modal.then([](QDialog& dialog) {
        auto* ui = static_cast<DocumentEditor&>(dialog).ui();
        // Chooses a title of the user's own. It has to replace the heading on the printout while
        // the stored type remains "Zestawienie".
        ui->RadioButton3->click();
        ui->Edit1->setText(QStringLiteral("Oferta"));
        clickAndSettle(ui->AdvGlowButton8);
    });
    QString title;
    test.modal.then([&](QDialog& preview) {
        // Read inside the preview's step, from the report object that holds the heading.
        title = program.mainWindow().documentReport.findObject(QStringLiteral("memo49"))->text;
        preview.close();
    });
    openRegister(test, true);
    QVERIFY2(test.messages.shown.empty(), qPrintable(firstMessage(test)));
    QCOMPARE(title, QStringLiteral("Oferta"));
    QCOMPARE(single(data, "select nr || ' ' || typ from dok").toString(),
             QStringLiteral("12/") + QString::number(test.clock.now().date().year()) +
                 QStringLiteral(" Zestawienie"));
    QCOMPARE(single(data, "select nrfak5 from nr").toInt(), 13);
    // 1500 thousandths of 1000 zł make 1500,00 net, so 120,00 VAT at 8% and 1620,00 gross.
    QCOMPARE(summaryRows(data), QStringList{"8 1500.00 120.00 1620.00"});
}

// Found by its number while the register shows invoices: it prints as a
// summary, keeps its type and number, and advances no counter.
void DocumentsTest::summaryFoundInInvoiceModeKeepsItsNumber() {
    TestProgram test;
    test.installTemplates();
    Program& program = test.start();
    DataModule& data = program.data();
    setCounters(data, 7, 0, 3, 12);
    addDocument(data, QStringLiteral("5/2026"), QStringLiteral("Zestawienie"));
    addStoredLine(data, {"Robocizna", 100, "8%", 1000});
    inRegister(test, [](DocumentRegister& reg) {
        reg.ui()->Edit1->setText(QStringLiteral("5/2026"));
        reg.ui()->DBAdvGrid1->selectRow(0);
        clickAndSettle(reg.ui()->AdvGlowButton2);
    });
    test.modal.then([](QDialog& dialog) {
        auto* ui = static_cast<DocumentEditor&>(dialog).ui();
        // The editor follows the register's mode for its layout, so the title panel stays hidden,
        // while the type box shows the document's real type. Printing from here must not turn the
        // summary into an invoice.
        QVERIFY(ui->AdvPanel3->isHidden());
        QCOMPARE(ui->AdvComboBox1->currentText(), QStringLiteral("Zestawienie"));
        clickAndSettle(ui->AdvGlowButton8);
    });
    test.modal.then([](QDialog& preview) { preview.close(); });
    openRegister(test, false);
    QVERIFY2(test.messages.shown.empty(), qPrintable(firstMessage(test)));
    QCOMPARE(single(data, "select nr || ' ' || typ from dok").toString(),
             QStringLiteral("5/2026 Zestawienie"));
    // Both counters stay put: the order counter because the summary already has a number, the
    // invoice counter because no invoice was made.
    QCOMPARE(single(data, "select nrfak5 || ' ' || nrfak from nr").toString(),
             QStringLiteral("12 7"));
}

void DocumentsTest::negativeTotalConsumesNothing() {
    TestProgram test;
    test.installTemplates();
    Program& program = test.start();
    DataModule& data = program.data();
    setCounters(data, 7, 0);
    addDocument(data, QStringLiteral("7/2026"), QStringLiteral("Faktura VAT"));
    // A discount on its own makes the amount due negative, −61,50 zł. Such an invoice is refused
    // before anything is written: the counter stays at 7 and no amount due is stored.
    addStoredLine(data, {"Rabat", -50, "23%", 1000});
    editFirstInvoice(test, [&](DocumentEditor& editor) {
        clickAndSettle(editor.ui()->AdvGlowButton8);
        QVERIFY(editor.isVisible());
        editor.ui()->AdvGlowButton6->click();
    });
    openRegister(test, false);
    QCOMPARE(test.messages.shown.size(), size_t(1));
    QVERIFY2(test.messages.shown.front().text.contains(QStringLiteral("ujemna")),
             qPrintable(firstMessage(test)));
    QCOMPARE(single(data, "select nrfak from nr").toInt(), 7);
    QCOMPARE(single(data, "select count(*) from firma").toInt(), 0);
}

void DocumentsTest::abandonedDraftLeavesNoTrace_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("summary");
    // Two modes times three ways of leaving make six rows, named like "summary, Esc".
    for (const bool summary : {false, true})
        for (const char* how : {"Anuluj", "Esc", "close box"})
            QTest::addRow("%s, %s", summary ? "summary" : "invoice", how)
                << QString::fromLatin1(how) << summary;
}

// A document started and abandoned, however it is left, asks first (it has
// a line), then takes its lines with it and no number.
void DocumentsTest::abandonedDraftLeavesNoTrace() {
    QFETCH(QString, how);
    QFETCH(bool, summary);
    TestProgram test;
    Program& program = test.start();
    DataModule& data = program.data();
    setCounters(data, 7, 0, 3, 40);
    addProduct(data, QStringLiteral("Cegła"), 10.0, QStringLiteral("23%"));
    int storedLines = 0;
    // No client exists here, so the helper leaves the buyer out. That is enough, because the
    // document is dropped and never issued.
    addInvoiceWithLine(test, QStringLiteral("Cegła"), [&](DocumentEditor& editor) {
        storedLines = single(data, "select count(*) from zestaw").toInt();
        // Escape is sent to the widget that would have the focus. For an invoice that is the
        // number field with a fresh, unsaved "99", where a first Escape could otherwise be spent
        // on undoing the text and leave the window open.
        QWidget* focused = &editor;
        if (!summary) { // a number typed, then Esc in its field
            focused = editor.ui()->DBEdit1;
            focused->setFocus();
            typeText(focused, QStringLiteral("99"));
        }
        test.messages.answers << QStringLiteral("Porzuć dokument");
        if (how == QLatin1String("Anuluj"))
            editor.ui()->AdvGlowButton6->click();
        else if (how == QLatin1String("Esc"))
            QTest::keyClick(focused, Qt::Key_Escape);
        else
            editor.close();
        QVERIFY(!editor.isVisible());
    });
    openRegister(test, summary);
    QVERIFY2(test.messages.shown.empty(), qPrintable(firstMessage(test)));
    // One question per way out: closing the window must not ask again after the answer, nor leave
    // without asking.
    QCOMPARE(test.messages.questions.size(), size_t(1));
    QCOMPARE(storedLines, 1);
    QCOMPARE(single(data, "select count(*) from dok").toInt(), 0);
    QCOMPARE(single(data, "select count(*) from zestaw").toInt(), 0);
    // Neither the invoice counter nor the one used for summaries has moved, even though a number
    // had been typed or offered.
    QCOMPARE(single(data, "select nrfak || ' ' || nrfak5 from nr").toString(),
             QStringLiteral("7 40"));
    // The open dataset must agree with the table, or the register would go on listing a document
    // that is gone.
    QVERIFY(data.qdok.isEmpty());
}

// The first print issues the invoice under its counter's number. Printed
// again, as a copy and as a duplicate, it stays as issued, read-only, and
// takes no number; abandoning the reprint keeps it; it cannot be deleted;
// the next invoice gets the next number.
void DocumentsTest::issueReprintsAndTheNextInvoice() {
    TestProgram test;
    Program& program = startToIssue(test);
    DataModule& data = program.data();
    addProduct(data, QStringLiteral("Wylewka"), 2.5, QStringLiteral("23%"));
    // Runs the complete road to an issued invoice. It is used at the start and once more at the
    // end, when reprints, a cancelled print and a refused deletion lie between the two.
    const auto issueNew = [&] {
        addInvoiceWithLine(test, QStringLiteral("Wylewka"), [](DocumentEditor& editor) {
            clickAndSettle(editor.ui()->AdvGlowButton8);
        });
        closePreview(test);
        openRegister(test, false);
    };
    issueNew();
    QVERIFY2(test.messages.shown.empty(), qPrintable(firstMessage(test)));
    QCOMPARE(issuedNumbers(data), QStringLiteral("7/2026"));
    QCOMPARE(single(data, "select nrfak from nr").toInt(), 8);
    QVERIFY(firstPageText(test).contains(QStringLiteral("ORYGINAŁ")));
    // Joins the document's fields and its lines into one text, so a single comparison shows
    // whether anything moved. The lines are read without a condition, so it fits only while the
    // register holds one document.
    const char* const whole = "select nr || typ || dataw || datas || termin || sposobzapl || "
                              "zapalaconogot || wystawiony || (select list(nazwa || ilosc || "
                              "cenab) from zestaw) from dok";
    const QString asIssued = single(data, whole).toString();

    QStringList printed;
    for (const char* copy : {"Kopia", "Duplikat"}) {
        test.messages.answers << QString::fromLatin1(copy);
        // These checks run before the reprint, in the editor of an issued invoice: number, date,
        // type, lines and buyer are all locked, and Label21 is on show.
        printFirstInvoice(test, [](DocumentEditor& editor) {
            auto* ui = editor.ui();
            QVERIFY(ui->DBEdit1->isReadOnly());
            QVERIFY(ui->AdvDateTimePicker1->isReadOnly());
            QVERIFY(!ui->AdvComboBox1->isEnabled());
            QVERIFY(!ui->AdvGlowButton1->isEnabled()); // lines
            QVERIFY(!ui->AdvGlowButton4->isEnabled()); // buyer
            QVERIFY(!ui->Label21->isHidden());
        });
        openRegister(test, false);
        printed << firstPageText(test);
    }
    QVERIFY2(printed[0].contains(QStringLiteral("KOPIA")), qPrintable(printed[0]));
    QVERIFY(!printed[0].contains(QStringLiteral("ORYGINAŁ")));
    // A duplicate carries the date on which it is made, taken from the test's clock.
    QVERIFY2(printed[1].contains(QStringLiteral("DUPLIKAT z dnia 14.03.2026")),
             qPrintable(printed[1]));
    QCOMPARE(test.messages.offers.back(), (QStringList{"Oryginał", "Kopia", "Duplikat", "Anuluj"}));

    // "Anuluj" in the question: nothing printed, the editor stays open; left
    // with "Anuluj", the issued invoice stays.
    bool stayedOpen = false;
    // No answer is queued for the question about the copy, which here counts as "Anuluj". No
    // preview may follow, and so no step for one is queued.
    editFirstInvoice(test, [&](DocumentEditor& editor) {
        clickAndSettle(editor.ui()->AdvGlowButton8);
        stayedOpen = editor.isVisible();
        editor.ui()->AdvGlowButton6->click();
    });
    openRegister(test, false);
    QVERIFY(stayedOpen);
    QCOMPARE(single(data, whole).toString(), asIssued);
    QCOMPARE(single(data, "select nrfak from nr").toInt(), 8);

    inRegister(test, [](DocumentRegister& reg) {
        reg.ui()->DBAdvGrid1->selectRow(0);
        reg.ui()->AdvGlowButton4->click(); // "Usuń fakturę"
    });
    openRegister(test, false);
    QCOMPARE(test.messages.shown.size(), size_t(1));
    // An issued invoice can't be deleted: the message points to a correcting invoice, and the
    // document is compared once more to see that nothing was touched.
    QVERIFY2(firstMessage(test).contains(QStringLiteral("fakturą korygującą")),
             qPrintable(firstMessage(test)));
    QCOMPARE(single(data, whole).toString(), asIssued);
    test.messages.shown.clear();

    issueNew();
    QVERIFY2(test.messages.shown.empty(), qPrintable(firstMessage(test)));
    // The next invoice continues with 8. Two reprints, a cancelled print and an attempted deletion
    // took no number.
    QCOMPARE(issuedNumbers(data), QStringLiteral("7/2026,8/2026"));
    QCOMPARE(single(data, "select nrfak from nr").toInt(), 9);
}

// VAT and margin invoices issued on one day never share a number: KSeF
// takes them as one kind. A number typed by hand is kept, takes nothing
// from the counter, and is refused while an issued invoice holds it.
void DocumentsTest::seriesNeverShareANumber() {
    TestProgram test;
    Program& program = startToIssue(test);
    DataModule& data = program.data();
    // The margin invoices' counter gets the same value as the invoice counter, so the two series
    // would collide if the number didn't show the series. The dataset is reopened to see the
    // change.
    QSqlQuery(data.ZConnbazavx.db()).exec("update nr set nffak3 = 7");
    data.tnr.close();
    data.tnr.open();
    addProduct(data, QStringLiteral("Koparka używana"), 1000, QStringLiteral("23%"));
    const auto issue = [&](int typeIndex, const QString& typed) {
        // The step runs after this lambda has returned, so the type and the typed number are
        // captured by value. `test` is captured by reference, as it lives until the end of the
        // test.
        addInvoiceWithLine(test, QStringLiteral("Koparka"), [=, &test](DocumentEditor& editor) {
            auto* ui = editor.ui();
            ui->AdvComboBox1->setCurrentIndex(typeIndex);
            if (!typed.isEmpty()) {
                ui->DBEdit1->selectAll();
                typeText(ui->DBEdit1, typed);
            }
            clickAndSettle(ui->AdvGlowButton8);
            // After a refusal the editor stays open and has to be left by the script, or the chain
            // of modal windows wouldn't end. The answer drops the refused draft, which is why only
            // three documents remain.
            if (editor.isVisible()) { // refused: the draft goes
                test.messages.answers << QStringLiteral("Porzuć dokument");
                ui->AdvGlowButton6->click();
            }
        });
    };
    issue(0, QString());
    closePreview(test);
    openRegister(test, false);
    issue(2, QString()); // "Faktura VAT Marża"
    closePreview(test);
    openRegister(test, false);
    QVERIFY2(test.messages.shown.empty(), qPrintable(firstMessage(test)));
    // Both counters stood at 7, and the "/M/" keeps the numbers apart: 7/2026 and 7/M/2026.
    QCOMPARE(issuedNumbers(data), QStringLiteral("7/2026,7/M/2026"));

    // Typing the VAT invoice's number on a margin invoice must be refused, since the check looks
    // across document types. No preview follows, so none is queued.
    issue(2, QStringLiteral("7/2026")); // a margin invoice under the VAT invoice's number
    openRegister(test, false);
    QCOMPARE(test.messages.shown.size(), size_t(1));
    QVERIFY2(firstMessage(test).contains(
                 QStringLiteral("Numer 7/2026 ma już wystawiony dokument „Faktura VAT”")),
             qPrintable(firstMessage(test)));
    test.messages.shown.clear();
    issue(2, QStringLiteral("100/M/2026"));
    closePreview(test);
    openRegister(test, false);
    QVERIFY2(test.messages.shown.empty(), qPrintable(firstMessage(test)));
    QCOMPARE(issuedNumbers(data), QStringLiteral("7/2026,7/M/2026,100/M/2026"));
    // Each counter moved once, from 7 to 8. The hand-typed 100/M/2026 was accepted but neither
    // advanced the margin counter nor set it to 101.
    QCOMPARE(single(data, "select nrfak || ' ' || nffak3 from nr").toString(),
             QStringLiteral("8 8"));
    QCOMPARE(single(data, "select count(*) from dok").toInt(), 3);
}

// The row of the failed print refused by the engine: the counter, the VAT
// summary and the amount due stay exactly as before, the document stays a
// draft, and the next print takes the number the failed one would have had.
void DocumentsTest::failedIssueTakesNoNumber() {
    TestProgram test;
    Program& program = startToIssue(test);
    DataModule& data = program.data();
    addProduct(data, QStringLiteral("Wylewka"), 2.5, QStringLiteral("23%"));
    addProduct(data, QStringLiteral("Cegła"), 10.05, QStringLiteral("8%"));
    addInvoiceWithLine(test, QStringLiteral("Wylewka"),
                       [](DocumentEditor& editor) { clickAndSettle(editor.ui()->AdvGlowButton8); });
    closePreview(test);
    openRegister(test, false);
    // Puts the VAT summary and the amount due into one text, to compare them before and after the
    // failure. `rdb$database` is Firebird's one-row system table, used here just to have something
    // to select from.
    const char* const buffers = "select (select list(vat || wartn || kwvat || wartb) from vaty) "
                                "|| (select list(kwota || kwotasl) from firma) from rdb$database";
    const QString before = single(data, buffers).toString();
    QSqlQuery ddl(data.ZConnbazavx.db());
    QVERIFY(ddl.exec("create exception odmowa 'Zapis odrzucony'"));
    // The trigger refuses only the update that marks a document as issued, so ordinary saves of
    // the draft still work. It is created after the first invoice, so there are stored figures to
    // compare.
    QVERIFY(ddl.exec("create trigger dok_odmowa for dok before update as begin "
                     "if (new.wystawiony = 1) then exception odmowa; end"));

    QString afterFailure, draftAfterFailure;
    // Two prints in one editor session: the first is refused by the trigger, the second goes
    // through once it is dropped. Everything read between them shows what the failure left behind.
    addInvoiceWithLine(test, QStringLiteral("Cegła"), [&](DocumentEditor& editor) {
        clickAndSettle(editor.ui()->AdvGlowButton8);
        QVERIFY(editor.isVisible());
        afterFailure = single(data, buffers).toString() + QLatin1Char(' ') +
                       single(data, "select nrfak from nr").toString();
        draftAfterFailure = data.qdok.text(QStringLiteral("NR")) + QLatin1Char(' ') +
                            data.qdok.text(QStringLiteral("WYSTAWIONY"));
        QSqlQuery(data.ZConnbazavx.db()).exec("drop trigger dok_odmowa");
        clickAndSettle(editor.ui()->AdvGlowButton8);
    });
    closePreview(test);
    openRegister(test, false);
    QCOMPARE(test.messages.shown.size(), size_t(1));
    QVERIFY2(firstMessage(test).contains(QStringLiteral("Zapis odrzucony")),
             qPrintable(firstMessage(test)));
    // The figures are those of the first invoice alone, and the counter still stands at 8.
    // Whatever the failed issue had written before the refusal was undone together with it.
    QCOMPARE(afterFailure, before + QStringLiteral(" 8"));
    // In memory, too, the document must be a draft again: its number 8/2026 is the one offered,
    // and the issued flag is 0.
    QCOMPARE(draftAfterFailure, QStringLiteral("8/2026 0"));
    QCOMPARE(issuedNumbers(data), QStringLiteral("7/2026,8/2026"));
    QCOMPARE(single(data, "select nrfak from nr").toInt(), 9);
}

// A line at 7% on an invoice of 2026: the user is asked, naming the line;
// "Anuluj" issues nothing, "Wystaw" issues it.
void DocumentsTest::outdatedRateAsksFirst() {
    TestProgram test;
    Program& program = startToIssue(test);
    DataModule& data = program.data();
    addDocument(data, QString(), QStringLiteral("Faktura VAT"));
    addStoredLine(data, {"Cement", 100, "23%", 1000});
    addStoredLine(data, {"Książka", 100, "7%", 1000});
    QString afterRefusal;
    // Two answers for two clicks on "Drukuj". The first refuses and the second agrees, so the
    // question has to come back after it was declined.
    test.messages.answers << QStringLiteral("Anuluj") << QStringLiteral("Wystaw");
    editFirstInvoice(test, [&](DocumentEditor& editor) {
        clickAndSettle(editor.ui()->AdvGlowButton8);
        // Joins two tables without a condition, which gives a single row because each holds one.
        // "7 0" means that the counter is untouched and the document is still a draft.
        afterRefusal = single(data, "select nrfak || ' ' || wystawiony from nr, dok").toString();
        QVERIFY(editor.isVisible());
        clickAndSettle(editor.ui()->AdvGlowButton8);
    });
    closePreview(test);
    openRegister(test, false);
    QVERIFY2(test.messages.shown.empty(), qPrintable(firstMessage(test)));
    QCOMPARE(test.messages.questions.size(), size_t(2));
    // The question names the line and its rate, so the user can find it among others that are in
    // order.
    QVERIFY2(test.messages.questions[0].text.contains(QStringLiteral("„Książka (7%)”")),
             qPrintable(test.messages.questions[0].text));
    QCOMPARE(afterRefusal, QStringLiteral("7 0"));
    QCOMPARE(issuedNumbers(data), QStringLiteral("7/2026"));
}

void DocumentsTest::printoutsSayWhatTheLawAsks_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QList<TestLine>>("lines");
    QTest::addColumn<bool>("annex15");      // the first line is of annex 15
    QTest::addColumn<bool>("sellerExempt"); // the firm is exempt under art. 113
    QTest::addColumn<QStringList>("printed");
    QTest::addColumn<QStringList>("absent");
    // Amounts on the page have a no-break space between thousands, so the expected texts are put
    // together with one.
    const QString nbsp = QString(QChar(0x00A0));
    QTest::newRow("exempt line: its legal basis")
        << "Faktura VAT" << QList<TestLine>{{"Szkolenie BHP", 500, ".zw", 1000}} << false << false
        << QStringList{"Podstawa zwolnienia z VAT: art. 43 ust. 1 pkt 29 lit. b ustawy o VAT",
                       "zw."}
        << QStringList{"mechanizm podzielonej płatności"};
    QTest::newRow("service to an EU business: reverse charge")
        << "Faktura VAT" << QList<TestLine>{{"Projekt", 1000, ".np UE", 1000}} << false << false
        << QStringList{"odwrotne obciążenie", "np UE"} << QStringList{"Podstawa zwolnienia"};
    QTest::newRow("intra-EU supply: its rate printed")
        << "Faktura VAT" << QList<TestLine>{{"Stal", 1000, "0% WDT", 1000}} << false << false
        << QStringList{"0% WDT"} << QStringList{"odwrotne obciążenie"};
    // 13 000 zł at 23% is 15 990 zł gross, above the limit; the next row's 12 000 zł makes 14 760
    // zł, below it. The gross amount counts, not the net.
    QTest::newRow("annex 15 over 15 000 zł: split payment")
        << "Faktura VAT" << QList<TestLine>{{"Stal zbrojeniowa", 13000, "23%", 1000}} << true
        << false << QStringList{"mechanizm podzielonej płatności", "23%"}
        << QStringList{"Podstawa zwolnienia"};
    QTest::newRow("annex 15 under 15 000 zł: none")
        << "Faktura VAT" << QList<TestLine>{{"Stal zbrojeniowa", 12000, "23%", 1000}} << true
        << false << QStringList{} << QStringList{"mechanizm podzielonej płatności"};
    // The act says "over" 15 000 zł: 12 195,12 at 23 % is due exactly 15 000,00.
    QTest::newRow("annex 15, exactly 15 000,00 zł: none")
        << "Faktura VAT" << QList<TestLine>{{"Stal zbrojeniowa", 12195.12, "23%", 1000}} << true
        << false << QStringList{"Do zapłaty: 15\u00A0000,00"}
        << QStringList{"mechanizm podzielonej płatności"};
    QTest::newRow("annex 15, 15 000,01 zł: split payment")
        << "Faktura VAT" << QList<TestLine>{{"Stal zbrojeniowa", 12195.13, "23%", 1000}} << true
        << false << QStringList{"Do zapłaty: 15\u00A0000,01", "mechanizm podzielonej płatności"}
        << QStringList{};
    // The gross amounts of the lines are added: 1230,00 + 3 × 0,09 = 1230,27. Working from the
    // rate's sum, 1000,21 × 1,23, would give 1230,26, so that figure must not appear.
    QTest::newRow("margin: due is the lines' gross")
        << "Faktura VAT Marża"
        << QList<TestLine>{{"Koparka używana", 1000, "23%", 1000},
                           {"Łyżka", 0.07, "23%", 1000},
                           {"Zęby", 0.07, "23%", 1000},
                           {"Sworzeń", 0.07, "23%", 1000}}
        << false << false
        << QStringList{"1" + nbsp + "230,27", "Do zapłaty: 1" + nbsp + "230,27 zł",
                       "Pozostało do zapłaty: 1" + nbsp + "230,27 zł"}
        << QStringList{"1" + nbsp + "230,26"};
    // A bill adds no VAT: 2,5 × 100 zł is 250,00 even though the product is at 23%. 307,50 would
    // be the amount with VAT.
    QTest::newRow("bill: quantity times price")
        << "Rachunek" << QList<TestLine>{{"Projekt", 100, "23%", 2500}} << false << false
        << QStringList{"250,00", "Do zapłaty: 250,00 zł"}
        << QStringList{"307,50", "Sprzedawca zwolniony"};
    QTest::newRow("bill of an exempt seller")
        << "Rachunek" << QList<TestLine>{{"Projekt", 100, ".zw", 1000}} << false << true
        << QStringList{"Sprzedawca zwolniony z podatku VAT (art. 113 ust. 1"} << QStringList{};
}

// What the law asks a printout to say, it says, and only then; the amount
// due agrees with the lines.
void DocumentsTest::printoutsSayWhatTheLawAsks() {
    QFETCH(QString, type);
    QFETCH(QList<TestLine>, lines);
    QFETCH(bool, annex15);
    QFETCH(bool, sellerExempt);
    QFETCH(QStringList, printed);
    QFETCH(QStringList, absent);
    TestProgram test;
    Program& program = startToIssue(test);
    DataModule& data = program.data();
    // The legal basis is filled in for every row, so whether it is printed depends on the lines
    // and the document type alone. The dataset is then reopened to see it.
    QSqlQuery(data.ZConnbazavx.db())
        .exec(QStringLiteral("update dane set podstawazw = 'art. 43 ust. 1 pkt 29 lit. b ustawy o "
                             "VAT', zwolniony = %1")
                  .arg(sellerExempt ? 1 : 0));
    data.tdane.close();
    data.tdane.open();
    // Margin invoices and bills have counters of their own, which startToIssue doesn't fill. An
    // empty one would stop the document from getting a number.
    QSqlQuery(data.ZConnbazavx.db()).exec("update nr set nffak3 = 1, nrfak4 = 1");
    addDocument(data, QString(), type);
    for (const TestLine& line : lines)
        addStoredLine(data, line);
    // Marks the line with the lowest key, that is the first one added. The flag is written
    // directly, as addStoredLine has no way to set it.
    if (annex15)
        QSqlQuery(data.ZConnbazavx.db())
            .exec("update zestaw set zal15 = 1 where id = (select "
                  "min(id) from zestaw)");
    printFirstInvoice(test);
    openRegister(test, false);
    QVERIFY2(test.messages.shown.empty(), qPrintable(firstMessage(test)));
    const QString text = firstPageText(test);
    // The part looked for is put in front of the page's text, so a failure shows at once which
    // phrase was missing.
    for (const QString& part : printed)
        QVERIFY2(text.contains(part), qPrintable(part + QLatin1Char('\n') + text));
    for (const QString& part : absent)
        QVERIFY2(!text.contains(part), qPrintable(part + QLatin1Char('\n') + text));
}

namespace {

// The figures a print stored, as the editor reads them for the printout.
void readPrintedFigures(DataModule& data, int document) {
    // A parameter counts only when the query is opened again, so each dataset is closed, pointed
    // at the document and reopened. Skipping that would leave the rows of the document read
    // before.
    for (Dataset* figures : {&data.tvaty, &data.tfirma}) {
        figures->close();
        figures->setParam(QStringLiteral("iden"), document);
        figures->open();
    }
}

void storeDraftPrint(DataModule& data, int document) {
    // Stores a print's figures without any window. The document is opened in the data module
    // first, as its type is then read from `qdok`, and the figures are read back at the end.
    fixture::openDocument(data, document);
    const QString type = data.qdok.text(QStringLiteral("TYP"));
    issuing::storePrint(data.ZConnbazavx.db(), document,
                        {type, QString(), false, QDate(2026, 11, 30)});
    readPrintedFigures(data, document);
}

QStringList shownSummary(Dataset& tvaty) {
    QStringList rows;
    // Keeps the dataset's order, since the order of the rates is part of what is checked. A
    // missing amount is turned into −1 grosz, which no expected row contains, so it can't pass for
    // 0.00.
    for (tvaty.first(); !tvaty.eof(); tvaty.next())
        rows << tvaty.text(QStringLiteral("VAT")).trimmed() + QLatin1Char(' ') +
                    decimalText(tvaty.grosze(QStringLiteral("WARTB")).value_or(-1));
    return rows;
}

} // namespace

// Each print writes its own document's VAT summary and amount due, in the
// order the printout lists the rates: printing another document later
// leaves them as they were, and a reprint shows them again.
void DocumentsTest::printedFiguresStayWithTheirDocument() {
    TestProgram test;
    DataModule& data = test.start().data();
    const QSqlDatabase db = data.ZConnbazavx.db();
    fixture::insertClient(db, QStringLiteral("ul. Prosta 1"));
    // The 8% line comes first, so the expected order "23, 22, 8" can't be that of the lines. The
    // gross amounts are 5 × 10 × 1,08 = 54,00 and 10 × 100 × 1,23 = 1230,00, together 1284,00.
    const int first = fixture::insertDocument(
        db, QStringLiteral("Faktura VAT"), QStringLiteral("1/2026"), false,
        {{"Montaż okien", "5.000", "10.00", "8"}, {"Cement", "10.000", "100.00", "23"}});
    const int second =
        fixture::insertDocument(db, QStringLiteral("Faktura VAT"), QStringLiteral("2/2026"), false,
                                {{"Książka", "1.000", "40.00", "5"}});
    storeDraftPrint(data, first);
    const QStringList firstSummary = shownSummary(data.tvaty);
    QCOMPARE(firstSummary.size(), 12);
    QCOMPARE(firstSummary.mid(0, 3), (QStringList{"23 1230.00", "22 0.00", "8 54.00"}));
    QCOMPARE(data.tfirma.grosze(QStringLiteral("KWOTA")), std::optional<qint64>(128400));

    storeDraftPrint(data, second);
    // The second document has sales at one rate only, 40,00 at 5%, so eleven of its twelve rows
    // are zero. A row left from the first document would lower that count.
    QCOMPARE(shownSummary(data.tvaty).filter(QStringLiteral(" 0.00")).size(), 11);
    QCOMPARE(data.tfirma.grosze(QStringLiteral("KWOTA")), std::optional<qint64>(4200));

    // Asks for the first document's stored figures again after the second was printed. They must
    // still be its own twelve rows and 1284,00.
    issuing::storedFigures(db, first);
    readPrintedFigures(data, first);
    QCOMPARE(shownSummary(data.tvaty), firstSummary);
    QCOMPARE(data.tfirma.grosze(QStringLiteral("KWOTA")), std::optional<qint64>(128400));
    // The second document's rows must have survived this as well, so both sets stand side by side
    // in the table.
    QCOMPARE(single(data, QStringLiteral("select count(*) from vaty where iden = %1").arg(second))
                 .toInt(),
             12);
}

// From its issue on an invoice is what it was: with the firm and the client
// moved and a stored summary row changed behind the program's back, its
// duplicate prints the addresses of the day it was issued and the figures
// stored, its file exported again is the same bytes, and neither writes a
// thing.
void DocumentsTest::issuedInvoiceNeverMoves() {
    TestProgram test;
    Program& program = startToIssue(test);
    DataModule& data = program.data();
    const QSqlDatabase db = data.ZConnbazavx.db();
    // Gives the buyer a known street before the invoice is issued. It is the one that has to stay
    // on the invoice through everything that follows.
    runStatement(db, QStringLiteral("update kontrachent set ulica = 'ul. Stara 3'"));
    const int key = issueOneInvoice(test);
    const QDateTime exported(QDate(2026, 3, 14), QTime(10, 0), Qt::UTC);
    const ksef::Stored original = ksef::exportDocument(db, key, exported);
    const QString issuedPage = firstPageText(test);
    QVERIFY2(issuedPage.contains(QStringLiteral("ul. Stara 3")), qPrintable(issuedPage));

    runStatement(db, QStringLiteral("update kontrachent set ulica = 'ul. Nowa 9', miasto = "
                                    "'Gdynia'"));
    runStatement(db, QStringLiteral("update dane set ulica = 'ul. Portowa 2', miasto = 'Sopot'"));
    // The changed amount wouldn't result from the lines. If the duplicate shows it, the figures
    // were read from the stored summary and not worked out again.
    runStatement(
        db, QStringLiteral("update vaty set wartb = 1234.56 where iden = ? and vat = '23'"), {key});
    // Reads the database's change counter. gen_id with a step of 0 returns the value without
    // advancing it, so looking at it isn't a change in itself. It is read after the updates above,
    // which are part of the setup.
    const auto changes = [&] {
        return single(data, "select gen_id(ZMIANY_BAZY, 0) from "
                            "rdb$database")
            .toLongLong();
    };
    const qint64 before = changes();

    test.messages.answers << QStringLiteral("Duplikat");
    printFirstInvoice(test, [](DocumentEditor&) {});
    openRegister(test, false);
    const QString duplicate = firstPageText(test);
    QVERIFY2(duplicate.contains(QStringLiteral("DUPLIKAT")), qPrintable(duplicate));
    // "234,56" is searched for without its thousands, so the check doesn't depend on the space
    // that groups them.
    for (const char* issued : {"ul. Stara 3", "ul. Testowa 1", "234,56"})
        QVERIFY2(duplicate.contains(QString::fromUtf8(issued)), qPrintable(duplicate));
    for (const char* moved : {"ul. Nowa 9", "Gdynia", "ul. Portowa 2", "Sopot"})
        QVERIFY2(!duplicate.contains(QString::fromUtf8(moved)), moved);

    // Exported three days later by the clock it is given. The same bytes can only come out if the
    // file isn't built anew with the second time.
    const ksef::Stored again = ksef::exportDocument(db, key, exported.addDays(3));
    QCOMPARE(again.file, original.file);
    // Neither the duplicate nor the second export may write. The counter would have moved even if
    // a row had been rewritten with the same values.
    QCOMPARE(changes(), before);
}

// An invoice printed before KSeF has numbered it carries, beside its
// verification code ("OFFLINE"), the code of the firm's Offline certificate
// ("CERTYFIKAT"): the documented address, signed so that the certificate
// verifies it. Without a certificate there is none, and none once KSeF has
// numbered the invoice.
void DocumentsTest::anOfflinePrintoutCarriesTheCertificatesCode() {
    // The certificate's key is kept in the key store, so the test ends here when the private one
    // isn't available.
    if (!keys_->runsOrEndsTest())
        return;
    TestProgram test;
    Program& program = startToIssue(test);
    DataModule& data = program.data();
    const QSqlDatabase db = data.ZConnbazavx.db();
    runStatement(db, QStringLiteral("update dane set nip = '111-111-11-11'"));
    const int document = issueOneInvoice(test);
    const ksef::Stored stored = ksef::exportDocument(db, document, QDateTime::currentDateTimeUtc());
    // Prints the issued invoice once more and returns the codes found on it. It is called in three
    // situations: before the certificate is kept, with it, and after the invoice has its KSeF
    // number.
    const auto reprint = [&] {
        test.messages.answers << QStringLiteral("Kopia");
        printFirstInvoice(test);
        openRegister(test, false);
        return codesOnLastPage(test);
    };
    QCOMPARE(reprint(), QStringList{ksef::verificationUrl(stored)});
    QVERIFY(!lastPageText(test).contains(QStringLiteral("CERTYFIKAT")));

    QTemporaryDir folder;
    QProcess make;
    // The certificate and its key are made new for each run by a Python script, so none is kept
    // with the tests. The tax number passed to it is the same one, without dashes, that the firm
    // was given above.
    make.start(QStringLiteral("/usr/bin/python3"),
               {QStringLiteral(VX_SOURCE_DIR "/tests/support/makecert.py"), QStringLiteral("make"),
                folder.path(), QStringLiteral("ec"), QStringLiteral("offline"),
                QStringLiteral("1111111111"), QStringLiteral("-1"), QStringLiteral("365")});
    QVERIFY(make.waitForFinished(60000) && make.exitCode() == 0);
    const ksef::OfflineCertificate certificate = ksef::importOfflineCertificate(
        fileContent(folder.filePath(QStringLiteral("cert.pem"))),
        fileContent(folder.filePath(QStringLiteral("key.pem"))), QString(),
        QStringLiteral("1111111111"), QDateTime::currentDateTimeUtc());
    // From here on the program finds the certificate by itself: the next reprint passes nothing
    // about it.
    ksef::keepOfflineCertificate(ksef::Settings::load(), certificate);

    const QStringList codes = reprint();
    QVERIFY(lastPageText(test).contains(QStringLiteral("CERTYFIKAT")));
    QVERIFY(lastPageText(test).contains(QStringLiteral("OFFLINE")));
    QCOMPARE(codes.size(), 2);
    QVERIFY(codes.contains(ksef::verificationUrl(stored)));
    const QString signedText =
        QStringLiteral("qr.ksef.mf.gov.pl/certificate/Nip/1111111111/1111111111/%1/%2")
            .arg(certificate.serial, stored.hash);
    const QStringList second = codes.filter(QStringLiteral("/certificate/"));
    QCOMPARE(second.size(), 1);
    QVERIFY2(second[0].startsWith(QStringLiteral("https://") + signedText + QLatin1Char('/')),
             qPrintable(second[0]));
    QProcess verify;
    verify.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(VX_SOURCE_DIR "/tests/support/makecert.py"),
                  QStringLiteral("verify"), folder.filePath(QStringLiteral("cert.pem")), signedText,
                  second[0].mid(signedText.size() + 9)});
    QVERIFY(verify.waitForFinished(60000));
    QCOMPARE(verify.readAllStandardOutput().trimmed(), QByteArray("ok"));

    // Once the invoice has a KSeF number, the certificate's code has to disappear although the
    // certificate is still kept. Just the verification code remains.
    ksef::setKsefNumber(db, document,
                        withKsefCheck(QStringLiteral("1111111111-20260203-0A1B2C3D4E5F")));
    QCOMPARE(reprint().size(), 1);
    QVERIFY(!lastPageText(test).contains(QStringLiteral("CERTYFIKAT")));
    // The key store is shared by all tests in this process, so the certificate is removed again.
    // Otherwise a test that ran later would print a second code.
    ksef::forgetOfflineCertificate(ksef::Settings::load());
}

// Supplies main() with the application object that widgets need. The class with Q_OBJECT is
// defined in a source file and not in a header, so the code that moc makes for it is included
// right after this.
QTEST_MAIN(DocumentsTest)
#include "tst_documents.moc"
