#include "moneyedit.h"

#include "bindings.h"
#include "guard.h"

#include "app/umsg.h"
#include "data/dberror.h"
#include "data/numbers.h"

#include <QRegularExpressionValidator>

#include <cmath>

namespace {

// Up to nine digits (blanks may group them), then a separator and up to two
// decimals: every amount up to 999 999 999,99 and nothing else.
const QString kAmount =
    QStringLiteral("^\\s*\\d(?:[ \\x{00A0}]?\\d){0,8}(?:[.,]\\d{0,2})?\\s*$|^\\s*$");

} // namespace

MoneyEdit::MoneyEdit(QWidget* parent) : QLineEdit(parent) {
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setPlaceholderText(localNumber(0.0, 'f', 2));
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

void MoneyEdit::setValue(double value) {
    const double rounded = std::round(value * 100.0) / 100.0; // half away from zero
    setText(localNumber(rounded, 'f', 2));
}

std::optional<double> MoneyEdit::value() const {
    if (isBlank())
        return std::nullopt;
    const auto parsed = parseDecimal(text());
    if (!parsed)
        throw DbError(QStringLiteral("„%1” nie jest poprawną kwotą.").arg(text().trimmed()));
    return parsed;
}

void MoneyEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    if (refusing_)
        return;
    if (const auto parsed = isBlank() ? std::nullopt : parseDecimal(text()))
        setValue(*parsed);
    emit exited();
}
