// The document register, the document editor and the line window, used
// through their windows: numbering, the buyer, lines with exact amounts,
// and what "Anuluj" keeps.

#include "support/testprogram.h"

#include "app/tgl.h"
#include "catalogue/tlistprod.h"
#include "clients/tform8.h"
#include "documents/tform6.h"
#include "documents/tform7.h"
#include "documents/tszczpoz.h"
#include "ui_tform6.h"
#include "ui_tform7.h"
#include "ui_tform8.h"
#include "ui_tgl.h"
#include "ui_tlistprod.h"
#include "ui_tszczpoz.h"

#include "data/tform3.h"

#include <QSqlQuery>
#include <QTest>

namespace {

void setCounters(TForm3& data, const QVariant& invoice, const QVariant& scheme,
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

void addProduct(TForm3& data, const QString& name, const QVariant& net, const QString& vat,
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

void addClient(TForm3& data, const QString& name, const QString& town) {
    Dataset& q = data.qklienci;
    q.append();
    q.setValue(QStringLiteral("KLIENT"), name);
    q.setValue(QStringLiteral("MIASTO"), town);
    q.post();
}

QVariant single(TForm3& data, const QString& sql) {
    QSqlQuery query(data.ZConnbazavx.db());
    query.exec(sql);
    return query.next() ? query.value(0) : QVariant();
}

// What is done in the register; the steps of the windows it opens follow.
void inRegister(TestProgram& test, std::function<void(TForm6&)> inside) {
    test.modal.then([inside](QDialog& dialog) { inside(static_cast<TForm6&>(dialog)); });
}

// Opens the register in its mode from the main window: the scripted steps
// run, each in the window it was meant for.
void openRegister(TestProgram& test, bool summaries) {
    clickAndSettle(summaries ? test.program().gl().ui()->AdvGlowButton6
                             : test.program().gl().ui()->AdvGlowButton3);
    QVERIFY2(test.modal.steps.empty(), "every scripted window was shown");
}

// The product list opened from the editor: each named product becomes a
// line through the line window (the next scripted step), then "Pokaż
// fakturę" goes back to the document.
void addLinesFromList(TestProgram& test, const QStringList& products) {
    Tlistprod& list = test.program().listprod();
    test.modal.then([&list, products](QDialog&) {
        QVERIFY(!list.ui()->AdvGlowButton5->isHidden());
        QVERIFY(!list.ui()->AdvGlowButton6->isHidden());
        for (const QString& product : products) {
            list.ui()->Edit1->setText(product);
            list.ui()->AdvGlowButton5->click();
        }
        list.ui()->AdvGlowButton6->click();
    });
}

void inLineWindow(TestProgram& test, std::function<void(Tszczpoz&)> act) {
    test.modal.then([act](QDialog& dialog) { act(static_cast<Tszczpoz&>(dialog)); });
}

int addDocument(TForm3& data, const QString& number, const QString& type,
                const QVariant& client = {}) {
    Dataset& qdok = data.qdok;
    qdok.append();
    qdok.setValue(QStringLiteral("NR"), number);
    qdok.setValue(QStringLiteral("TYP"), type);
    qdok.setValue(QStringLiteral("DATAW"), QDateTime(QDate(2026, 2, 3), QTime(8, 0)));
    qdok.setValue(QStringLiteral("DATAS"), QDateTime(QDate(2026, 2, 1), QTime(0, 0)));
    qdok.setValue(QStringLiteral("SPOSOBZAPL"), QStringLiteral("przelewem"));
    if (!client.isNull())
        qdok.setValue(QStringLiteral("IDKLIENTA"), client);
    qdok.post();
    return qdok.value(QStringLiteral("IDEN")).toInt();
}

// The register in invoice mode, "Edytuj" on its first document; `inside`
// acts in the editor.
void editFirstInvoice(TestProgram& test, std::function<void(TForm7&)> inside) {
    inRegister(test, [](TForm6& reg) {
        reg.ui()->DBAdvGrid1->selectRow(0);
        clickAndSettle(reg.ui()->AdvGlowButton2);
    });
    test.modal.then([inside](QDialog& dialog) { inside(static_cast<TForm7&>(dialog)); });
}

QString firstMessage(const TestProgram& test) {
    return test.messages.shown.empty() ? QString() : test.messages.shown.front().text;
}

void typeQuantity(Tszczpoz& line, const QString& quantity) {
    line.ui()->DBEdit2->selectAll();
    QTest::keyClick(line.ui()->DBEdit2, Qt::Key_Backspace);
    typeText(line.ui()->DBEdit2, quantity);
}

} // namespace

class DocumentsTest : public QObject {
    Q_OBJECT
private slots:
    void registerNumberByScheme_data();
    void registerNumberByScheme();
    void emptyCounterStopsAddBeforeAnythingIsStored();
    void newSummaryHasNoNumberAndShowsPrintTitle();
    void roadOfAnInvoiceAndWhatCancelKeeps();
    void editShowsStoredDocumentWithoutRenumbering();
    void documentOfDeletedClientShowsNoClient();
    void lineAmounts_data();
    void lineAmounts();
    void quantityThatIsNoNumberChangesNothing_data();
    void quantityThatIsNoNumberChangesNothing();
    void productWithoutPriceGivesNoLine();
    void searchByNumberAcrossTypes();
    void summaryBecomesInvoice();
    void emptyRegisterRefusesEditAndIssue();
};

void DocumentsTest::registerNumberByScheme_data() {
    QTest::addColumn<QVariant>("scheme");
    QTest::addColumn<QString>("number");
    QTest::newRow("scheme 0") << QVariant(0) << "7/2012";
    QTest::newRow("scheme 1") << QVariant(1) << "7/1/2012";
    QTest::newRow("scheme 2") << QVariant(2) << "";
    QTest::newRow("no scheme") << QVariant() << "";
}

// A new invoice: stored at once with its key, numbered from the invoice
// counter by the scheme, the type box on "Faktura VAT", no client.
void DocumentsTest::registerNumberByScheme() {
    QFETCH(QVariant, scheme);
    QFETCH(QString, number);
    TestProgram test;
    test.clock.fixed = QDateTime(QDate(2012, 1, 5), QTime(9, 15));
    Program& program = test.start();
    TForm3& data = program.Form3();
    setCounters(data, 7, scheme);
    QString shownNumber, shownType, place;
    bool typeBoxShown = false, titlePanelShown = true;
    inRegister(test, [&](TForm6& reg) { clickAndSettle(reg.ui()->AdvGlowButton1); });
    test.modal.then([&](QDialog& dialog) {
        auto* ui = static_cast<TForm7&>(dialog).ui();
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Szczególy dokumentu"));
        shownNumber = ui->DBEdit1->text();
        shownType = ui->AdvComboBox1->currentText();
        place = ui->DBEdit2->text();
        typeBoxShown = !ui->AdvComboBox1->isHidden() && !ui->Label4->isHidden();
        titlePanelShown = !ui->AdvPanel3->isHidden();
        QCOMPARE(ui->DBText1->text(), QString());
        QCOMPARE(ui->AdvDateTimePicker1->date(), QDate(2012, 1, 5));
        QCOMPARE(data.qdok.state(), Dataset::State::Edit);
        ui->AdvGlowButton6->click();
    });
    openRegister(test, false);
    QVERIFY(test.messages.shown.empty());
    QCOMPARE(shownNumber, number);
    QCOMPARE(shownType, QStringLiteral("Faktura VAT"));
    QCOMPARE(place, data.tdane.text(QStringLiteral("MIASTO")));
    QVERIFY(typeBoxShown);
    QVERIFY(!titlePanelShown);
    // "Anuluj": the row stored at once stays, with its key and nothing paid.
    QCOMPARE(single(data, "select count(*) from dok where iden is not null and nr is null and "
                          "typ is null and zapalaconogot = 0")
                 .toInt(),
             1);
    QCOMPARE(single(data, "select nrfak from nr").toInt(), 7); // only printing moves it
}

void DocumentsTest::emptyCounterStopsAddBeforeAnythingIsStored() {
    TestProgram test;
    Program& program = test.start();
    setCounters(program.Form3(), QVariant(), 0);
    inRegister(test, [&](TForm6& reg) { clickAndSettle(reg.ui()->AdvGlowButton1); });
    openRegister(test, false);
    QCOMPARE(test.messages.shown.size(), size_t(1));
    QVERIFY2(test.messages.shown.front().text.contains(QStringLiteral("„Faktura Vat” jest pusty")),
             qPrintable(firstMessage(test)));
    QCOMPARE(single(program.Form3(), "select count(*) from dok").toInt(), 0);
}

void DocumentsTest::newSummaryHasNoNumberAndShowsPrintTitle() {
    TestProgram test;
    Program& program = test.start();
    TForm3& data = program.Form3();
    inRegister(test, [&](TForm6& reg) { clickAndSettle(reg.ui()->AdvGlowButton1); });
    test.modal.then([&](QDialog& dialog) {
        auto* ui = static_cast<TForm7&>(dialog).ui();
        QCOMPARE(ui->DBEdit1->text(), QString());
        QVERIFY(!ui->AdvPanel3->isHidden());
        QVERIFY(ui->AdvPanel2->isHidden());
        QVERIFY(ui->AdvComboBox1->isHidden());
        QCOMPARE(data.qdok.text(QStringLiteral("TYP")), QStringLiteral("Zestawienie"));
        QVERIFY(ui->RadioButton1->isChecked());
        ui->RadioButton3->click();
        QVERIFY(ui->Edit1->isEnabled());
        ui->RadioButton4->click();
        QVERIFY(!ui->Edit1->isEnabled());
        dialog.close(); // the close box cancels as "Anuluj" does
    });
    openRegister(test, true);
    QVERIFY(test.messages.shown.empty());
    QCOMPARE(data.qdok.state(), Dataset::State::Browse);
    QCOMPARE(single(data, "select count(*) from dok where typ is null").toInt(), 1);
}

// Add, type, buyer, lines, then "Anuluj": stored lines stay with the
// document; the header's pending changes go.
void DocumentsTest::roadOfAnInvoiceAndWhatCancelKeeps() {
    TestProgram test;
    Program& program = test.start();
    TForm3& data = program.Form3();
    setCounters(data, 12, 0, 3, 40);
    addProduct(data, QStringLiteral("Cegła pełna"), 10.05, QStringLiteral("23%"));
    addProduct(data, QStringLiteral("Wylewka"), 2.5, QStringLiteral("23%"));
    addClient(data, QStringLiteral("Budimex"), QStringLiteral("Kraków"));
    addClient(data, QStringLiteral("Budimex"), QStringLiteral("Gdańsk"));
    data.qklient2.close();
    data.qklient2.open();
    const QString year = QString::number(test.clock.now().date().year());
    QStringList numbers;
    QString buyer;
    QVariant buyerKey;
    int lineCount = -1;
    inRegister(test, [&](TForm6& reg) { clickAndSettle(reg.ui()->AdvGlowButton1); });
    test.modal.then([&](QDialog& dialog) {
        auto* ui = static_cast<TForm7&>(dialog).ui();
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
        buyerKey = data.qdok.value(QStringLiteral("IDKLIENTA"));
        ui->AdvGlowButton1->click(); // lines from the product list
        lineCount = ui->DBAdvGrid1->gridModel()->rowCount();
        ui->DBAdvGrid1->selectRow(1);
        ui->AdvGlowButton3->click(); // "Usuń" the second line: gone at once
        ui->AdvGlowButton6->click(); // "Anuluj"
    });
    test.modal.then([&](QDialog&) {
        TForm8& picker = program.Form8();
        picker.ui()->DBAdvGrid1->selectRow(1);
        picker.ui()->AdvGlowButton5->click();
    });
    addLinesFromList(
        test, {QStringLiteral("Cegła"), QStringLiteral("Wylewka"), QStringLiteral("Wylewka")});
    inLineWindow(test, [&](Tszczpoz& line) {
        QCOMPARE(line.windowTitle(), QStringLiteral("Szczegóły pozycji"));
        typeQuantity(line, QStringLiteral("3"));
        line.ui()->BitBtn1->click();
        line.ui()->AdvGlowButton2->click(); // "Dodaj"
    });
    inLineWindow(test, [&](Tszczpoz& line) { line.ui()->AdvGlowButton2->click(); });
    inLineWindow(test, [&](Tszczpoz& line) { line.ui()->AdvGlowButton3->click(); }); // "Anuluj"

    openRegister(test, false);
    QVERIFY2(test.messages.shown.empty(), qPrintable(firstMessage(test)));
    QVERIFY(test.modal.steps.empty());
    QCOMPARE(numbers, (QStringList{"12/" + year, "3/" + year, "40/" + year, "40/" + year}));
    QCOMPARE(buyer, QStringLiteral("Budimex Gdańsk"));
    QVERIFY(!buyerKey.isNull());
    QCOMPARE(lineCount, 2); // the third was cancelled in the line window
    QCOMPARE(data.qdok.state(), Dataset::State::Browse);
    // What "Anuluj" keeps: the row stored by Add (no number, no buyer) and
    // the first line, linked to it; the deleted line is gone.
    QCOMPARE(
        single(data, "select count(*) from dok where nr is null and idklienta is null").toInt(), 1);
    QCOMPARE(single(data, "select count(*) from zestaw").toInt(), 1);
    QCOMPARE(single(data, "select nazwa || '|' || ilosc || '|' || wartn || '|' || kwvat || '|' "
                          "|| cenab || '|' || vat || '|' || jednostka from zestaw z join dok d "
                          "on d.iden = z.lp")
                 .toString(),
             QStringLiteral("Cegła pełna|3.000|30.15|6.93|37.08|23|szt."));
}

void DocumentsTest::editShowsStoredDocumentWithoutRenumbering() {
    TestProgram test;
    Program& program = test.start();
    TForm3& data = program.Form3();
    addClient(data, QStringLiteral("Żwirownia „Pod Dębem”"), QStringLiteral("Łódź"));
    const QVariant client = data.qklienci.value(QStringLiteral("IDK"));
    addDocument(data, QStringLiteral("5/2026"), QStringLiteral("Faktura VAT pro-forma"), client);
    editFirstInvoice(test, [&](TForm7& editor) {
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
    test.modal.then([](QDialog& picker) { picker.close(); });
    openRegister(test, false);
    QVERIFY(test.messages.shown.empty());
    QCOMPARE(single(data, "select nr from dok").toString(), QStringLiteral("5/2026"));
}

void DocumentsTest::documentOfDeletedClientShowsNoClient() {
    TestProgram test;
    Program& program = test.start();
    TForm3& data = program.Form3();
    addClient(data, QStringLiteral("Usunięty"), QStringLiteral("Opole"));
    addDocument(data, QStringLiteral("1/2026"), QStringLiteral("Faktura VAT"),
                data.qklienci.value(QStringLiteral("IDK")));
    data.qklienci.remove();
    QString shown = QStringLiteral("?");
    editFirstInvoice(test, [&](TForm7& editor) {
        shown = editor.ui()->DBText1->text();
        editor.ui()->AdvGlowButton6->click();
    });
    openRegister(test, false);
    QVERIFY(test.messages.shown.empty());
    QCOMPARE(shown, QString());
}

void DocumentsTest::lineAmounts_data() {
    QTest::addColumn<double>("price");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("quantity");
    QTest::addColumn<QString>("stored"); // vat|wartn|kwvat|cenab|ilosc
    QTest::newRow("100,00 at 8%") << 100.0 << "8%"
                                  << "1"
                                  << "8|100.00|8.00|108.00|1.000";
    QTest::newRow("10,05 at 23%, quantity 3") << 10.05 << "23%"
                                              << "3"
                                              << "23|30.15|6.93|37.08|3.000";
    QTest::newRow("2,50 at 23%: half a grosz up") << 2.5 << "23%"
                                                  << "1"
                                                  << "23|2.50|0.58|3.08|1.000";
    QTest::newRow("12,50 at 8%, quantity 2,5") << 12.5 << "8%"
                                               << "2,5"
                                               << "8|31.25|2.50|33.75|2.500";
    QTest::newRow("exempt") << 50.0 << ".zw"
                            << "1"
                            << "zw.|50.00|0.00|50.00|1.000";
    QTest::newRow("out of scope") << 50.0 << ".np"
                                  << "1"
                                  << "np.|50.00|0.00|50.00|1.000";
    QTest::newRow("zero rate") << 50.0 << "0%"
                               << "1"
                               << "0|50.00|0.00|50.00|1.000";
    QTest::newRow("a label of the dictionary") << 50.0 << "VAT-RR"
                                               << "1"
                                               << "0|50.00|0.00|50.00|1.000";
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
    TForm3& data = program.Form3();
    addProduct(data, QStringLiteral("Pozycja"), price, label);
    addDocument(data, QStringLiteral("1/2026"), QStringLiteral("Faktura VAT"));
    editFirstInvoice(test, [&](TForm7& editor) {
        editor.ui()->AdvGlowButton1->click();
        editor.ui()->AdvGlowButton6->click();
    });
    addLinesFromList(test, {QStringLiteral("Pozycja")});
    QString shownGross;
    inLineWindow(test, [&](Tszczpoz& line) {
        typeQuantity(line, quantity);
        line.ui()->BitBtn1->click();
        shownGross = line.ui()->DBText3->text();
        line.ui()->AdvGlowButton2->click();
    });
    openRegister(test, false);
    QVERIFY2(test.messages.shown.empty(), qPrintable(firstMessage(test)));
    QCOMPARE(shownGross,
             stored.section(QLatin1Char('|'), 3, 3).replace(QLatin1Char('.'), QLatin1Char(',')));
    QCOMPARE(single(data, "select vat || '|' || wartn || '|' || kwvat || '|' || cenab || '|' || "
                          "ilosc from zestaw")
                 .toString(),
             stored);
}

void DocumentsTest::quantityThatIsNoNumberChangesNothing_data() {
    QTest::addColumn<QString>("quantity");
    QTest::addColumn<QString>("message");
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
    QTest::newRow("too large") << "99999999"
                               << "przekroczyłaby 999 999 999,99 zł";
}

// "Przelicz" with a quantity that is no number says so, naming the text, and
// changes nothing; "Dodaj" then refuses it as well.
void DocumentsTest::quantityThatIsNoNumberChangesNothing() {
    QFETCH(QString, quantity);
    QFETCH(QString, message);
    TestProgram test;
    Program& program = test.start();
    TForm3& data = program.Form3();
    addProduct(data, QStringLiteral("Pozycja"), 100.0, QStringLiteral("23%"));
    addDocument(data, QStringLiteral("1/2026"), QStringLiteral("Faktura VAT"));
    editFirstInvoice(test, [&](TForm7& editor) {
        editor.ui()->AdvGlowButton1->click();
        editor.ui()->AdvGlowButton6->click();
    });
    addLinesFromList(test, {QStringLiteral("Pozycja")});
    inLineWindow(test, [&](Tszczpoz& line) {
        typeQuantity(line, quantity);
        line.ui()->BitBtn1->click();
        QCOMPARE(data.qzestaw.number(QStringLiteral("WARTN")), 100.0);
        QCOMPARE(data.qzestaw.number(QStringLiteral("CENAB")), 123.0);
        line.ui()->AdvGlowButton2->click();
        QVERIFY(line.isVisible());
        line.ui()->AdvGlowButton3->click();
    });
    openRegister(test, false);
    QCOMPARE(test.messages.shown.size(), size_t(2));
    for (const ShownMessage& shown : test.messages.shown)
        QVERIFY2(shown.text.contains(message), qPrintable(shown.text));
    QCOMPARE(single(data, "select count(*) from zestaw").toInt(), 0);
}

void DocumentsTest::productWithoutPriceGivesNoLine() {
    TestProgram test;
    Program& program = test.start();
    TForm3& data = program.Form3();
    addProduct(data, QStringLiteral("Bez ceny"), QVariant(), QStringLiteral("23%"));
    addDocument(data, QStringLiteral("1/2026"), QStringLiteral("Faktura VAT"));
    editFirstInvoice(test, [&](TForm7& editor) {
        editor.ui()->AdvGlowButton1->click();
        QCOMPARE(data.qzestaw.state(), Dataset::State::Browse);
        editor.ui()->AdvGlowButton6->click();
    });
    addLinesFromList(test, {QStringLiteral("Bez ceny")});
    openRegister(test, false);
    QCOMPARE(test.messages.shown.size(), size_t(1));
    QCOMPARE(test.messages.shown.front().caption, QStringLiteral("Błąd"));
    QVERIFY(test.messages.shown.front().text.contains(QStringLiteral("„Bez ceny” nie ma ceny")));
    QCOMPARE(single(data, "select count(*) from zestaw").toInt(), 0);
}

// The number search finds documents of every type; Delete leaves the lines.
void DocumentsTest::searchByNumberAcrossTypes() {
    TestProgram test;
    Program& program = test.start();
    TForm3& data = program.Form3();
    addDocument(data, QStringLiteral("1/2011"), QStringLiteral("Faktura VAT"));
    addDocument(data, QStringLiteral("2/2011"), QStringLiteral("Zestawienie"));
    addDocument(data, QStringLiteral("3/2012"), QStringLiteral("Rachunek"));
    data.qzestaw.append();
    data.qzestaw.setValue(QStringLiteral("NAZWA"), QStringLiteral("linia"));
    data.qzestaw.post();
    QStringList found;
    inRegister(test, [&](TForm6& reg) {
        typeText(reg.ui()->Edit1, QStringLiteral("/2011"));
        for (data.qdok.first(); !data.qdok.eof(); data.qdok.next())
            found << data.qdok.text(QStringLiteral("TYP"));
        reg.ui()->Edit1->setText(QStringLiteral("3/"));
        reg.ui()->AdvGlowButton4->click(); // "Usuń fakturę"
        QVERIFY(data.qdok.isEmpty());
    });
    openRegister(test, false);
    QVERIFY(test.messages.shown.empty());
    found.sort();
    QCOMPARE(found, (QStringList{"Faktura VAT", "Zestawienie"}));
    QCOMPARE(single(data, "select count(*) from dok").toInt(), 2);
    QCOMPARE(single(data, "select count(*) from zestaw").toInt(), 1);
}

void DocumentsTest::summaryBecomesInvoice() {
    TestProgram test;
    test.clock.fixed = QDateTime(QDate(2026, 3, 14), QTime(10, 30));
    Program& program = test.start();
    TForm3& data = program.Form3();
    setCounters(data, 21, 1);
    addDocument(data, QString(), QStringLiteral("Zestawienie"));
    QString number, type;
    inRegister(test, [&](TForm6& reg) { clickAndSettle(reg.ui()->AdvGlowButton5); });
    test.modal.then([&](QDialog& dialog) {
        auto* ui = static_cast<TForm7&>(dialog).ui();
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
    inRegister(test, [&](TForm6& reg) {
        clickAndSettle(reg.ui()->AdvGlowButton2);
        clickAndSettle(reg.ui()->AdvGlowButton5);
        reg.ui()->AdvGlowButton4->click();
    });
    openRegister(test, true);
    QCOMPARE(test.messages.shown.size(), size_t(2));
    QCOMPARE(test.messages.shown[0].text, QStringLiteral("Zaznacz dokument do edycji."));
    QVERIFY(test.messages.shown[1].text.contains(QStringLiteral("Zaznacz zestawienie")));
    QCOMPARE(single(program.Form3(), "select count(*) from dok").toInt(), 0);
}

QTEST_MAIN(DocumentsTest)
#include "tst_documents.moc"
