// Timings of the document windows on the large database (made by vxgenbig):
//  - the register opened in each mode, to its first screen painted, beside
//    the engine's own time for the same statement;
//  - the register's search by number, key by key;
//  - a document of 1 000 lines opened in the editor, to its first screen;
//  - a line added from the product list until it is stored;
//  - a quantity typed into the line window key by key, the line's amounts
//    and the editor's totals painted after each key, beside bare Qt;
//  - the forms folder opened over 10 000 files.

#include "support.h"

#include "ui_linewindow.h"
#include "ui_productlist.h"
#include "ui_register.h"
#include "windows/catalogue/productlist.h"
#include "windows/documents/editor.h"
#include "windows/documents/linewindow.h"
#include "windows/documents/register.h"
#include "windows/main/mainwindow.h"
#include "windows/main/program.h"
#include "windows/settings/formsfolder.h"

#include "core/data/datamodule.h"
#include "core/data/searchindex.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSqlQuery>

#include "core/data/connection.h"

#include <algorithm>
#include <cstdio>
#include <tuple>

namespace {

// Each key of `text` sent to `field` as the keyboard sends it, timed from
// the event to `shown` painted again (every window that shows the result).
std::vector<double> typeTimed(QWidget* field, const QString& text, QList<QWidget*> shown) {
    std::vector<double> keys;
    for (const QChar letter : text) {
        QElapsedTimer timer;
        timer.start();
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(letter));
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(letter));
        QApplication::sendEvent(field, &press);
        QApplication::sendEvent(field, &release);
        QCoreApplication::processEvents();
        for (QWidget* window : shown)
            window->repaint();
        keys.push_back(timer.nsecsElapsed() / 1e6);
    }
    return keys;
}

void printKeys(const char* what, const std::vector<double>& keys) {
    std::printf("%-58s first %6.2f ms, median %6.2f ms, max %6.2f ms\n", what, keys.front(),
                medianMs(keys), *std::max_element(keys.begin(), keys.end()));
}

// Modal windows answer at once: the line window stores its line, after a
// quantity typed key by key when `typing` names the windows behind it.
class StoringModal : public ModalRunner {
public:
    int showModal(QDialog& dialog) override {
        dialog.setResult(QDialog::Rejected);
        dialog.show();
        if (auto* line = qobject_cast<LineWindow*>(&dialog)) {
            if (!typing.isEmpty()) {
                QLineEdit* quantity = line->ui()->DBEdit2;
                quantity->setFocus();
                quantity->selectAll();
                QList<QWidget*> shown = typing;
                shown << line;
                const std::vector<double> keys = typeTimed(quantity, QStringLiteral("12,5"), shown);
                typed.insert(typed.end(), keys.begin(), keys.end());
            }
            line->ui()->AdvGlowButton2->click();
        }
        if (dialog.isVisible())
            dialog.close();
        return dialog.result();
    }
    QList<QWidget*> typing;    // the windows behind the line window that follow its amounts
    std::vector<double> typed; // each key typed into the quantity, to painted
};

