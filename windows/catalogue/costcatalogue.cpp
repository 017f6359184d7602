#include "windows/catalogue/costcatalogue.h"

#include "ui_costcatalogue.h"

#include "windows/kit/guard.h"

#include "core/data/datamodule.h"
#include "core/data/search.h"

CostCatalogue::CostCatalogue(QWidget* parent)
    : VxDialog(parent), ui_(std::make_unique<Ui::CostCatalogue>()) {
    ui_->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint | Qt::WindowTitleHint);
    onEvent(ui_->AdvGlowButton3, &QPushButton::clicked, this, &CostCatalogue::search);
    onEvent(ui_->Edit1, &QLineEdit::returnPressed, this, &CostCatalogue::searchOnEnter);
    onEvent(ui_->DBAdvGrid1, &QAbstractItemView::doubleClicked, this, &CostCatalogue::takeName);
}

CostCatalogue::~CostCatalogue() = default;

void CostCatalogue::link(DataModule* dataModule) {
    data_ = dataModule;
    ui_->DBAdvGrid1->setDataset(&data_->qknr);
}

// "Szukaj": names containing the typed text, of the chosen kind, by name.
void CostCatalogue::search() {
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
    search::requery(data_->qknr, query);
}

// Enter in the search box searches, as "Szukaj" does.
void CostCatalogue::searchOnEnter() {
    search();
}

// A double click copies the item's name into the product being edited.
void CostCatalogue::takeName() {
    data_->qprodukty.setValue(QStringLiteral("NAZWA"), data_->qknr.value(QStringLiteral("NAZWA2")));
    accept();
}
