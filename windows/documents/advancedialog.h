#pragma once

#include "core/money/money.h"
#include "windows/kit/window.h"

#include <QDate>

class MoneyEdit;
class QDateEdit;
class QLabel;

// "Faktura zaliczkowa…": the advance received on an order, asked before its
// invoice is started: how much, and on which day.
class AdvanceDialog : public VxDialog {
    Q_OBJECT
public:
    explicit AdvanceDialog(QWidget* parent = nullptr);

    // Asks for an advance on the order `number` of which `remaining` is
    // left to pay, received by `today` at the latest.
    void prepare(const QString& number, Grosze remaining, const QDate& today);

    Grosze amount() const;
    QDate received() const;

    MoneyEdit* amountField() const { return amount_; }
    QDateEdit* receivedField() const { return received_; }

public slots:
    void accept() override;

private:
    QLabel* note_ = nullptr;
    MoneyEdit* amount_ = nullptr;
    QDateEdit* received_ = nullptr;
};
