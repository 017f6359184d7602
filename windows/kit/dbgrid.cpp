/*
 * Ties the view's current row to the dataset's current row in both directions. A move in the view
 * calls the dataset's moveTo(), and the dataset's currentChanged and reopened signals lead to
 * followDataset(), which sets the view's row under syncing_ so that the move is not sent back.
 * Enter or a double click on a row emits rowChosen(), also from a search box given to
 * takeKeysFrom(). Columns given as text must be set before the one-argument setDataset() reads
 * them.
 */
#include "windows/kit/dbgrid.h"

#include "windows/kit/guard.h"

#include "core/data/dataset.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>

DBGrid::DBGrid(QWidget* parent) : QTableView(parent), model_(new DatasetModel(this)) {
    // Has to come before the connection below, because setModel() creates the selection model that
    // is connected to.
    setModel(model_);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAlternatingRowColors(true);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    verticalHeader()->hide();
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                // Moves made by followDataset() or caused by rows coming and going are not the
                // user's and must not move the dataset.
                if (syncing_ || model_->changingRows() || !current.isValid() || !model_->dataset())
                    return;
                runGuarded([&] { model_->dataset()->moveTo(current.row()); });
            });
}

void DBGrid::setDataset(Dataset* dataset) {
    QVector<GridColumn> columns;
    for (const QString& definition : std::as_const(columnDefinitions_)) {
        // "NAZWA;Nazwa;200" gives width 200 and no format. A missing width reads as 0, which makes
        // the column stretch, not the struct's default of 100.
        const QStringList parts = definition.split(QLatin1Char(';'));
        columns.append({parts.value(0), parts.value(1), parts.value(2).toInt(), parts.value(3)});
    }
    setDataset(dataset, columns);
}

void DBGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    QTableView::mouseDoubleClickEvent(event);
    // A double click on the empty area below the rows chooses nothing.
    if (event->button() == Qt::LeftButton && indexAt(event->position().toPoint()).isValid())
        emit rowChosen();
}

void DBGrid::keyPressEvent(QKeyEvent* event) {
    // Enter in a cell being edited belongs to the cell: it commits the text.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Return and the keypad's Enter are different keys in Qt. With no current row the key goes on
    // to the base class.
    if (enter && currentIndex().isValid() && state() != QAbstractItemView::EditingState) {
        emit rowChosen();
        return;
    }
    QTableView::keyPressEvent(event);
}

void DBGrid::takeKeysFrom(QLineEdit* searchBox) {
    searchBox_ = searchBox;
    // The filter sees the box's keys before the box does, so returning true in eventFilter() keeps
    // a key from it.
    searchBox->installEventFilter(this);
}

bool DBGrid::eventFilter(QObject* watched, QEvent* event) {
    if (watched != searchBox_ || event->type() != QEvent::KeyPress)
        return QTableView::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Down || key == Qt::Key_PageDown) {
        setFocus(Qt::ShortcutFocusReason);
        // A row that is already current is kept; the first row is taken when there is none.
        if (!currentIndex().isValid() && model_->rowCount() > 0)
            setCurrentIndex(model_->index(0, 0));
        return true;
    }
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && currentIndex().isValid()) {
        emit rowChosen();
        return true;
    }
    // Other keys, and Enter while no row is current, stay with the search box.
    return false;
}

// Both sides are needed: the model marks cells as editable, and the triggers let the view open an
// editor.
void DBGrid::setEditable(bool editable) {
    editable_ = editable;
    model_->setEditable(editable);
    setEditTriggers(editable
                        ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                              QAbstractItemView::AnyKeyPressed
                        : QAbstractItemView::NoEditTriggers);
}

void DBGrid::commitTyping() {
    if (state() != QAbstractItemView::EditingState)
        return;
    // For a cell being edited, indexWidget() returns its open editor.
    if (QWidget* editor = indexWidget(currentIndex())) {
        commitData(editor);
        // NoHint closes the editor without the model's submit(), so the text reaches the row but
        // the row is not posted here.
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

bool DBGrid::rowMarker() const {
    // isVisible() would be false until the window itself is shown; isHidden() tells what was set.
    return !verticalHeader()->isHidden();
}

void DBGrid::setRowMarker(bool shown) {
    verticalHeader()->setVisible(shown);
    verticalHeader()->setFixedWidth(20);
}

void DBGrid::setDataset(Dataset* dataset, const QVector<GridColumn>& columns) {
    model_->setDataset(dataset, columns);
    // Never narrower than its header; a column of width 0 takes the rest.
    const int padding = fontMetrics().horizontalAdvance(QStringLiteral("MM"));
    for (int i = 0; i < columns.size(); ++i) {
        // With a given width of 40 and a header needing 70 plus 20 of padding, the column becomes
        // 90 wide.
        const int header = fontMetrics().horizontalAdvance(columns[i].title) + padding;
        if (columns[i].width == 0) {
            horizontalHeader()->setSectionResizeMode(i, QHeaderView::Stretch);
        } else {
            setColumnWidth(i, std::max(columns[i].width, header));
        }
    }
    // Connected after the model's own handlers, which Qt therefore calls first: rowCount() is up
    // to date when followDataset() compares with it.
    connect(dataset, &Dataset::currentChanged, this, [this] { followDataset(); });
    connect(dataset, &Dataset::reopened, this, [this] { followDataset(); });
    followDataset();
}

void DBGrid::followDataset() {
    Dataset* dataset = model_->dataset();
    if (!dataset)
        return;
    syncing_ = true;
    const int row = dataset->recNo();
    // The column is kept while the row changes. With no current cell, column() is -1 and is raised
    // to 0.
    if (row >= 0 && row < model_->rowCount())
        setCurrentIndex(model_->index(row, std::max(0, currentIndex().column())));
    else
        selectionModel()->clearCurrentIndex();
    syncing_ = false;
}
