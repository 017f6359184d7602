#pragma once

#include "report.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QVariant>

#include <memory>

class Dataset;

namespace report {

// The report datasets: the names templates use, each standing for one of the
// program's shared datasets. Reports read rows in place and never move the
// current row of a shared dataset.
class ReportData {
public:
    void add(const QString& name, Dataset* dataset);
    Dataset* find(const QString& name) const; // ignoring case; null when unknown
    Dataset& require(const QString& name) const;

private:
    QList<QPair<QString, Dataset*>> datasets_;
};

// The data row a band is printing: the dataset its band walks and the row.
struct RowContext {
    const Dataset* dataset = nullptr;
    int row = -1;
    int line = 0; // [Line#]: the row's number within its band, from 1
};

struct PageContext {
    int page = 1;
    int totalPages = 0;
};

struct CompiledText;

// Turns the text of a text object into the text to print: every [expression]
// replaced by its value, numbers in the object's display format. Each text is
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
