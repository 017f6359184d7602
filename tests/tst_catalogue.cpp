// The catalogue windows driven as a user drives them: the product list and
// its search, the product editor with its price conversions and checks, and
// the cost catalogue lookup.

#include "support/testprogram.h"

#include "ui_costcatalogue.h"
#include "ui_mainwindow.h"
#include "ui_producteditor.h"
#include "ui_productlist.h"
#include "windows/catalogue/costcatalogue.h"
#include "windows/catalogue/producteditor.h"
#include "windows/catalogue/productlist.h"
#include "windows/clients/clienteditor.h"
#include "windows/clients/clientlist.h"
#include "windows/clients/clientpicker.h"
#include "windows/documents/editor.h"
#include "windows/documents/linewindow.h"
#include "windows/documents/register.h"
#include "windows/main/mainwindow.h"
#include "windows/settings/formsfolder.h"
#include "windows/settings/options.h"

#include "core/data/datamodule.h"

#include <QAccessible>
#include <QFocusEvent>
#include <QSqlQuery>
#include <QTest>

namespace {

// A product row as the tests write it. An empty symbol, pkwiu or category means that the column is
// not set; name, vat and net are written in every case.
struct Product {
    QString name, symbol, pkwiu, category, vat;
    double net;
};

// Posts each product as a row of its own. The gross price and the unit are not set here, so a test
// that needs them edits the row afterwards, as editKeepsUnitCategoryAndOpensWithStoredLabel()
// does.
void addProducts(Dataset& qprodukty, const QList<Product>& products) {
    for (const Product& p : products) {
        qprodukty.append();
        qprodukty.setValue("NAZWA", p.name);
        // Skipped instead of being set to an empty text. The searches by symbol, classification
        // and category need rows that have no value there.
        if (!p.symbol.isEmpty())
            qprodukty.setValue("SYMBOL", p.symbol);
        if (!p.pkwiu.isEmpty())
            qprodukty.setValue("PKWIU", p.pkwiu);
        if (!p.category.isEmpty())
            qprodukty.setValue("KATEGORIA", p.category);
        qprodukty.setValue("VAT", p.vat);
        qprodukty.setValue("CENAN", p.net);
        qprodukty.post();
    }
}

// Out of alphabetical order on purpose: Tynkowanie is added before O'Connor but must be listed
// after it. The values also carry what a search could stumble on, namely an apostrophe and a
// percent sign in a name, an underscore in a symbol, and a row with no symbol, classification or
// category.
const QList<Product> kProducts = {
    {"Cement portlandzki", "C-42", "23.51", "Materiały", "23%", 28.5},
    {"Tynkowanie ścian", "R-7", "", "Robocizna", "8%", 35},
    {"O'Connor – kotwy 10%", "", "", "", ".zw", 4.2},
    {"Żwir płukany", "Z_1", "08.12", "Materiały", "8%", 90},
};

// Reads through the dataset, so it returns what the current query lists, in its order, and not the
// whole table. It leaves the dataset at its end; a test that checks the current row must do so
// before calling this.
QStringList listed(Dataset& dataset, const char* field = "NAZWA") {
    QStringList names;
    for (dataset.first(); !dataset.eof(); dataset.next())
        names << dataset.text(field);
    return names;
}

// A price as a Polish desktop shows it.
QString polish(double value, char format, int decimals) {
    return QLocale(QLocale::Polish).toString(value, format, decimals);
}

// Leaves a field as the Tab key would.
void leave(QWidget* field) {
    // Sent straight to the field, so its focus-out handling has finished when this returns,
    // whether or not the window is active. The real focus does not move.
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(field, &out);
}

// Asks the database itself over the program's connection, so it tells what was written and not
// what a dataset happens to hold. The statement has to give a number in the first column of its
// first row.
int count(DataModule& data, const QString& sql) {
    QSqlQuery query(data.ZConnbazavx.db());
    query.exec(sql);
    query.next();
    return query.value(0).toInt();
}

} // namespace

// Each slot starts its own program and plays the user. A modal window holds up the code that shows
// it, so what is done inside is queued beforehand with test.modal.then(). The queued steps are
// used up in the order in which windows open, one for each window; a step that opens another
// window waits inside its click while the next step runs. A step may leave its window open and
// showModal() still returns. A failed QCOMPARE or QVERIFY inside a step leaves only that step,
// which is why many values are carried out and compared after the window has closed.
class CatalogueTest : public QObject {
    Q_OBJECT
private slots:
    void listOpensFromMainWindowWithoutDocumentButtons();
    void everyControlHasAName();
    void moduleButtonReturnsBeforeItsWindowOpens();
    void searchReQueriesOnEveryChange_data();
    void searchReQueriesOnEveryChange();
    void searchTakesTextOfAnyLength();
    void modeTakesEffectWithNextChangeAndIsKept();
    void emptyListRefusesEditAndIgnoresDelete();
    void deleteRemovesCurrentProductAtOnce();
    void newProductConvertsNetToGross();
    void grossToNetStoresShownValues();
    void zeroRatesCopyAndNoLabelConvertsNothing();
    void okChecksInOrder();
    void abandonedNewProductStillUsesKey();
    void cancelledNewProductLeavesListAsItWas_data();
    void cancelledNewProductLeavesListAsItWas();
    void editKeepsUnitCategoryAndOpensWithStoredLabel();
    void priceThatIsNoNumberIsRefused();
    void priceFieldTakesOnlyAmounts_data();
    void priceFieldTakesOnlyAmounts();
    void lookupSearchesByKindAndPicksName();
    void lookupWithoutCatalogueLeavesProductUntouched();
};

