#include "windows/clients/clientpicker.h"

#include "ui_clientpicker.h"

#include "windows/clients/clienteditor.h"
#include "windows/kit/bindings.h"
#include "windows/kit/guard.h"
#include "windows/kit/messages.h"

#include "core/clients/clientlists.h"
#include "core/data/datamodule.h"
#include "core/data/search.h"

#include <QScreen>

ClientPicker::ClientPicker(QWidget* parent)
    : VxDialog(parent), ui_(std::make_unique<Ui::ClientPicker>()) {
    ui_->setupUi(this);
    ui_->DBAdvGrid1->takeKeysFrom(ui_->Edit1);
    onEvent(ui_->Edit1, &QLineEdit::textChanged, this, &ClientPicker::search);
    onEvent(ui_->AdvGlowButton5, &QPushButton::clicked, this, &ClientPicker::chooseClient);
    // A double click or Enter on a row chooses it, as "Wybierz" does.
    onEvent(ui_->DBAdvGrid1, &DBGrid::rowChosen, this, &ClientPicker::chooseClient);
    onEvent(ui_->newClientButton, &QPushButton::clicked, this, &ClientPicker::newClientClicked);
}

ClientPicker::~ClientPicker() = default;

void ClientPicker::link(DataModule* dataModule, ClientEditor* clientEditor) {
    data_ = dataModule;
    clientEditor_ = clientEditor;
    ui_->DBAdvGrid1->setDataset(&data_->qklient2);
    onEvent(&data_->qklient2, &Dataset::reopened, this, &ClientPicker::showEmptyHint);
    onEvent(&data_->qklient2, &Dataset::rowsInserted, this, &ClientPicker::showEmptyHint);
}

// Centred on the screen, not on the window that opened it; the list as
// the clients stand now (one added since the last showing included), the
// search box ready for typing.
void ClientPicker::FormShow() {
    if (const QScreen* shown = screen())
        move(shown->availableGeometry().center() - rect().center());
    search();
    ui_->Edit1->setFocus();
}

// Clients whose name contains the typed text, letter case ignored, by name.
// Only the picker's own list is touched.
void ClientPicker::search() {
    search::requery(data_->qklient2, QStringLiteral("kontrachent"), QStringLiteral("klient"),
                    ui_->Edit1->text(), QStringLiteral("klient"));
    showEmptyHint();
}

// An empty list says how to go on.
void ClientPicker::showEmptyHint() {
    const bool empty = data_->qklient2.isActive() && data_->qklient2.isEmpty();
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
void ClientPicker::chooseClient() {
    Dataset& qklient2 = data_->qklient2;
    if (qklient2.isEmpty() || qklient2.recNo() < 0) {
        showEmptyHint();
        MsgError(ui_->emptyHint->text());
        Abort();
    }
    choose(qklient2.value(QStringLiteral("IDK")));
}

// "Nowy klient…": the client editor for a new client; once it is saved, it
// is the one chosen. Cancelled, the picker stays as it was.
void ClientPicker::newClientClicked() {
    Dataset& clients = data_->qklienci;
    clients.insert();
    if (clientEditor_->showModal() != QDialog::Accepted)
        return;
    choose(clients.value(QStringLiteral("IDK")));
}

void ClientPicker::choose(const QVariant& client) {
    data_->qklientsl.requery(clientlists::clientByKey(client));
    accept();
}
