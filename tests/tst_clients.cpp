// The client list, the client editor and the client picker, used through
// their windows as a user would: searching in every mode, adding, editing,
// cancelling, deleting, and handing a chosen client back to a document.

#include "support/testprogram.h"

#include "ui_clienteditor.h"
#include "ui_clientlist.h"
#include "ui_clientpicker.h"
#include "ui_mainwindow.h"
#include "windows/clients/clienteditor.h"
#include "windows/clients/clientlist.h"
#include "windows/clients/clientpicker.h"
#include "windows/main/mainwindow.h"

#include "core/data/datamodule.h"

#include <QHeaderView>
#include <QSqlQuery>
#include <QTest>

namespace {

// Fields are filled by position in brace lists, so their order must match those lists. An empty
// string stands for a column left without a value, because addClients passes the fields on to
// setIfAny.
struct Client {
    QString name, nip, regon, town, street, person;
};

// Each column of the search modes has a client without a value in it.
const QList<Client> kClients = {
    {"Łukasz Żak", "547-123-45-62", "123456789", "Łódź", "ul. Piotrkowska 1", "Łukasz Żak"},
    {"O'Brien Budowa", "5471234562", "", "Kraków", "ul. O'Connora 5", ""},
    {"Czop i Syn", "", "987654321", "ŁÓDŹ", "", "Anna Ćwiek"},
    {"ćwiek s.c.", "", "", "", "Rynek 10%", "Jan \\ Nowak"},
};

// Skips the assignment for an empty value, so the column of the appended row stays unset instead
// of receiving an empty string. The row "NIP, empty lists only clients with one" rests on this.
void setIfAny(Dataset& q, const char* field, const QString& value) {
    if (!value.isEmpty())
        q.setValue(QString::fromLatin1(field), value);
}

// Stores the clients through the program's own dataset, one append and post per client, in the
// order given. The tests with an otherwise empty table can therefore count on the generator
// numbering the rows from 1: the four of kClients take 1 to 4.
void addClients(DataModule& data, const QList<Client>& clients) {
    Dataset& q = data.qklienci;
    for (const Client& c : clients) {
        q.append();
        setIfAny(q, "KLIENT", c.name);
        setIfAny(q, "NIP", c.nip);
        setIfAny(q, "REGON", c.regon);
        setIfAny(q, "MIASTO", c.town);
        setIfAny(q, "ULICA", c.street);
        setIfAny(q, "OSOBA", c.person);
        q.post();
    }
    // Opening a dataset again makes it read the rows just stored. The picker tests read qklient2,
    // which had no part in the appends above, so without its own reopening it would still stand as
    // it was before them.
    q.close();
    q.open();
    data.qklient2.close();
    data.qklient2.open();
}

// Collects one field from first row to last in the dataset's present order. It moves the dataset's
// cursor and leaves it at the end, so anything that depends on the current row has to be read
// before this call or selected again after it.
QStringList listed(Dataset& dataset, const char* field = "KLIENT") {
    QStringList values;
    for (dataset.first(); !dataset.eof(); dataset.next())
        values << dataset.text(QString::fromLatin1(field));
    return values;
}

// Expects a statement that yields one row with a number in its first column. It runs on the
// program's own connection and goes past the datasets, so an active search in a window does not
// change the result.
int count(DataModule& data, const QString& sql) {
    QSqlQuery query(data.ZConnbazavx.db());
    query.exec(sql);
    query.next();
    return query.value(0).toInt();
}

// Numbers run from 1 to 6 and are not checked; mode 4 is modes[3], RadioButton4. As the search
// rows show, they stand for name, NIP, Regon, town, street and contact person, in that order.
QRadioButton* mode(ClientList& list, int number) {
    QRadioButton* modes[] = {list.ui()->RadioButton1, list.ui()->RadioButton2,
                             list.ui()->RadioButton3, list.ui()->RadioButton4,
                             list.ui()->RadioButton5, list.ui()->RadioButton6};
    return modes[number - 1];
}

} // namespace

// Qt Test runs the private slots, and a slot with a _data partner once per row. The tests share no
// state: each builds its own TestProgram. Handlers are queued with test.modal.then before a window
// is shown, and each opened window takes the next one. showModal and a click that opens a window
// block until that window is done, so the handlers must be queued in the order the windows appear.
class ClientsTest : public QObject {
    Q_OBJECT
private slots:
    void listOpensFromMainWindowByName();
    void searchInEachMode_data();
    void searchInEachMode();
    void modeTakesEffectWithNextChangeAndIsKept();
    void emptyListRefusesEditAndIgnoresDelete();
    void newClientIsStoredOrLeavesNoRow_data();
    void newClientIsStoredOrLeavesNoRow();
    void editedClientCancelledShowsOldValues();
    void editorOpensOnTheName();
    void failedSaveKeepsEditorOpen();
    void fieldsTakeWhatColumnsHold();
    void clientIsCheckedBeforeSaving_data();
    void clientIsCheckedBeforeSaving();
    void pickerHandsBackExactlyTheChosenClient_data();
    void pickerHandsBackExactlyTheChosenClient();
    void pickerClosedOrEmptyLeavesSelectionAsItWas();
    void deletedClientLeavesSelectionReadable();
};