void CatalogueTest::listOpensFromMainWindowWithoutDocumentButtons() {
    TestProgram test;
    Program& program = test.start();
    addProducts(program.data().qprodukty, kProducts);
    // Polish letters sort where Polish puts them, whatever their case.
    addProducts(program.data().qprodukty, {{"Łata drewniana", "", "", "", "23%", 3},
                                           {"ściana działowa", "", "", "", "8%", 1234.5},
                                           {"Szpachla", "", "", "", "23%", 12},
                                           {"Lina stalowa", "", "", "", "23%", 7},
                                           {"Ćwiek", "", "", "", "23%", 0.1},
                                           {"akryl", "", "", "", "23%", 19}});
    program.data().qprodukty.open();
    program.productList().setDocumentButtonsVisible(true); // as the document editor leaves it
    // Filled while the window is open and compared after it has closed.
    QStringList shown;
    QString grouped;
    test.modal.then([&](QDialog& dialog) {
        auto& list = static_cast<ProductList&>(dialog);
        QVERIFY(list.ui()->AdvGlowButton5->isHidden());
        QVERIFY(list.ui()->AdvGlowButton6->isHidden());
        QCOMPARE(list.windowTitle(), QStringLiteral("Lista produktów i usług"));
        auto* model = list.ui()->DBAdvGrid1->gridModel();
        for (int row = 0; row < model->rowCount(); ++row)
            shown << model->cellText(row, 0);
        // Row 1 is the cement, second after "akryl", and column 4 its net price: 28.5 is shown
        // with two decimals and a comma.
        QCOMPARE(model->cellText(1, 4), QStringLiteral("28,50"));
        // The row is looked up by name, so this price check does not depend on the sorting that is
        // checked separately below.
        grouped = model->cellText(static_cast<int>(shown.indexOf("ściana działowa")), 4);
    });
    // The button returns before the window opens, so a plain click() would reach the comparisons
    // with nothing collected yet.
    clickAndSettle(program.mainWindow().ui()->AdvGlowButton1);
    // By bare character codes "akryl" would follow "Tynkowanie", and Ć, Ł, ś and Ż would all come
    // at the end. Here case is ignored, Ć follows C, Ł follows L and ś follows S.
    QCOMPARE(shown, (QStringList{"akryl", "Cement portlandzki", "Ćwiek", "Lina stalowa",
                                 "Łata drewniana", "O'Connor – kotwy 10%", "Szpachla",
                                 "ściana działowa", "Tynkowanie ścian", "Żwir płukany"}));
    // Prices with their thousands grouped, as on the document.
    QCOMPARE(grouped, QStringLiteral("1\u00A0234,50"));
    QVERIFY(test.messages.shown.empty());
}

// What a screen reader says of each control a user types into or picks
// from, and of a button without a caption.
void CatalogueTest::everyControlHasAName() {
    TestProgram test;
    Program& program = test.create();
    // These windows are examined without being shown, so no step is queued for them. A new window
    // has to be added to this list by hand to be covered.
    const QList<QWidget*> windows{
        &program.productEditor(),    &program.productList(),    &program.costCatalogue(),
        &program.clientList(),       &program.clientEditor(),   &program.clientPicker(),
        &program.documentRegister(), &program.documentEditor(), &program.lineWindow(),
        &program.formsFolder(),      &program.options()};
    QStringList unnamed;
    for (QWidget* window : windows) {
        QList<QWidget*> controls;
        for (QWidget* child : window->findChildren<QWidget*>()) {
            const bool pickedOrTyped =
                qobject_cast<QLineEdit*>(child) || qobject_cast<QComboBox*>(child) ||
                qobject_cast<QPlainTextEdit*>(child) || qobject_cast<QTableView*>(child) ||
                qobject_cast<QAbstractSpinBox*>(child);
            auto* button = qobject_cast<QAbstractButton*>(child);
            // A button with a real caption is named by it; an empty caption or a lone "…" tells a
            // listener nothing, so such a button needs a name of its own.
            const bool bareButton =
                button && (button->text().isEmpty() || button->text() == QStringLiteral("…"));
            // An editable combo box and a spin box contain a line edit, which would count as a
            // second, unnamed control although the name belongs to its parent. A control that
            // takes no focus is left out as well.
            if ((pickedOrTyped || bareButton) && child->focusPolicy() != Qt::NoFocus &&
                !qobject_cast<QComboBox*>(child->parentWidget()) &&
                !qobject_cast<QAbstractSpinBox*>(child->parentWidget()))
                controls << child; // not the parts of a control, nor a grid's corner
        }
        for (QWidget* control : std::as_const(controls)) {
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
            // A control without an accessible interface gets an empty name and is therefore
            // reported too.
            const QString name = accessible ? accessible->text(QAccessible::Name) : QString();
            // A button's accessible name can fall back on its caption, so "…" counts as unnamed
            // here as well.
            if (name.isEmpty() || name == QStringLiteral("…"))
                unnamed << window->objectName() + QLatin1Char('.') + control->objectName();
        }
    }
    // Every offender is collected first, as window.control, so one run names them all.
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QLatin1Char(' '))));
    // The loop proves only that a name exists. These two comparisons check the wording, for a
    // field and for a button without a telling caption.
    QAccessibleInterface* price =
        QAccessible::queryAccessibleInterface(program.productEditor().ui()->AdvMoneyEdit1);
    QCOMPARE(price->text(QAccessible::Name), QStringLiteral("Cena netto"));
    QCOMPARE(QAccessible::queryAccessibleInterface(program.productEditor().ui()->AdvGlowButton4)
                 ->text(QAccessible::Name),
             QStringLiteral("Katalog RMS"));
}

