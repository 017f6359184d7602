/*
 * Shows what has been paid on one purchase invoice, records a further payment and takes back a
 * wrong one. prepare reads the invoice into standing_, and showStanding fills the window from it;
 * every later display goes through the same pair. Both changes run inside whileCurrent and pass
 * standing_.paid as last read, so a change made meanwhile on another desk is refused with
 * WriteConflict instead of being overwritten. After a removal the window stays open with fresh
 * figures, while a recorded payment closes it.
 */
#include "windows/purchases/paymentdialog.h"

#include "core/errors.h"
#include "windows/kit/bindings.h"
#include "windows/kit/environment.h"
#include "windows/kit/guard.h"
#include "windows/kit/messages.h"
#include "windows/kit/moneyedit.h"

#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

PaymentDialog::PaymentDialog(QWidget* parent) : VxDialog(parent) {
    setWindowTitle(QStringLiteral("Zapłata faktury zakupowej"));
    setObjectName(QStringLiteral("PaymentDialog"));
    setMinimumWidth(440);
    auto* layout = new QVBoxLayout(this);
    note_ = new QLabel(this);
    note_->setWordWrap(true);
    layout->addWidget(note_);
    auto* paymentsLabel = new QLabel(QStringLiteral("Za&płacono dotąd"), this);
    payments_ = new QListWidget(this);
    payments_->setAccessibleName(QStringLiteral("Zapłaty faktury"));
    paymentsLabel->setBuddy(payments_);
    layout->addWidget(paymentsLabel);
    layout->addWidget(payments_);
    remove_ = new QPushButton(QStringLiteral("&Usuń zaznaczoną zapłatę"), this);
    remove_->setAutoDefault(false);
    layout->addWidget(remove_, 0, Qt::AlignLeft);
    auto* form = new QFormLayout;
    date_ = new QDateEdit(this);
    date_->setCalendarPopup(true);
    date_->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    amount_ = new MoneyEdit(this);
    auto* dateLabel = new QLabel(QStringLiteral("&Data zapłaty"), this);
    dateLabel->setBuddy(date_);
    auto* amountLabel = new QLabel(QStringLiteral("&Kwota zapłaty"), this);
    amountLabel->setBuddy(amount_);
    form->addRow(dateLabel, date_);
    form->addRow(amountLabel, amount_);
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* save =
        buttons->addButton(QStringLiteral("&Zapisz zapłatę"), QDialogButtonBox::AcceptRole);
    // Enter saves the payment. The remove button has auto-default turned off above, so Enter
    // doesn't reach it by way of another field.
    save->setDefault(true);
    buttons->addButton(QStringLiteral("Za&mknij"), QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);
    // Connected plainly because accept guards itself with runGuarded; removePayment has no guard
    // of its own and goes through onEvent.
    connect(buttons, &QDialogButtonBox::accepted, this, &PaymentDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &PaymentDialog::reject);
    onEvent(remove_, &QPushButton::clicked, this, &PaymentDialog::removePayment);
}

// Must succeed before the window is shown: for an invoice with no claim to pay it gives a message
// and aborts, leaving the fields unfilled. The date of today comes from the caller and is kept for
// the later check in accept.
void PaymentDialog::prepare(const QSqlDatabase& db, int purchase, const QDate& today) {
    db_ = db;
    today_ = today;
    standing_ = purchasepayments::standingOf(db_, purchase);
    if (!standing_.claim) {
        MsgError(QStringLiteral("Faktury %1 nie płaci się: to korekta albo plik, którego nie "
                                "udało się odczytać.")
                     .arg(standing_.number));
        Abort();
    }
    // The calendar ends at today, so a payment can't be dated ahead; today is also the date
    // offered.
    date_->setMaximumDate(today_);
    date_->setDate(today_);
    showStanding();
}

