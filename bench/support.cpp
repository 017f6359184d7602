/*
 * Measures what a user waits for, a key typed or a print asked for, and sets searches against the
 * database engine alone. typeIntoWindow sends real key events to a search box, lets the event loop
 * paint the answer, then runs the same search through engineMs on the dataset's own connection, so
 * both figures come from one database in one state. firstRowsMs does the engine's timing and
 * medianMs condenses the repeats. timedPrint relies on a TimedPreview being the modal runner
 * behind the editor, since the preview itself stops the clock.
 */
#include "support.h"

#include "core/data/connection.h"
#include "core/data/search.h"
#include "ui_editor.h"
#include "windows/documents/editor.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QSqlQuery>

#include <algorithm>
#include <cstdio>

// Answers Ok at once, so a benchmark never waits for a click; stderr keeps the text out of the
// tables on stdout.
int PrintingMessages::show(QWidget*, QMessageBox::Icon, const QString& caption,
                           const QString& text) {
    std::fprintf(stderr, "%s: %s\n", qPrintable(caption), qPrintable(text));
    return QMessageBox::Ok;
}

// Reads the kernel's own figure for this process. Where /proc is absent or has no such line the
// result is 0, which means unknown, not empty.
long residentKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // A line such as "VmRSS:   20480 kB" loses its six-character label and the padding, and the
    // part before the next space gives 20480.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').front().toLong();
    return 0;
}