// Pressing a module button returns at once; its window opens right after.
void CatalogueTest::moduleButtonReturnsBeforeItsWindowOpens() {
    TestProgram test;
    Program& program = test.start();
    bool opened = false;
    test.modal.then([&](QDialog&) { opened = true; });
    program.mainWindow().ui()->AdvGlowButton1->click();
    QVERIFY(!opened);
    // The opening waits in the event queue. This call runs it together with the whole modal
    // window, so the flag is set by the time it returns.
    QCoreApplication::processEvents();
    QVERIFY(opened);
}

void CatalogueTest::searchReQueriesOnEveryChange_data() {
    // The mode counts from 1 and picks the radio button: 1 name, 2 symbol, 3 classification, 4
    // category. The expected names stand in the list's sorted order, since the comparison is
    // exact.
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("name, any case, Polish letters")
        << 1 << "ŚCIAN" << QStringList{"Tynkowanie ścian"};
    // An apostrophe ends a text in SQL, so this row fails if the typed text reaches the statement
    // unquoted.
    QTest::newRow("apostrophe matched literally")
        << 1 << "o'c" << QStringList{"O'Connor – kotwy 10%"};
    // The match may begin anywhere in the name: "Cement portlandzki" has the t that ends its first
    // word and an n further on. "O'Connor – kotwy 10%" has a t but no n after it.
    QTest::newRow("percent is a wildcard")
        << 1 << "t%n" << QStringList{"Cement portlandzki", "Tynkowanie ścian"};
    QTest::newRow("only percent lists all")
        << 1 << "%"
        << QStringList{"Cement portlandzki", "O'Connor – kotwy 10%", "Tynkowanie ścian",
                       "Żwir płukany"};
    // The underscore stands for any one character, so every row with a symbol is found. Taken
    // literally it would find just Z_1.
    QTest::newRow("underscore is a wildcard")
        << 2 << "_" << QStringList{"Cement portlandzki", "Tynkowanie ścian", "Żwir płukany"};
    // An empty text still filters in this mode: O'Connor has no symbol and stays out, although an
    // empty text is contained in anything.
    QTest::newRow("empty symbol is never listed by symbol")
        << 2 << "" << QStringList{"Cement portlandzki", "Tynkowanie ścian", "Żwir płukany"};
    QTest::newRow("classification")
        << 3 << "." << QStringList{"Cement portlandzki", "Żwir płukany"};
    QTest::newRow("category") << 4 << "mat" << QStringList{"Cement portlandzki", "Żwir płukany"};
    QTest::newRow("nothing found") << 1 << "xyz" << QStringList{};
    // No stored symbol can be this long, so the answer has to be an empty list without an error
    // message; the next row asks the same of the classification.
    QTest::newRow("text longer than the symbol column")
        << 2 << QString(61, QLatin1Char('A')) << QStringList{};
    QTest::newRow("text longer than the classification column")
        << 3 << QString(41, QLatin1Char('1')) << QStringList{};
}

void CatalogueTest::searchReQueriesOnEveryChange() {
    QFETCH(int, mode);
    QFETCH(QString, typed);
    QFETCH(QStringList, expected);
    TestProgram test;
    Program& program = test.start();
    addProducts(program.data().qprodukty, kProducts);
    ProductList& list = program.productList();
    QRadioButton* modes[] = {list.ui()->RadioButton1, list.ui()->RadioButton2,
                             list.ui()->RadioButton3, list.ui()->RadioButton4};
    test.modal.then([&](QDialog&) {
        // The mode has to be chosen first: a click on it does not query by itself, and the typing
        // that follows is what applies it.
        modes[mode - 1]->click();
        typeText(list.ui()->Edit1, QStringLiteral("x"));
        // In the data row with an empty text this is the last change, so its expected list comes
        // from the query made here.
        list.ui()->Edit1->clear(); // a deletion re-queries too
        typeText(list.ui()->Edit1, typed);
    });
    list.showModal();
    // The dataset keeps the result of the last query after the window has closed, so it can be
    // read here.
    QCOMPARE(listed(program.data().qprodukty), expected);
    QVERIFY(test.messages.shown.empty());
}

