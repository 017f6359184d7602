/*
 * Presents a dataset to views as a table of formatted text and writes edited cells back into its
 * current row. Dataset signals become the model's reset, insert, remove and change notices, and
 * shownRows_ holds the row count the views have been told of. fieldOfColumn_ maps each grid column
 * to a field index and is rebuilt when a dataset is set or reopened. A column with a negative
 * index is worked out by the CalculatedColumns object when one is set. Calls that can fail on the
 * user's action run through runGuarded().
 */
#include "windows/kit/datasetmodel.h"

#include "windows/kit/bindings.h"
#include "windows/kit/guard.h"

#include "core/data/dataset.h"
#include "core/data/numbers.h"
#include "core/money/money.h"
#include "core/report/reportdata.h"

#include <QColor>
#include <QRegularExpression>

QString formatNumber(const Decimal& value, const QString& format) {
    // Accepts "%.2f" or "%8.2f"; "%.2n" and "%%" do not match and fall back to the locale's plain
    // form.
    static const QRegularExpression fixed(QStringLiteral("^%\\d*\\.(\\d+)f$"));
    const auto match = fixed.match(format);
    if (!match.hasMatch())
        return localNumber(value);
    // Fixed places, no grouping: the only comma is the decimal one.
    return formatDisplay(value, format).replace(QLatin1Char(','), QLocale().decimalPoint());
}

DatasetModel::DatasetModel(QObject* parent) : QAbstractTableModel(parent) {}

void DatasetModel::setDataset(Dataset* dataset, const QVector<GridColumn>& columns) {
    // The old dataset is disconnected within the reset, or its later signals would still change
    // shownRows_. It also keeps handlers from doubling when the same dataset is set again.
    beginResetModel();
    if (dataset_)
        dataset_->disconnect(this);
    dataset_ = dataset;
    columns_ = columns;
    remapColumns();
    // Counts the rows fetched so far, not all the query could give; fetchMore() asks for the rest.
    shownRows_ = dataset ? dataset->fetchedCount() : 0;
    endResetModel();
    if (!dataset)
        return;
    connect(dataset, &Dataset::reopened, this, [this] {
        // Views move their selection during a reset. changingRows() is true meanwhile, so the grid
        // does not pass such moves to the dataset.
        whileRowsChange([this] {
            beginResetModel();
            // A reopened dataset may have its fields in other places, so the indexes are looked up
            // again before any cell is read.
            remapColumns();
            shownRows_ = dataset_->fetchedCount();
            endResetModel();
        });
    });
    connect(dataset, &Dataset::rowsInserted, this, [this](int first, int count) {
        whileRowsChange([&] {
            // Qt wants the last row inclusive: first 100 and count 50 announce rows 100 to 149.
            // rowCount() answers from shownRows_, so it must still give the old number here and
            // the new one before endInsertRows().
            beginInsertRows({}, first, first + count - 1);
            shownRows_ += count;
            endInsertRows();
        });
    });
    connect(dataset, &Dataset::rowsRemoved, this, [this](int first, int count) {
        whileRowsChange([&] {
            beginRemoveRows({}, first, first + count - 1);
            shownRows_ -= count;
            endRemoveRows();
        });
    });
    // The current-row marker sits in the vertical header. The row that lost it is not known here,
    // so the whole header is refreshed; with no rows the range would end at -1.
    connect(dataset, &Dataset::currentChanged, this, [this] {
        if (shownRows_ > 0)
            emit headerDataChanged(Qt::Vertical, 0, shownRows_ - 1);
    });
    connect(dataset, &Dataset::rowChanged, this, [this](int row) {
        if (row >= 0 && row < shownRows_)
            emit dataChanged(index(row, 0), index(row, columnCount() - 1));
    });
}

void DatasetModel::setCalculated(CalculatedColumns* calculated) {
    // A full reset, since setting or unsetting the calculator changes which columns count as
    // calculated.
    beginResetModel();
    calculated_ = calculated;
    endResetModel();
}

void DatasetModel::calculatedChanged() {
    // Reports changed data rather than a reset, so the view keeps its selection and scroll
    // position.
    if (shownRows_ > 0 && calculated_)
        emit dataChanged(index(0, 0), index(shownRows_ - 1, columnCount() - 1));
}

bool DatasetModel::isCalculated(int column) const {
    // The default of 0 makes a column outside the map count as not calculated.
    return calculated_ && fieldOfColumn_.value(column, 0) < 0;
}

