#pragma once

#include "core/report/report.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QStringList>
#include <QVariant>

#include <memory>

class Dataset;

namespace report {

// Where a report reads the rows of one of its datasets: a dataset of the
// program, or a table written out by hand (a test of a template needs no
// database). Reports read rows in place and never move the current row.
class RowSource {
public:
    virtual ~RowSource() = default;
    virtual int rowCount() = 0;                             // every row, read to the end
    virtual int fieldIndex(const QString& field) const = 0; // ignoring case; -1 when none
    virtual QVariant valueAt(int row, int column) const = 0;
    // The row a field read outside its own data band prints; -1 when none.
    virtual int currentRow() const = 0;
    // Throws DbError naming the data and the field.
    [[noreturn]] virtual void missingField(const QString& field) const = 0;
};

// The rows of one of the program's shared datasets.
class DatasetRows : public RowSource {
public:
    explicit DatasetRows(Dataset& dataset) : dataset_(dataset) {}
    int rowCount() override;
    int fieldIndex(const QString& field) const override;
    QVariant valueAt(int row, int column) const override;
    int currentRow() const override;
    [[noreturn]] void missingField(const QString& field) const override;

private:
    Dataset& dataset_;
};

// Rows written out: the fields' names, then each row's values in their
// order; the first row is the current one.
class TableRows : public RowSource {
public:
    TableRows(const QString& name, const QStringList& fields, const QList<QVariantList>& rows);
    int rowCount() override { return static_cast<int>(rows_.size()); }
    int fieldIndex(const QString& field) const override;
    QVariant valueAt(int row, int column) const override;
    int currentRow() const override { return rows_.isEmpty() ? -1 : 0; }
    [[noreturn]] void missingField(const QString& field) const override;

private:
    QString name_;
    QStringList fields_;
    QList<QVariantList> rows_;
};

// One row of values given apart, over the current row of one of the
// program's datasets: a field the values name is theirs, any other field
// the dataset's. No row when no values are given. A document's seller and
// buyer as issued, say, over the firm's and the client's live records,
// whose other fields a template edited by the user may still print.
class RowOver : public RowSource {
public:
    RowOver(Dataset& dataset, const QStringList& fields, const QVariantList& values);
    int rowCount() override { return givenCount_ == 0 ? 0 : 1; }
    int fieldIndex(const QString& field) const override;
    QVariant valueAt(int row, int column) const override;
    int currentRow() const override { return givenCount_ == 0 ? -1 : 0; }
    [[noreturn]] void missingField(const QString& field) const override;

private:
    DatasetRows under_;
    TableRows given_;
    qsizetype givenCount_;
};

// The report datasets: the names templates use, each standing for a source
// of rows (for the program, one of its shared datasets).
class ReportData {
public:
    void add(const QString& name, Dataset* dataset);
    void add(const QString& name, std::shared_ptr<RowSource> rows);
    // Gives the name these rows from now on (adds it when it is new).
    void set(const QString& name, std::shared_ptr<RowSource> rows);
    RowSource* find(const QString& name) const; // ignoring case; null when unknown
    RowSource& require(const QString& name) const;

private:
    QList<QPair<QString, std::shared_ptr<RowSource>>> datasets_;
};

// The data row a band is printing: the rows its band walks and the row.
struct RowContext {
    const RowSource* dataset = nullptr;
    int row = -1;
    int line = 0; // [Line#]: the row's number within its band, from 1
};

struct PageContext {
    int page = 1;
    int totalPages = 0;
};

struct CompiledText;

// Turns the text of a text object into the text to print: every [expression]
// replaced by its value, numbers in the object's display format; a line
// whose expressions are all empty is left out, words and all. Each text is
// read once and kept compiled for the rows that follow.
class Evaluator {
public:
    Evaluator(const Report& report, const ReportData& data);
    ~Evaluator();

    QString expand(const Object& object, const RowContext& row, const PageContext& page) const;

private:
    const CompiledText& compiled(const Object& object) const;
    [[noreturn]] void failIn(const Object& object, const QString& what) const;

    const Report& report_;
    const ReportData& data_;
    mutable QHash<const Object*, std::shared_ptr<CompiledText>> cache_;
};

// Shows a value as a text object does: numbers in `format` ("%2.2f", "%2.2n";
// without one as the locale writes them), dates as dates, empty as empty.
QString displayValue(const QVariant& value, const QString& format, bool hideZeros);

} // namespace report
