#pragma once

#include "report.h"

#include <QList>
#include <QPair>
#include <QVariant>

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

// Turns the text of a text object into the text to print: every [expression]
// replaced by its value, numbers in the object's display format.
class Evaluator {
public:
    Evaluator(const Report& report, const ReportData& data) : report_(report), data_(data) {}

    QString expand(const Object& object, const RowContext& row, const PageContext& page) const;
    // The value of one expression (what stands between the brackets).
    QVariant evaluate(const QString& expression, const RowContext& row,
                      const PageContext& page) const;

private:
    double sumOverBand(const QString& dataset, const QString& field, const QString& band) const;

    const Report& report_;
    const ReportData& data_;
};

// Shows a value as a text object does: numbers in `format` ("%2.2f", "%2.2n";
// without one as the locale writes them), dates as dates, empty as empty.
QString displayValue(const QVariant& value, const QString& format, bool hideZeros);

} // namespace report
