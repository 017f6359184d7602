#pragma once

#include "core/money/money.h"

#include <QLineEdit>

#include <optional>

// A price field: takes an amount with either decimal separator, at most two
// decimals and at most 999 999 999,99, and shows it with two decimals in
// the locale's form ("0,00") once the user leaves it. A key or a paste that
// would make it anything else is refused at once with a message saying what
// the field takes. Leaving it emits exited().
class MoneyEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit MoneyEdit(QWidget* parent = nullptr);

    // Shows the amount with two decimals.
    void setGrosze(Grosze amount);
    // The amount in the field; none when it is empty. Throws DbError with a
    // clear message for text that is no amount (set past the filter).
    std::optional<Grosze> grosze() const;
    bool isBlank() const { return text().trimmed().isEmpty(); }

signals:
    void exited();

protected:
    void focusOutEvent(QFocusEvent* event) override;

private:
    void refuseInput();

    bool refusing_ = false;
};