// The expected order follows Polish sorting without regard to case: Czop, ćwiek, Łukasz, O'Brien.
// Plain character codes would give Czop, O'Brien, ćwiek, Łukasz, since ć and Ł lie beyond the
// ASCII letters.
void ClientsTest::listOpensFromMainWindowByName() {
    TestProgram test;
    Program& program = test.start();
    addClients(program.data(), kClients);
    // These are filled while the window is open and compared after it has closed. A failing
    // QCOMPARE returns from the function it stands in, so inside the handler it ends just the
    // handler and the test body goes on.
    QStringList shown;
    QStringList headers;
    QList<int> widths;
    test.modal.then([&](QDialog& dialog) {
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Klienci"));
        QVERIFY(dialog.windowState() & Qt::WindowMaximized);
        DBGrid* grid = static_cast<ClientList&>(dialog).ui()->DBAdvGrid1;
        QVERIFY(grid->rowMarker());
        for (int column = 0; column < grid->gridModel()->columnCount(); ++column) {
            headers << grid->gridModel()
                           ->headerData(column, Qt::Horizontal, Qt::DisplayRole)
                           .toString();
            widths << grid->columnWidth(column);
        }
        for (int row = 0; row < grid->gridModel()->rowCount(); ++row)
            shown << grid->gridModel()->cellText(row, 0);
    });
    clickAndSettle(program.mainWindow().ui()->AdvGlowButton2);
    QCOMPARE(headers, (QStringList{"Nazwa", "Kod", "Miasto", "Ulica", "Telefon", "Fax", "NIP",
                                   "Regon", "Osoba kontaktowa"}));
    // One width per header above, in the same order: 300 belongs to "Nazwa", 65 to "Kod", and the
    // two 111 to "NIP" and "Regon".
    QCOMPARE(widths, (QList<int>{300, 65, 200, 200, 64, 64, 111, 111, 200}));
    QCOMPARE(shown, (QStringList{"Czop i Syn", "ćwiek s.c.", "Łukasz Żak", "O'Brien Budowa"}));
}

// The expected names stand in the order the list shows them, which stays the order by name
// whichever column is searched. For example, the town search gives Czop before Łukasz.
void ClientsTest::searchInEachMode_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("name, any case") << 1 << "ŻAK" << QStringList{"Łukasz Żak"};
    QTest::newRow("name, apostrophe") << 1 << "o'b" << QStringList{"O'Brien Budowa"};
    // Traced on "Czop i Syn": c matches C, the underscore takes z, o matches, the percent sign
    // takes "p i " and syn matches Syn.
    QTest::newRow("name, wildcards keep their meaning")
        << 1 << "c_o%syn" << QStringList{"Czop i Syn"};
    // One character more than the 250 the name column holds. Such a text must give an empty list
    // and no error message, which the test checks after the window has closed.
    QTest::newRow("name, longer than the column")
        << 1 << QString(251, QLatin1Char('a')) << QStringList{};
    QTest::newRow("NIP, empty lists only clients with one")
        << 2 << "" << QStringList{"Łukasz Żak", "O'Brien Budowa"};
    // This row and the next search for the same leading digits. The text is compared with the NIP
    // as stored, so "547-123" finds 547-123-45-62 and not 5471234562, and "5471234" the other way
    // round.
    QTest::newRow("NIP, dashes as typed") << 2 << "547-123" << QStringList{"Łukasz Żak"};
    QTest::newRow("NIP, without dashes") << 2 << "5471234" << QStringList{"O'Brien Budowa"};
    QTest::newRow("Regon") << 3 << "" << QStringList{"Czop i Syn", "Łukasz Żak"};
    QTest::newRow("town, Polish letters in any case")
        << 4 << "łÓdź" << QStringList{"Czop i Syn", "Łukasz Żak"};
    QTest::newRow("street, apostrophe") << 5 << "O'C" << QStringList{"O'Brien Budowa"};
    QTest::newRow("street, percent typed is a wildcard") << 5 << "10%" << QStringList{"ćwiek s.c."};
    // The expected client is the one whose contact person is Anna Ćwiek. The client named "ćwiek
    // s.c." must not appear, which tells a search in the person column from one in the name.
    QTest::newRow("contact person") << 6 << "ĆWIEK" << QStringList{"Czop i Syn"};
    QTest::newRow("contact person, backslash") << 6 << "\\ n" << QStringList{"ćwiek s.c."};
    QTest::newRow("nothing found") << 6 << "xyz" << QStringList{};
}

