/*
 * Turns the text of a template object into printed text. Evaluator::expand cuts out each bracketed
 * expression, evaluate has a Parser compute it, and displayValue formats the result before it is
 * joined to the plain text around it. The Parser knows no datasets: it asks for field values and
 * sums through two callbacks, which look the dataset up by name in ReportData. Rows are read by
 * number, so a sum or a printed row leaves a dataset's current row where it was. Bad syntax, an
 * unknown dataset or an unknown band ends in a ReportError.
 */
#include "reportdata.h"

#include "money.h"

#include "data/dataset.h"

#include <QDateTime>
#include <QLocale>

namespace report {

void ReportData::add(const QString& name, Dataset* dataset) { datasets_.append({name, dataset}); }

// Names are tried in the order they were added, so of two equal names the first wins.
Dataset* ReportData::find(const QString& name) const {
    for (const auto& entry : datasets_)
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0)
            return entry.second;
    return nullptr;
}

// A name registered with a null pointer is refused like an unknown one, so callers can use the
// reference without a check.
Dataset& ReportData::require(const QString& name) const {
    Dataset* dataset = find(name);
    if (!dataset)
        throw ReportError(QStringLiteral("Wydruk odwołuje się do nieznanego zbioru danych %1.").arg(name));
    return *dataset;
}

