#include "windows/clients/clienteditor.h"

#include "ui_clienteditor.h"

#include "core/clients/clientcheck.h"
#include "windows/kit/guard.h"
#include "windows/kit/messages.h"

#include "core/data/datamodule.h"

ClientEditor::ClientEditor(QWidget* parent)
    : VxDialog(parent), ui_(std::make_unique<Ui::ClientEditor>()) {
    ui_->setupUi(this);
    onEvent(ui_->AdvGlowButton1, &QPushButton::clicked, this, &ClientEditor::saveClient);
    onEvent(ui_->AdvGlowButton2, &QPushButton::clicked, this, &ClientEditor::cancelClient);
}

ClientEditor::~ClientEditor() = default;

void ClientEditor::link(DataModule* dataModule) {
    data_ = dataModule;
    const std::pair<DBEdit*, const char*> fields[] = {
        {ui_->DBEdit1, "KLIENT"}, {ui_->DBEdit2, "ULICA"},   {ui_->DBEdit3, "KOD"},
        {ui_->DBEdit4, "MIASTO"}, {ui_->DBEdit5, "OSOBA"},   {ui_->DBEdit6, "NIP"},
        {ui_->DBEdit7, "REGON"},  {ui_->DBEdit8, "TELEFON"}, {ui_->DBEdit9, "FAX"},
        {ui_->DBEdit10, "BANK"},  {ui_->DBEdit11, "NRRACH"}, {ui_->DBEdit12, "EMAIL"},
        {ui_->DBEdit13, "WWW"},   {ui_->DBEdit14, "KRAJ"},
    };
    for (const auto& [edit, column] : fields)
        edit->bind(&data_->qklienci, QString::fromLatin1(column));
}

// Typing starts in the name, the first field, whatever had the focus the
// last time the window was open.
void ClientEditor::FormShow() {
    ui_->DBEdit1->setFocus();
    ui_->DBEdit1->selectAll();
}

// "Ok": checked, then saved at once; a fault or a failed save leaves the
// window open with the reason, the faulty field focused.
void ClientEditor::saveClient() {
    Dataset& qklienci = data_->qklienci;
    qklienci.takeTyped();
    if (const auto fault = clients::faultOf(qklienci)) {
        DBEdit* field = fieldOf(fault->column);
        if (field)
            field->setFocus();
        MsgError(
            QStringLiteral("%1: %2").arg(field ? labelOf(field) : fault->column, fault->message));
        Abort();
    }
    if (qklienci.isEditing())
        clients::normalise(qklienci);
    qklienci.post();
    accept();
}

// The field that shows a column of the client.
DBEdit* ClientEditor::fieldOf(const QString& column) const {
    for (DBEdit* field : findChildren<DBEdit*>())
        if (field->field().compare(column, Qt::CaseInsensitive) == 0)
            return field;
    return nullptr;
}

// "Anuluj": a new client is dropped, an edited one gets its saved values back.
void ClientEditor::cancelClient() {
    data_->qklienci.cancelUpdates();
    QDialog::reject();
}

// The close box and Esc cancel as "Anuluj" does.
void ClientEditor::reject() {
    runGuarded([this] { cancelClient(); });
}
