#pragma once

// What the timing programs share: a message box that prints, memory use,
// medians, the engine's own time for a dataset's statement, and typing
// into a window's search box key by key.

#include "core/data/dataset.h"
#include "core/data/search.h"
#include "windows/kit/environment.h"

#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>

#include <vector>

inline constexpr int kScreen = 40;    // rows a maximised grid shows at once
inline constexpr int kFirstRead = 64; // rows a dataset reads when it opens
inline constexpr int kRepeats = 5;

// The preview is shown and painted, and the time since the click taken.
class TimedPreview : public ModalRunner {
public:
    int showModal(QDialog& dialog) override {
        dialog.show();
        QCoreApplication::processEvents();
        shownAfterMs = sinceClick.nsecsElapsed() / 1e6;
        dialog.close();
        return QDialog::Rejected;
    }
    QElapsedTimer sinceClick;
    double shownAfterMs = 0;
};

// "Drukuj" in the editor on the first document of `documents`, as the user
// presses it: the time from the click to the preview shown.
class DocumentEditor;
double timedPrint(DocumentEditor& editor, Dataset& documents, TimedPreview& preview);

// The document templates of `source` in the program folder's wydruki/.
void copyTemplates(const QString& source, const QString& programFolder);

class PrintingMessages : public MessageBoxes {
public:
    int show(QWidget*, QMessageBox::Icon, const QString& caption, const QString& text) override;
    // Benchmarks take the first answer.
    int choose(QWidget*, const QString&, const QString&, const QStringList&) override { return 0; }
};

long residentKiB();
double medianMs(std::vector<double> samples);

// The engine alone on a search's own statement (the selected columns of
// the rows whose upper-cased column is like the upper-cased pattern, in the
// list's order), reading the rows a dataset reads first, or every row where
// fewer match.
double engineMs(Dataset& dataset, const search::Query& query, int* matched);
// The same for the dataset's statement as it stands.
double statementMs(Dataset& dataset);

// Types each word into a window's search box key by key, as key events;
// for every key, the time from the event to the window painted with the
// first screen of the answer, the first time (cold) and, after Backspace,
// again (median and worst), set against the engine alone on the search's
// own statement (`query`, with the text typed so far).
void typeIntoWindow(const char* title, QDialog& window, QLineEdit* box, Dataset& dataset,
                    search::Query query, const QStringList& words);
