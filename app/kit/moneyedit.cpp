#include "moneyedit.h"

#include "data/dberror.h"
#include "data/numbers.h"

#include <QRegularExpressionValidator>

#include <cmath>

MoneyEdit::MoneyEdit(QWidget* parent) : QLineEdit(parent) {
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setPlaceholderText(localNumber(0.0, 'f', 2));
    setValidator(new QRegularExpressionValidator(
        QRegularExpression(
            QStringLiteral("^\\s*\\d[\\d \\x{00A0}]*([.,]\\d*)?\\s*$|^\\s*[.,]\\d*$|^$")),
        this));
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
    emit exited();
}