namespace {

// Decides by the stored type, not the content: a string such as "12" is text here and gets neither
// the number format nor zero hiding.
bool isNumber(const QVariant& value) {
    switch (value.metaType().id()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

// A small recursive-descent reader of the expressions templates use:
//   expr  := term (('+' | '-') term)*
//   term  := number | SUM(field, band[, flag]) | field | Line# | Page# | TotalPages#
//   field := <dataset."name"> | dataset."name"
class Parser {
public:
    // The parser keeps references to its arguments, so they must outlive it; evaluate builds it
    // and calls parse in a single statement.
    Parser(const QString& text, const std::function<QVariant(const QString&, const QString&)>& field,
           const std::function<double(const QString&, const QString&, const QString&)>& sum,
           const RowContext& row, const PageContext& page)
        : text_(text), field_(field), sum_(sum), row_(row), page_(page) {}

    // A lone term is returned with its own type, so a date or a text field reaches displayValue
    // unchanged. Only an operator turns both sides into numbers, working from left to right: 10 -
    // 3 + 2 gives 7, then 9.
    QVariant parse() {
        QVariant value = term();
        skipBlanks();
        while (pos_ < text_.size() && (peek() == u'+' || peek() == u'-')) {
            const QChar op = text_[pos_++];
            const QVariant right = term();
            const double left = toNumber(value);
            value = op == u'+' ? left + toNumber(right) : left - toNumber(right);
            skipBlanks();
        }
        // Anything left after the last term is an error, so an unsupported operator such as "*" is
        // reported instead of being silently dropped.
        if (pos_ != text_.size())
            fail(QStringLiteral("nieoczekiwany znak „%1”").arg(text_[pos_]));
        return value;
    }

private:
    [[noreturn]] void fail(const QString& what) const {
        throw ReportError(QStringLiteral("Błędne wyrażenie w wydruku [%1]: %2.").arg(text_, what));
    }

    // Past the end this yields a null character, which matches no expected sign, so callers need
    // no bounds check of their own.
    QChar peek() const { return pos_ < text_.size() ? text_[pos_] : QChar(); }
    void skipBlanks() {
        while (pos_ < text_.size() && text_[pos_].isSpace())
            ++pos_;
    }
    // Matches a prefix, ignoring case, and advances past the word only on success; leading blanks
    // are skipped either way.
    bool take(const QString& word) {
        skipBlanks();
        if (text_.mid(pos_, word.size()).compare(word, Qt::CaseInsensitive) != 0)
            return false;
        pos_ += word.size();
        return true;
    }
    void expect(QChar c) {
        skipBlanks();
        if (peek() != c)
            fail(QStringLiteral("brak „%1”").arg(c));
        ++pos_;
    }
    QString identifier() {
        skipBlanks();
        const int start = pos_;
        while (pos_ < text_.size() && (text_[pos_].isLetterOrNumber() || text_[pos_] == u'_'))
            ++pos_;
        if (start == pos_)
            fail(QStringLiteral("brak nazwy"));
        return text_.mid(start, pos_ - start);
    }
    // Both written forms give the same pair: <lines."NAZWA"> and lines."NAZWA" yield "lines" and
    // "NAZWA". The field name is everything between the quotes, so unlike the dataset's it may
    // hold blanks or punctuation.
    QPair<QString, QString> fieldReference() {
        skipBlanks();
        const bool angled = peek() == u'<';
        if (angled)
            ++pos_;
        const QString dataset = identifier();
        expect(u'.');
        expect(u'"');
        const int end = static_cast<int>(text_.indexOf(u'"', pos_));
        if (end < 0)
            fail(QStringLiteral("brak zamykającego cudzysłowu"));
        const QString field = text_.mid(pos_, end - pos_);
        pos_ = end + 1;
        if (angled)
            expect(u'>');
        return {dataset, field};
    }
    // A null field counts as 0 in arithmetic, while text that is no number stops the expression
    // with an error. Text is read with a decimal point, so "12.5" passes and "12,5" does not.
    double toNumber(const QVariant& value) const {
        if (value.isNull())
            return 0.0;
        bool ok = false;
        const double number = value.toDouble(&ok);
        if (!ok)
            fail(QStringLiteral("„%1” nie jest liczbą").arg(value.toString()));
        return number;
    }
    // The fixed words are tried before a field reference, because a dataset name could otherwise
    // swallow their letters. Their closing "#" or "(" is part of the match, so a dataset named
    // Summary is not taken for SUM. There is no sign before a term and there are no parentheses.
    QVariant term() {
        skipBlanks();
        if (take(QStringLiteral("Line#")))
            return row_.line;
        if (take(QStringLiteral("Page#")))
            return page_.page;
        if (take(QStringLiteral("TotalPages#")))
            return page_.totalPages;
        if (take(QStringLiteral("SUM("))) {
            const auto [dataset, field] = fieldReference();
            expect(u',');
            const QString band = identifier();
            skipBlanks();
            if (peek() == u',') { // the engine's "count invisible bands" flag: no meaning here
                ++pos_;
                identifier();
            }
            expect(u')');
            return sum_(dataset, field, band);
        }
        // A leading digit always means a number, so a dataset whose name starts with a digit
        // cannot be referenced.
        if (peek().isDigit()) {
            const int start = pos_;
            while (pos_ < text_.size() && (text_[pos_].isDigit() || text_[pos_] == u'.'))
                ++pos_;
            return text_.mid(start, pos_ - start).toDouble();
        }
        const auto [dataset, field] = fieldReference();
        return field_(dataset, field);
    }

    const QString& text_;
    const std::function<QVariant(const QString&, const QString&)>& field_;
    const std::function<double(const QString&, const QString&, const QString&)>& sum_;
    const RowContext& row_;
    const PageContext& page_;
    int pos_ = 0;
};

} // namespace

QString displayValue(const QVariant& value, const QString& format, bool hideZeros) {
    if (value.isNull())
        return QString();
    if (isNumber(value)) {
        const double number = value.toDouble();
        // Only an exact zero is hidden; 0.004 in the format "%2.2f" still prints as "0,00".
        if (hideZeros && number == 0.0)
            return QString();
        if (!format.isEmpty())
            return formatDisplay(number, format);
        QLocale locale;
        locale.setNumberOptions(QLocale::OmitGroupSeparator);
        return locale.toString(number, 'g', 15);
    }
    // The time of day is dropped: a date-time prints as its date alone.
    if (value.metaType().id() == QMetaType::QDateTime)
        return value.toDateTime().date().toString(QStringLiteral("yyyy-MM-dd"));
    if (value.metaType().id() == QMetaType::QDate)
        return value.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    return value.toString();
}

QVariant Evaluator::evaluate(const QString& expression, const RowContext& row,
                             const PageContext& page) const {
    const std::function<QVariant(const QString&, const QString&)> field =
        [&](const QString& datasetName, const QString& fieldName) -> QVariant {
        const Dataset& dataset = data_.require(datasetName);
        // Compared by address, not by name, so a dataset registered under two names gives the
        // printed row under both. Other datasets are read through value, which takes no row
        // number.
        if (&dataset == row.dataset) // the row the band is printing
            return dataset.valueAt(row.row, dataset.fieldIndex(fieldName));
        return dataset.value(fieldName);
    };
    const std::function<double(const QString&, const QString&, const QString&)> sum =
        [&](const QString& dataset, const QString& fieldName, const QString& band) {
            return sumOverBand(dataset, fieldName, band);
        };
    return Parser(expression, field, sum, row, page).parse();
}

// The total covers every row of the dataset, not just those printed so far. The band's name serves
// as a check: it must belong to a MasterData band, and if several bands share the name the last
// one counts.
double Evaluator::sumOverBand(const QString& datasetName, const QString& field,
                              const QString& bandName) const {
    const Band* band = nullptr;
    for (const Band& candidate : report_.bands)
        if (candidate.name.compare(bandName, Qt::CaseInsensitive) == 0)
            band = &candidate;
    if (!band || band->kind != BandKind::MasterData)
        throw ReportError(QStringLiteral("Wydruk sumuje po nieznanym paśmie danych %1.").arg(bandName));
    Dataset& dataset = data_.require(datasetName);
    const int column = dataset.fieldIndex(field);
    if (column < 0)
        dataset.value(field); // throws the data layer's "no such field"
    const int rows = dataset.recordCount();
    double total = 0;
    // Plain double addition in which a null value adds 0; rounding is left to the display format.
    for (int r = 0; r < rows; ++r)
        total += dataset.valueAt(r, column).toDouble();
    return total;
}

QString Evaluator::expand(const Object& object, const RowContext& row, const PageContext& page) const {
    const QString& text = object.text;
    QString result;
    int at = 0;
    while (at < text.size()) {
        const int open = static_cast<int>(text.indexOf(u'[', at));
        if (open < 0) {
            result += text.mid(at);
            break;
        }
        // The first "]" closes the expression, so none may occur inside it; a "]" outside brackets
        // is copied as plain text.
        const int close = static_cast<int>(text.indexOf(u']', open));
        if (close < 0)
            throw ReportError(QStringLiteral("Brak „]” w tekście wydruku: %1").arg(text));
        result += text.mid(at, open - at);
        const QVariant value = evaluate(text.mid(open + 1, close - open - 1), row, page);
        result += displayValue(value, object.format, object.hideZeros);
        // The scan resumes after the bracket in the template, so brackets inside an inserted value
        // are printed, not evaluated.
        at = close + 1;
    }
    return result;
}

} // namespace report
