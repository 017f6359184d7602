#include "tknr.h"

#include "ui_tknr.h"

#include "app/kit/guard.h"

#include "data/search.h"
#include "data/tform3.h"

Tknr::Tknr(QWidget* parent) : VxDialog(parent), ui_(std::make_unique<Ui::Tknr>()) {
    ui_->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint | Qt::WindowTitleHint);
    onEvent(ui_->AdvGlowButton3, &QPushButton::clicked, this, &Tknr::AdvGlowButton3Click);
    onEvent(ui_->Edit1, &QLineEdit::returnPressed, this, &Tknr::Edit1KeyPress);
    onEvent(ui_->DBAdvGrid1, &QAbstractItemView::doubleClicked, this,
            &Tknr::DBAdvGrid1DblClickCell);
}

Tknr::~Tknr() = default;

void Tknr::link(TForm3* dataModule) {
    Form3 = dataModule;
    ui_->DBAdvGrid1->setDataset(&Form3->qknr);
}

// "Szukaj": names containing the typed text, of the chosen kind, by name.
void Tknr::AdvGlowButton3Click() {
    int kind = 0;
    if (ui_->RadioButton1->isChecked())
        kind = 1;
    else if (ui_->RadioButton2->isChecked())
        kind = 2;
    else if (ui_->RadioButton3->isChecked())
        kind = 4;
    search::Query query;
    query.table = QStringLiteral("etoind");
    query.column = QStringLiteral("nazwa2");
    query.typed = ui_->Edit1->text();
    query.order = QStringLiteral("nazwa2");
    query.selected = QStringLiteral("nazwa2, typ");
    if (kind != 0) {
        query.kindColumn = QStringLiteral("typ");
        query.kind = kind;
    }
    search::requery(Form3->qknr, query);
}

// Enter in the search box searches, as "Szukaj" does.
void Tknr::Edit1KeyPress() {
    AdvGlowButton3Click();
}

// A double click copies the item's name into the product being edited.
void Tknr::DBAdvGrid1DblClickCell() {
    Form3->qprodukty.setValue(QStringLiteral("NAZWA"), Form3->qknr.value(QStringLiteral("NAZWA2")));
    accept();
}
