#include "windows/clients/clientlist.h"

#include "ui_clientlist.h"

#include "windows/clients/clienteditor.h"
#include "windows/kit/guard.h"
#include "windows/kit/messages.h"

#include "core/data/datamodule.h"
#include "core/data/search.h"

ClientList::ClientList(QWidget* parent)
    : VxDialog(parent), ui_(std::make_unique<Ui::ClientList>()) {
    ui_->setupUi(this);
    ui_->DBAdvGrid1->takeKeysFrom(ui_->Edit1);
    setWindowState(Qt::WindowMaximized);
    onEvent(ui_->Edit1, &QLineEdit::textChanged, this, &ClientList::search);
    onEvent(ui_->AdvGlowButton4, &QPushButton::clicked, this, &ClientList::addClient);
    onEvent(ui_->AdvGlowButton5, &QPushButton::clicked, this, &ClientList::editClient);
    onEvent(ui_->AdvGlowButton6, &QPushButton::clicked, this, &ClientList::deleteClient);
}

ClientList::~ClientList() = default;

void ClientList::link(DataModule* dataModule, ClientEditor* clientEditor) {
    data_ = dataModule;
    clientEditor_ = clientEditor;
    ui_->DBAdvGrid1->setDataset(&data_->qklienci);
}

// The column searched in the chosen mode; never text the user typed.
QString ClientList::searchColumn() const {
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
void ClientList::search() {
    search::requery(data_->qklienci, QStringLiteral("kontrachent"), searchColumn(),
                    ui_->Edit1->text(), QStringLiteral("klient"));
}

// "Dodaj klienta"
void ClientList::addClient() {
    data_->qklienci.insert();
    clientEditor_->showModal();
}

// "Edytuj klienta"
void ClientList::editClient() {
    if (data_->qklienci.isEmpty()) {
        MsgError(QStringLiteral("Nie podano klienta."));
        Abort();
    }
    data_->qklienci.edit();
    clientEditor_->showModal();
}

// "Usuń klienta": at once, without a question; nothing on an empty list.
void ClientList::deleteClient() {
    if (!data_->qklienci.isEmpty())
        data_->qklienci.remove();
}

QWidget* ClientList::firstField() const {
    return ui_->Edit1;
}
