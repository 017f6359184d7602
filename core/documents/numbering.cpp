/*
 * Builds document numbers from the counters in table NR. counterOf maps a type to its counter
 * column, counterAndScheme reads that column together with the scheme, and seriesNumber makes the
 * text from type, value and date. Nothing here advances a counter: an offered number is only what
 * the counter would give now, and another desk may take it first. numberFromCounter later tells
 * whether a document still shows that offer or a number of its own.
 */
#include "core/documents/numbering.h"

#include "core/data/query.h"
#include "core/errors.h"

namespace numbering {

namespace {

// Ties a document type to its counter. Types with the same column draw from one run of numbers.
struct Counter {
    const char* type;
    const char* column;
    const char* label; // as the options window names it
};

// Rows that share a column repeat its label, so labelOf may stop at the first one it finds.
constexpr Counter kCounters[] = {
    {"Faktura VAT", "NRFAK", "Faktura VAT"},
    {"Faktura VAT pro-forma", "NRPRO", "Proforma"},
    {"Faktura VAT Marża", "NFFAK3", "VAT Marża"},
    {"Rachunek", "NRFAK4", "Rachunek"},
    {"Zamówienie", "NRFAK5", "Zamówienie"},
    {"Zestawienie", "NRFAK5", "Zamówienie"},
    {"Faktura korygująca", "NRKOR", "Korekta"},
    {"Zlecenie", "NRZLEC", "Zlecenie"},
    // Advance and final invoices are VAT invoices: the VAT invoices' series.
    {"Faktura zaliczkowa", "NRFAK", "Faktura VAT"},
    {"Faktura rozliczeniowa", "NRFAK", "Faktura VAT"},
};

// The types numbered from the VAT invoices' counter, under its scheme.
bool inVatSeries(const QString& type) {
    return type == QLatin1String("Faktura VAT") || type == QLatin1String("Faktura zaliczkowa") ||
           type == QLatin1String("Faktura rozliczeniowa");
}

// How the options window names a counter column ("NRFAK" -> "Faktura VAT").
QString labelOf(const QString& column) {
    for (const Counter& counter : kCounters)
        if (column == QLatin1String(counter.column))
            return QString::fromUtf8(counter.label);
    // A column outside the table is named as it is, so the error still says which counter is
    // meant.
    return column;
}

} // namespace

QString counterOf(const QString& type) {
    // The types are decoded as UTF-8 because some, such as "Zamówienie", hold letters outside
    // ASCII; the column names do not.
    for (const Counter& counter : kCounters)
        if (type == QString::fromUtf8(counter.type))
            return QString::fromLatin1(counter.column);
    return QString();
}

QString registerNumber(const QVariant& counter, const QVariant& scheme, const QDate& today) {
    bool known = false;
    // A null scheme leaves `known` false and so counts as unknown. The scheme is checked before
    // the counter, so an empty counter is no error when no number would be made anyway.
    const int kind = scheme.isNull() ? -1 : scheme.toInt(&known);
    if (!known || (kind != 0 && kind != 1))
        return QString();
    return seriesNumber(QStringLiteral("Faktura VAT"),
                        counterValue(QStringLiteral("NRFAK"), counter), scheme, today);
}

qint64 counterValue(const QString& column, const QVariant& counter) {
    bool ok = false;
    // `ok` stays false for a null, so an empty counter and an unreadable one end in the same
    // error. A stored 0 is a valid value.
    const qint64 value = counter.isNull() ? 0 : counter.toLongLong(&ok);
    if (!ok)
        throw DbError(QStringLiteral("Licznik numerów „%1” jest pusty: ustaw go w oknie Opcje "
                                     "(Nr ostatnich faktur).")
                          .arg(labelOf(column)));
    return value;
}

QString seriesNumber(const QString& type, qint64 counter, const QVariant& scheme,
                     const QDate& today) {
    if (type == QStringLiteral("Faktura VAT Marża"))
        return QStringLiteral("%1/M/%2").arg(counter).arg(today.year());
    if (type == QStringLiteral("Faktura korygująca"))
        return QStringLiteral("%1/K/%2").arg(counter).arg(today.year());
    if (type == QLatin1String("Zlecenie"))
        return QStringLiteral("%1/Z/%2").arg(counter).arg(today.year());
    // Any scheme other than 1, null included, falls through to counter and year, where
    // registerNumber would give no number. The month has no leading zero.
    if (inVatSeries(type) && !scheme.isNull() && scheme.toInt() == 1)
        return QStringLiteral("%1/%2/%3").arg(counter).arg(today.month()).arg(today.year());
    return QStringLiteral("%1/%2").arg(counter).arg(today.year());
}

QStringList typesNumberedTogether(const QString& type) {
    const QStringList vat{QStringLiteral("Faktura VAT"), QStringLiteral("Faktura VAT Marża"),
                          QStringLiteral("Faktura korygująca"),
                          QStringLiteral("Faktura zaliczkowa"),
                          QStringLiteral("Faktura rozliczeniowa")};
    return vat.contains(type) ? vat : QStringList{type};
}

namespace {

// A counter's value and the numbering scheme, read now.
std::pair<QVariant, QVariant> counterAndScheme(const QSqlDatabase& db, const QString& counter) {
    // The column is put into the SQL text because a parameter cannot stand for a column name.
    // Callers pass only names from kCounters or the fixed "NRFAK".
    Query row = runStatement(db, QStringLiteral("select first 1 %1, nrfak9 from nr").arg(counter));
    // Without a row both values are null, which callers handle as they do an empty counter or
    // scheme.
    if (!row.next())
        return {};
    return {row.value(0), row.value(1)};
}

// A summary has a counter column, yet it is kept out here so that no number is offered for it in
// advance.
bool numberedByCounter(const QString& type) {
    return !counterOf(type).isEmpty() && type != QLatin1String("Zestawienie");
}

} // namespace

QString offeredNumber(const QSqlDatabase& db, const QString& type, const QDate& today) {
    if (!numberedByCounter(type))
        return QString();
    const auto [value, scheme] = counterAndScheme(db, counterOf(type));
    if (value.isNull())
        return QString();
    return seriesNumber(type, value.toLongLong(), scheme, today);
}

QString requireOfferedNumber(const QSqlDatabase& db, const QString& type, const QDate& today) {
    if (!numberedByCounter(type))
        return QString();
    const QString counter = counterOf(type);
    const auto [value, scheme] = counterAndScheme(db, counter);
    return seriesNumber(type, counterValue(counter, value), scheme, today);
}

QString registerNumber(const QSqlDatabase& db, const QDate& today) {
    const auto [value, scheme] = counterAndScheme(db, QStringLiteral("NRFAK"));
    return registerNumber(value, scheme, today);
}

// Blanks around either text are ignored: they do not make an offered number the user's own.
bool numberFromCounter(const QString& number, const QString& offered) {
    return number.trimmed().isEmpty() || number.trimmed() == offered.trimmed();
}

} // namespace numbering
