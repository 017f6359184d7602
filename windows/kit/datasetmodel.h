#pragma once

#include <QAbstractTableModel>
#include <QPointer>
#include <QVector>

#include "core/data/dataset.h"
#include "core/data/numbers.h"

// One column of a grid: the field it shows, its header, width in pixels (0:
// the column takes the room the others leave) and an optional format:
// "%.2f" (decimals only), a printout's "%2.2n" (grouped thousands) or "%%"
// (a VAT rate: "23%").
struct GridColumn {
    QString field;
    QString title;
    int width = 100;
    QString format;
};

// Columns a dataset does not hold, worked out for its rows elsewhere (the
// register's amounts owed): a grid column whose field the dataset lacks
// asks for its text here.
class CalculatedColumns {
public:
    virtual ~CalculatedColumns() = default;
    // The text of `field` in the dataset's row `row`; empty for none.
    virtual QString text(int row, const QString& field) = 0;
    // Numbers are aligned to the right.
    virtual bool isNumeric(const QString& field) const = 0;
    // A row shown as needing attention (an overdue invoice).
    virtual bool isMarked(int row) = 0;
};

// Rows of a dataset for a view. Rows are read from the engine only as the
// view scrolls to them.
class DatasetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit DatasetModel(QObject* parent = nullptr);
    void setDataset(Dataset* dataset, const QVector<GridColumn>& columns);
    Dataset* dataset() const { return dataset_; }
    // Not owned; it must outlive the model or be unset first.
    void setCalculated(CalculatedColumns* calculated);
    // The calculated columns changed their minds: every row is shown again.
    void calculatedChanged();
    const QVector<GridColumn>& columns() const { return columns_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    // An editable grid writes what is typed into the current row; Enter in
    // a cell saves the row (submit), and so does leaving it.
    void setEditable(bool editable) { editable_ = editable; }
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    bool submit() override;
    void fetchMore(const QModelIndex& parent) override;

    QString cellText(int row, int column) const;
    // While rows come or go, a view's own selection moves are not the
    // user's: they must not move the dataset.
    bool changingRows() const { return changingRows_ > 0; }

private:
    void remapColumns();
    bool isCalculated(int column) const;
    template <class Change> void whileRowsChange(Change&& change) {
        ++changingRows_;
        change();
        --changingRows_;
    }

    QPointer<Dataset> dataset_;
    QVector<GridColumn> columns_;
    QVector<int> fieldOfColumn_;
    CalculatedColumns* calculated_ = nullptr;
    int shownRows_ = 0;
    int changingRows_ = 0;
    bool editable_ = false;
};

// Formats a number the way a grid column's "%.Nf" format asks, with the
// locale's decimal separator.
QString formatNumber(const Decimal& value, const QString& format);
