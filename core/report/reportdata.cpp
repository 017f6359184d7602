/*
 * Turns the text of a report's objects into printed text, reading values from named sources of
 * rows. The source classes give datasets, hand-written tables and a row laid over a dataset one
 * interface of row and column numbers. Evaluator cuts an object's text into literals and bracketed
 * expressions, Parser resolves each field to a source and column, and the result is cached under
 * the object's address. Each later call of expand computes the terms for the current row and page,
 * formats them with displayValue and drops lines that came out empty. Compiled terms point
 * straight at the sources, so the report and its data must stay in place while an Evaluator uses
 * them.
 */
#include "core/report/reportdata.h"

#include <QRegularExpression>

#include "core/money/money.h"

#include "core/data/dataset.h"
#include "core/data/numbers.h"
#include "core/errors.h"

#include <QDateTime>

#include <optional>

namespace report {

int DatasetRows::rowCount() {
    return dataset_.recordCount();
}

int DatasetRows::fieldIndex(const QString& field) const {
    return dataset_.fieldIndex(field);
}

QVariant DatasetRows::valueAt(int row, int column) const {
    return dataset_.valueAt(row, column);
}

// An inactive dataset has no current row, which the interface expresses as -1.
int DatasetRows::currentRow() const {
    return dataset_.isActive() ? dataset_.recNo() : -1;
}

void DatasetRows::missingField(const QString& field) const {
    dataset_.value(field); // the data layer's own "no such field"
    // Reached if the call above returns; a function marked [[noreturn]] has to throw in that case
    // too.
    throw DbError(QStringLiteral("Dane „%1” nie mają pola %2.").arg(dataset_.displayName(), field));
}

TableRows::TableRows(const QString& name, const QStringList& fields,
                     const QList<QVariantList>& rows)
    : name_(name), fields_(fields), rows_(rows) {}

int TableRows::fieldIndex(const QString& field) const {
    for (int i = 0; i < fields_.size(); ++i)
        if (fields_[i].compare(field, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QVariant TableRows::valueAt(int row, int column) const {
    // A column past the end of a short row also reads as null, because QList::value returns a
    // default value there.
    if (row < 0 || row >= rows_.size() || column < 0)
        return QVariant();
    return rows_[row].value(column);
}

void TableRows::missingField(const QString& field) const {
    throw DbError(QStringLiteral("Dane „%1” nie mają pola %2.").arg(name_, field));
}

// The braces make the values the single row of the table. The number of fields, not of values,
// decides later whether this source has a row at all.
RowOver::RowOver(Dataset& dataset, const QStringList& fields, const QVariantList& values)
    : under_(dataset), given_(dataset.displayName(), fields, {values}), givenCount_(fields.size()) {
}

// The given fields first, then the dataset's, after them.
int RowOver::fieldIndex(const QString& field) const {
    const int given = given_.fieldIndex(field);
    if (given >= 0)
        return given;
    const int under = under_.fieldIndex(field);
    // The dataset's columns are shifted past the given ones: with 3 given fields, its column 2 is
    // reported as 5, and valueAt subtracts the 3 again.
    return under < 0 ? -1 : static_cast<int>(givenCount_) + under;
}

QVariant RowOver::valueAt(int row, int column) const {
    if (row != 0 || column < 0 || givenCount_ == 0)
        return QVariant();
    if (column < givenCount_)
        return given_.valueAt(0, column);
    // Asked anew at each read, so the dataset's fields follow its current row while the given
    // values stay fixed.
    const int current = under_.currentRow();
    return current < 0 ? QVariant()
                       : under_.valueAt(current, column - static_cast<int>(givenCount_));
}

void RowOver::missingField(const QString& field) const {
    // A lookup fails when neither part knows the field, and the dataset is the one named in the
    // message.
    under_.missingField(field);
}

void ReportData::set(const QString& name, std::shared_ptr<RowSource> rows) {
    for (auto& entry : datasets_)
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0) {
            // The entry keeps its place, but the old source may be destroyed here. Expressions
            // compiled earlier hold plain pointers to it, so an Evaluator made before the change
            // must not be used after it.
            entry.second = std::move(rows);
            return;
        }
    add(name, std::move(rows));
}

void ReportData::add(const QString& name, Dataset* dataset) {
    // The wrapper keeps a reference: the dataset must not be null and must outlive this entry.
    // Names are not checked for duplicates; find returns the entry added first.
    datasets_.append({name, std::make_shared<DatasetRows>(*dataset)});
}

void ReportData::add(const QString& name, std::shared_ptr<RowSource> rows) {
    datasets_.append({name, std::move(rows)});
}

RowSource* ReportData::find(const QString& name) const {
    for (const auto& entry : datasets_)
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0)
            return entry.second.get();
    return nullptr;
}

RowSource& ReportData::require(const QString& name) const {
    RowSource* rows = find(name);
    if (!rows)
        throw ReportError(
            QStringLiteral("Wydruk odwołuje się do nieznanego zbioru danych %1.").arg(name));
    return *rows;
}

namespace {

// One term of an expression, resolved against the datasets once.
struct Term {
    enum class Kind { Number, Field, Sum, Line, Page, TotalPages };
    Kind kind = Kind::Number;
    Decimal number;
    // Not owned; set for Field and Sum terms, whose column is looked up while parsing so that
    // printing a row needs no search by name.
    RowSource* dataset = nullptr;
    QString field;
    int column = -1;
};

Term termOf(Term::Kind kind) {
    Term term;
    term.kind = kind;
    return term;
}

struct Expression {
    // "12 - Line#" becomes (+1, 12) and (-1, Line).
    QList<QPair<int, Term>> terms; // sign (+1 or -1) and term
};

// A small recursive-descent reader of the expressions templates use:
//   expr  := term (('+' | '-') term)*
//   term  := number | SUM(field, band[, flag]) | field | Line# | Page# | TotalPages#
//   field := <dataset."name"> | dataset."name"
class Parser {
public:
    Parser(const QString& text, const Report& report, const ReportData& data)
        : text_(text), report_(report), data_(data) {}

    // The first term takes no sign, so "-5" is refused, as is "1 - -2": after an operator a term
    // must follow directly.
    Expression parse() {
        Expression expression;
        expression.terms.append({+1, term()});
        skipBlanks();
        while (pos_ < text_.size() && (peek() == u'+' || peek() == u'-')) {
            const int sign = text_[pos_++] == u'+' ? +1 : -1;
            expression.terms.append({sign, term()});
            skipBlanks();
        }
        // Whatever the grammar did not consume is an error; otherwise "Page# 7" would print the
        // page number and silently lose the 7.
        if (pos_ != text_.size())
            fail(QStringLiteral("nieoczekiwany znak „%1”").arg(text_[pos_]));
        return expression;
    }

private:
    [[noreturn]] void fail(const QString& what) const {
        throw ReportError(QStringLiteral("Błędne wyrażenie w wydruku [%1]: %2.").arg(text_, what));
    }

    // The null character returned at the end equals none of the characters tested for, so callers
    // need no bounds check of their own.
    QChar peek() const { return pos_ < text_.size() ? text_[pos_] : QChar(); }
    void skipBlanks() {
        while (pos_ < text_.size() && text_[pos_].isSpace())
            ++pos_;
    }
    // On a mismatch just the blanks are consumed, so term can try one word after another. The "#"
    // and "(" are part of the words, which keeps a dataset called Page or Sum usable as a field's
    // source.
    bool take(const QString& word) {
        skipBlanks();
        if (text_.mid(pos_, word.size()).compare(word, Qt::CaseInsensitive) != 0)
            return false;
        pos_ += static_cast<int>(word.size());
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
    // Both the source and the field are resolved here, so an unknown name stops the report when
    // the text is compiled, even if the source has no rows.
    Term fieldReference(Term::Kind kind) {
        skipBlanks();
        const bool angled = peek() == u'<';
        if (angled)
            ++pos_;
        Term term;
        term.kind = kind;
        term.dataset = &data_.require(identifier());
        expect(u'.');
        expect(u'"');
        // The name runs to the next quote exactly as written, blanks included; there is no escape
        // for a quote inside it.
        const int end = static_cast<int>(text_.indexOf(u'"', pos_));
        if (end < 0)
            fail(QStringLiteral("brak zamykającego cudzysłowu"));
        term.field = text_.mid(pos_, end - pos_);
        term.column = term.dataset->fieldIndex(term.field);
        if (term.column < 0)
            term.dataset->missingField(term.field);
        pos_ = end + 1;
        // The closing bracket is demanded just when the opening one was there.
        if (angled)
            expect(u'>');
        return term;
    }
    // The band's name is checked and then dropped: the term keeps no link to it, and the sum runs
    // over the dataset of the summed field.
    void requireDataBand(const QString& name) const {
        for (const Band& band : report_.bands)
            if (band.kind == BandKind::MasterData &&
                band.name.compare(name, Qt::CaseInsensitive) == 0)
                return;
        throw ReportError(QStringLiteral("Wydruk sumuje po nieznanym paśmie danych %1.").arg(name));
    }
    Term term() {
        skipBlanks();
        if (take(QStringLiteral("Line#")))
            return termOf(Term::Kind::Line);
        if (take(QStringLiteral("Page#")))
            return termOf(Term::Kind::Page);
        if (take(QStringLiteral("TotalPages#")))
            return termOf(Term::Kind::TotalPages);
        if (take(QStringLiteral("SUM("))) {
            Term sum = fieldReference(Term::Kind::Sum);
            expect(u',');
            requireDataBand(identifier());
            skipBlanks();
            if (peek() == u',') { // the engine's "count invisible bands" flag: no meaning here
                ++pos_;
                identifier();
            }
            expect(u')');
            return sum;
        }
        if (peek().isDigit()) {
            const int start = pos_;
            // Digits and points are gathered loosely, and parseDecimal decides whether the run is
            // a number, so a run like "1.2.3" is judged as a whole.
            while (pos_ < text_.size() && (text_[pos_].isDigit() || text_[pos_] == u'.'))
                ++pos_;
            Term number = termOf(Term::Kind::Number);
            const auto value = parseDecimal(text_.mid(start, pos_ - start));
            if (!value)
                fail(QStringLiteral("„%1” nie jest liczbą").arg(text_.mid(start, pos_ - start)));
            number.number = *value;
            return number;
        }
        return fieldReference(Term::Kind::Field);
    }

    // A reference to the caller's string, which must live until parse returns.
    const QString& text_;
    const Report& report_;
    const ReportData& data_;
    int pos_ = 0;
};

// A value an expression computes with, exactly; null counts as zero.
Decimal asNumber(const QVariant& value) {
    if (value.isNull())
        return Decimal{};
    const auto number = decimalOf(value);
    // A value without a decimal form stops the report instead of quietly counting as zero in a
    // total.
    if (!number)
        throw ReportError(QStringLiteral("„%1” nie jest liczbą.").arg(value.toString()));
    return *number;
}

// The addition reports failure through an empty result; turning it into an error keeps a wrong
// total off the paper.
Decimal sumOf(const Decimal& a, const Decimal& b) {
    const auto sum = add(a, b);
    if (!sum)
        throw ReportError(QStringLiteral("Suma w wydruku jest za duża, by ją wydrukować."));
    return *sum;
}

QVariant termValue(const Term& term, const RowContext& row, const PageContext& page) {
    switch (term.kind) {
    case Term::Kind::Number:
        return QVariant::fromValue(term.number);
    case Term::Kind::Line:
        return row.line;
    case Term::Kind::Page:
        return page.page;
    case Term::Kind::TotalPages:
        return page.totalPages;
    case Term::Kind::Sum: {
        // Adds every row of the source, whatever rows or pages have been printed so far, and does
        // so afresh each time the expression is evaluated. A source without rows gives zero, not
        // an empty value.
        Decimal total;
        const int rows = term.dataset->rowCount();
        for (int r = 0; r < rows; ++r)
            total = sumOf(total, asNumber(term.dataset->valueAt(r, term.column)));
        return QVariant::fromValue(total);
    }
    case Term::Kind::Field:
        // Sources are compared by address. Outside a data band row.dataset is null, so a field
        // then falls through to its source's current row.
        if (term.dataset == row.dataset) // the row the band is printing
            return term.dataset->valueAt(row.row, term.column);
        // The current row may be -1; table sources answer that with a null value, which prints as
        // nothing.
        return term.dataset->valueAt(term.dataset->currentRow(), term.column);
    }
    return QVariant();
}

QVariant evaluate(const Expression& expression, const RowContext& row, const PageContext& page) {
    // A lone term keeps its own type, so texts and dates print as they are and null stays empty.
    // In a longer expression each term must be a number and null counts as zero: two null fields
    // added give 0, not an empty text.
    if (expression.terms.size() == 1 && expression.terms.front().first > 0)
        return termValue(expression.terms.front().second, row, page);
    Decimal total;
    for (const auto& [sign, term] : expression.terms) {
        Decimal value = asNumber(termValue(term, row, page));
        // Subtracting is adding the negated value, so 10 - 3 is 10 + (-3) = 7 and both directions
        // pass the check in sumOf.
        if (sign < 0)
            value.units = -value.units;
        total = sumOf(total, value);
    }
    return QVariant::fromValue(total);
}

} // namespace

QString displayValue(const QVariant& value, const QString& format, bool hideZeros) {
    if (value.isNull())
        return QString();
    // Tested before the numeric branch, since a rate may be text: "23" gives "23%", "0 abc" gives
    // "0% abc", and a rate that starts with no digit is left as it is. hideZeros has no effect
    // here, so "0" prints as "0%".
    if (format == kRateFormat) {
        static const QRegularExpression number(QStringLiteral("^(\\d+)(.*)$"));
        const QString rate = value.toString().trimmed();
        const auto match = number.match(rate);
        return match.hasMatch() ? match.captured(1) + QLatin1Char('%') + match.captured(2) : rate;
    }
    if (isNumericType(value.metaType().id())) {
        const Decimal number = asNumber(value);
        // Empty text also counts as empty in expand, so a line whose expressions are all hidden
        // zeros disappears with its words.
        if (hideZeros && number.isZero())
            return QString();
        // Printouts speak Polish whatever the system's settings.
        if (!format.isEmpty())
            return formatDisplay(number, format, QLocale(QLocale::Polish, QLocale::Poland));
        return localNumber(number);
    }
    // The time of day is dropped.
    if (value.metaType().id() == QMetaType::QDateTime)
        return value.toDateTime().date().toString(QStringLiteral("yyyy-MM-dd"));
    if (value.metaType().id() == QMetaType::QDate)
        return value.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    return value.toString();
}

// A text object's text cut into fixed pieces and expressions.
struct CompiledText {
    struct Piece {
        // Used when expression is unset; a piece is either fixed text or an expression.
        QString literal;
        std::optional<Expression> expression;
    };
    QList<Piece> pieces;
};

// Both are kept by reference and must outlive the evaluator.
Evaluator::Evaluator(const Report& report, const ReportData& data) : report_(report), data_(data) {}

Evaluator::~Evaluator() = default;

// A fault in a text object names the template and the object, as a fault
// found while reading does.
[[noreturn]] void Evaluator::failIn(const Object& object, const QString& what) const {
    // An unnamed object is identified by the first 40 characters of its text.
    const QString which = object.name.isEmpty()
                              ? QStringLiteral("obiekt z tekstem „%1”").arg(object.text.left(40))
                              : QStringLiteral("obiekt %1").arg(object.name);
    throw ReportError(
        QStringLiteral("Szablon wydruku %1 jest błędny: %2: %3")
            .arg(report_.source.isEmpty() ? QStringLiteral("(wbudowany)") : report_.source, which,
                 what));
}

// "[[" is a bracket of the text itself; "[...]" an expression.
const CompiledText& Evaluator::compiled(const Object& object) const {
    // The key is the object's address. Objects must therefore stay where they are and keep their
    // text during the evaluator's life, or the pieces of an earlier text would be printed.
    auto found = cache_.constFind(&object);
    if (found != cache_.constEnd())
        return **found;
    // Filled aside and cached at the very end, so a text that fails to parse leaves no half-read
    // entry.
    auto text = std::make_shared<CompiledText>();
    const QString& source = object.text;
    QString literal;
    int at = 0;
    // Traced on "a[[b[Page#]c": "a", "[" and "b" gather into the literal "a[b", then come the
    // expression Page# and the literal "c". A "]" outside an expression is plain text.
    while (at < source.size()) {
        const int open = static_cast<int>(source.indexOf(u'[', at));
        if (open < 0) {
            literal += source.mid(at);
            break;
        }
        literal += source.mid(at, open - at);
        if (source.mid(open, 2) == QLatin1String("[[")) {
            literal += QLatin1Char('[');
            at = open + 2;
            continue;
        }
        // The first "]" ends the expression, so a field name inside it cannot contain one.
        const int close = static_cast<int>(source.indexOf(u']', open));
        if (close < 0)
            failIn(object,
                   QStringLiteral("brak „]” po „[” (znak „[” w tekście zapisuje się „[[”)"));
        // The text gathered so far has to go in before the expression to keep the printed order.
        if (!literal.isEmpty())
            text->pieces.append({literal, std::nullopt});
        literal.clear();
        const QString inner = source.mid(open + 1, close - open - 1);
        // The parser knows just the text between the brackets; the error is raised again with the
        // template and object named.
        try {
            text->pieces.append({QString(), Parser(inner, report_, data_).parse()});
        } catch (const UserError& error) {
            failIn(object, error.message());
        }
        at = close + 1;
    }
    if (!literal.isEmpty())
        text->pieces.append({literal, std::nullopt});
    // The cache holds pointers, so the returned reference stays valid when later insertions move
    // the hash's entries.
    return **cache_.insert(&object, text);
}

// A line of the text whose every expression came out empty is left out
// with the words around them: "Regon: [...]" prints nothing for a firm
// without a REGON, and a buyer without a street leaves no empty line.
QString Evaluator::expand(const Object& object, const RowContext& row,
                          const PageContext& page) const {
    QStringList lines;
    QString line;
    bool withExpressions = false;
    bool filled = false;
    // Three outcomes: a line without expressions is kept untouched, even when blank; one with some
    // value is trimmed and kept; one whose expressions were all empty is dropped. The flags are
    // then reset for the next line.
    const auto endLine = [&] {
        // A line of fields keeps no blanks that stood beside an empty one
        // ("  Kraków" for a buyer without a postcode).
        if (withExpressions && filled)
            lines << line.trimmed();
        else if (!withExpressions)
            lines << line;
        line.clear();
        withExpressions = filled = false;
    };
    for (const CompiledText::Piece& piece : compiled(object).pieces) {
        if (piece.expression) {
            const QString value = displayValue(evaluate(*piece.expression, row, page),
                                               object.format, object.hideZeros);
            withExpressions = true;
            filled = filled || !value.trimmed().isEmpty();
            // A line break inside a value does not end the template's line, so a value of several
            // lines is kept or dropped together with the words beside it.
            line += value;
            continue;
        }
        const QStringList parts = piece.literal.split(QLatin1Char('\n'));
        for (qsizetype i = 0; i < parts.size(); ++i) {
            // A break lies between two parts, so it is handled before each part but the first; the
            // last part stays open for the piece that follows.
            if (i > 0)
                endLine();
            line += parts[i];
        }
    }
    // The last line has no break after it and would be lost without this call.
    endLine();
    return lines.join(QLatin1Char('\n'));
}

} // namespace report
