// The options (the firm's data, counters, logo, units and categories) and
// the forms folder, used through their windows.

#include "support/testprogram.h"

#include "ui_formsfolder.h"
#include "ui_options.h"
#include "ui_producteditor.h"
#include "windows/catalogue/producteditor.h"
#include "windows/main/mainwindow.h"
#include "windows/settings/formsfolder.h"
#include "windows/settings/options.h"

#include "core/data/datamodule.h"
#include "core/documents/numbering.h"
#include "core/ksef/outages.h"

#include "ui_mainwindow.h"
#include <QImage>
#include <QSqlQuery>

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QTableWidget>
#include <QTest>

namespace {

// Creates the file or empties an existing one, but its folder must exist already. The four bytes
// written are no picture, which the logo test relies on.
void touch(const QString& path) {
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("druk");
}

// Keeps the order shown on screen, so comparing the result checks the sorting as well as the
// names.
QStringList listed(FormsFolder& window) {
    QStringList names;
    for (int row = 0; row < window.ui()->FileListBoxEx2->count(); ++row)
        names << window.ui()->FileListBoxEx2->item(row)->text();
    return names;
}

void doubleClickRow(QListWidget* list, int row) {
    // The rectangle is in viewport coordinates, so the mouse events go to the viewport and not to
    // the list itself.
    const QRect place = list->visualItemRect(list->item(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, place.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, place.center());
}

// Clears the box with a key press rather than setText, so it gives the signals of a user's edit,
// which setText does not (textEdited, for one).
void retype(QLineEdit* box, const QString& text) {
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Backspace);
    typeText(box, text);
}

// Types into a grid's cell as a user does, ending with Enter or not.
void typeIntoCell(DBGrid* grid, int row, const QString& text, bool enter) {
    const QModelIndex cell = grid->gridModel()->index(row, 0);
    grid->setCurrentIndex(cell);
    grid->edit(cell);
    // edit() creates the line editor somewhere below the grid, and findChild searches all levels.
    // If there is none, the check marks the test failed but leaves only this helper; the caller
    // goes on.
    auto* editor = grid->findChild<QLineEdit*>();
    QVERIFY(editor);
    typeText(editor, text);
    // Without Enter the editor stays open with its text not yet committed, so what happens next
    // has to store it.
    if (enter) {
        QTest::keyClick(editor, Qt::Key_Return);
        QCoreApplication::processEvents(); // the cell commits its text once the key is handled
    }
}

// A file that cannot be opened reads as empty, so two missing files would compare equal; one side
// should be known to exist.
QByteArray contentOf(const QString& path) {
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

} // namespace

// Each test starts a program of its own, so none depends on what another stored. What is done
// inside a window is queued with modal.then before the click that opens it, because a modal window
// holds up the code after the click. Results gathered in those steps are mostly compared once the
// window has closed.
class SettingsTest : public QObject {
    Q_OBJECT
private slots:
    void optionsSaveFirmAndCountersOnClosing();
    void counterThatIsNoNumberKeepsWindowOpen();
    void unitsAndCategoriesReachTheProductEditor();
    void logoIsCopiedWholeOrNotAtAll();
    void formsFolderListsAndOpensForms();
    void missingFormsFolderIsReportedAndWindowStaysUsable();
    void announcedKsefOutagesAreEnteredEndedAndRemoved();
};

// Visits the options twice in one run. The first visit only edits and lets the window close, the
// second presses the save button; the database is read after both, so it must hold the edits of
// each.
void SettingsTest::optionsSaveFirmAndCountersOnClosing() {
    TestProgram test;
    Program& program = test.start();
    DataModule& data = program.data();
    OptionsWindow& options = program.options();
    QStringList tabs;
    test.modal.then([&](QDialog& dialog) {
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Opcje"));
        QTabWidget* pages = options.ui()->PageControl1;
        QCOMPARE(pages->tabPosition(), QTabWidget::South);
        QCOMPARE(pages->currentIndex(), 0);
        for (int i = 0; i < pages->count(); ++i)
            tabs << pages->tabText(i);
        retype(options.ui()->DBEdit4, QStringLiteral("Zgierz")); // "Miejscowość"
        options.ui()->DBCheckBox1->setFocus(); // exempt under art. 113, by keyboard
        QTest::keyClick(options.ui()->DBCheckBox1, Qt::Key_Space);
        pages->setCurrentIndex(1);
        retype(options.ui()->DBEdit11, QStringLiteral("100")); // "Faktura VAT"
    });
    clickAndSettle(program.mainWindow().ui()->AdvGlowButton5);
    test.modal.then([&](QDialog&) {
        QCOMPARE(options.ui()->PageControl1->currentIndex(), 1); // the last page chosen
        options.ui()->PageControl1->setCurrentIndex(0);
        // Far longer than the column takes. The letter needs two bytes in UTF-8, so a limit
        // counted in bytes would be told from one counted in characters.
        retype(options.ui()->DBEdit1, QString(10000, QChar(u'ś')));
        options.ui()->AdvGlowButton5->click(); // "Zapisz"
        // Browse means that the button has posted the record and no edit is left pending.
        QCOMPARE(data.tdane.state(), Dataset::State::Browse);
    });
    clickAndSettle(program.mainWindow().ui()->AdvGlowButton5);

    // "Zapisz" says so, once the data are stored.
    QCOMPARE(test.messages.shown.size(), size_t(1));
    QCOMPARE(test.messages.shown.front().icon, QMessageBox::Information);
    QCOMPARE(test.messages.shown.front().text, QStringLiteral("Zapisano ustawienia."));
    QCOMPARE(tabs, (QStringList{"Dane firmy", "Inne", "Jednostki", "Kategorie", "Kopia zapasowa",
                                "Baza danych", "KSeF", "Awarie KSeF"}));
    // In SQL a null in either column makes the whole joined text null, so this one comparison
    // covers both the town and the tick.
    QCOMPARE(single(data, "select miasto || ' ' || zwolniony from dane").toString(),
             QStringLiteral("Zgierz 1"));
    // The 10 000 letters are cut to 250 and stored, not refused. A cut at 250 bytes would have
    // left 125.
    QCOMPARE(single(data, "select char_length(klient) from dane").toInt(), 250);
    // The next invoice takes its number from the counter as stored.
    QCOMPARE(numbering::registerNumber(single(data, "select nrfak from nr"), 0, QDate(2026, 5, 1)),
             QStringLiteral("100/2026"));
}

// Tries to close the window twice in one step: with "12a" it must stay open and name the field and
// the text, with "12" it must close and store the number.
void SettingsTest::counterThatIsNoNumberKeepsWindowOpen() {
    TestProgram test;
    Program& program = test.start();
    DataModule& data = program.data();
    const int before = single(data, "select nrpro from nr").toInt();
    OptionsWindow& options = program.options();
    // Starts as false, so the test also fails if the step in the window never runs.
    bool stayedOpen = false;
    test.modal.then([&](QDialog& dialog) {
        options.ui()->PageControl1->setCurrentIndex(1);
        retype(options.ui()->DBEdit12, QStringLiteral("12a")); // "Proforma"
        dialog.close();
        stayedOpen = dialog.isVisible();
        retype(options.ui()->DBEdit12, QStringLiteral("12"));
        dialog.close();
    });
    clickAndSettle(program.mainWindow().ui()->AdvGlowButton5);
    QVERIFY(stayedOpen);
    QCOMPARE(test.messages.shown.size(), size_t(1));
    QCOMPARE(test.messages.shown.front().text,
             QStringLiteral("Proforma: „12a” nie jest poprawną liczbą."));
    // Had the counter been 12 from the start, the next comparison would pass with nothing saved.
    QVERIFY(before != 12);
    QCOMPARE(single(data, "select nrpro from nr").toInt(), 12);
}

// A unit saved with Enter, a category saved by leaving its row; both are
// offered by the product editor next time. "Usuń" on empty lists does nothing.
void SettingsTest::unitsAndCategoriesReachTheProductEditor() {
    TestProgram test;
    Program& program = test.start();
    DataModule& data = program.data();
    OptionsWindow& options = program.options();
    test.modal.then([&](QDialog&) {
        options.ui()->PageControl1->setCurrentIndex(2);
        options.ui()->AdvGlowButton1->click();
        // The row comes from the dataset's current record, taken after the button's click, so the
        // text goes into the row the dataset then stands on.
        typeIntoCell(options.ui()->DBAdvGrid1, data.qjedn.recNo(), QStringLiteral("paleta"), true);
        QCOMPARE(data.qjedn.state(), Dataset::State::Browse);
        options.ui()->PageControl1->setCurrentIndex(3);
        options.ui()->AdvGlowButton3->click();
        typeIntoCell(options.ui()->DBAdvGrid2, data.qkateg.recNo(), QStringLiteral("Ogrody"),
                     false);
    });
    clickAndSettle(program.mainWindow().ui()->AdvGlowButton5); // closing saves the category
    QVERIFY(test.messages.shown.empty());
    // Exactly one: none would mean a lost entry, two that it was stored twice.
    QCOMPARE(single(data, "select count(*) from jednostki where nazwa = 'paleta'").toInt(), 1);
    QCOMPARE(single(data, "select count(*) from slkat where kat = 'Ogrody'").toInt(), 1);

    ProductEditor& editor = program.productEditor();
    editor.prepareNew();
    QVERIFY(editor.ui()->combojedn->findText(QStringLiteral("paleta")) >= 0);
    QVERIFY(editor.ui()->combokat->findText(QStringLiteral("Ogrody")) >= 0);
    // Drops the product begun by prepareNew, so that no pending record is carried into the next
    // steps.
    data.qprodukty.cancel();

    // Empties both lists through their datasets, so the window opens next with nothing to remove.
    // The inner loop ends because each remove() takes one record away.
    for (Dataset* list : {&data.qjedn, &data.qkateg})
        while (!list->isEmpty())
            list->remove();
    test.modal.then([&](QDialog&) {
        // click() works on an enabled button even when its page is not the one showing, so the
        // pages need not be changed.
        options.ui()->AdvGlowButton2->click();
        options.ui()->AdvGlowButton4->click();
    });
    clickAndSettle(program.mainWindow().ui()->AdvGlowButton5);
    QVERIFY(test.messages.shown.empty());
}

// The chosen picture is shown and copied unconverted; cancelling, or a file
// that is no picture or far too large, changes nothing.
void SettingsTest::logoIsCopiedWholeOrNotAtAll() {
    TestProgram test;
    Program& program = test.start();
    OptionsWindow& options = program.options();
    const QString bmp = test.path("firma.bmp");
    const QString png = test.path("firma.png");
    // The two pictures differ in size and in format, so both the picture shown and the copied
    // bytes tell which one is in place.
    QImage(120, 40, QImage::Format_RGB32).save(bmp);
    QImage(60, 20, QImage::Format_RGB32).save(png);
    const QString text = test.path("notatka.bmp");
    // Has a picture's extension but not its content, so a check of the name alone would let it
    // through.
    touch(text);
    // A picture file claiming 20 000 × 20 000 pixels, with no pixels behind it.
    const QString large = QStringLiteral(VX_SOURCE_DIR "/tests/data/ogromne-20000x20000.png");
    const QString logo = test.path("logo.bmp");
    // One answer for each of the five clicks below, used in this order.
    test.files.answers = {bmp, QString(), png, text, large};
    QStringList shown;
    test.modal.then([&](QDialog&) {
        options.ui()->PageControl1->setCurrentIndex(1);
        for (int i = 0; i < 5; ++i) {
            options.ui()->AdvGlowButton6->click();
            const QPixmap picture = options.ui()->Image1->pixmap();
            // "bmp" here means only that the copy differs from the PNG file. The third click gives
            // "60x20 png", and the two refused files after it must leave that line as it is.
            shown << QStringLiteral("%1x%2 %3")
                         .arg(picture.width())
                         .arg(picture.height())
                         .arg(contentOf(logo) == contentOf(png) ? "png" : "bmp");
        }
    });
    clickAndSettle(program.mainWindow().ui()->AdvGlowButton5);
    QCOMPARE(shown,
             (QStringList{"120x40 bmp", "120x40 bmp", "60x20 png", "60x20 png", "60x20 png"}));
    // The copy keeps the name logo.bmp although it now holds PNG bytes: the file is copied, not
    // converted.
    QCOMPARE(contentOf(logo), contentOf(png));
    // One message for the text file and one for the huge picture; the cancelled choice and the two
    // good pictures give none.
    QCOMPARE(test.messages.shown.size(), size_t(2));
    QVERIFY(test.messages.shown[0].text.contains(QStringLiteral("nie jest obrazem")));
    QVERIFY2(test.messages.shown[1].text.contains(QStringLiteral("za duży")),
             qPrintable(test.messages.shown[1].text));
}

void SettingsTest::formsFolderListsAndOpensForms() {
    TestProgram test;
    Program& program = test.start();
    const QString folder = test.path("dokumenty/druki/");
    // mkpath makes the parent folders too. The subfolder itself must not appear among the forms,
    // and the expected list has only the five files.
    QDir().mkpath(folder + QStringLiteral("archiwum"));
    // Names chosen to tell Polish sorting from sorting by character code, which would put "Umowa
    // zlecenie" before "umowa o dzieło" and "Łączenie" after both.
    for (const char* name : {"Żądanie zapłaty.docx", "umowa o dzieło.pdf", "Umowa zlecenie.pdf",
                             "Łączenie działek.odt", "Lista.txt"})
        touch(folder + QString::fromUtf8(name));
    FormsFolder& window = program.formsFolder();
    QStringList first, second;
    test.modal.then([&](QDialog& dialog) {
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Dokumenty"));
        QVERIFY(dialog.windowState() & Qt::WindowMaximized);
        QCOMPARE(window.ui()->PageControl1->tabText(0), QStringLiteral("Druki"));
        first = listed(window);
        QVERIFY(!window.ui()->FileListBoxEx2->item(0)->icon().isNull());
        // Rows count from 0, so this is the fifth and last name, "Żądanie zapłaty.docx".
        doubleClickRow(window.ui()->FileListBoxEx2, 4);
        // With no row current, a double click in the empty space near the bottom must open
        // nothing; the shell's list at the end holds just the one file.
        window.ui()->FileListBoxEx2->setCurrentItem(nullptr);
        QTest::mouseDClick(window.ui()->FileListBoxEx2->viewport(), Qt::LeftButton, {},
                           QPoint(5, window.ui()->FileListBoxEx2->viewport()->height() - 5));
    });
    clickAndSettle(program.mainWindow().ui()->AdvGlowButton4);
    touch(folder + QStringLiteral("Aneks nr 2.pdf")); // while the window is closed
    test.modal.then([&](QDialog&) { second = listed(window); });
    clickAndSettle(program.mainWindow().ui()->AdvGlowButton4);

    QVERIFY(test.messages.shown.empty());
    QCOMPARE(first, (QStringList{"Lista.txt", "Łączenie działek.odt", "umowa o dzieło.pdf",
                                 "Umowa zlecenie.pdf", "Żądanie zapłaty.docx"}));
    // The file added between the two visits comes first, so the folder is read again each time the
    // window opens.
    QCOMPARE(second.first(), QStringLiteral("Aneks nr 2.pdf"));
    QCOMPARE(test.shell.opened, QStringList{folder + QStringLiteral("Żądanie zapłaty.docx")});
}

// Unlike the test above, this one never creates the folder. One message is expected, and the
// window must still open with an empty list that takes a double click without opening anything.
void SettingsTest::missingFormsFolderIsReportedAndWindowStaysUsable() {
    TestProgram test;
    Program& program = test.start();
    bool shownEmpty = false;
    test.modal.then([&](QDialog& dialog) {
        shownEmpty = dialog.isVisible() && program.formsFolder().ui()->FileListBoxEx2->count() == 0;
        QTest::mouseDClick(program.formsFolder().ui()->FileListBoxEx2->viewport(), Qt::LeftButton);
    });
    clickAndSettle(program.mainWindow().ui()->AdvGlowButton4);
    QVERIFY(shownEmpty);
    QCOMPARE(test.messages.shown.size(), size_t(1));
    QVERIFY(test.messages.shown.front().text.contains(QStringLiteral("Brak folderu z drukami")));
    QVERIFY(test.shell.opened.isEmpty());
}

QTEST_MAIN(SettingsTest)
// "Awarie KSeF": an announced failure entered while it lasts, ended on the
// day the Ministry said, removed when entered by mistake.
void SettingsTest::announcedKsefOutagesAreEnteredEndedAndRemoved() {
    TestProgram test;
    // Set before the program starts. The failure entered below began the day before this date and
    // ends on it.
    test.clock.fixed = QDateTime(QDate(2026, 12, 16), QTime(9, 0));
    Program& program = test.start();
    OptionsWindow& options = program.options();
    QStringList listed;
    test.modal.then([&](QDialog&) {
        Ui::OptionsWindow* ui = options.ui();
        ui->PageControl1->setCurrentWidget(ui->outagesPage);
        ui->outageKind->setCurrentIndex(1); // "awaria KSeF"
        ui->outageFrom->setDate(QDate(2026, 12, 15));
        ui->outageOngoing->setChecked(true);
        // A failure still going on has no end date, so the box is locked and the table shows
        // "trwa" in its place.
        QVERIFY(!ui->outageTo->isEnabled());
        ui->outageNote->setText(QStringLiteral("Komunikat MF z 15.12.2026"));
        ui->addOutageButton->click();
        // Reads the first row afresh at each call. It needs a row to be there, as item() returns
        // null otherwise; after the removal the rows are counted instead.
        const auto row = [ui] {
            QStringList cells;
            for (int column = 0; column < ui->outagesTable->columnCount(); ++column)
                cells << ui->outagesTable->item(0, column)->text();
            return cells.join(QStringLiteral(" | "));
        };
        listed << row();
        // The failure to end is the selected one, so the row is chosen and the end date set before
        // the button is pressed.
        ui->outagesTable->selectRow(0);
        ui->outageOngoing->setChecked(false);
        ui->outageTo->setDate(QDate(2026, 12, 16));
        ui->endOutageButton->click();
        listed << row();
        // The removal asks for confirmation, so the answer must be waiting before the click.
        test.messages.answers << QStringLiteral("Usuń");
        ui->outagesTable->selectRow(0);
        ui->removeOutageButton->click();
        listed << QString::number(ui->outagesTable->rowCount());
    });
    clickAndSettle(program.mainWindow().ui()->AdvGlowButton5);
    QCOMPARE(
        listed,
        (QStringList{"awaria KSeF | 2026-12-15 | trwa | Komunikat MF z 15.12.2026",
                     "awaria KSeF | 2026-12-15 | 2026-12-16 | Komunikat MF z 15.12.2026", "0"}));
    // The empty table alone could hide a row left in the database, so the stored outages are read
    // as well.
    QVERIFY(ksef::outagesOf(program.data().ZConnbazavx.db()).empty());
}

#include "tst_settings.moc"
