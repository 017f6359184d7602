/*
 * Builds a form asking for the gross amount of an advance and the day it was received. The
 * constructor creates the widgets in code, and prepare fills them for one order, so it has to run
 * before the window is shown. Accepting closes the window only with an amount above zero, after
 * which the caller reads amount and received.
 */
#include "windows/documents/advancedialog.h"

#include "windows/kit/bindings.h"
#include "windows/kit/guard.h"
#include "windows/kit/messages.h"
#include "windows/kit/moneyedit.h"

#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

AdvanceDialog::AdvanceDialog(QWidget* parent) : VxDialog(parent) {
    setWindowTitle(QStringLiteral("Faktura zaliczkowa"));
    setObjectName(QStringLiteral("AdvanceDialog"));
    auto* layout = new QVBoxLayout(this);
    note_ = new QLabel(this);
    note_->setWordWrap(true);
    layout->addWidget(note_);
    // Created without a parent; addLayout below hands it to the outer layout, which then owns it.
    auto* form = new QFormLayout;
    amount_ = new MoneyEdit(this);
    received_ = new QDateEdit(this);
    received_->setCalendarPopup(true);
    received_->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    auto* amountLabel = new QLabel(QStringLiteral("&Kwota zaliczki brutto (zł)"), this);
    // The "&K" shortcut in the label moves the focus to the field only through this buddy link.
    amountLabel->setBuddy(amount_);
    auto* receivedLabel = new QLabel(QStringLiteral("&Data otrzymania zaliczki"), this);
    receivedLabel->setBuddy(received_);
    form->addRow(amountLabel, amount_);
    form->addRow(receivedLabel, received_);
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* start = buttons->addButton(QStringLiteral("&Wystaw fakturę zaliczkową"),
                                            QDialogButtonBox::AcceptRole);
    start->setDefault(true);
    buttons->addButton(QStringLiteral("A&nuluj"), QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &AdvanceDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &AdvanceDialog::reject);
}

void AdvanceDialog::prepare(const QString& number, Grosze remaining, const QDate& today) {
    // Both values go into one arg call, so a "%2" inside the order number would not be replaced.
    showState(note_, QStringLiteral("Zlecenie %1: do zapłaty pozostało %2 zł.")
                         .arg(number, formatGrosze(remaining)));
    // The whole remainder is only the suggestion; a smaller advance can be typed over it.
    amount_->setGrosze(remaining);
    received_->setDate(today);
    received_->setMaximumDate(today);
}

Grosze AdvanceDialog::amount() const {
    // A field holding no amount reads as 0, which accept refuses.
    return amount_->grosze().value_or(0);
}

QDate AdvanceDialog::received() const {
    return received_->date();
}

// An amount that is none stays in the window with the field named.
void AdvanceDialog::accept() {
    runGuarded([this] {
        if (amount_->isBlank() || amount() <= 0) {
            MsgError(QStringLiteral("Wpisz kwotę zaliczki większą od zera (pole „Kwota zaliczki "
                                    "brutto”)."));
            amount_->setFocus();
            Abort();
        }
        // Reached only when the check above passes; the base class is named because a plain
        // accept() would call this override again.
        VxDialog::accept();
    });
}