// A pasted text of any length searches: nothing is found where nothing can
// match, and a long run of wildcards still means what one does.
void CatalogueTest::searchTakesTextOfAnyLength() {
    TestProgram test;
    Program& program = test.start();
    addProducts(program.data().qprodukty, kProducts);
    ProductList& list = program.productList();
    test.modal.then([&](QDialog&) {
        // setText() changes the field in one step, as a paste does, so the query gets the full
        // 10000 characters at once.
        list.ui()->Edit1->setText(QString(10000, QLatin1Char('x')));
        QCOMPARE(listed(program.data().qprodukty), QStringList{});
        // Means the same as "t%n", so it must find the same two products as that row of the search
        // data.
        list.ui()->Edit1->setText(QStringLiteral("t") + QString(9000, QLatin1Char('%')) +
                                  QStringLiteral("n"));
        QCOMPARE(listed(program.data().qprodukty),
                 (QStringList{"Cement portlandzki", "Tynkowanie ścian"}));
    });
    list.showModal();
    QVERIFY(test.messages.shown.empty());
}

void CatalogueTest::modeTakesEffectWithNextChangeAndIsKept() {
    TestProgram test;
    Program& program = test.start();
    addProducts(program.data().qprodukty, kProducts);
    ProductList& list = program.productList();
    test.modal.then([&](QDialog&) {
        // By name "c" finds three products: Cement, O'Connor and, through "ścian", Tynkowanie. By
        // symbol it would find C-42 alone, so the count of 3 below shows that the click on the
        // mode did not query.
        typeText(list.ui()->Edit1, QStringLiteral("c"));
        list.ui()->RadioButton2->click();
    });
    list.showModal();
    QCOMPARE(listed(program.data().qprodukty).size(), 3); // still by name
    // The second showing must find the text and the mode as the first one left them.
    test.modal.then([&](QDialog&) {
        QCOMPARE(list.ui()->Edit1->text(), QStringLiteral("c"));
        QVERIFY(list.ui()->RadioButton2->isChecked());
        list.ui()->Edit1->end(false); // the showing selected the text: typed after it
        // The text is now "c-" and is searched by symbol, which leaves C-42. Had the dash replaced
        // the selected "c", R-7 would be listed too.
        typeText(list.ui()->Edit1, QStringLiteral("-"));
    });
    list.showModal();
    QCOMPARE(listed(program.data().qprodukty), QStringList{"Cement portlandzki"});
}

void CatalogueTest::emptyListRefusesEditAndIgnoresDelete() {
    TestProgram test;
    Program& program = test.start();
    ProductList& list = program.productList();
    test.modal.then([&](QDialog&) {
        // Both buttons are pressed with no row to act on: the first gives the single message
        // checked below, the second does nothing.
        list.ui()->AdvGlowButton1->click();
        list.ui()->AdvGlowButton3->click();
    });
    list.showModal();
    QCOMPARE(test.messages.shown.size(), size_t(1));
    QCOMPARE(test.messages.shown.front().caption, QStringLiteral("Błąd"));
    QCOMPARE(test.messages.shown.front().text, QStringLiteral("Wybierz produkt."));
    // Shows that the product editor was never opened for the missing row.
    QCOMPARE(test.modal.shownWindows, QStringList{"ProductList"});
}

void CatalogueTest::deleteRemovesCurrentProductAtOnce() {
    TestProgram test;
    Program& program = test.start();
    addProducts(program.data().qprodukty, kProducts);
    program.data().qprodukty.open();
    ProductList& list = program.productList();
    test.modal.then([&](QDialog&) {
        // Row 1 in sorted order is O'Connor, though it was added third.
        list.ui()->DBAdvGrid1->setCurrentIndex(list.ui()->DBAdvGrid1->model()->index(1, 0));
        list.ui()->AdvGlowButton3->click();
    });
    list.showModal();
    QCOMPARE(count(program.data(), "select count(*) from produkty"), 3);
    // A quote inside an SQL text is doubled, so 'O''' means O'. The operator "starting" compares
    // the beginning of the value and knows no wildcards.
    QCOMPARE(count(program.data(), "select count(*) from produkty where nazwa starting 'O'''"), 0);
}

void CatalogueTest::newProductConvertsNetToGross() {
    TestProgram test;
    Program& program = test.start();
    ProductList& list = program.productList();
    // This click does not return until the editor is closed; the step queued next runs inside it.
    test.modal.then([&](QDialog&) { list.ui()->AdvGlowButton2->click(); });
    test.modal.then([&](QDialog& dialog) {
        auto* ui = static_cast<ProductEditor&>(dialog).ui();
        QCOMPARE(ui->AdvMoneyEdit1->text(), polish(0.0, 'f', 2));
        QCOMPARE(ui->combostvat->count(), 12);
        // No rate is chosen for a new product, so one has to be picked before a price can be
        // converted.
        QCOMPARE(ui->combostvat->currentIndex(), -1);
        QCOMPARE(ui->combojedn->currentIndex(), -1);
        typeText(ui->DBEdit6, QStringLiteral("Gładź gipsowa"));
        ui->combostvat->setCurrentText(QStringLiteral("23%"));
        ui->combojedn->setCurrentText(QStringLiteral("m2"));
        // The field starts with 0,00, so it is emptied before typing.
        ui->AdvMoneyEdit1->clear();
        typeText(ui->AdvMoneyEdit1, QStringLiteral("100"));
        // The conversion is made when the field is left, not while typing: 100 at 23% gives
        // 123,00.
        leave(ui->AdvMoneyEdit1);
        QCOMPARE(ui->AdvMoneyEdit2->text(), polish(123.0, 'f', 2));
        // Half a grosz counts as a whole one: 2,50 + 0,575 is 3,08 (in
        // binary floating point it came out 3,07).
        ui->AdvMoneyEdit1->clear();
        typeText(ui->AdvMoneyEdit1, QStringLiteral("2,5"));
        leave(ui->AdvMoneyEdit1);
        QCOMPARE(ui->AdvMoneyEdit2->text(), polish(3.08, 'f', 2));
        // Back to 100, so that the amounts looked for in the table are exactly 100 and 123.
        ui->AdvMoneyEdit1->clear();
        typeText(ui->AdvMoneyEdit1, QStringLiteral("100"));
        leave(ui->AdvMoneyEdit1);
        ui->DBCheckBox1->setFocus(); // annex 15, by keyboard
        QTest::keyClick(ui->DBCheckBox1, Qt::Key_Space);
        ui->AdvGlowButton1->click();
    });
    list.showModal();
    QVERIFY(test.messages.shown.empty());
    Dataset& q = program.data().qprodukty;
    QCOMPARE(q.state(), Dataset::State::Browse);
    // Every value is checked in one statement against the table. This is the first product of a
    // new program, so its key must be 1.
    QCOMPARE(count(program.data(), "select count(*) from produkty where nazwa = 'Gładź gipsowa' "
                                   "and cenan = 100 and cenab = 123 and vat = '23%' "
                                   "and jednostka = 'm2' and id = 1 and zal15 = 1"),
             1);
}

