/*
 * Filters, formats and reads a money field whose amounts are whole numbers of hundredths. The
 * validator checks typing and pasting, and a rejected key leads to refuseInput(). Text set by code
 * goes round that check, so grosze() parses again and throws on what is no amount. Leaving the
 * field rewrites text that parses through setGrosze(), then emits exited().
 */
#include "windows/kit/moneyedit.h"

#include "windows/kit/bindings.h"
#include "windows/kit/guard.h"

#include "core/errors.h"
#include "windows/kit/messages.h"

#include <QRegularExpressionValidator>

#include <QLocale>

namespace {

// Up to nine digits (blanks may group them), then a separator and up to two
// decimals: every amount up to 999 999 999,99 and nothing else.
const QString kAmount =
    QStringLiteral("^\\s*\\d(?:[ \\x{00A0}]?\\d){0,8}(?:[.,]\\d{0,2})?\\s*$|^\\s*$");

} // namespace

MoneyEdit::MoneyEdit(QWidget* parent) : QLineEdit(parent) {
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setPlaceholderText(QStringLiteral("0%1%2").arg(QLocale().decimalPoint(), QStringLiteral("00")));
    setValidator(new QRegularExpressionValidator(QRegularExpression(kAmount), this));
    connect(this, &QLineEdit::inputRejected, this,
            [this] { runGuarded([this] { refuseInput(); }); });
}

void MoneyEdit::refuseInput() {
    if (refusing_)
        return;
    const QString label = labelOf(this);
    refusing_ = true; // the message takes the focus: that is not leaving the field
    MsgError(QStringLiteral("%1można wpisać tylko kwotę: cyfry, przecinek i najwyżej dwa miejsca "
                            "po przecinku, do 999 999 999,99 (na przykład 1234,50).")
                 .arg(label.isEmpty() ? QStringLiteral("Tu ")
                                      : QStringLiteral("W polu „%1” ").arg(label)));
    refusing_ = false;
}

void MoneyEdit::setGrosze(Grosze amount) {
    // Division truncates toward zero: -1234 gives -12 and -34, and the cents are made positive to
    // read "-12,34". With -50 the whole part is 0 and has lost its sign, hence the separate minus:
    // "-0,50".
    const Grosze whole = amount / 100;
    const Grosze cents = amount < 0 ? -(amount % 100) : amount % 100;
    setText(QStringLiteral("%1%2%3%4")
                .arg(amount < 0 && whole == 0 ? QStringLiteral("-") : QString())
                .arg(whole)
                .arg(QLocale().decimalPoint())
                .arg(cents, 2, 10, QLatin1Char('0')));
}

std::optional<Grosze> MoneyEdit::grosze() const {
    if (isBlank())
        return std::nullopt;
    const auto parsed = parseGrosze(text());
    if (!parsed)
        throw DbError(QStringLiteral("„%1” nie jest poprawną kwotą.").arg(text().trimmed()));
    return parsed;
}

void MoneyEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    if (refusing_)
        return;
    // Text that does not parse stays as it is and a blank field stays blank; exited() still
    // follows, so a handler that calls grosze() may get a DbError.
    if (const auto parsed = isBlank() ? std::nullopt : parseGrosze(text()))
        setGrosze(*parsed);
    emit exited();
}
