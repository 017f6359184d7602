#include "tszczpoz.h"

#include "ui_tszczpoz.h"

#include "app/kit/guard.h"
#include "documents/lines.h"
#include "printing/money.h"

#include "data/dberror.h"
#include "data/tform3.h"

#include <stdexcept>

qint64 typedQuantity(const QString& text) {
    const QString shown = text.trimmed();
    if (shown.isEmpty())
        throw DbError(QStringLiteral("Nie podano ilości."));
    if (shown.startsWith(QLatin1Char('-')))
        throw DbError(QStringLiteral("Ilość „%1” jest ujemna: wpisz ilość dodatnią.").arg(shown));
    const auto quantity = parseThousandths(shown);
    if (!quantity)
        throw DbError(QStringLiteral("„%1” nie jest poprawną ilością: wpisz liczbę, najwyżej z "
                                     "trzema miejscami po przecinku, np. 2,5.")
                          .arg(shown));
    return *quantity;
}

Tszczpoz::Tszczpoz(QWidget* parent) : VxDialog(parent), ui_(std::make_unique<Ui::Tszczpoz>()) {
    ui_->setupUi(this);
    onEvent(ui_->BitBtn1, &QPushButton::clicked, this, &Tszczpoz::BitBtn1Click);
    onEvent(ui_->AdvGlowButton2, &QPushButton::clicked, this, &Tszczpoz::AdvGlowButton2Click);
    onEvent(ui_->AdvGlowButton3, &QPushButton::clicked, this, &Tszczpoz::AdvGlowButton3Click);
}

Tszczpoz::~Tszczpoz() = default;

void Tszczpoz::link(TForm3* dataModule) {
    Form3 = dataModule;
    Dataset* lines = &Form3->qzestaw;
    ui_->DBEdit1->bind(lines, QStringLiteral("NAZWA"));
    ui_->DBEdit2->bind(lines, QStringLiteral("ILOSC"));
    ui_->DBEdit7->bind(lines, QStringLiteral("CENAN"));
    ui_->DBText1->bind(lines, QStringLiteral("WARTN"));
    ui_->DBText2->bind(lines, QStringLiteral("KWVAT"));
    ui_->DBText3->bind(lines, QStringLiteral("CENAB"));
    ui_->DBText4->bind(lines, QStringLiteral("PKWIU"));
    ui_->DBText5->bind(lines, QStringLiteral("JEDNOSTKA"));
    ui_->DBText6->bind(lines, QStringLiteral("SYMBOL"));
    ui_->DBText7->bind(lines, QStringLiteral("VAT"));
    // Money with its grosze, as on the document.
    for (FieldLink* amount :
         std::initializer_list<FieldLink*>{ui_->DBEdit7, ui_->DBText1, ui_->DBText2, ui_->DBText3})
        amount->setDisplayFormat(QStringLiteral("%.2f"));
}

void Tszczpoz::setCorrecting(bool correcting) {
    correcting_ = correcting;
    ui_->DBEdit7->setEnabled(correcting);
    ui_->DBText7->setVisible(!correcting);
    ui_->AdvComboBox1->setVisible(correcting);
    ui_->Label6->setBuddy(correcting ? static_cast<QWidget*>(ui_->AdvComboBox1) : ui_->DBText7);
}

void Tszczpoz::showEvent(QShowEvent* event) {
    VxDialog::showEvent(event);
    if (correcting_)
        ui_->AdvComboBox1->setCurrentText(Form3->qzestaw.text(QStringLiteral("VAT")).trimmed());
}

// "Przelicz": the amounts from the typed quantity, exactly, each rounded to
// the grosz on its own. Nothing changes when the quantity is no number.
void Tszczpoz::BitBtn1Click() {
    recompute();
}

// On a correction the typed price and the chosen rate count too.
void Tszczpoz::recompute() {
    const qint64 quantity = typedQuantity(ui_->DBEdit2->text());
    Dataset& qzestaw = Form3->qzestaw;
    if (!qzestaw.isEditing())
        qzestaw.edit();
    if (correcting_) {
        qzestaw.takeTyped();
        qzestaw.setValue(QStringLiteral("VAT"), ui_->AdvComboBox1->currentText());
    }
    const LineAmounts amounts = amountsFor(quantity);
    lines::writeAmounts(qzestaw, qzestaw.grosze(QStringLiteral("CENAN")).value_or(0), quantity,
                        amounts);
}

// The amounts of the current line at a quantity; a clear message when the
// line would be worth more than the program can print.
LineAmounts Tszczpoz::amountsFor(qint64 quantity) const {
    Dataset& qzestaw = Form3->qzestaw;
    try {
        return lineAmounts(qzestaw.grosze(QStringLiteral("CENAN")).value_or(0), quantity,
                           lines::percentOf(qzestaw.text(QStringLiteral("VAT"))));
    } catch (const std::range_error&) {
        throw DbError(QStringLiteral("Wartość pozycji przekroczyłaby 999 999 999,99 zł: zmniejsz "
                                     "ilość."));
    }
}

// "Dodaj": the line is stored as it stands; a quantity that is no quantity,
// or one no line could be worth, is refused first.
void Tszczpoz::AdvGlowButton2Click() {
    amountsFor(typedQuantity(ui_->DBEdit2->text()));
    // A changed price or rate never stands beside the amounts of the old.
    if (correcting_)
        recompute();
    Dataset& qzestaw = Form3->qzestaw;
    if (qzestaw.isEditing())
        qzestaw.post();
    accept();
}

// "Anuluj": a new line is discarded, a stored one keeps its stored values.
void Tszczpoz::AdvGlowButton3Click() {
    Form3->qzestaw.cancelUpdates();
    QDialog::reject();
}

// The close box and Esc cancel as "Anuluj" does.
void Tszczpoz::reject() {
    runGuarded([this] { AdvGlowButton3Click(); });
}

QWidget* Tszczpoz::firstField() const {
    return ui_->DBEdit2;
}