void CatalogueTest::grossToNetStoresShownValues() {
    TestProgram test;
    Program& program = test.start();
    ProductEditor& editor = program.productEditor();
    // The list normally prepares the editor. Here it is opened directly, so prepareNew() has to
    // come before showModal().
    editor.prepareNew();
    test.modal.then([&](QDialog&) {
        auto* ui = editor.ui();
        typeText(ui->DBEdit6, QStringLiteral("Farba"));
        ui->combostvat->setCurrentText(QStringLiteral("8%"));
        ui->AdvMoneyEdit2->clear();
        typeText(ui->AdvMoneyEdit2, QStringLiteral("100"));
        leave(ui->AdvMoneyEdit2);
        // 100 / 1.08 is 92.5925…, rounded to 92,59.
        QCOMPARE(ui->AdvMoneyEdit1->text(), polish(92.59, 'f', 2));
        // Another rate: the gross price is what the net price makes at it.
        ui->combostvat->setCurrentText(QStringLiteral("23%"));
        // 92.59 × 1.23 is 113.8857, rounded to 113,89. The net price is kept and the gross one
        // gives way, even though the gross was the one typed.
        QCOMPARE(ui->AdvMoneyEdit2->text(), polish(113.89, 'f', 2));
        ui->AdvGlowButton1->click();
    });
    editor.showModal();
    Dataset& q = program.data().qprodukty;
    // Stored in whole grosze exactly as shown: 92,59 is 9259, with nothing left of the unrounded
    // quotient.
    QCOMPARE(q.grosze("CENAN"), std::optional<qint64>(9259));
    QCOMPARE(q.grosze("CENAB"), std::optional<qint64>(11389));
    QCOMPARE(q.text("VAT"), QStringLiteral("23%"));
}

void CatalogueTest::zeroRatesCopyAndNoLabelConvertsNothing() {
    TestProgram test;
    Program& program = test.start();
    ProductEditor& editor = program.productEditor();
    editor.prepareNew();
    test.modal.then([&](QDialog&) {
        auto* ui = editor.ui();
        ui->AdvMoneyEdit1->setText(QStringLiteral("12,34"));
        leave(ui->AdvMoneyEdit1);
        // Without a rate there is nothing to convert with, so the gross price stays at its initial
        // 0,00.
        QCOMPARE(ui->AdvMoneyEdit2->text(), polish(0.0, 'f', 2));
        // A zero rate and the two labels without a percentage all multiply by one, so each price
        // is a copy of the other, in both directions.
        for (const QString& label :
             {QStringLiteral("0%"), QStringLiteral(".zw"), QStringLiteral(".np")}) {
            ui->combostvat->setCurrentText(label);
            ui->AdvMoneyEdit1->setText(QStringLiteral("12,34"));
            leave(ui->AdvMoneyEdit1);
            QCOMPARE(ui->AdvMoneyEdit2->text(), polish(12.34, 'f', 2));
            // A different amount from the one above, so the net price cannot pass by still holding
            // 12,34.
            ui->AdvMoneyEdit2->setText(QStringLiteral("7,5"));
            leave(ui->AdvMoneyEdit2);
            QCOMPARE(ui->AdvMoneyEdit1->text(), polish(7.5, 'f', 2));
        }
        ui->AdvGlowButton2->click();
    });
    editor.showModal();
    QVERIFY(test.messages.shown.empty());
}

