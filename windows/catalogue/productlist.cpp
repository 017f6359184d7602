#include "windows/catalogue/productlist.h"

#include "ui_productlist.h"

#include "core/documents/lines.h"
#include "core/money/money.h"
#include "core/report/productlistreport.h"
#include "core/report/templatenames.h"
#include "windows/catalogue/producteditor.h"
#include "windows/documents/linewindow.h"
#include "windows/kit/environment.h"
#include "windows/kit/guard.h"
#include "windows/kit/messages.h"
#include "windows/printing/preview.h"

#include "core/data/datamodule.h"
#include "core/data/search.h"

ProductList::ProductList(QWidget* parent)
    : VxDialog(parent), ui_(std::make_unique<Ui::ProductList>()) {
    ui_->setupUi(this);
    ui_->DBAdvGrid1->takeKeysFrom(ui_->Edit1);
    setWindowState(Qt::WindowMaximized);
    onEvent(ui_->Edit1, &QLineEdit::textChanged, this, &ProductList::search);
    onEvent(ui_->AdvGlowButton1, &QPushButton::clicked, this, &ProductList::editProduct);
    onEvent(ui_->AdvGlowButton2, &QPushButton::clicked, this, &ProductList::addProduct);
    onEvent(ui_->AdvGlowButton3, &QPushButton::clicked, this, &ProductList::deleteProduct);
    onEvent(ui_->AdvGlowButton5, &QPushButton::clicked, this, &ProductList::addToDocument);
    onEvent(ui_->AdvGlowButton6, &QPushButton::clicked, this, &ProductList::backToDocument);
    onEvent(ui_->AdvGlowButton7, &QPushButton::clicked, this, &ProductList::printList);
}

ProductList::~ProductList() = default;

void ProductList::link(DataModule* dataModule, ProductEditor* productEditor,
                       LineWindow* lineWindow) {
    data_ = dataModule;
    productEditor_ = productEditor;
    lineWindow_ = lineWindow;
    ui_->DBAdvGrid1->setDataset(&data_->qprodukty);
    listReport.setReport(productListReport());
    listReport.datasets().add(QLatin1String(report::names::kProducts), &data_->qprodukty);
    listReport.datasets().add(QLatin1String(report::names::kFirm), &data_->tdane);
}

void ProductList::setDocumentButtonsVisible(bool visible) {
    ui_->AdvGlowButton5->setVisible(visible);
    ui_->AdvGlowButton6->setVisible(visible);
}

// The column searched in the chosen mode; never text the user typed.
QString ProductList::searchColumn() const {
    if (ui_->RadioButton2->isChecked())
        return QStringLiteral("symbol");
    if (ui_->RadioButton3->isChecked())
        return QStringLiteral("pkwiu");
    if (ui_->RadioButton4->isChecked())
        return QStringLiteral("kategoria");
    return QStringLiteral("nazwa");
}

// Every change of the text re-runs the search: rows whose column contains the
// typed text, letter case ignored; the text travels as a parameter.
void ProductList::search() {
    search::requery(data_->qprodukty, QStringLiteral("produkty"), searchColumn(),
                    ui_->Edit1->text(), QStringLiteral("nazwa"));
}

// "Edytuj"
void ProductList::editProduct() {
    if (data_->qprodukty.isEmpty()) {
        MsgError(QStringLiteral("Wybierz produkt."));
        Abort();
    }
    productEditor_->prepareEdit();
    productEditor_->showModal();
}

// "Dodaj"
void ProductList::addProduct() {
    productEditor_->prepareNew();
    productEditor_->showModal();
}

// "Usuń": at once, without a question; nothing on an empty list.
void ProductList::deleteProduct() {
    if (!data_->qprodukty.isEmpty())
        data_->qprodukty.remove();
}

// "Dodaj do faktury": a line of the open document made from the current
// product, completed in the line window. Its amounts are computed exactly
// and each rounded to the grosz on its own.
void ProductList::addToDocument() {
    Dataset& product = data_->qprodukty;
    if (product.isEmpty()) {
        MsgError(QStringLiteral("Wybierz produkt."));
        Abort();
    }
    lines::ProductLine made;
    try {
        made = lines::lineOfProduct(data_->ZConnbazavx.db(), product.value(QStringLiteral("ID")));
    } catch (const DbError& refused) {
        MsgError(refused.message());
        Abort();
    }
    Dataset& line = data_->qzestaw;
    line.append(); // where it will be when the document is opened again
    // LP, the document's key, comes with the new line from the master link.
    lines::writeProductLine(line, made);
    lineWindow_->showModal();
}

// "Pokaż fakturę": back to the document.
void ProductList::backToDocument() {
    accept();
}

// "Drukuj": the products as the list shows them, in its order.
void ProductList::printList() {
    showReport(listReport, Environment::current().programFolder,
               QStringLiteral("Lista produktów i usług"));
}

QWidget* ProductList::firstField() const {
    return ui_->Edit1;
}
