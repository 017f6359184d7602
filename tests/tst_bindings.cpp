// Data-aware controls: a grid and an edit box on one dataset share its
// current row; typing edits the row; a number that is no number is refused.

#include "support/testprogram.h"

#include "windows/kit/bindings.h"
#include "windows/kit/dbgrid.h"
#include "windows/kit/guard.h"

#include "core/data/datamodule.h"
#include "core/errors.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTest>

#include <stdexcept>

// Drives the data-aware controls against a program's datasets and checks that a change on one side
// reaches the other: a chosen grid row moves the dataset and the edit box, and a dataset move or
// typed text comes back to the controls. Each slot builds its own TestProgram, so no slot counts
// on rows left by another. Controls are declared after the program and so are destroyed before it,
// while the datasets they are bound to still exist. The last slot uses no control and checks what
// runGuarded() shows and logs for two kinds of exception.
class BindingsTest : public QObject {
    Q_OBJECT
private slots:
    void gridAndEditShareCurrentRow();
    void typingPutsDatasetIntoEditing();
    void wrongNumberIsReportedOnSave();
    void gridReadsMoreRowsAsItScrolls();
    void handlersShowOnlyTheUsersWords();
};

namespace {
// Every name gets its own append, setValue and post, so no row is left half entered; an empty list
// changes nothing.
void addUnits(Dataset& qjedn, const QStringList& names) {
    for (const QString& name : names) {
        qjedn.append();
        qjedn.setValue(QStringLiteral("NAZWA"), name);
        qjedn.post();
    }
}
} // namespace

void BindingsTest::gridAndEditShareCurrentRow() {
    TestProgram test;
    DataModule& data = test.start().data();
    DBGrid grid;
    grid.setDataset(&data.qjedn, {{QStringLiteral("NAZWA"), QStringLiteral("Nazwa"), 120, {}}});
    DBEdit edit;
    // Bound in lower case on purpose: the grid names the same field NAZWA, so the lookup of a
    // field has to ignore case.
    edit.bind(&data.qjedn, QStringLiteral("nazwa"));
    grid.show();

    // recNo() counts from zero as the model does, so row 2 is the third unit; start() must have
    // supplied at least three.
    grid.setCurrentIndex(grid.model()->index(2, 0));
    QCOMPARE(data.qjedn.recNo(), 2);
    QCOMPARE(edit.text(), data.qjedn.text(QStringLiteral("NAZWA")));
    QCOMPARE(edit.text(), grid.gridModel()->cellText(2, 0));

    data.qjedn.first();
    QCOMPARE(grid.currentIndex().row(), 0);
    QCOMPARE(edit.text(), grid.gridModel()->cellText(0, 0));
}

void BindingsTest::typingPutsDatasetIntoEditing() {
    TestProgram test;
    test.withFirm = false; // the firm's town is typed into an empty field
    DataModule& data = test.start().data();
    DBEdit edit;
    edit.bind(&data.tdane, QStringLiteral("MIASTO"));
    DBText label;
    label.bind(&data.tdane, QStringLiteral("MIASTO"));
    edit.show();
    typeText(&edit, QStringLiteral("Łódź"));
    QCOMPARE(data.tdane.state(), Dataset::State::Edit);
    // The row is still in Edit here, so the label has to show text that is not posted yet.
    QCOMPARE(label.text(), QStringLiteral("Łódź"));
    // Called with the edit still pending and no post() before it. Closing and opening then reads
    // the row afresh, so the checks below see what was stored.
    data.tdane.applyUpdates();
    data.tdane.close();
    data.tdane.open();
    QCOMPARE(data.tdane.text(QStringLiteral("MIASTO")), QStringLiteral("Łódź"));
    QCOMPARE(edit.text(), QStringLiteral("Łódź"));
}

void BindingsTest::wrongNumberIsReportedOnSave() {
    TestProgram test;
    DataModule& data = test.start().data();
    DBEdit edit;
    edit.bind(&data.tnr, QStringLiteral("NRFAK"));
    edit.show();
    edit.selectAll();
    QTest::keyClicks(&edit, QStringLiteral("12a"));
    QVERIFY(test.messages.shown.empty()); // nothing is said while typing
    // The row stays in Edit after the throw, so the entry can be corrected and posted again, as
    // happens next.
    QVERIFY_THROWS_EXCEPTION(DbError, data.tnr.post());
    QCOMPARE(data.tnr.state(), Dataset::State::Edit);
    edit.selectAll();
    QTest::keyClicks(&edit, QStringLiteral("12"));
    data.tnr.post();
    QCOMPARE(data.tnr.value(QStringLiteral("NRFAK")).toInt(), 12);
}

void BindingsTest::gridReadsMoreRowsAsItScrolls() {
    TestProgram test;
    DataModule& data = test.start().data();
    QStringList names;
    // Padded to three digits, j000 to j299, so the order by text is also the order by number.
    for (int i = 0; i < 300; ++i)
        names << QStringLiteral("j%1").arg(i, 3, 10, QLatin1Char('0'));
    addUnits(data.qjedn, names);
    data.qjedn.open();
    DBGrid grid;
    grid.resize(300, 200);
    grid.setDataset(&data.qjedn, {{QStringLiteral("NAZWA"), QStringLiteral("Nazwa"), 120, {}}});
    grid.show();
    // A grid 200 pixels high cannot show 300 rows, so part of them must still be unread.
    const int firstRead = data.qjedn.fetchedCount();
    QVERIFY(firstRead < 300);
    grid.scrollToBottom();
    QCoreApplication::processEvents();
    QVERIFY(data.qjedn.fetchedCount() > firstRead);
}

// An error of the program's own kinds shows its Polish message alone; a
// fault of the program (any other exception) never shows what it says, which
// goes to the log beside the settings for the bug report.
void BindingsTest::handlersShowOnlyTheUsersWords() {
    TestProgram test;
    test.start();
    // Thrown without a full stop and expected below with one: the handler ends the sentence.
    runGuarded([] { throw NetworkError(QStringLiteral("KSeF nie odpowiada")); });
    runGuarded([] { throw std::out_of_range("vector::_M_range_check: __n (which is 17)"); });
    QCOMPARE(test.messages.shown.size(), size_t(2));
    QCOMPARE(test.messages.shown[0].text, QStringLiteral("KSeF nie odpowiada."));
    const QString fault = test.messages.shown[1].text;
    QVERIFY2(fault.startsWith(QStringLiteral("Nieoczekiwany błąd programu")), qPrintable(fault));
    QVERIFY2(!fault.contains(QStringLiteral("vector")), qPrintable(fault));
    QFile log(QFileInfo(QSettings().fileName()).absolutePath() + QStringLiteral("/bledy.log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(log.readAll().contains("vector::_M_range_check: __n (which is 17)"));
}

QTEST_MAIN(BindingsTest)
#include "tst_bindings.moc"
