/*
 * Shows the guide from the program's resources as one rich-text document, with a chapter list and
 * a search over it. The chapter list is read from the loaded document, and picking a row scrolls
 * the guide to that heading. Chapter jumps and searches share the guide's text cursor, so "next"
 * continues from wherever the last match or chosen chapter left it.
 */
#include "windows/main/helpwindow.h"

#include "ui_helpwindow.h"

#include "windows/kit/guard.h"

#include <QFile>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>

HelpWindow::HelpWindow(QWidget* parent)
    : VxDialog(parent), ui_(std::make_unique<Ui::HelpWindow>()) {
    ui_->setupUi(this);
    setObjectName(QStringLiteral("HelpWindow"));
    QFile guide(QStringLiteral(":/pomoc/pomoc.html"));
    if (guide.open(QIODevice::ReadOnly))
        ui_->guide->setHtml(QString::fromUtf8(guide.readAll()));
    // Needs the guide already loaded, as it reads the headings from the document; without the
    // guide the list stays empty.
    listContents();
    onEvent(ui_->contents, &QListWidget::currentRowChanged, this, &HelpWindow::showChapter);
    onEvent(ui_->searchBox, &QLineEdit::textEdited, this, &HelpWindow::findFromStart);
    onEvent(ui_->searchBox, &QLineEdit::returnPressed, this, &HelpWindow::findNext);
    onEvent(ui_->findNextButton, &QPushButton::clicked, this, &HelpWindow::findNext);
    connect(ui_->closeButton, &QPushButton::clicked, this, &QDialog::accept);
}

// Defined here, where Ui::HelpWindow is a complete type, as the unique_ptr needs to delete it.
HelpWindow::~HelpWindow() = default;

QWidget* HelpWindow::firstField() const {
    return ui_->searchBox;
}

// The chapters of the guide are its second-level headings.
void HelpWindow::listContents() {
    const QTextDocument* document = ui_->guide->document();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        if (block.blockFormat().headingLevel() == 2) {
            ui_->contents->addItem(block.text());
            // Added together with its list item, so a row number is also the index into
            // chapterStarts_.
            chapterStarts_ << block.position();
        }
}

void HelpWindow::showChapter() {
    const int row = ui_->contents->currentRow();
    // The row is -1 when no chapter is current.
    if (row < 0 || row >= chapterStarts_.size())
        return;
    QTextCursor at(ui_->guide->document());
    at.setPosition(chapterStarts_[row]);
    ui_->guide->setTextCursor(at);
    // The chapter's heading at the top of the page, not just somewhere on it.
    ui_->guide->scrollToAnchor(QString());
    ui_->guide->ensureCursorVisible();
    // cursorRect() counts from the visible top, so it is added to the scroll value: scrolled to
    // 400 with the heading at 250 gives 650. The scroll bar caps this at its maximum, so a short
    // last chapter may stay lower.
    const QRect heading = ui_->guide->cursorRect(at);
    ui_->guide->verticalScrollBar()->setValue(ui_->guide->verticalScrollBar()->value() +
                                              heading.top());
}

// As the text is typed, its first place in the guide.
void HelpWindow::findFromStart() {
    find(true);
}

// Enter or "Następne": the next place, from the top again after the last.
void HelpWindow::findNext() {
    find(false);
}

void HelpWindow::find(bool fromStart) {
    const QString wanted = ui_->searchBox->text().trimmed();
    QTextCursor at = ui_->guide->textCursor();
    // Going on from the selection's end steps past the current match: one at 10 to 15 is followed
    // by a search from 15.
    if (fromStart || wanted.isEmpty())
        at.movePosition(QTextCursor::Start);
    else
        at.setPosition(at.selectionEnd());
    ui_->guide->setTextCursor(at);
    if (wanted.isEmpty()) {
        ui_->searchState->clear();
        ui_->searchState->setAccessibleName(QStringLiteral("Wynik szukania"));
        return;
    }
    bool found = ui_->guide->find(wanted);
    // A search from the start has already covered the whole guide, so only "next" wraps round.
    if (!found && !fromStart) {
        at.movePosition(QTextCursor::Start);
        ui_->guide->setTextCursor(at);
        found = ui_->guide->find(wanted);
    }
    ui_->searchState->setText(found ? QString()
                                    : QStringLiteral("Nie znaleziono „%1”.").arg(wanted));
    // The visible text is empty on success; the accessible name still reports the match.
    ui_->searchState->setAccessibleName(found ? QStringLiteral("Znaleziono „%1”.").arg(wanted)
                                              : ui_->searchState->text());
}
