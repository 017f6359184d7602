#include "tform8.h"

#include "ui_tform8.h"

#include "app/kit/guard.h"
#include "app/umsg.h"

#include "data/search.h"
#include "data/tform3.h"

#include <QScreen>

TForm8::TForm8(QWidget* parent) : VxDialog(parent), ui_(std::make_unique<Ui::TForm8>()) {
    ui_->setupUi(this);
    ui_->DBAdvGrid1->takeKeysFrom(ui_->Edit1);
    onEvent(ui_->Edit1, &QLineEdit::textChanged, this, &TForm8::Edit1Change);
    onEvent(ui_->AdvGlowButton5, &QPushButton::clicked, this, &TForm8::AdvGlowButton5Click);
    // A double click or Enter on a row chooses it, as "Wybierz" does.
    onEvent(ui_->DBAdvGrid1, &DBGrid::rowChosen, this, &TForm8::AdvGlowButton5Click);
}

TForm8::~TForm8() = default;

void TForm8::link(TForm3* dataModule) {
    Form3 = dataModule;
    ui_->DBAdvGrid1->setDataset(&Form3->qklient2);
}

// Centred on the screen, not on the window that opened it; the list as
// the clients stand now (one added since the last showing included), the
// search box ready for typing.
void TForm8::FormShow() {
    if (const QScreen* shown = screen())
        move(shown->availableGeometry().center() - rect().center());
    Edit1Change();
    ui_->Edit1->setFocus();
}

// Clients whose name contains the typed text, letter case ignored, by name.
// Only the picker's own list is touched.
void TForm8::Edit1Change() {
    search::requery(Form3->qklient2, QStringLiteral("kontrachent"), QStringLiteral("klient"),
                    ui_->Edit1->text(), QStringLiteral("klient"));
}

// "Wybierz": qklientsl holds exactly the chosen client, found by its key.
void TForm8::AdvGlowButton5Click() {
    Dataset& qklient2 = Form3->qklient2;
    if (qklient2.isEmpty() || qklient2.recNo() < 0) {
        MsgError(QStringLiteral("Nie wybrano klienta: lista klientów jest pusta."));
        Abort();
    }
    const int id = qklient2.value(QStringLiteral("IDK")).toInt();
    Form3->qklientsl.requery({QStringLiteral("select * from kontrachent"),
                              QStringLiteral(" where idk=:id  order by telefon")},
                             {{QStringLiteral("id"), id}});
    accept();
}
