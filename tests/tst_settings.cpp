// The forms folder: the ready-made forms listed as a Polish reader sorts
// them, re-read at every opening, opened through the shell.

#include "support/testprogram.h"

#include "app/tgl.h"
#include "settings/tform11.h"
#include "ui_tform11.h"
#include "ui_tgl.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace {

void touch(const QString& path) {
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("druk");
}

QStringList listed(TForm11& window) {
    QStringList names;
    for (int row = 0; row < window.ui()->FileListBoxEx2->count(); ++row)
        names << window.ui()->FileListBoxEx2->item(row)->text();
    return names;
}

void doubleClickRow(QListWidget* list, int row) {
    const QRect place = list->visualItemRect(list->item(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, place.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, place.center());
}

} // namespace

class SettingsTest : public QObject {
    Q_OBJECT
private slots:
    void formsFolderListsAndOpensForms();
    void missingFormsFolderIsReportedAndWindowStaysUsable();
};

void SettingsTest::formsFolderListsAndOpensForms() {
    TestProgram test;
    Program& program = test.start();
    const QString folder = test.path("dokumenty/druki/");
    QDir().mkpath(folder + QStringLiteral("archiwum"));
    for (const char* name : {"Żądanie zapłaty.docx", "umowa o dzieło.pdf", "Umowa zlecenie.pdf",
                             "Łączenie działek.odt", "Lista.txt"})
        touch(folder + QString::fromUtf8(name));
    TForm11& window = program.Form11();
    QStringList first, second;
    test.modal.then([&](QDialog& dialog) {
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Dokumenty"));
        QVERIFY(dialog.windowState() & Qt::WindowMaximized);
        QCOMPARE(window.ui()->PageControl1->tabText(0), QStringLiteral("Druki"));
        first = listed(window);
        QVERIFY(!window.ui()->FileListBoxEx2->item(0)->icon().isNull());
        doubleClickRow(window.ui()->FileListBoxEx2, 4);
        window.ui()->FileListBoxEx2->setCurrentItem(nullptr);
        QTest::mouseDClick(window.ui()->FileListBoxEx2->viewport(), Qt::LeftButton, {},
                           QPoint(5, window.ui()->FileListBoxEx2->viewport()->height() - 5));
    });
    clickAndSettle(program.gl().ui()->AdvGlowButton4);
    touch(folder + QStringLiteral("Aneks nr 2.pdf")); // while the window is closed
    test.modal.then([&](QDialog&) { second = listed(window); });
    clickAndSettle(program.gl().ui()->AdvGlowButton4);

    QVERIFY(test.messages.shown.empty());
    QCOMPARE(first, (QStringList{"Lista.txt", "Łączenie działek.odt", "umowa o dzieło.pdf",
                                 "Umowa zlecenie.pdf", "Żądanie zapłaty.docx"}));
    QCOMPARE(second.first(), QStringLiteral("Aneks nr 2.pdf"));
    QCOMPARE(test.shell.opened, QStringList{folder + QStringLiteral("Żądanie zapłaty.docx")});
}

void SettingsTest::missingFormsFolderIsReportedAndWindowStaysUsable() {
    TestProgram test;
    Program& program = test.start();
    bool shownEmpty = false;
    test.modal.then([&](QDialog& dialog) {
        shownEmpty = dialog.isVisible() && program.Form11().ui()->FileListBoxEx2->count() == 0;
        QTest::mouseDClick(program.Form11().ui()->FileListBoxEx2->viewport(), Qt::LeftButton);
    });
    clickAndSettle(program.gl().ui()->AdvGlowButton4);
    QVERIFY(shownEmpty);
    QCOMPARE(test.messages.shown.size(), size_t(1));
    QVERIFY(test.messages.shown.front().text.contains(QStringLiteral("Brak folderu z drukami")));
    QVERIFY(test.shell.opened.isEmpty());
}

QTEST_MAIN(SettingsTest)
#include "tst_settings.moc"