void CatalogueTest::okChecksInOrder() {
    TestProgram test;
    Program& program = test.start();
    ProductEditor& editor = program.productEditor();
    editor.prepareNew();
    bool stillOpen = true;
    test.modal.then([&](QDialog& dialog) {
        auto* ui = editor.ui();
        // Both prices start as 0,00; they are emptied so that the price checks have something
        // missing to refuse.
        ui->AdvMoneyEdit1->clear();
        ui->AdvMoneyEdit2->clear();
        // Ok is pressed four times, with one more gap filled before each later press. Each press
        // must stop at the first thing missing and give one message, in the order name, rate, net,
        // gross.
        ui->AdvGlowButton1->click();
        typeText(ui->DBEdit6, QStringLiteral("Kotwa"));
        ui->AdvGlowButton1->click();
        ui->combostvat->setCurrentText(QStringLiteral("5%"));
        ui->AdvGlowButton1->click();
        typeText(ui->AdvMoneyEdit1, QStringLiteral("1"));
        // Emptied again after the net price is typed, so that the gross price is the one thing
        // missing.
        ui->AdvMoneyEdit2->clear();
        ui->AdvGlowButton1->click();
        // Read before the cancel below, which closes the window in any case.
        stillOpen = dialog.isVisible();
        ui->AdvGlowButton2->click();
    });
    editor.showModal();
    QVERIFY(stillOpen);
    QStringList texts;
    for (const ShownMessage& m : test.messages.shown)
        texts << m.text;
    QCOMPARE(texts, (QStringList{"Nie podano nazwy produktu.", "Nie podano stawki vat.",
                                 "Nie podano ceny netto.", "Nie podano ceny brutto."}));
    QCOMPARE(count(program.data(), "select count(*) from produkty"), 0);
}

void CatalogueTest::abandonedNewProductStillUsesKey() {
    TestProgram test;
    Program& program = test.start();
    ProductList& list = program.productList();
    // Four steps for two showings: list and editor, then list and editor again. They are all
    // queued before the first showModal().
    test.modal.then([&](QDialog&) { list.ui()->AdvGlowButton2->click(); });
    test.modal.then([&](QDialog& dialog) {
        typeText(static_cast<ProductEditor&>(dialog).ui()->DBEdit6, QStringLiteral("Porzucony"));
        dialog.close(); // the close box cancels, as "Anuluj" does
    });
    test.modal.then([&](QDialog&) { list.ui()->AdvGlowButton2->click(); });
    test.modal.then([&](QDialog& dialog) {
        static_cast<ProductEditor&>(dialog).ui()->AdvGlowButton2->click();
    });
    list.showModal();
    list.showModal();
    QCOMPARE(count(program.data(), "select count(*) from produkty"), 0);
    // A key is taken when a new product is begun and is not given back on cancelling, so two
    // attempts leave two rows in idp and none in produkty. Keys may therefore have gaps.
    QCOMPARE(count(program.data(), "select count(*) from idp"), 2);
    QCOMPARE(program.data().qprodukty.state(), Dataset::State::Browse);
    QVERIFY(program.data().qprodukty.isEmpty());
}

void CatalogueTest::cancelledNewProductLeavesListAsItWas_data() {
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("how"); // 0 "Anuluj", 1 Esc, 2 the close box
    // The first row, one in the middle and the last of the four, each with the three ways of
    // cancelling: nine cases.
    for (int current : {0, 2, 3})
        for (int how : {0, 1, 2})
            QTest::addRow("row %d, %s", current,
                          how == 0   ? "Anuluj"
                          : how == 1 ? "Esc"
                                     : "close box")
                << current << how;
}

// "Dodaj" then cancelling, in any way, with any row current: the list and
// its current row as before, nothing written.
void CatalogueTest::cancelledNewProductLeavesListAsItWas() {
    QFETCH(int, current);
    QFETCH(int, how);
    TestProgram test;
    Program& program = test.start();
    Dataset& q = program.data().qprodukty;
    addProducts(q, kProducts);
    // Reopened so that the added rows are read in the list's order; row numbers then mean the same
    // in the grid and in the dataset.
    q.close();
    q.open();
    ProductList& list = program.productList();
    QStringList shownAfter;
    test.modal.then([&](QDialog&) {
        list.ui()->DBAdvGrid1->selectRow(current);
        QCOMPARE(q.recNo(), current);
        // Returns after the editor has been cancelled, so the lines below see the grid as the user
        // does at that moment, with the list still open.
        list.ui()->AdvGlowButton2->click();
        auto* model = list.ui()->DBAdvGrid1->gridModel();
        for (int row = 0; row < model->rowCount(); ++row)
            shownAfter << model->cellText(row, 0);
        QCOMPARE(list.ui()->DBAdvGrid1->currentIndex().row(), current);
    });
    test.modal.then([&](QDialog& dialog) {
        auto& editor = static_cast<ProductEditor&>(dialog);
        typeText(editor.ui()->DBEdit6, QStringLiteral("Porzucony"));
        if (how == 0)
            editor.ui()->AdvGlowButton2->click();
        else if (how == 1)
            QTest::keyClick(&dialog, Qt::Key_Escape);
        else
            dialog.close();
    });
    list.showModal();
    // The message text is read only when there is one, since front() must not be called on an
    // empty container.
    QVERIFY2(test.messages.shown.empty(),
             test.messages.shown.empty() ? "" : qPrintable(test.messages.shown.front().text));
    QCOMPARE(q.state(), Dataset::State::Browse);
    // Has to come before listed(), which moves the dataset off its current row.
    QCOMPARE(q.recNo(), current);
    // Compares what the grid showed with what the dataset holds; the two could differ if the
    // abandoned row were removed from one of them alone.
    QCOMPARE(shownAfter, listed(q));
    QCOMPARE(listed(q), (QStringList{"Cement portlandzki", "O'Connor – kotwy 10%",
                                     "Tynkowanie ścian", "Żwir płukany"}));
    QCOMPARE(count(program.data(), "select count(*) from produkty"), 4);
}

