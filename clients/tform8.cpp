#include "tform8.h"

#include "ui_tform8.h"

#include "app/kit/bindings.h"
#include "app/kit/guard.h"
#include "app/umsg.h"
#include "clients/tklienci2.h"

#include "data/search.h"
#include "clients/clientlists.h"
#include "data/tform3.h"

#include <QScreen>

TForm8::TForm8(QWidget* parent) : VxDialog(parent), ui_(std::make_unique<Ui::TForm8>()) {
    ui_->setupUi(this);
    ui_->DBAdvGrid1->takeKeysFrom(ui_->Edit1);
    onEvent(ui_->Edit1, &QLineEdit::textChanged, this, &TForm8::Edit1Change);
    onEvent(ui_->AdvGlowButton5, &QPushButton::clicked, this, &TForm8::AdvGlowButton5Click);
    // A double click or Enter on a row chooses it, as "Wybierz" does.
    onEvent(ui_->DBAdvGrid1, &DBGrid::rowChosen, this, &TForm8::AdvGlowButton5Click);
    onEvent(ui_->newClientButton, &QPushButton::clicked, this, &TForm8::newClientClicked);
}

TForm8::~TForm8() = default;

void TForm8::link(TForm3* dataModule, TKlienci2* clientEditor) {
    Form3 = dataModule;
    Klienci2 = clientEditor;
    ui_->DBAdvGrid1->setDataset(&Form3->qklient2);
    onEvent(&Form3->qklient2, &Dataset::reopened, this, &TForm8::showEmptyHint);
    onEvent(&Form3->qklient2, &Dataset::rowsInserted, this, &TForm8::showEmptyHint);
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
    showEmptyHint();
}

// An empty list says how to go on.
void TForm8::showEmptyHint() {
    const bool empty = Form3->qklient2.isActive() && Form3->qklient2.isEmpty();
    const QString typed = ui_->Edit1->text().trimmed();
    showState(ui_->emptyHint,
              typed.isEmpty()
                  ? QStringLiteral("Lista klientów jest pusta: dodaj nabywcę przyciskiem „Nowy "
                                   "klient…” (Alt+N).")
                  : QStringLiteral("Nie znaleziono klienta „%1”: zmień szukany tekst albo dodaj "
                                   "nabywcę przyciskiem „Nowy klient…” (Alt+N).")
                        .arg(typed));
    ui_->emptyHint->setVisible(empty);
}

// "Wybierz": qklientsl holds exactly the chosen client, found by its key.
void TForm8::AdvGlowButton5Click() {
    Dataset& qklient2 = Form3->qklient2;
    if (qklient2.isEmpty() || qklient2.recNo() < 0) {
        showEmptyHint();
        MsgError(ui_->emptyHint->text());
        Abort();
    }
    choose(qklient2.value(QStringLiteral("IDK")));
}

// "Nowy klient…": the client editor for a new client; once it is saved, it
// is the one chosen. Cancelled, the picker stays as it was.
void TForm8::newClientClicked() {
    Dataset& clients = Form3->qklienci;
    clients.insert();
    if (Klienci2->showModal() != QDialog::Accepted)
        return;
    choose(clients.value(QStringLiteral("IDK")));
}

void TForm8::choose(const QVariant& client) {
    Form3->qklientsl.requery(clientlists::clientByKey(client));
    accept();
}