// While the dataset is missing or closed, every column maps to -1. The map keeps one entry per
// column, in the order of columns_.
void DatasetModel::remapColumns() {
    fieldOfColumn_.clear();
    for (const GridColumn& column : std::as_const(columns_))
        fieldOfColumn_.append(dataset_ && dataset_->isActive() ? dataset_->fieldIndex(column.field)
                                                               : -1);
}

int DatasetModel::rowCount(const QModelIndex& parent) const {
    // A table has no child rows: under a valid parent the count is 0.
    return parent.isValid() ? 0 : shownRows_;
}

int DatasetModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QString DatasetModel::cellText(int row, int column) const {
    if (!dataset_ || column < 0 || column >= columns_.size())
        return QString();
    // shownRows_ is a count of its own, so the row is checked against the dataset's before the
    // calculator is asked.
    if (isCalculated(column))
        return row < dataset_->fetchedCount() ? calculated_->text(row, columns_[column].field)
                                              : QString();
    const QVariant value = dataset_->valueAt(row, fieldOfColumn_[column]);
    if (value.isNull())
        return QString();
    const QString& format = columns_[column].format;
    // A rate shows as the printout shows it ("23%", "zw."); amounts in the
    // printout's formats ("%2.2n": grouped thousands) or a plain "%.2f".
    if (format == kRateFormat || (isDisplayFormat(format) && format.endsWith(QLatin1Char('n'))))
        return report::displayValue(value, format, false);
    // A number format on a field that is not numeric is ignored and the value shows as plain text.
    if (!format.isEmpty() && dataset_->isNumericField(fieldOfColumn_[column]))
        return formatNumber(decimalOf(value).value_or(Decimal{}), format);
    return displayText(value);
}

QVariant DatasetModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return QVariant();
    // Both roles give the same text, so a cell's editor opens with the formatted value.
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return cellText(index.row(), index.column());
    const bool numeric =
        isCalculated(index.column())
            ? calculated_->isNumeric(columns_[index.column()].field)
            : dataset_ && dataset_->isNumericField(fieldOfColumn_.value(index.column(), -1));
    if (role == Qt::TextAlignmentRole && numeric)
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    // A marked row in a dark red that keeps its contrast on either background.
    if (role == Qt::ForegroundRole && calculated_ && dataset_ &&
        index.row() < dataset_->fetchedCount() && calculated_->isMarked(index.row()))
        return QColor(0xa0, 0x00, 0x00);
    return QVariant();
}

QVariant DatasetModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section < columns_.size())
        return columns_[section].title;
    // Other rows get an empty text; the base class would number them.
    if (orientation == Qt::Vertical && role == Qt::DisplayRole) // the row marker
        return dataset_ && section == dataset_->recNo() ? QStringLiteral("▸") : QString();
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags DatasetModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    // Calculated columns have no field to write to, so they stay read only even in an editable
    // grid.
    if (editable_ && index.isValid() && fieldOfColumn_.value(index.column(), -1) >= 0)
        flags |= Qt::ItemIsEditable;
    return flags;
}

bool DatasetModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!editable_ || role != Qt::EditRole || !dataset_ || !index.isValid())
        return false;
    bool written = false;
    runGuarded([&] {
        // Values go into the dataset's current row, so it has to move to the cell's row before
        // edit() and setValue().
        dataset_->moveTo(index.row());
        if (!dataset_->isEditing())
            dataset_->edit();
        dataset_->setValue(columns_[index.column()].field, value);
        // Set after setValue() returns, so an error that cuts the guarded call short leaves the
        // result false.
        written = true;
    });
    return written;
}

// The view calls this when Enter closes a cell's editor. The result is true whether or not a post
// took place.
bool DatasetModel::submit() {
    if (editable_ && dataset_ && dataset_->isEditing())
        runGuarded([this] { dataset_->post(); });
    return true;
}

bool DatasetModel::canFetchMore(const QModelIndex& parent) const {
    return !parent.isValid() && dataset_ && dataset_->canFetchMore();
}

void DatasetModel::fetchMore(const QModelIndex& parent) {
    if (parent.isValid() || !dataset_)
        return;
    // shownRows_ is left alone here; the rowsInserted handler adds the new rows to it.
    runGuarded([this] { dataset_->fetchMore(100); });
}
