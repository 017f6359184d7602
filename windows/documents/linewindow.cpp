#include "windows/documents/linewindow.h"

#include "ui_linewindow.h"

#include "core/documents/lines.h"
#include "core/money/money.h"
#include "windows/kit/bindings.h"
#include "windows/kit/guard.h"

#include "core/data/datamodule.h"
#include "core/errors.h"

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

LineWindow::LineWindow(QWidget* parent)
    : VxDialog(parent), ui_(std::make_unique<Ui::LineWindow>()) {
    ui_->setupUi(this);
    onEvent(ui_->BitBtn1, &QPushButton::clicked, this, &LineWindow::recalculate);
    onEvent(ui_->AdvGlowButton2, &QPushButton::clicked, this, &LineWindow::addLine);
    onEvent(ui_->AdvGlowButton3, &QPushButton::clicked, this, &LineWindow::cancelLine);
    // The amounts follow what is typed, key by key.
    onEvent(ui_->DBEdit2, &QLineEdit::textEdited, this, &LineWindow::showAmounts);
    onEvent(ui_->DBEdit7, &QLineEdit::textEdited, this, &LineWindow::showAmounts);
    onEvent(ui_->AdvComboBox1, &QComboBox::textActivated, this, &LineWindow::showAmounts);
}

LineWindow::~LineWindow() = default;

void LineWindow::link(DataModule* dataModule) {
    data_ = dataModule;
    Dataset* lines = &data_->qzestaw;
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
    // Money with its grosze, grouped, as on the document.
    for (FieldLink* amount :
         std::initializer_list<FieldLink*>{ui_->DBEdit7, ui_->DBText1, ui_->DBText2, ui_->DBText3})
        amount->setDisplayFormat(kGroupedMoney);
}

void LineWindow::setCorrecting(bool correcting) {
    correcting_ = correcting;
    ui_->DBEdit7->setEnabled(correcting);
    ui_->DBText7->setVisible(!correcting);
    ui_->AdvComboBox1->setVisible(correcting);
    ui_->Label6->setBuddy(correcting ? static_cast<QWidget*>(ui_->AdvComboBox1) : ui_->DBText7);
}

void LineWindow::showEvent(QShowEvent* event) {
    VxDialog::showEvent(event);
    if (correcting_)
        ui_->AdvComboBox1->setCurrentText(data_->qzestaw.text(QStringLiteral("VAT")).trimmed());
}

// As the quantity (on a correction also the price or the rate) is typed,
// the line shows the amounts it will be stored with. While the typed text
// is no quantity (yet), no amounts show: "Dodaj" then says what is wrong.
void LineWindow::showAmounts() {
    Dataset& line = data_->qzestaw;
    if (!line.isEditing())
        line.edit();
    const std::optional<Thousandths> quantity = parseThousandths(ui_->DBEdit2->text());
    const std::optional<Grosze> price =
        correcting_ ? parseGrosze(ui_->DBEdit7->text()) : line.grosze(QStringLiteral("CENAN"));
    const QString rate =
        correcting_ ? ui_->AdvComboBox1->currentText() : line.text(QStringLiteral("VAT"));
    if (quantity && price) {
        line.setThousandths(QStringLiteral("ILOSC"), *quantity);
        line.setGrosze(QStringLiteral("CENAN"), *price);
        line.setValue(QStringLiteral("VAT"), rate);
        try {
            line.deriveFields();
            return;
        } catch (const UserError&) {
            // Worth more than the program prints: "Dodaj" says so.
        }
    }
    for (const char* amount : {"WARTN", "KWVAT", "CENAB"})
        line.clearValue(QLatin1String(amount));
}

// "Przelicz": the amounts are shown as the quantity is typed already; the
// button says what is wrong with a quantity that is none.
void LineWindow::recalculate() {
    takeTypedLine();
}

// What is typed, checked, goes into the line, with the amounts it makes.
void LineWindow::takeTypedLine() {
    Dataset& line = data_->qzestaw;
    const qint64 quantity = typedQuantity(ui_->DBEdit2->text());
    if (!line.isEditing())
        line.edit();
    line.takeTyped();
    line.setThousandths(QStringLiteral("ILOSC"), quantity);
    if (correcting_)
        line.setValue(QStringLiteral("VAT"), ui_->AdvComboBox1->currentText());
    line.deriveFields();
}

// "Dodaj": the line is stored with the amounts it shows; a quantity that is
// no quantity, or one no line could be worth, is refused first.
void LineWindow::addLine() {
    takeTypedLine();
    data_->qzestaw.post();
    accept();
}

// "Anuluj": a new line is discarded, a stored one keeps its stored values.
void LineWindow::cancelLine() {
    data_->qzestaw.cancelUpdates();
    QDialog::reject();
}

// The close box and Esc cancel as "Anuluj" does.
void LineWindow::reject() {
    runGuarded([this] { cancelLine(); });
}

QWidget* LineWindow::firstField() const {
    return ui_->DBEdit2;
}