void requery(Dataset& qdok, const QString& condition) {
    qdok.requery({QStringLiteral("select * from dok"), condition});
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "użycie: vxbench_documents <katalog z bazavx.gdb>\n");
        return 2;
    }
    StoringModal modal;
    PrintingMessages messages;
    DesktopShell shell;
    SystemClock clock;
    Environment environment{QString::fromLocal8Bit(argv[1]) + QStringLiteral("/"), &modal,
                            &messages, &shell, &clock};
    Program program(environment, ConnectionSettings{});
    program.mainWindow().show();
    program.mainWindow().waitForStart();
    DataModule& data = program.data();
    Dataset& qdok = data.qdok;

    DocumentRegister& reg = program.documentRegister();
    reg.resize(1280, 900);
    reg.show();
    QCoreApplication::processEvents();
    std::printf("register opened in its mode, what is owed worked out for the first screen "
                "(to painted), and the sum of every listed document added up between events\n");
    std::printf("%-24s %10s %10s %10s %10s %10s %12s %10s\n", "mode", "engine ms", "cold ms",
                "warm med", "warm max", "sum ms", "longest step", "docs");
    using documentlists::Kind;
    const std::tuple<const char*, Kind, int> modes[] = {
        {"Faktury, wszystkie", Kind::Invoices, 0},
        {"Faktury, biez. miesiac", Kind::Invoices, 1},
        {"Zestawienia", Kind::Summaries, 0}};
    QComboBox* period = reg.ui()->AdvComboBox1;
    QLabel* sumLabel = reg.ui()->Label6;
    for (const auto& [mode, kind, chosen] : modes) {
        {
            const QSignalBlocker quiet(period);
            period->setCurrentIndex(chosen);
        }
        std::vector<double> samples;
        double summed = 0;
        double longestStep = 0;
        for (int r = 0; r < kRepeats; ++r) {
            QElapsedTimer timer;
            timer.start();
            reg.listMode(kind);
            reg.ui()->DBAdvGrid1->viewport()->repaint();
            samples.push_back(timer.nsecsElapsed() / 1e6);
            // The sum, page by page, each page one turn of the event loop.
            while (sumLabel->text().startsWith(QStringLiteral("Liczę"))) {
                QElapsedTimer step;
                step.start();
                QCoreApplication::processEvents();
                longestStep = std::max(longestStep, step.nsecsElapsed() / 1e6);
            }
            summed = timer.nsecsElapsed() / 1e6;
        }
        const double engine = statementMs(qdok);
        const double cold = samples.front();
        const std::vector<double> warm(samples.begin() + 1, samples.end());
        std::printf("%-24s %10.2f %10.2f %10.2f %10.2f %10.0f %12.2f %10s\n", mode, engine, cold,
                    medianMs(warm), *std::max_element(warm.begin(), warm.end()), summed,
                    longestStep, qPrintable(sumLabel->text().section(QLatin1Char(' '), 1, 1)));
    }
    {
        const QSignalBlocker quiet(period);
        period->setCurrentIndex(0);
    }
    // The engine alone adding up every invoice's lines, for comparison.
    QElapsedTimer alone;
    alone.start();
    QSqlQuery total(data.ZConnbazavx.db());
    total.exec(QStringLiteral("select count(*), sum(z.wartn + z.kwvat) from dok d join zestaw z "
                              "on z.lp = d.iden where d.typ <> 'Zestawienie'"));
    total.next();
    std::printf("the engine alone summing every invoice's lines: %.0f ms\n",
                alone.nsecsElapsed() / 1e6);
    reg.hide();
    search::Query byNumber;
    byNumber.table = QStringLiteral("dok");
    byNumber.column = QStringLiteral("nr");
    program.data().ZConnbazavx.searchIndex(byNumber.table)->waitUntilReady();
    typeIntoWindow(
        "register, search by number", reg, reg.ui()->Edit1, qdok, byNumber,
        {QStringLiteral("1000-pozycji"), QStringLiteral("49999/"), QStringLiteral("xyz")});

    // The long document, opened as the register's "Edytuj" opens it.
    DocumentEditor& editor = program.documentEditor();
    editor.resize(1280, 900);
    QSqlQuery longest(data.ZConnbazavx.db());
    longest.exec(QStringLiteral("select iden from dok where nr = '1000-pozycji/2026'"));
    longest.next();
    const QString longDocument = longest.value(0).toString();
    std::vector<double> opening;
    for (int r = 0; r < kRepeats; ++r) {
        requery(qdok, QStringLiteral(" where iden = 1 order by iden"));
        QElapsedTimer timer;
        timer.start();
        requery(qdok, QStringLiteral(" where iden = %1 order by iden").arg(longDocument));
        qdok.edit();
        editor.prepareEdit(false);
        editor.show();
        QCoreApplication::processEvents();
        opening.push_back(timer.nsecsElapsed() / 1e6);
        editor.hide();
        qdok.cancel();
    }
    const int held = data.qzestaw.fetchedCount();
    QSqlQuery lines(data.ZConnbazavx.db());
    lines.exec(QStringLiteral("select count(*) from zestaw where lp = %1").arg(longDocument));
    lines.next();
    std::printf("\ndocument of %d lines opened in the editor (first screen painted): first %.2f "
                "ms, median %.2f ms, max %.2f ms (the lines' statement alone: %.2f ms), lines "
                "held: %d\n",
                lines.value(0).toInt(), opening.front(), medianMs(opening),
                *std::max_element(opening.begin(), opening.end()), statementMs(data.qzestaw), held);

    // A line from the product list to stored, the document open in the editor;
    // the lines added go again afterwards.
    QSqlQuery lastLine(data.ZConnbazavx.db());
    lastLine.exec(QStringLiteral("select max(id) from zestaw"));
    lastLine.next();
    const QString linesBefore = lastLine.value(0).toString();
    qdok.edit();
    ProductList& list = program.productList();
    std::vector<double> adding;
    for (int r = 0; r < 20; ++r) {
        QElapsedTimer timer;
        timer.start();
        list.ui()->AdvGlowButton5->click();
        adding.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::printf("a line added from the product list until stored: %.2f ms (median of 20)\n",
                medianMs(adding));

    // The quantity typed into the line window, the 1 000-line document open in
    // the editor behind it: the line's amounts and the editor's totals
    // follow each key. Beside it, a bare Qt line edit taking the same keys.
    editor.resize(1280, 900);
    editor.show();
    modal.typing = {&editor};
    for (int r = 0; r < 5; ++r)
        list.ui()->AdvGlowButton5->click();
    modal.typing.clear();
    // The editor's paint alone, for what of each key is painting.
    std::vector<double> paints;
    for (int r = 0; r < 10; ++r) {
        QElapsedTimer timer;
        timer.start();
        editor.repaint();
        paints.push_back(timer.nsecsElapsed() / 1e6);
    }
    editor.hide();
    qdok.cancel();
    QDialog bare;
    auto* bareField = new QLineEdit(&bare);
    bare.show();
    bareField->setFocus();
    std::vector<double> bareKeys;
    for (int r = 0; r < 5; ++r) {
        bareField->clear();
        const std::vector<double> keys = typeTimed(bareField, QStringLiteral("12,5"), {&bare});
        bareKeys.insert(bareKeys.end(), keys.begin(), keys.end());
    }
    printKeys("quantity typed, line window and editor of 1 000 lines:", modal.typed);
    printKeys("the same keys into a bare Qt line edit:", bareKeys);
    printKeys("the editor of 1 000 lines painted alone:", paints);
    QSqlQuery cleanup(data.ZConnbazavx.db());
    cleanup.exec(QStringLiteral("delete from zestaw where lp = %1 and id > %2")
                     .arg(longDocument, linesBefore));

    const QString forms = FormsFolder::formsFolder();
    QDir().mkpath(forms);
    if (QDir(forms).entryList(QDir::Files).size() < 10000)
        for (int i = 0; i < 10000; ++i) {
            QFile form(QStringLiteral("%1/Druk %2.%3")
                           .arg(forms)
                           .arg(i)
                           .arg(i % 3 == 0   ? "pdf"
                                : i % 3 == 1 ? "docx"
                                             : "odt"));
            form.open(QIODevice::WriteOnly);
        }
    FormsFolder& folder = program.formsFolder();
    folder.resize(1280, 900);
    QElapsedTimer shown;
    shown.start();
    folder.show();
    QCoreApplication::processEvents();
    std::printf("forms folder of 10 000 files shown: %.1f ms\n", shown.nsecsElapsed() / 1e6);
    return 0;
}