void ClientsTest::searchInEachMode() {
    QFETCH(int, mode);
    QFETCH(QString, typed);
    QFETCH(QStringList, expected);
    TestProgram test;
    Program& program = test.start();
    addClients(program.data(), kClients);
    ClientList& list = program.clientList();
    // The local variable mode hides the helper of the same name, hence the :: in front of the call
    // below.
    test.modal.then([&](QDialog&) {
        ::mode(list, mode)->click();
        // A newly chosen mode takes effect with the next change of the text. Typing x and clearing
        // it guarantees such a change, so the rows with an empty search text also run in their own
        // mode; without it nothing would have changed for them.
        typeText(list.ui()->Edit1, QStringLiteral("x"));
        list.ui()->Edit1->clear(); // a deletion searches too
        typeText(list.ui()->Edit1, typed);
    });
    list.showModal();
    QCOMPARE(listed(program.data().qklienci), expected);
    QVERIFY(test.messages.shown.empty());
}

void ClientsTest::modeTakesEffectWithNextChangeAndIsKept() {
    TestProgram test;
    Program& program = test.start();
    addClients(program.data(), kClients);
    ClientList& list = program.clientList();
    Dataset& q = program.data().qklienci;
    test.modal.then([&](QDialog&) {
        // No mode has been clicked yet, so this is a search by name, and Łukasz Żak is the one
        // name with an ł.
        typeText(list.ui()->Edit1, QStringLiteral("ł"));
        QCOMPARE(listed(q), QStringList{"Łukasz Żak"});
        mode(list, 4)->click(); // "Miasto": the name search stays until the text changes
        QCOMPARE(listed(q), QStringList{"Łukasz Żak"});
        // The letter is added to the ł already there, so the town is now searched for "łó", which
        // both "Łódź" and "ŁÓDŹ" contain.
        typeText(list.ui()->Edit1, QStringLiteral("ó"));
        QCOMPARE(listed(q), (QStringList{"Czop i Syn", "Łukasz Żak"}));
    });
    // Runs at the second showModal and changes nothing. The text, the mode and the rows compared
    // at the end are what the first opening left behind.
    test.modal.then([&](QDialog&) {
        QCOMPARE(list.ui()->Edit1->text(), QStringLiteral("łó"));
        QVERIFY(mode(list, 4)->isChecked());
    });
    list.showModal();
    list.showModal();
    QCOMPARE(listed(q), (QStringList{"Czop i Syn", "Łukasz Żak"}));
}

// With no row left in the list, the edit button answers with a message and the delete button does
// nothing. The single message and the single entry in shownWindows together show that no editor
// was opened, and the count goes past the search to show that the four clients are still stored.
void ClientsTest::emptyListRefusesEditAndIgnoresDelete() {
    TestProgram test;
    Program& program = test.start();
    addClients(program.data(), kClients);
    ClientList& list = program.clientList();
    test.modal.then([&](QDialog&) {
        typeText(list.ui()->Edit1, QStringLiteral("xyz"));
        list.ui()->AdvGlowButton5->click();
        list.ui()->AdvGlowButton6->click();
    });
    list.showModal();
    QCOMPARE(test.messages.shown.size(), size_t(1));
    QCOMPARE(test.messages.shown.front().caption, QStringLiteral("Błąd"));
    QCOMPARE(test.messages.shown.front().text, QStringLiteral("Nie podano klienta."));
    QCOMPARE(test.modal.shownWindows, QStringList{"ClientList"});
    QCOMPARE(count(program.data(), "select count(*) from kontrachent"), 4);
}

void ClientsTest::newClientIsStoredOrLeavesNoRow_data() {
    QTest::addColumn<int>("how"); // 0 "Ok", 1 "Anuluj", 2 Esc, 3 the close box
    QTest::newRow("Ok") << 0;
    QTest::newRow("Anuluj") << 1;
    QTest::newRow("Esc") << 2;
    QTest::newRow("close box") << 3;
}

