#pragma once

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

    // Shows the value rounded half away from zero to two decimals.
    void setValue(double value);
    // The number in the field; none when it is empty. Throws DbError with a
    // clear message for text that is no number.
    std::optional<double> value() const;
    bool isBlank() const { return text().trimmed().isEmpty(); }

signals:
    void exited();

protected:
    void focusOutEvent(QFocusEvent* event) override;

private:
    void refuseInput();

    bool refusing_ = false;
};
