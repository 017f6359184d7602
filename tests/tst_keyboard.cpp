// The program driven by keys alone, as a user without a mouse drives it:
// every window opens with the focus in its first field, Tab goes in reading
// order, Alt and a letter presses a button, Enter the window's default
// button (or the focused one), Esc closes.

#include "support/testprogram.h"

#include "core/data/datamodule.h"
#include "ui_clienteditor.h"
#include "ui_clientlist.h"
#include "ui_clientpicker.h"
#include "ui_editor.h"
#include "ui_linewindow.h"
#include "ui_mainwindow.h"
#include "ui_productlist.h"
#include "ui_register.h"
#include "windows/catalogue/productlist.h"
#include "windows/clients/clienteditor.h"
#include "windows/clients/clientlist.h"
#include "windows/clients/clientpicker.h"
#include "windows/documents/editor.h"
#include "windows/documents/linewindow.h"
#include "windows/documents/register.h"
#include "windows/main/mainwindow.h"

#include <QApplication>
#include <QSqlQuery>
#include <QTest>

namespace {

QWidget* focused() {
    return QApplication::focusWidget();
}

// A key as the keyboard sends it: to the focused control of the active window.
void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* target = focused();
    QVERIFY2(target, "no control has the focus");
    QTest::keyClick(target, key, modifiers);
    QCoreApplication::processEvents();
}

// Alt and the letter a button's caption underlines. The button shows
// itself pressed for a moment (100 ms) before it acts, as on the screen.
void alt(Qt::Key letter) {
    press(letter, Qt::AltModifier);
    QTest::qWait(150);
}

void type(const QString& text) {
    QWidget* target = focused();
    QVERIFY2(target, "no control has the focus");
    typeText(target, text);
}

QString nameOf(const QWidget* widget) {
    return widget ? widget->objectName() : QStringLiteral("(nic)");
}

} // namespace

class KeyboardTest : public QObject {
    Q_OBJECT
private slots:
    void clientAddedByKeys();
    void invoiceIssuedByKeys();
};

// From the main window to a stored client: Tab to "Klienci", Enter; the
// list opens in its search box; Alt+D adds; the editor opens in the name
// and Tab goes down its fields; Enter saves ("Ok"); Esc closes the list.
void KeyboardTest::clientAddedByKeys() {
    TestProgram test;
    Program& program = test.start();
    activate(program.mainWindow());
    QCOMPARE(nameOf(focused()), QStringLiteral("AdvGlowButton1")); // "Produkty i usługi"
    press(Qt::Key_Tab);
    QCOMPARE(nameOf(focused()), QStringLiteral("AdvGlowButton2")); // "Klienci"

    test.modal.then([&](QDialog& list) {
        QCOMPARE(nameOf(list.focusWidget()), QStringLiteral("Edit1"));
        alt(Qt::Key_D); // "Dodaj klienta"
        press(Qt::Key_Escape);
    });
    test.modal.then([&](QDialog& editor) {
        QCOMPARE(nameOf(editor.focusWidget()), QStringLiteral("DBEdit1"));
        type(QStringLiteral("Hurtownia Stali Kowalski"));
        QStringList order;
        for (int i = 0; i < 3; ++i) {
            press(Qt::Key_Tab);
            order << nameOf(focused());
        }
        QCOMPARE(order, (QStringList{"DBEdit2", "DBEdit3", "DBEdit4"})); // street, postcode, town
        type(QStringLiteral("Radom"));
        press(Qt::Key_Return);
        QVERIFY2(!editor.isVisible(), "Enter saves the client and closes the editor");
    });
    press(Qt::Key_Return);
    QVERIFY2(test.modal.steps.empty(), qPrintable("shown: " + test.modal.shownWindows.join(", ")));
    QCOMPARE(single(program.data(),
                    "select miasto from kontrachent where klient = 'Hurtownia Stali Kowalski'")
                 .toString(),
             QStringLiteral("Radom"));
    QVERIFY(test.messages.shown.empty());
}

// An invoice from the register to its printout with keys alone: the buyer
// found and chosen, a line from the product list through the line window,
// printed.
void KeyboardTest::invoiceIssuedByKeys() {
    TestProgram test;
    test.installTemplates();
    Program& program = test.start();
    DataModule& data = program.data();
    Dataset& clients = data.qklienci;
    clients.append();
    clients.setValue(QStringLiteral("KLIENT"), QStringLiteral("Betoniarnia Żuraw"));
    clients.setValue(QStringLiteral("MIASTO"), QStringLiteral("Łódź"));
    clients.post();
    Dataset& products = data.qprodukty;
    products.append();
    products.setValue(QStringLiteral("NAZWA"), QStringLiteral("Cement portlandzki"));
    products.setValue(QStringLiteral("CENAN"), 20.0);
    products.setValue(QStringLiteral("VAT"), QStringLiteral("23%"));
    products.setValue(QStringLiteral("JEDNOSTKA"), QStringLiteral("worek"));
    products.post();
    activate(program.mainWindow());

    test.modal.then([&](QDialog& reg) {
        QCOMPARE(nameOf(reg.focusWidget()), QStringLiteral("Edit1"));
        alt(Qt::Key_D); // "Dodaj fakturę"
        press(Qt::Key_Escape);
    });
    test.modal.then([&](QDialog& editor) {
        // The buyer comes first in reading order.
        QCOMPARE(nameOf(editor.focusWidget()), QStringLiteral("AdvGlowButton4"));
        press(Qt::Key_Return); // the buyer's "Dodaj": the client picker
        alt(Qt::Key_D);        // "Dodaj": the product list
        alt(Qt::Key_R);        // "Drukuj"
    });
    test.modal.then([&](QDialog& picker) {
        QCOMPARE(nameOf(picker.focusWidget()), QStringLiteral("Edit1"));
        type(QStringLiteral("żur"));
        press(Qt::Key_Down);
        press(Qt::Key_Return);
    });
    test.modal.then([&](QDialog& list) {
        QCOMPARE(nameOf(list.focusWidget()), QStringLiteral("Edit1"));
        type(QStringLiteral("cement"));
        alt(Qt::Key_F); // "Dodaj do faktury": the line window
        alt(Qt::Key_P); // "Pokaż fakturę"
    });
    test.modal.then([&](QDialog& line) {
        QCOMPARE(nameOf(line.focusWidget()), QStringLiteral("DBEdit2")); // the quantity
        type(QStringLiteral("12"));
        press(Qt::Key_Return); // "Dodaj"
        QVERIFY2(!line.isVisible(), "Enter stores the line");
    });
    test.modal.then([&](QDialog& preview) { QTest::keyClick(&preview, Qt::Key_Escape); });
    alt(Qt::Key_F); // "Faktury"
    QVERIFY2(test.modal.steps.empty(), qPrintable("shown: " + test.modal.shownWindows.join(", ")));
    QVERIFY2(test.messages.shown.empty(),
             test.messages.shown.empty() ? "" : qPrintable(test.messages.shown.front().text));
    QCOMPARE(single(data, "select count(*) from dok where wystawiony = 1 and nab_nazwa = "
                          "'Betoniarnia Żuraw'")
                 .toInt(),
             1);
    QCOMPARE(scaledValue(single(data, "select ilosc from zestaw"), 3),
             std::optional<qint64>(12000));
}

QTEST_MAIN(KeyboardTest)
#include "tst_keyboard.moc"
