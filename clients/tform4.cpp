#include "tform4.h"

#include "ui_tform4.h"

#include "app/kit/guard.h"
#include "app/umsg.h"
#include "clients/tklienci2.h"

#include "data/search.h"
#include "data/tform3.h"

TForm4::TForm4(QWidget* parent) : VxDialog(parent), ui_(std::make_unique<Ui::TForm4>()) {
    ui_->setupUi(this);
    ui_->DBAdvGrid1->takeKeysFrom(ui_->Edit1);
    setWindowState(Qt::WindowMaximized);
    onEvent(ui_->Edit1, &QLineEdit::textChanged, this, &TForm4::Edit1Change);
    onEvent(ui_->AdvGlowButton4, &QPushButton::clicked, this, &TForm4::AdvGlowButton1Click);
    onEvent(ui_->AdvGlowButton5, &QPushButton::clicked, this, &TForm4::AdvGlowButton2Click);
    onEvent(ui_->AdvGlowButton6, &QPushButton::clicked, this, &TForm4::AdvGlowButton3Click);
}

TForm4::~TForm4() = default;

void TForm4::link(TForm3* dataModule, TKlienci2* clientEditor) {
    Form3 = dataModule;
    Klienci2 = clientEditor;
    ui_->DBAdvGrid1->setDataset(&Form3->qklienci);
}

// The column searched in the chosen mode; never text the user typed.
QString TForm4::searchColumn() const {
    const std::pair<QRadioButton*, const char*> modes[] = {
        {ui_->RadioButton2, "nip"},   {ui_->RadioButton3, "regon"}, {ui_->RadioButton4, "miasto"},
        {ui_->RadioButton5, "ulica"}, {ui_->RadioButton6, "osoba"},
    };
    for (const auto& [choice, column] : modes)
        if (choice->isChecked())
            return QString::fromLatin1(column);
    return QStringLiteral("klient");
}

// Every change of the text re-runs the search: clients whose column of the
// chosen mode contains the typed text, letter case ignored, by name.
void TForm4::Edit1Change() {
    search::requery(Form3->qklienci, QStringLiteral("kontrachent"), searchColumn(),
                    ui_->Edit1->text(), QStringLiteral("klient"));
}

// "Dodaj klienta"
void TForm4::AdvGlowButton1Click() {
    Form3->qklienci.insert();
    Klienci2->showModal();
}

// "Edytuj klienta"
void TForm4::AdvGlowButton2Click() {
    if (Form3->qklienci.isEmpty()) {
        MsgError(QStringLiteral("Nie podano klienta."));
        Abort();
    }
    Form3->qklienci.edit();
    Klienci2->showModal();
}

// "Usuń klienta": at once, without a question; nothing on an empty list.
void TForm4::AdvGlowButton3Click() {
    if (!Form3->qklienci.isEmpty())
        Form3->qklienci.remove();
}

QWidget* TForm4::firstField() const {
    return ui_->Edit1;
}