void ClientsTest::newClientIsStoredOrLeavesNoRow() {
    QFETCH(int, how);
    TestProgram test;
    Program& program = test.start();
    addClients(program.data(), kClients);
    ClientList& list = program.clientList();
    DataModule& data = program.data();
    // Three lists run in step: typed[i] goes into the field DBEdit(i + 1) and is read back from
    // columns[i]. typed[3], "Łódź", goes into DBEdit4 and comes back from MIASTO. A change of
    // order in one list has to be made in the other and in the form.
    const QStringList typed{"Dom \"Pod Lipą\" sp. z o.o.",
                            "ul. Mickiewicza 3/5",
                            "90-001",
                            "Łódź",
                            "Żaneta Ślęzak",
                            "123-456-32-18",
                            "000000000",
                            "+48 42 111 22 33",
                            "42 111 22 34",
                            "Bank Śląski",
                            "12 3456 7890 1234 5678 9012 3456",
                            "biuro@lipa.pl",
                            "www.lipa.pl"};
    const QStringList columns{"KLIENT",  "ULICA", "KOD",  "MIASTO", "OSOBA", "NIP", "REGON",
                              "TELEFON", "FAX",   "BANK", "NRRACH", "EMAIL", "WWW"};
    int current = -1;
    test.modal.then([&](QDialog&) {
        // Puts the cursor on a row other than the first and remembers it, so that a cancelled
        // append can be seen to return to that very row and not merely to some row.
        list.ui()->DBAdvGrid1->selectRow(2);
        current = data.qklienci.recNo();
        list.ui()->AdvGlowButton4->click();
    });
    test.modal.then([&](QDialog& dialog) {
        auto& editor = static_cast<ClientEditor&>(dialog);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Klient"));
        QCOMPARE(editor.ui()->PageControl1->tabText(0), QStringLiteral("Dane klienta"));
        const QList<DBEdit*> edits = editor.findChildren<DBEdit*>();
        // One field more than the 13 typed values. DBEdit14, the country, is left empty here and
        // has its own rows in clientIsCheckedBeforeSaving.
        QCOMPARE(edits.size(), 14);
        for (int i = 0; i < typed.size(); ++i)
            typeText(editor.findChild<DBEdit*>(QStringLiteral("DBEdit%1").arg(i + 1)), typed[i]);
        if (how == 0)
            editor.ui()->AdvGlowButton1->click();
        else if (how == 1)
            editor.ui()->AdvGlowButton2->click();
        else if (how == 2)
            QTest::keyClick(&dialog, Qt::Key_Escape);
        else
            dialog.close();
    });
    list.showModal();
    QVERIFY(test.messages.shown.empty());
    QCOMPARE(data.qklienci.state(), Dataset::State::Browse);
    if (how != 0) {
        QCOMPARE(count(data, "select count(*) from kontrachent"), 4);
        // Must come before listed, which moves the cursor to the end of the dataset.
        QCOMPARE(data.qklienci.recNo(), current);
        QCOMPARE(listed(data.qklienci).size(), 4);
        return;
    }
    QCOMPARE(count(data, "select count(*) from kontrachent"), 5);
    QSqlQuery stored(data.ZConnbazavx.db());
    // The new client is found by its highest idk, not by its name, so a wrongly stored name shows
    // up as a difference in the comparison. The values are compared as text, which keeps the
    // leading zeros of the Regon 000000000 significant.
    stored.exec(QStringLiteral("select %1, idk from kontrachent where idk = "
                               "(select max(idk) from kontrachent)")
                    .arg(columns.join(QLatin1Char(','))));
    QVERIFY(stored.next());
    for (int i = 0; i < columns.size(); ++i)
        QCOMPARE(stored.value(i).toString(), typed[i]);
    QCOMPARE(stored.value(columns.size()).toInt(), 5); // the generator's next value
}