// Sorts its own copy, so the caller's samples keep their order. Five samples give the one at index
// 2; an even count gives the upper of the middle two, so 20 give index 10. At least one sample is
// required.
double medianMs(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

namespace {

// Each sample covers prepare, binding, execution and the first fetches, as opening a dataset
// would. The count in `matched` stops at kFirstRead, so 64 means 64 or more.
double firstRowsMs(QSqlQuery& query, const QString& statement, const Dataset::Params& params,
                   int* matched) {
    std::vector<double> samples;
    for (int r = 0; r < kRepeats; ++r) {
        QElapsedTimer timer;
        timer.start();
        query.prepare(statement);
        for (const auto& [name, value] : params)
            query.bindValue(QLatin1Char(':') + name, value);
        query.exec();
        int rows = 0;
        // The limit is tested before next(), so a 65th row is never fetched and timed.
        while (rows < kFirstRead && query.next())
            ++rows;
        samples.push_back(timer.nsecsElapsed() / 1e6);
        if (matched)
            *matched = rows;
        // The median is then taken over what was gathered: a first run of 800 ms is returned as it
        // is, without four more.
        if (samples.back() > 500)
            break; // a walk through a million rows: once tells enough
    }
    return medianMs(samples);
}

} // namespace

// Table, column and order names go into the text because SQL placeholders stand only for values;
// the typed pattern and the kind are bound. The kind's condition has to be added before the order,
// which ends the statement.
double engineMs(Dataset& dataset, const search::Query& query, int* matched) {
    // One arg() call with three values fills the places in a single pass, so a percent sign inside
    // an inserted part is not taken for a place.
    QString statement =
        QStringLiteral("select %1 from %2 where %3")
            .arg(query.selected, query.table, search::containsCondition(query.column, query.typed));
    Dataset::Params params{{search::kParameter, search::containsPattern(query.typed)}};
    if (query.kind) {
        statement += QStringLiteral(" and %1 = :rodzaj").arg(query.kindColumn);
        params.append({QStringLiteral("rodzaj"), *query.kind});
    }
    if (!query.order.isEmpty())
        statement += QStringLiteral(" order by ") + query.order;
    // A query of its own on the same connection leaves the dataset's rows and position untouched.
    // Forward-only spares Qt from keeping rows for a way back.
    QSqlQuery engine(dataset.connection()->db());
    engine.setForwardOnly(true);
    return firstRowsMs(engine, statement, params, matched);
}

double statementMs(Dataset& dataset) {
    QSqlQuery engine(dataset.connection()->db());
    engine.setForwardOnly(true);
    return firstRowsMs(engine, dataset.effectiveStatement(), {}, nullptr);
}

// Types each word into a window's search box key by key; for every key,
// the time from the change of the text to the painted first screen, set
// against the engine alone on the statement the window ran.
namespace {

// A key pressed and let go in `box`, as the keyboard sends it.
void pressKey(QLineEdit* box, Qt::Key key, const QString& text = {}) {
    // sendEvent returns once the box has handled the event, so events on the stack are enough.
    // Repaints that the key causes are only posted and wait for processEvents.
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(box, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(box, &release);
}

// From the key event to the window painted with the search's answer (the
// events it posted, the window's repaint among them, handled).
double timedKey(QLineEdit* box, Qt::Key key, const QString& text = {}) {
    QElapsedTimer keystroke;
    keystroke.start();
    pressKey(box, key, text);
    QCoreApplication::processEvents();
    return keystroke.nsecsElapsed() / 1e6;
}

// The whole window painted again with nothing changed: what a keystroke
// costs at the least, as bare Qt paints this window.
double paintedAloneMs(QDialog& window) {
    std::vector<double> samples;
    for (int r = 0; r < kRepeats; ++r) {
        QElapsedTimer painting;
        painting.start();
        // update() merely schedules a paint; processEvents carries it out within the timed span.
        window.update();
        QCoreApplication::processEvents();
        samples.push_back(painting.nsecsElapsed() / 1e6);
    }
    return medianMs(samples);
}

} // namespace

// `query` is a copy whose `typed` is replaced at every key. The word "xyz" gives three rows: "x",
// "xy" and "xyz".
void typeIntoWindow(const char* title, QDialog& window, QLineEdit* box, Dataset& dataset,
                    search::Query query, const QStringList& words) {
    window.resize(1280, 900);
    window.show();
    QCoreApplication::processEvents();
    box->setFocus();
    std::printf("\n%s, typed key by key (key event to the window painted; the first time the "
                "text is typed, then %d times again); the window painted alone: %.2f ms\n",
                title, kRepeats, paintedAloneMs(window));
    std::printf("%-24s %8s %10s %10s %10s %10s %8s %10s\n", "text in the box", "matched",
                "engine ms", "first ms", "median ms", "max ms", "ratio", "rows read");
    for (const QString& word : words) {
        // The search for the emptied box is handled here, so its cost does not fall on the first
        // key.
        box->clear();
        QCoreApplication::processEvents();
        QString typed;
        for (const QChar key : word) {
            typed += key;
            // The line edit inserts the event's text, not its key code, so Key_unknown serves for
            // any character.
            const double first = timedKey(box, Qt::Key_unknown, QString(key));
            std::vector<double> again;
            for (int r = 0; r < kRepeats; ++r) {
                // Backspace returns the box to the shorter text, and its search is finished before
                // the clock starts, so each repeat measures the same step as the first.
                pressKey(box, Qt::Key_Backspace);
                QCoreApplication::processEvents();
                again.push_back(timedKey(box, Qt::Key_unknown, QString(key)));
            }
            int matched = 0;
            query.typed = typed;
            const double engine = engineMs(dataset, query, &matched);
            const double median = medianMs(again);
            // Past a screenful the number is not printed, because counting stopped at kFirstRead:
            // 12 shows as "12", 40 and above as ">=screen". The ratio divides the median by the
            // engine's time, so 6 ms against 2 ms gives 3.00.
            std::printf("%-24s %8s %10.2f %10.2f %10.2f %10.2f %8.2f %10d\n", qPrintable(typed),
                        matched >= kScreen ? ">=screen" : qPrintable(QString::number(matched)),
                        engine, first, median, *std::max_element(again.begin(), again.end()),
                        median / engine, dataset.fetchedCount());
        }
    }
    window.hide();
}

// Only plain files are taken, not subfolders. QFile::copy does not overwrite, so a template
// already in the target stays as it was.
void copyTemplates(const QString& source, const QString& programFolder) {
    QDir(programFolder).mkpath(QStringLiteral("wydruki"));
    for (const QString& file : QDir(source).entryList(QDir::Files))
        QFile::copy(source + QLatin1Char('/') + file,
                    programFolder + QStringLiteral("/wydruki/") + file);
}

// Takes the first row of `documents`, so the caller must first narrow the dataset to the document
// wanted. The result is what showModal last stored in `preview`.
double timedPrint(DocumentEditor& editor, Dataset& documents, TimedPreview& preview) {
    documents.first();
    documents.edit();
    editor.prepareEdit(false);
    editor.show();
    QCoreApplication::processEvents();
    // Started only after the editor is open and painted, so that opening it is not counted;
    // showModal reads this timer once the preview is painted.
    preview.sinceClick.start();
    editor.ui()->AdvGlowButton8->click();
    QCoreApplication::processEvents();
    return preview.shownAfterMs;
}