void CatalogueTest::editKeepsUnitCategoryAndOpensWithStoredLabel() {
    TestProgram test;
    Program& program = test.start();
    Dataset& q = program.data().qprodukty;
    addProducts(q, {{"Kostka brukowa", "", "", "Materiały", ".zw", 40}});
    // Counts on the product just posted being the current row.
    q.edit();
    q.setValue("JEDNOSTKA", "m2");
    q.setValue("CENAB", 40);
    q.post();
    // This label is not among the rates the editor offers, and no gross price is stored with it.
    addProducts(q, {{"Usługa dźwigu", "", "", "", "dźwig 23", 10}});
    ProductList& list = program.productList();
    test.modal.then([&](QDialog&) {
        // One step of the list opens two editors in turn. The first must leave the current row
        // where it was, or next() would not reach the second product.
        q.first();
        list.ui()->AdvGlowButton1->click();
        q.next();
        list.ui()->AdvGlowButton1->click();
    });
    test.modal.then([&](QDialog& dialog) {
        auto* ui = static_cast<ProductEditor&>(dialog).ui();
        QCOMPARE(ui->combostvat->currentText(), QStringLiteral(".zw"));
        // The unit box shows nothing although m2 is stored. Saving from this state must not wipe
        // the unit, which the count at the end checks.
        QCOMPARE(ui->combojedn->currentIndex(), -1);
        QCOMPARE(ui->AdvMoneyEdit1->text(), polish(40.0, 'f', 2));
        ui->AdvGlowButton1->click();
    });
    test.modal.then([&](QDialog& dialog) {
        auto* ui = static_cast<ProductEditor&>(dialog).ui();
        QCOMPARE(ui->combostvat->currentIndex(), -1);
        // A label of the firm's dictionary converts at the standard rate.
        QCOMPARE(ui->AdvMoneyEdit2->text(), polish(12.3, 'f', 2));
        // Refused because no rate is selected, even though the product has a label stored; the
        // cancel that follows then closes the editor.
        ui->AdvGlowButton1->click();
        ui->AdvGlowButton2->click();
    });
    list.showModal();
    QCOMPARE(count(program.data(), "select count(*) from produkty where nazwa = 'Kostka brukowa' "
                                   "and jednostka = 'm2' and kategoria = 'Materiały'"),
             1);
    QCOMPARE(test.messages.shown.size(), size_t(1));
    QCOMPARE(test.messages.shown.front().text, QStringLiteral("Nie podano stawki vat."));
}

void CatalogueTest::priceThatIsNoNumberIsRefused() {
    TestProgram test;
    Program& program = test.start();
    ProductEditor& editor = program.productEditor();
    editor.prepareNew();
    test.modal.then([&](QDialog& dialog) {
        auto* ui = editor.ui();
        typeText(ui->DBEdit6, QString(600, QChar(u'ż')));
        // The limit counts characters, not bytes: ż takes two bytes in UTF-8, and still 500 of
        // them fit.
        QCOMPARE(ui->DBEdit6->text().size(), 500); // the column's width
        ui->combostvat->setCurrentText(QStringLiteral("23%"));
        ui->AdvMoneyEdit1->setText(QStringLiteral("12,3,4")); // pasted past the filter
        ui->AdvGlowButton1->click();
        QVERIFY(dialog.isVisible());
        ui->AdvGlowButton2->click();
    });
    editor.showModal();
    // Ok refuses it; leaving the field has already said what it takes.
    QVERIFY(!test.messages.shown.empty());
    // The last message is the one from Ok; an earlier one may have come from leaving the field.
    QVERIFY(test.messages.shown.back().text.contains(QStringLiteral("nie jest poprawną kwotą")));
    QCOMPARE(count(program.data(), "select count(*) from produkty"), 0);
}

// "shown" is the text once the field has been left, and "refusals" the exact number of messages up
// to then.
void CatalogueTest::priceFieldTakesOnlyAmounts_data() {
    QTest::addColumn<QString>("entered");
    QTest::addColumn<bool>("pasted");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("refusals");
    QTest::newRow("whole number") << "100" << false << "100,00" << 0;
    QTest::newRow("point as separator") << "12.5" << false << "12,50" << 0;
    // Typed key by key, so only the 5 is refused: 12,34 stays and one message is given.
    QTest::newRow("third decimal") << "12,345" << false << "12,34" << 1;
    QTest::newRow("lone comma") << "," << false << "" << 1;
    // Nine digits are taken before the comma; the tenth is refused and the nine stay.
    QTest::newRow("tenth digit") << "1234567890" << false << "123456789,00" << 1;
    QTest::newRow("letter") << "12a" << false << "12,00" << 1;
    // A paste is taken or refused whole, so nothing of it remains. The value is also beyond what a
    // double can hold.
    QTest::newRow("pasted exponent") << "1e309" << true << "" << 1;
    QTest::newRow("pasted twenty digits") << "99999999999999999999" << true << "" << 1;
    // The grouping space is dropped rather than refused, so an amount copied from a document can
    // be pasted.
    QTest::newRow("pasted grouped amount") << "1 234,5" << true << "1234,50" << 0;
}

