#include "tlistprod.h"

#include "ui_tlistprod.h"

#include "app/kit/environment.h"
#include "app/kit/guard.h"
#include "app/umsg.h"
#include "catalogue/ttprodukty.h"
#include "documents/lines.h"
#include "documents/tszczpoz.h"
#include "printing/money.h"
#include "printing/productlistreport.h"
#include "printing/tpreview.h"

#include "data/search.h"
#include "data/tform3.h"

Tlistprod::Tlistprod(QWidget* parent) : VxDialog(parent), ui_(std::make_unique<Ui::Tlistprod>()) {
    ui_->setupUi(this);
    ui_->DBAdvGrid1->takeKeysFrom(ui_->Edit1);
    setWindowState(Qt::WindowMaximized);
    onEvent(ui_->Edit1, &QLineEdit::textChanged, this, &Tlistprod::Edit1Change);
    onEvent(ui_->AdvGlowButton1, &QPushButton::clicked, this, &Tlistprod::AdvGlowButton1Click);
    onEvent(ui_->AdvGlowButton2, &QPushButton::clicked, this, &Tlistprod::AdvGlowButton2Click);
    onEvent(ui_->AdvGlowButton3, &QPushButton::clicked, this, &Tlistprod::AdvGlowButton3Click);
    onEvent(ui_->AdvGlowButton5, &QPushButton::clicked, this, &Tlistprod::AdvGlowButton5Click);
    onEvent(ui_->AdvGlowButton6, &QPushButton::clicked, this, &Tlistprod::AdvGlowButton6Click);
    onEvent(ui_->AdvGlowButton7, &QPushButton::clicked, this, &Tlistprod::AdvGlowButton7Click);
}

Tlistprod::~Tlistprod() = default;

void Tlistprod::link(TForm3* dataModule, Ttprodukty* productEditor, Tszczpoz* lineWindow) {
    Form3 = dataModule;
    tprodukty = productEditor;
    szczpoz = lineWindow;
    ui_->DBAdvGrid1->setDataset(&Form3->qprodukty);
    frxReport1.setReport(productListReport());
    frxReport1.datasets().add(QStringLiteral("frxDBDataset14"), &Form3->qprodukty);
    frxReport1.datasets().add(QStringLiteral("frxDBDataset8"), &Form3->tdane);
}

void Tlistprod::setDocumentButtonsVisible(bool visible) {
    ui_->AdvGlowButton5->setVisible(visible);
    ui_->AdvGlowButton6->setVisible(visible);
}

// The column searched in the chosen mode; never text the user typed.
QString Tlistprod::searchColumn() const {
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
void Tlistprod::Edit1Change() {
    search::requery(Form3->qprodukty, QStringLiteral("produkty"), searchColumn(),
                    ui_->Edit1->text(), QStringLiteral("nazwa"));
}

// "Edytuj"
void Tlistprod::AdvGlowButton1Click() {
    if (Form3->qprodukty.isEmpty()) {
        MsgError(QStringLiteral("Wybierz produkt."));
        Abort();
    }
    tprodukty->prepareEdit();
    tprodukty->showModal();
}

// "Dodaj"
void Tlistprod::AdvGlowButton2Click() {
    tprodukty->prepareNew();
    tprodukty->showModal();
}

// "Usuń": at once, without a question; nothing on an empty list.
void Tlistprod::AdvGlowButton3Click() {
    if (!Form3->qprodukty.isEmpty())
        Form3->qprodukty.remove();
}

// "Dodaj do faktury": a line of the open document made from the current
// product, completed in the line window. Its amounts are computed exactly
// and each rounded to the grosz on its own.
void Tlistprod::AdvGlowButton5Click() {
    Dataset& product = Form3->qprodukty;
    if (product.isEmpty()) {
        MsgError(QStringLiteral("Wybierz produkt."));
        Abort();
    }
    lines::ProductLine made;
    try {
        made = lines::lineOfProduct(Form3->ZConnbazavx.db(), product.value(QStringLiteral("ID")));
    } catch (const DbError& refused) {
        MsgError(refused.message());
        Abort();
    }
    Dataset& line = Form3->qzestaw;
    line.append(); // where it will be when the document is opened again
    // LP, the document's key, comes with the new line from the master link.
    lines::writeProductLine(line, made);
    szczpoz->showModal();
}

// "Pokaż fakturę": back to the document.
void Tlistprod::AdvGlowButton6Click() {
    accept();
}

// "Drukuj": the products as the list shows them, in its order.
void Tlistprod::AdvGlowButton7Click() {
    showReport(frxReport1, Environment::current().programFolder,
               QStringLiteral("Lista produktów i usług"));
}

QWidget* Tlistprod::firstField() const {
    return ui_->Edit1;
}