void ClientsTest::editedClientCancelledShowsOldValues() {
    TestProgram test;
    Program& program = test.start();
    addClients(program.data(), kClients);
    ClientList& list = program.clientList();
    DataModule& data = program.data();
    QString shownAfterCancel;
    // Both edits run inside this one handler. The first click returns when the first editor has
    // been cancelled, so the cell is read between the two editors; the second click then opens the
    // editor for the same client without selecting it again.
    test.modal.then([&](QDialog&) {
        list.ui()->DBAdvGrid1->selectRow(3); // O'Brien Budowa
        list.ui()->AdvGlowButton5->click();
        shownAfterCancel = list.ui()->DBAdvGrid1->gridModel()->cellText(3, 0);
        list.ui()->AdvGlowButton5->click();
    });
    test.modal.then([&](QDialog& dialog) {
        auto& editor = static_cast<ClientEditor&>(dialog);
        QCOMPARE(editor.ui()->DBEdit1->text(), QStringLiteral("O'Brien Budowa"));
        editor.ui()->DBEdit1->selectAll();
        typeText(editor.ui()->DBEdit1, QStringLiteral("Zmieniony"));
        // The grid already shows the typed name although nothing has been saved, as the editor and
        // the list work on the same record. Cancelling therefore has to bring the old name back
        // into the grid as well as leave the table alone.
        QCOMPARE(list.ui()->DBAdvGrid1->gridModel()->cellText(3, 0), QStringLiteral("Zmieniony"));
        editor.ui()->AdvGlowButton2->click();
    });
    test.modal.then([&](QDialog& dialog) {
        auto& editor = static_cast<ClientEditor&>(dialog);
        editor.ui()->DBEdit4->selectAll();
        typeText(editor.ui()->DBEdit4, QStringLiteral("Gdańsk"));
        editor.ui()->AdvGlowButton1->click();
    });
    list.showModal();
    QCOMPARE(shownAfterCancel, QStringLiteral("O'Brien Budowa"));
    QCOMPARE(count(data, "select count(*) from kontrachent where klient = 'Zmieniony'"), 0);
    // The doubled apostrophe is SQL for a single one. Asking for the town and the name together
    // shows that the second edit reached the same client and that its name survived the cancelled
    // change.
    QCOMPARE(count(data, "select count(*) from kontrachent where miasto = 'Gdańsk' and "
                         "klient = 'O''Brien Budowa'"),
             1);
}

// Typing starts in the name, also when another field had the focus the
// last time the editor was open: no typed letter goes astray.
void ClientsTest::editorOpensOnTheName() {
    TestProgram test;
    Program& program = test.start();
    addClients(program.data(), kClients);
    ClientList& list = program.clientList();
    test.modal.then([&](QDialog&) {
        list.ui()->DBAdvGrid1->selectRow(0);
        list.ui()->AdvGlowButton5->click(); // "Edytuj klienta"
        list.ui()->AdvGlowButton4->click(); // "Dodaj klienta"
    });
    test.modal.then([](QDialog& dialog) {
        auto& editor = static_cast<ClientEditor&>(dialog);
        QCOMPARE(editor.focusWidget(), editor.ui()->DBEdit1);
        // Leaves the focus on the town when the editor closes. The next opening has to move it
        // back to the name, or the comparison in the second editor handler fails.
        editor.ui()->DBEdit4->setFocus();
        editor.ui()->AdvGlowButton2->click(); // "Anuluj"
    });
    test.modal.then([](QDialog& dialog) {
        auto& editor = static_cast<ClientEditor&>(dialog);
        QCOMPARE(editor.focusWidget(), editor.ui()->DBEdit1);
        // Types into whatever has the focus instead of naming DBEdit1, so the text lands where a
        // user's typing would.
        typeText(editor.focusWidget(), QStringLiteral("Nowy klient"));
        QCOMPARE(editor.ui()->DBEdit1->text(), QStringLiteral("Nowy klient"));
        editor.ui()->AdvGlowButton2->click();
    });
    list.showModal();
}

// A save the engine refuses leaves the editor open with the reason; once
// the cause is gone, "Ok" saves.
void ClientsTest::failedSaveKeepsEditorOpen() {
    // The rule that refuses the client has to exist before the program starts. The inner block
    // closes the extra connection before test.start, and the query, declared after the connection,
    // is destroyed before it.
    TestProgram test;
    {
        Connection setup(QStringLiteral("setup"));
        setup.setDatabase(test.path("bazavx.gdb"));
        setup.open();
        QSqlQuery query(setup.db());
        QVERIFY(query.exec(QStringLiteral("create exception odmowa 'klient odrzucony'")));
        // The trigger refuses just the name "odmowa", so the second name typed in the same editor
        // goes through. The exception is created first because the trigger refers to it.
        QVERIFY(query.exec(
            QStringLiteral("create trigger odmowa_klienta for kontrachent before insert as begin "
                           "if (new.klient = 'odmowa') then exception odmowa; end")));
    }
    Program& program = test.start();
    ClientList& list = program.clientList();
    bool stayedOpen = false;
    test.modal.then([&](QDialog&) { list.ui()->AdvGlowButton4->click(); });
    test.modal.then([&](QDialog& dialog) {
        auto& editor = static_cast<ClientEditor&>(dialog);
        typeText(editor.ui()->DBEdit1, QStringLiteral("odmowa"));
        editor.ui()->AdvGlowButton1->click();
        stayedOpen = dialog.isVisible();
        // The editor still holds the refused record. Replacing the name and pressing "Ok" again
        // must store that record once, hence the count of 1 in a table that started empty.
        editor.ui()->DBEdit1->selectAll();
        typeText(editor.ui()->DBEdit1, QStringLiteral("Przyjęty"));
        editor.ui()->AdvGlowButton1->click();
        QVERIFY(!dialog.isVisible());
    });
    list.showModal();
    QVERIFY(stayedOpen);
    QCOMPARE(test.messages.shown.size(), size_t(1));
    QCOMPARE(test.messages.shown.front().caption, QStringLiteral("Zudoziveri Vodezozaz VX"));
    QVERIFY(test.messages.shown.front().text.contains(QLatin1String("klient odrzucony")));
    QCOMPARE(count(program.data(), "select count(*) from kontrachent"), 1);
}