// A key or paste that would make the field other than an amount the
// program prints exactly is refused at once, with a message naming it.
void CatalogueTest::priceFieldTakesOnlyAmounts() {
    QFETCH(QString, entered);
    QFETCH(bool, pasted);
    QFETCH(QString, shown);
    QFETCH(int, refusals);
    TestProgram test;
    Program& program = test.start();
    ProductEditor& editor = program.productEditor();
    editor.prepareNew();
    test.modal.then([&](QDialog&) {
        MoneyEdit* net = editor.ui()->AdvMoneyEdit1;
        net->clear();
        // insert() puts the whole text in at once, as a paste does, while typeText() goes key by
        // key, so a bad key spoils nothing typed before it.
        if (pasted)
            net->insert(entered);
        else
            typeText(net, entered);
        // Leaving completes the amount, so 100 becomes 100,00. It must add no message of its own,
        // not even for a field left empty.
        leave(net);
        QCOMPARE(net->text(), shown);
        editor.ui()->AdvGlowButton2->click();
    });
    editor.showModal();
    QCOMPARE(int(test.messages.shown.size()), refusals);
    for (const ShownMessage& message : test.messages.shown) {
        QCOMPARE(message.caption, QStringLiteral("Błąd"));
        QVERIFY2(message.text.contains(QStringLiteral("W polu „Cena netto”")),
                 qPrintable(message.text));
    }
}

void CatalogueTest::lookupSearchesByKindAndPicksName() {
    TestProgram test;
    Program& program = test.start();
    ProductEditor& editor = program.productEditor();
    CostCatalogue& knr = program.costCatalogue();
    editor.prepareNew();
    test.modal.then([&](QDialog&) {
        typeText(editor.ui()->DBEdit6, QStringLiteral("wpisana nazwa"));
        // Returns once the lookup has closed. The catalogue dataset still stands on the picked
        // row, so its name can be compared with the field, whose typed text has been replaced.
        editor.ui()->AdvGlowButton4->click();
        QCOMPARE(editor.ui()->DBEdit6->text(), program.data().qknr.text("NAZWA2"));
        // Opens the lookup a second time, to see that it kept the search text and the kind; this
        // time it is closed without picking.
        editor.ui()->AdvGlowButton4->click();
        editor.ui()->AdvGlowButton2->click();
    });
    QStringList kinds;
    test.modal.then([&](QDialog&) {
        QCOMPARE(knr.windowTitle(), QStringLiteral("Katalog RMS"));
        knr.ui()->RadioButton3->click();
        typeText(knr.ui()->Edit1, QStringLiteral("KOPARKA"));
        QVERIFY(program.data().qknr.recordCount() > 100); // typing alone does not search
        QTest::keyClick(knr.ui()->Edit1, Qt::Key_Return);
        Dataset& qknr = program.data().qknr;
        for (qknr.first(); !qknr.eof(); qknr.next())
            kinds << qknr.text("TYP");
        // The loop ran past the last row, so the dataset is put back on a real one before a row is
        // picked.
        qknr.last();
        // The signal is emitted directly for the current row, so the test need not work out where
        // that row lies on the screen.
        knr.ui()->DBAdvGrid1->doubleClicked(knr.ui()->DBAdvGrid1->currentIndex());
    });
    test.modal.then([&](QDialog&) {
        QCOMPARE(knr.ui()->Edit1->text(), QStringLiteral("KOPARKA"));
        QVERIFY(knr.ui()->RadioButton3->isChecked());
        knr.close();
    });
    editor.showModal();
    // Needed because the next comparison would also hold for an empty result, as 0 equals 0.
    QVERIFY(!kinds.isEmpty());
    // The third radio button limits the search to TYP 4, so every row found must be of that kind.
    QCOMPARE(kinds.count(QStringLiteral("4")), kinds.size());
    QVERIFY(test.messages.shown.empty());
}

void CatalogueTest::lookupWithoutCatalogueLeavesProductUntouched() {
    TestProgram test(TestProgram::Databases::MainOnly);
    Program& program = test.start();
    // Drops whatever starting without the catalogue database has shown, so the count at the end
    // covers the lookup alone.
    test.messages.shown.clear();
    ProductEditor& editor = program.productEditor();
    CostCatalogue& knr = program.costCatalogue();
    editor.prepareNew();
    test.modal.then([&](QDialog&) {
        typeText(editor.ui()->DBEdit6, QStringLiteral("Moja nazwa"));
        editor.ui()->AdvGlowButton4->click();
        // Checked in the dataset and not just in the field: the failed lookup must not write over
        // the typed name.
        QCOMPARE(program.data().qprodukty.text("NAZWA"), QStringLiteral("Moja nazwa"));
        editor.ui()->AdvGlowButton2->click();
    });
    // The lookup window still opens without its database, so it needs a step of its own to close
    // it.
    test.modal.then([&](QDialog&) { knr.ui()->AdvGlowButton3->click(); });
    editor.showModal();
    QCOMPARE(test.messages.shown.size(), size_t(1));
    QVERIFY(
        test.messages.shown.front().text.contains(QStringLiteral("katalog RMS (database.gdb)")));
}

QTEST_MAIN(CatalogueTest)
#include "tst_catalogue.moc"
