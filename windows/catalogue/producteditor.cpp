#include "windows/catalogue/producteditor.h"

#include "ui_producteditor.h"

#include "core/catalogue/prices.h"
#include "windows/catalogue/costcatalogue.h"
#include "windows/kit/guard.h"
#include "windows/kit/messages.h"

#include "core/data/datamodule.h"

namespace {

void fillFrom(QComboBox* list, Dataset& dataset, const QString& field) {
    for (dataset.first(); !dataset.eof(); dataset.next())
        list->addItem(dataset.text(field));
}

} // namespace

ProductEditor::ProductEditor(QWidget* parent)
    : VxDialog(parent), ui_(std::make_unique<Ui::ProductEditor>()) {
    ui_->setupUi(this);
    onEvent(ui_->AdvGlowButton1, &QPushButton::clicked, this, &ProductEditor::saveProduct);
    onEvent(ui_->AdvGlowButton2, &QPushButton::clicked, this, &ProductEditor::cancelProduct);
    onEvent(ui_->AdvGlowButton4, &QPushButton::clicked, this,
            &ProductEditor::pickFromCostCatalogue);
    onEvent(ui_->AdvMoneyEdit1, &MoneyEdit::exited, this, &ProductEditor::netPriceLeft);
    onEvent(ui_->AdvMoneyEdit2, &MoneyEdit::exited, this, &ProductEditor::grossPriceLeft);
    // The gross price follows the net price and the rate as they are typed
    // and chosen; a gross price typed gives the net price it comes from.
    onEvent(ui_->AdvMoneyEdit1, &QLineEdit::textEdited, this, &ProductEditor::showGrossOfNet);
    onEvent(ui_->AdvMoneyEdit2, &QLineEdit::textEdited, this, &ProductEditor::showNetOfGross);
    onEvent(ui_->combostvat, &QComboBox::currentIndexChanged, this, &ProductEditor::showGrossOfNet);
}

ProductEditor::~ProductEditor() = default;

void ProductEditor::link(DataModule* dataModule, CostCatalogue* catalogueLookup) {
    data_ = dataModule;
    costCatalogue_ = catalogueLookup;
    Dataset* products = &data_->qprodukty;
    ui_->DBEdit6->bind(products, QStringLiteral("NAZWA"));
    ui_->DBEdit7->bind(products, QStringLiteral("SYMBOL"));
    ui_->DBEdit9->bind(products, QStringLiteral("PKWIU"));
    ui_->DBEdit11->bind(products, QStringLiteral("MAGAZYN"));
    ui_->DBMemo1->bind(products, QStringLiteral("OPIS"));
    ui_->DBCheckBox1->bind(products, QStringLiteral("ZAL15"));
}

void ProductEditor::fillLists() {
    ui_->combojedn->clear();
    ui_->combostvat->clear();
    ui_->combokat->clear();
    fillFrom(ui_->combojedn, data_->qjedn, QStringLiteral("NAZWA"));
    fillFrom(ui_->combostvat, data_->qstvat, QStringLiteral("NAZWA"));
    for (const QString& label : prices::programLabels())
        ui_->combostvat->addItem(label);
    fillFrom(ui_->combokat, data_->qkateg, QStringLiteral("KAT"));
    ui_->combojedn->setCurrentIndex(-1);
    ui_->combostvat->setCurrentIndex(-1);
    ui_->combokat->setCurrentIndex(-1);
}

void ProductEditor::prepareNew() {
    ui_->AdvMoneyEdit1->setGrosze(0);
    ui_->AdvMoneyEdit2->setGrosze(0);
    fillLists();
    // The key is drawn now and stays used even if the product is abandoned.
    data_->tidp.append();
    data_->tidp.post();
    const QVariant key = data_->tidp.value(QStringLiteral("IDP"));
    data_->qprodukty.insert();
    data_->qprodukty.setValue(QStringLiteral("ID"), key);
}

void ProductEditor::prepareEdit() {
    Dataset& qprodukty = data_->qprodukty;
    qprodukty.edit();
    fillLists();
    const QString stored = qprodukty.text(QStringLiteral("VAT"));
    if (prices::rateOfLabel(stored))
        ui_->combostvat->setCurrentIndex(ui_->combostvat->findText(stored, Qt::MatchExactly));
    // A product without a stored price shows an empty field; Ok then asks for it.
    const auto show = [&](MoneyEdit* field, const char* column) {
        const std::optional<Grosze> price = qprodukty.grosze(QLatin1String(column));
        if (!price)
            field->clear();
        else
            field->setGrosze(*price);
    };
    show(ui_->AdvMoneyEdit1, "CENAN");
    show(ui_->AdvMoneyEdit2, "CENAB");
}

