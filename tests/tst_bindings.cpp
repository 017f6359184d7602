// Data-aware controls: a grid and an edit box on one dataset share its
// current row; typing edits the row; a number that is no number is refused.

#include "support/testprogram.h"

#include "app/kit/bindings.h"
#include "app/kit/dbgrid.h"

#include "data/dberror.h"
#include "data/tform3.h"

#include <QTest>

class BindingsTest : public QObject {
    Q_OBJECT
private slots:
    void gridAndEditShareCurrentRow();
    void typingPutsDatasetIntoEditing();
    void wrongNumberIsReportedOnSave();
    void gridReadsMoreRowsAsItScrolls();
};

namespace {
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
    TForm3& data = test.start().Form3();
    DBGrid grid;
    grid.setDataset(&data.qjedn, {{QStringLiteral("NAZWA"), QStringLiteral("Nazwa"), 120, {}}});
    DBEdit edit;
    edit.bind(&data.qjedn, QStringLiteral("nazwa"));
    grid.show();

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
    TForm3& data = test.start().Form3();
    DBEdit edit;
    edit.bind(&data.tdane, QStringLiteral("MIASTO"));
    DBText label;
    label.bind(&data.tdane, QStringLiteral("MIASTO"));
    edit.show();
    typeText(&edit, QStringLiteral("Łódź"));
    QCOMPARE(data.tdane.state(), Dataset::State::Edit);
    QCOMPARE(label.text(), QStringLiteral("Łódź"));
    data.tdane.applyUpdates();
    data.tdane.close();
    data.tdane.open();
    QCOMPARE(data.tdane.text(QStringLiteral("MIASTO")), QStringLiteral("Łódź"));
    QCOMPARE(edit.text(), QStringLiteral("Łódź"));
}

void BindingsTest::wrongNumberIsReportedOnSave() {
    TestProgram test;
    TForm3& data = test.start().Form3();
    DBEdit edit;
    edit.bind(&data.tnr, QStringLiteral("NRFAK"));
    edit.show();
    edit.selectAll();
    QTest::keyClicks(&edit, QStringLiteral("12a"));
    QVERIFY(test.messages.shown.empty()); // nothing is said while typing
    QVERIFY_THROWS_EXCEPTION(DbError, data.tnr.post());
    QCOMPARE(data.tnr.state(), Dataset::State::Edit);
    edit.selectAll();
    QTest::keyClicks(&edit, QStringLiteral("12"));
    data.tnr.post();
    QCOMPARE(data.tnr.value(QStringLiteral("NRFAK")).toInt(), 12);
}

void BindingsTest::gridReadsMoreRowsAsItScrolls() {
    TestProgram test;
    TForm3& data = test.start().Form3();
    QStringList names;
    for (int i = 0; i < 300; ++i)
        names << QStringLiteral("j%1").arg(i, 3, 10, QLatin1Char('0'));
    addUnits(data.qjedn, names);
    data.qjedn.open();
    DBGrid grid;
    grid.resize(300, 200);
    grid.setDataset(&data.qjedn, {{QStringLiteral("NAZWA"), QStringLiteral("Nazwa"), 120, {}}});
    grid.show();
    const int firstRead = data.qjedn.fetchedCount();
    QVERIFY(firstRead < 300);
    grid.scrollToBottom();
    QCoreApplication::processEvents();
    QVERIFY(data.qjedn.fetchedCount() > firstRead);
}

QTEST_MAIN(BindingsTest)
#include "tst_bindings.moc"