void ClientsTest::fieldsTakeWhatColumnsHold() {
    TestProgram test;
    Program& program = test.start();
    ClientList& list = program.clientList();
    test.modal.then([&](QDialog&) { list.ui()->AdvGlowButton4->click(); });
    test.modal.then([&](QDialog& dialog) {
        auto& editor = static_cast<ClientEditor&>(dialog);
        // Inserted in one piece, as a paste would be, so the field's own limit has to cut the
        // text.
        editor.ui()->DBEdit1->insert(QString(10000, QChar(u'ś')));
        typeText(editor.ui()->DBEdit3, QStringLiteral("90-001 Łódź-Bałuty"));
        editor.ui()->AdvGlowButton1->click();
    });
    list.showModal();
    QVERIFY(test.messages.shown.empty());
    QSqlQuery stored(program.data().ZConnbazavx.db());
    stored.exec(QStringLiteral("select char_length(klient), kod from kontrachent"));
    QVERIFY(stored.next());
    // char_length counts characters and not bytes. In UTF-8 each ś takes two bytes, so these 250
    // characters make 500 bytes, and a limit counted in bytes would fail here.
    QCOMPARE(stored.value(0).toInt(), 250);
    // The postal code keeps ten characters: six for "90-001", one space and "Łód".
    QCOMPARE(stored.value(1).toString(), QStringLiteral("90-001 Łód"));
}

// The refusal is a part of the expected message, not the whole. The row with the tab looks for the
// field's name in it and the row with the line break for the reason.
void ClientsTest::clientIsCheckedBeforeSaving_data() {
    QTest::addColumn<QString>("country");
    QTest::addColumn<QString>("nip");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("refusal"); // empty: saved
    QTest::addColumn<QString>("stored");  // KRAJ|NIP as stored
    const auto row = [](const char* what, const QString& country, const QString& nip,
                        const QString& name, const QString& refusal, const QString& stored) {
        QTest::newRow(what) << country << nip << name << refusal << stored;
    };
    // The check digit fits: the first nine digits weighted 6, 5, 7, 2, 3, 4, 5, 6, 7 add up to
    // 118, which leaves 8 when divided by 11, and the last digit is 8.
    row("Polish NIP with dashes", "", "123-456-32-18", "Budimex", "", "|123-456-32-18");
    // Poland given as a country is stored as no country, so nothing stands before the bar. The NIP
    // keeps its prefix and spaces as typed.
    row("Polish NIP with PL and spaces", "pl", "PL 123 456 32 18", "Budimex", "",
        "|PL 123 456 32 18");
    row("no NIP: a consumer", "", "", "Jan Kowalski", "", "|");
    // The weighted sum is 230, which leaves 10 when divided by 11. No single digit can match that,
    // so these nine leading digits have no valid tenth.
    row("ten digits, wrong check digit", "", "1234567890", "Budimex",
        "NIP: „1234567890” nie jest poprawnym NIP-em", "");
    row("letters", "", "ABC-DEF", "Budimex", "NIP: „ABC-DEF” nie jest poprawnym NIP-em", "");
    row("German VAT number", "de", "DE123456789", "Bau GmbH", "", "DE|DE123456789");
    // The message quotes the country in capitals although it was typed as "Niemcy", just as "de"
    // in the row above is stored as "DE".
    row("country that is no code", "Niemcy", "DE123456789", "Bau GmbH",
        "Kraj: „NIEMCY” nie jest kodem kraju", "");
    row("tab pasted into the name", "", "", "Bud\tmex", "Nazwa firmy/ klient", "");
    row("line break pasted into the name", "", "", "Bud\nmex", "znak sterujący", "");
}

