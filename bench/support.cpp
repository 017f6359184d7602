#include "support.h"

#include "data/connection.h"
#include "data/search.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>

#include <algorithm>
#include <cstdio>

int PrintingMessages::show(QWidget*, QMessageBox::Icon, const QString& caption,
                           const QString& text) {
    std::fprintf(stderr, "%s: %s\n", qPrintable(caption), qPrintable(text));
    return QMessageBox::Ok;
}

long residentKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').front().toLong();
    return 0;
}

double medianMs(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

// The engine alone: the statement with the key column the dataset adds,
// reading a screenful, or every row where fewer match.
double engineMs(Dataset& dataset, const QString& text, int* matched) {
    return statementMs(dataset, search::containsPattern(text), matched);
}

double statementMs(Dataset& dataset, const QString& pattern, int* matched) {
    std::vector<double> samples;
    for (int r = 0; r < kRepeats; ++r) {
        QElapsedTimer timer;
        timer.start();
        QSqlQuery query(dataset.connection()->db());
        query.setForwardOnly(true);
        query.prepare(dataset.effectiveStatement());
        if (!pattern.isNull())
            query.bindValue(QLatin1Char(':') + search::kParameter, pattern);
        query.exec();
        int rows = 0;
        while (rows < kFirstRead && query.next())
            ++rows;
        samples.push_back(timer.nsecsElapsed() / 1e6);
        if (matched)
            *matched = rows;
    }
    return medianMs(samples);
}

// Types each word into a window's search box key by key; for every key,
// the time from the change of the text to the painted first screen, set
// against the engine alone on the statement the window ran.
void typeIntoWindow(const char* title, QDialog& window, QLineEdit* box, Dataset& dataset,
                    const QStringList& words) {
    window.resize(1280, 900);
    window.show();
    QCoreApplication::processEvents();
    std::printf("\n%s, typed key by key (first screen painted)\n", title);
    std::printf("%-24s %8s %12s %12s %8s %10s\n", "text in the box", "matched", "engine ms",
                "keystroke ms", "ratio", "rows held");
    for (const QString& word : words) {
        box->clear();
        QCoreApplication::processEvents();
        QString typed;
        for (const QChar key : word) {
            typed += key;
            std::vector<double> samples;
            for (int r = 0; r < kRepeats; ++r) {
                box->setText(typed.left(typed.size() - 1));
                QCoreApplication::processEvents();
                QElapsedTimer keystroke;
                keystroke.start();
                box->setText(typed);
                QCoreApplication::processEvents();
                samples.push_back(keystroke.nsecsElapsed() / 1e6);
            }
            int matched = 0;
            const double engine = engineMs(dataset, typed, &matched);
            const double ms = medianMs(samples);
            std::printf("%-24s %8s %12.2f %12.2f %8.2f %10d\n", qPrintable(typed),
                        matched >= kScreen ? ">=screen" : qPrintable(QString::number(matched)),
                        engine, ms, ms / engine, dataset.fetchedCount());
        }
    }
    window.hide();
}