// The label chosen; none while no rate is.
std::optional<QString> ProductEditor::chosenLabel() const {
    if (ui_->combostvat->currentIndex() < 0)
        return std::nullopt;
    return ui_->combostvat->currentText();
}

// Leaving a price field also happens while the window closes; convert only
// while the product is still being edited here.
bool ProductEditor::converting() const {
    return isVisible() && data_->qprodukty.isEditing();
}

// The gross price the net price makes at the chosen rate, shown at once; a
// net price that is no amount (yet) shows none.
void ProductEditor::showGrossOfNet() {
    const auto label = chosenLabel();
    if (!label || !converting())
        return;
    const auto net = parseGrosze(ui_->AdvMoneyEdit1->isBlank() ? QStringLiteral("0")
                                                               : ui_->AdvMoneyEdit1->text());
    const std::optional<Grosze> gross = net ? prices::shownGrossOf(*net, *label) : std::nullopt;
    if (gross)
        ui_->AdvMoneyEdit2->setGrosze(*gross);
    else
        ui_->AdvMoneyEdit2->clear();
}

// The net price a typed gross price comes from, shown at once.
void ProductEditor::showNetOfGross() {
    const auto label = chosenLabel();
    if (!label || !converting())
        return;
    const auto gross = parseGrosze(ui_->AdvMoneyEdit2->isBlank() ? QStringLiteral("0")
                                                                 : ui_->AdvMoneyEdit2->text());
    if (gross)
        ui_->AdvMoneyEdit1->setGrosze(prices::netOf(*gross, *label));
    else
        ui_->AdvMoneyEdit1->clear();
}

// Net to gross on leaving the net price: a gross price the program could
// not store or print is refused.
void ProductEditor::netPriceLeft() {
    const auto label = chosenLabel();
    if (!label || !converting())
        return;
    prices::grossOf(ui_->AdvMoneyEdit1->grosze().value_or(0), *label);
    showGrossOfNet();
}

// Gross to net on leaving the gross price; the gross then shows what that
// net makes (at 23 % not every gross price in grosze has a net price).
void ProductEditor::grossPriceLeft() {
    if (!chosenLabel() || !converting())
        return;
    showNetOfGross();
    showGrossOfNet();
}

// "Ok": four checks in order, then the chosen texts and the shown prices are
// written and the product saved.
void ProductEditor::saveProduct() {
    Dataset& qprodukty = data_->qprodukty;
    const auto refuse = [](const char* message) {
        MsgError(QString::fromUtf8(message));
        Abort();
    };
    if (qprodukty.text(QStringLiteral("NAZWA")).trimmed().isEmpty())
        refuse("Nie podano nazwy produktu.");
    if (ui_->combostvat->currentIndex() < 0)
        refuse("Nie podano stawki vat.");
    if (ui_->AdvMoneyEdit1->isBlank())
        refuse("Nie podano ceny netto.");
    if (ui_->AdvMoneyEdit2->isBlank())
        refuse("Nie podano ceny brutto.");

    const Grosze net = *ui_->AdvMoneyEdit1->grosze();
    const QString label = ui_->combostvat->currentText();
    // The gross price is what the net price makes at the rate. One typed
    // that no net price gives is shown as it will be stored, before it is.
    const Grosze gross = prices::grossOf(net, label);
    if (gross != *ui_->AdvMoneyEdit2->grosze()) {
        ui_->AdvMoneyEdit2->setGrosze(gross);
        MsgError(
            QStringLiteral("Cena brutto wynikająca z ceny netto %1 zł przy stawce %2 to %3 zł: "
                           "sprawdź ceny i naciśnij „Ok” ponownie.")
                .arg(formatGrosze(net), label, formatGrosze(gross)));
        Abort();
    }
    qprodukty.setValue(QStringLiteral("VAT"), label);
    if (ui_->combokat->currentIndex() >= 0)
        qprodukty.setValue(QStringLiteral("KATEGORIA"), ui_->combokat->currentText());
    if (ui_->combojedn->currentIndex() >= 0)
        qprodukty.setValue(QStringLiteral("JEDNOSTKA"), ui_->combojedn->currentText());
    // The data module works the gross price out of these as it stores them.
    qprodukty.setGrosze(QStringLiteral("CENAN"), net);
    qprodukty.post();
    accept();
}

// "Anuluj": the pending change is dropped (a new product disappears).
void ProductEditor::cancelProduct() {
    data_->qprodukty.cancelUpdates();
    QDialog::reject();
}

// The close box and Esc cancel as "Anuluj" does.
void ProductEditor::reject() {
    runGuarded([this] { cancelProduct(); });
}

// The cost catalogue: a name picked there lands in NAZWA.
void ProductEditor::pickFromCostCatalogue() {
    costCatalogue_->showModal();
}