// A client is saved only as an invoice can carry it; the message names the
// field, the editor stays open and nothing is stored.
void ClientsTest::clientIsCheckedBeforeSaving() {
    QFETCH(QString, country);
    QFETCH(QString, nip);
    QFETCH(QString, name);
    QFETCH(QString, refusal);
    QFETCH(QString, stored);
    TestProgram test;
    Program& program = test.start();
    ClientList& list = program.clientList();
    bool stayedOpen = false;
    test.modal.then([&](QDialog&) { list.ui()->AdvGlowButton4->click(); });
    test.modal.then([&](QDialog& dialog) {
        auto& editor = static_cast<ClientEditor&>(dialog);
        // A tab sent as a key press would move the focus to the next field instead of entering the
        // text, so the name goes in whole.
        editor.ui()->DBEdit1->insert(name); // pasted
        typeText(editor.ui()->DBEdit14, country);
        typeText(editor.ui()->DBEdit6, nip);
        editor.ui()->AdvGlowButton1->click();
        stayedOpen = dialog.isVisible();
        // After a refusal the editor is still open and has to be cancelled, or the click in the
        // list that opened it would not return. Cancelling also drops the unsaved record before
        // the rows are counted.
        if (stayedOpen)
            editor.ui()->AdvGlowButton2->click();
    });
    list.showModal();
    if (refusal.isEmpty()) {
        // The text is taken from the first message only if there is one, because front() on an
        // empty container is undefined and the description may be built even when the check
        // passes.
        QVERIFY2(
            test.messages.shown.empty(),
            qPrintable(test.messages.shown.empty() ? QString() : test.messages.shown.front().text));
        QSqlQuery row(program.data().ZConnbazavx.db());
        // In SQL, joining anything with null gives null, so both columns are turned into empty
        // strings first. A client without country and NIP reads as "|".
        row.exec(QStringLiteral("select coalesce(kraj, '') || '|' || coalesce(nip, '') from "
                                "kontrachent"));
        QVERIFY(row.next());
        QCOMPARE(row.value(0).toString(), stored);
        return;
    }
    QCOMPARE(test.messages.shown.size(), size_t(1));
    QVERIFY2(test.messages.shown.front().text.contains(refusal),
             qPrintable(test.messages.shown.front().text));
    QVERIFY(stayedOpen);
    QCOMPARE(count(program.data(), "select count(*) from kontrachent"), 0);
}

void ClientsTest::pickerHandsBackExactlyTheChosenClient_data() {
    QTest::addColumn<int>("how"); // 0 "Wybierz", 1 Enter on the row, 2 a double click
    QTest::newRow("Wybierz") << 0;
    QTest::newRow("Enter") << 1;
    QTest::newRow("double click") << 2;
}

// Two clients share a name: the one chosen, and only it, is handed back;
// the client list is not touched.
void ClientsTest::pickerHandsBackExactlyTheChosenClient() {
    QFETCH(int, how);
    TestProgram test;
    Program& program = test.start();
    DataModule& data = program.data();
    addClients(data, kClients + QList<Client>{{"Budimex", "", "", "Kraków", "", ""},
                                              {"Budimex", "", "", "Gdańsk", "", ""}});
    ClientList& list = program.clientList();
    // Leaves a search active in the client list, so that its statement and its rows can be
    // compared after the picker has run its own search.
    test.modal.then([&](QDialog&) { typeText(list.ui()->Edit1, QStringLiteral("syn")); });
    list.showModal();
    const QStringList clientSql = data.qklienci.sql();

    ClientPicker& picker = program.clientPicker();
    int chosen = -1;
    QStringList headers;
    test.modal.then([&](QDialog& dialog) {
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Wybierz klienta"));
        DBGrid* grid = picker.ui()->DBAdvGrid1;
        for (int column = 0; column < grid->gridModel()->columnCount(); ++column)
            headers << grid->gridModel()
                           ->headerData(column, Qt::Horizontal, Qt::DisplayRole)
                           .toString();
        QCOMPARE(grid->columnWidth(0), 578);
        typeText(picker.ui()->Edit1, QStringLiteral("BUDI"));
        QCOMPARE(listed(data.qklient2).size(), 2);
        // Comes after listed, which has left the cursor at the end. Row 1 is the second of the two
        // clients named Budimex, the one from Gdańsk, and its IDK is noted now as the number that
        // must be handed back.
        grid->selectRow(1);
        chosen = data.qklient2.value(QStringLiteral("IDK")).toInt();
        if (how == 0) {
            picker.ui()->AdvGlowButton5->click();
        } else if (how == 1) {
            grid->setFocus();
            QTest::keyClick(grid, Qt::Key_Return);
        } else {
            // visualRect gives coordinates within the viewport, so the double click is sent to the
            // viewport and not to the grid itself.
            const QRect cell = grid->visualRect(grid->gridModel()->index(1, 0));
            QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
        }
        QVERIFY(!dialog.isVisible());
    });
    picker.showModal();
    QVERIFY(test.messages.shown.empty());
    QCOMPARE(headers.first(), QStringLiteral("Nazwa firmy/ klienta"));
    QVERIFY(!headers.contains(QStringLiteral("IDK")) &&
            !headers.contains(QStringLiteral("KLIENT")));
    // Two clients answer to the name Budimex, so a selection made by name would hold two records.
    // One record with the noted IDK shows that the client is handed over by its number.
    QCOMPARE(data.qklientsl.recordCount(), 1);
    QCOMPARE(data.qklientsl.value(QStringLiteral("IDK")).toInt(), chosen);
    QCOMPARE(data.qklientsl.text(QStringLiteral("MIASTO")), QStringLiteral("Gdańsk"));
    QCOMPARE(data.qklienci.sql(), clientSql);
    QCOMPARE(listed(data.qklienci), QStringList{"Czop i Syn"});
}