// The invoice, its payments and what remains; the amount offered is what
// remains.
void PaymentDialog::showStanding() {
    // The gross shown includes corrections: 1230.00 with a correction of -230.00 reads as 1000.00.
    // Of the payments text just the last line is taken, since the payments themselves are listed
    // below.
    showState(note_,
              QStringLiteral("Faktura %1 od %2, brutto %3 %4.\n%5")
                  .arg(standing_.number, standing_.seller,
                       formatGrosze(standing_.gross + standing_.corrections),
                       standing_.currencyShown(),
                       purchasepayments::paymentsText(standing_).section(QLatin1Char('\n'), -1)));
    payments_->clear();
    for (const purchasepayments::Payment& payment : standing_.payments) {
        auto* item = new QListWidgetItem(
            purchasepayments::paymentLine(payment, standing_.currencyShown()), payments_);
        // The id kept on the item is what removePayment later deletes by; the text serves for
        // display and for the question.
        item->setData(Qt::UserRole, payment.id);
    }
    // Only a payment entered here can be taken back.
    remove_->setEnabled(std::any_of(standing_.payments.begin(), standing_.payments.end(),
                                    [](const auto& payment) { return !payment.fromFile; }));
    // An overpaid invoice has a negative remainder, and 0 is offered instead: with 50.00 too much
    // paid, the field shows 0, not -50.00.
    amount_->setGrosze(std::max<Grosze>(standing_.toPay(), 0));
}

// A payment the user names is taken back, once confirmed.
void PaymentDialog::removePayment() {
    const QListWidgetItem* item = payments_->currentItem();
    if (!item) {
        MsgError(QStringLiteral("Zaznacz na liście zapłatę do usunięcia."));
        payments_->setFocus();
        Abort();
    }
    const int answer = Environment::current().messages->choose(
        this, kApplicationTitle, QStringLiteral("Usunąć zapłatę %1?").arg(item->text()),
        {QStringLiteral("Tak"), QStringLiteral("Nie")});
    // The answer is the index of the button, so 0 is "Tak"; any other answer leaves the payment in
    // place.
    if (answer != 0)
        return;
    // The id is copied out before the change, because reading the purchase again clears the list
    // and deletes the item.
    const int payment = item->data(Qt::UserRole).toInt();
    whileCurrent(
        [&] { purchasepayments::removePayment(db_, standing_.purchase, payment, standing_.paid); });
    readAgain();
}

// The purchase as it stands now, after a change here or on another desk.
void PaymentDialog::readAgain() {
    // The id of the purchase is taken from the old standing_ before the result replaces it, so the
    // window stays on the same invoice.
    standing_ = purchasepayments::standingOf(db_, standing_.purchase);
    showStanding();
}

// A change refused because another desk changed the payments meanwhile
// leaves the window showing them as they are now.
void PaymentDialog::whileCurrent(const std::function<void()>& change) {
    // After a conflict the exception is thrown on, so the caller stops: accept doesn't close the
    // window and removePayment doesn't read a second time. The user sees the new payments and
    // decides again. Other errors pass through without a new reading.
    try {
        change();
    } catch (const WriteConflict&) {
        readAgain();
        throw;
    }
}

// The payment recorded; refused, the window stays with the field named.
void PaymentDialog::accept() {
    runGuarded([this] {
        // A blank field is stopped here with its own message, so it never reaches the line below,
        // where an amount without a value counts as 0.
        if (amount_->isBlank()) {
            MsgError(QStringLiteral("Wpisz kwotę zapłaty (pole „Kwota zapłaty”)."));
            amount_->setFocus();
            Abort();
        }
        const Grosze amount = amount_->grosze().value_or(0);
        whileCurrent([&] {
            purchasepayments::pay(db_, standing_.purchase, date_->date(), amount, standing_.paid,
                                  today_);
        });
        // Reached when pay has returned without an exception, so the window closes on a stored
        // payment. The base class is named because a bare accept() would call this method again.
        VxDialog::accept();
    });
}

QWidget* PaymentDialog::firstField() const {
    return amount_;
}