void ClientsTest::pickerClosedOrEmptyLeavesSelectionAsItWas() {
    TestProgram test;
    Program& program = test.start();
    DataModule& data = program.data();
    addClients(data, kClients);
    ClientPicker& picker = program.clientPicker();
    // The first opening makes a real choice, Czop i Syn. The two later openings are measured
    // against it: neither may change the statement, the number of records or the name in
    // qklientsl.
    test.modal.then([&](QDialog&) {
        typeText(picker.ui()->Edit1, QStringLiteral("czop"));
        picker.ui()->AdvGlowButton5->click();
    });
    picker.showModal();
    const QStringList chosenSql = data.qklientsl.sql();

    test.modal.then([&](QDialog& dialog) {
        // The text of the last opening is still in the field, so it is cleared before the new one
        // is typed.
        picker.ui()->Edit1->clear();
        typeText(picker.ui()->Edit1, QStringLiteral("żak"));
        dialog.close(); // the close box: nothing is handed back
    });
    test.modal.then([&](QDialog& dialog) {
        QCOMPARE(picker.ui()->Edit1->text(), QStringLiteral("żak")); // kept between openings
        // The kept "żak" must give way to the typing, since the expected message quotes "xyz"
        // alone. With no client found, the button shows that message and leaves the window open.
        typeText(picker.ui()->Edit1, QStringLiteral("xyz"));
        picker.ui()->AdvGlowButton5->click();
        QVERIFY(dialog.isVisible());
    });
    picker.showModal();
    picker.showModal();
    QCOMPARE(test.messages.shown.size(), size_t(1));
    QCOMPARE(test.messages.shown.front().caption, QStringLiteral("Błąd"));
    QCOMPARE(test.messages.shown.front().text,
             QStringLiteral("Nie znaleziono klienta „xyz”: zmień szukany tekst albo dodaj nabywcę "
                            "przyciskiem „Nowy klient…” (Alt+N)."));
    QCOMPARE(data.qklientsl.sql(), chosenSql);
    QCOMPARE(data.qklientsl.recordCount(), 1);
    QCOMPARE(data.qklientsl.text(QStringLiteral("KLIENT")), QStringLiteral("Czop i Syn"));
}

// Deleting the chosen client from the list: the selection still reads, and
// looking the client up again finds nothing, without an error.
void ClientsTest::deletedClientLeavesSelectionReadable() {
    TestProgram test;
    Program& program = test.start();
    DataModule& data = program.data();
    addClients(data, kClients);
    ClientPicker& picker = program.clientPicker();
    test.modal.then([&](QDialog&) {
        typeText(picker.ui()->Edit1, QStringLiteral("o'brien"));
        picker.ui()->AdvGlowButton5->click();
    });
    picker.showModal();
    ClientList& list = program.clientList();
    test.modal.then([&](QDialog&) {
        typeText(list.ui()->Edit1, QStringLiteral("O'BRIEN"));
        // Deletes the one client the search found, so the list is empty afterwards. No message may
        // appear on the way, as the check after showModal requires.
        list.ui()->AdvGlowButton6->click();
        QVERIFY(data.qklienci.isEmpty());
    });
    list.showModal();
    QVERIFY(test.messages.shown.empty());
    // The literal 'O''' is the text O followed by an apostrophe, so this counts the clients whose
    // names begin like O'Brien.
    QCOMPARE(count(data, "select count(*) from kontrachent where klient starting 'O'''"), 0);
    // The row is gone from the table, yet the selection still gives the name it read when the
    // client was chosen. Reopening it below runs its query again, which now finds no row.
    QCOMPARE(data.qklientsl.text(QStringLiteral("KLIENT")), QStringLiteral("O'Brien Budowa"));
    data.qklientsl.close();
    data.qklientsl.open();
    QVERIFY(data.qklientsl.isEmpty());
}

// Supplies main with the application object that the windows need. The .moc file has to be
// included after the class, because the class with Q_OBJECT is declared in this source file and
// not in a header.
QTEST_MAIN(ClientsTest)
#include "tst_clients.moc"
