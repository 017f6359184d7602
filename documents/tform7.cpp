#include "tform7.h"

#include "ui_tform7.h"

#include "app/kit/environment.h"
#include "app/kit/guard.h"
#include "catalogue/tlistprod.h"
#include "clients/tform8.h"
#include "documents/numbering.h"
#include "documents/tszczpoz.h"

#include "data/tform3.h"

namespace {

// A date column in a picker; an empty one shows today.
void showDate(QDateTimeEdit* picker, const QVariant& stored) {
    picker->setDateTime(stored.isNull() ? Environment::current().clock->now()
                                        : stored.toDateTime());
}

} // namespace

TForm7::TForm7(QWidget* parent) : VxDialog(parent), ui_(std::make_unique<Ui::TForm7>()) {
    ui_->setupUi(this);
    setWindowState(Qt::WindowMaximized);
    ui_->AdvComboBox1->setCurrentText(QStringLiteral("Faktura VAT"));
    ui_->AdvComboBox2->setCurrentText(QStringLiteral("gotówka"));
    const QDateTime now = Environment::current().clock->now();
    for (QDateTimeEdit* picker :
         {ui_->AdvDateTimePicker1, ui_->AdvDateTimePicker2, ui_->AdvDateTimePicker3})
        picker->setDateTime(now);

    onEvent(ui_->AdvComboBox1, &QComboBox::currentTextChanged, this, &TForm7::AdvComboBox1Change);
    onEvent(ui_->RadioButton1, &QRadioButton::clicked, this, &TForm7::RadioButton1Click);
    onEvent(ui_->RadioButton2, &QRadioButton::clicked, this, &TForm7::RadioButton2Click);
    onEvent(ui_->RadioButton3, &QRadioButton::clicked, this, &TForm7::RadioButton3Click);
    onEvent(ui_->RadioButton4, &QRadioButton::clicked, this, &TForm7::RadioButton4Click);
    onEvent(ui_->AdvGlowButton1, &QPushButton::clicked, this, &TForm7::AdvGlowButton1Click);
    onEvent(ui_->AdvGlowButton2, &QPushButton::clicked, this, &TForm7::AdvGlowButton2Click);
    onEvent(ui_->AdvGlowButton3, &QPushButton::clicked, this, &TForm7::AdvGlowButton3Click);
    onEvent(ui_->AdvGlowButton4, &QPushButton::clicked, this, &TForm7::AdvGlowButton4Click);
    onEvent(ui_->AdvGlowButton6, &QPushButton::clicked, this, &TForm7::AdvGlowButton6Click);
}

TForm7::~TForm7() = default;

void TForm7::link(TForm3* dataModule, Tlistprod* productList, TForm8* clientPicker,
                  Tszczpoz* lineWindow) {
    Form3 = dataModule;
    listprod = productList;
    Form8 = clientPicker;
    szczpoz = lineWindow;
    Dataset* qdok = &Form3->qdok;
    ui_->DBEdit1->bind(qdok, QStringLiteral("NR"));
    ui_->DBEdit2->bind(qdok, QStringLiteral("MIEJSCEW"));
    ui_->DBEdit3->bind(qdok, QStringLiteral("ZAPALACONOGOT"));
    ui_->DBMemo1->bind(qdok, QStringLiteral("UWAGI"));
    ui_->DBText1->bind(&Form3->qklientsl, QStringLiteral("KLIENT"));
    ui_->DBAdvGrid1->setDataset(&Form3->qzestaw);
}

void TForm7::setTypeText(const QString& type) {
    settingType_ = true;
    ui_->AdvComboBox1->setCurrentText(type);
    settingType_ = false;
}

void TForm7::showTypeBox(bool shown) {
    ui_->AdvComboBox1->setVisible(shown);
    ui_->Label4->setVisible(shown);
}

// The print-title panel of a summary lies over the header and hides it.
void TForm7::showPrintTitle(bool shown) {
    ui_->AdvPanel3->setVisible(shown);
    ui_->AdvPanel2->setVisible(!shown);
}

// A new document, its row just stored by the register. In invoice mode the
// type box shows "Faktura VAT": the type whose counter gave the number.
void TForm7::prepareNew(bool summary) {
    showTypeBox(!summary);
    showPrintTitle(summary);
    if (!summary)
        setTypeText(QStringLiteral("Faktura VAT"));
    ui_->AdvDateTimePicker1->setDateTime(Environment::current().clock->now());
    Form3->qklientsl.close();
}

// The current document as stored, with its own buyer.
void TForm7::prepareEdit(bool summary) {
    Dataset& qdok = Form3->qdok;
    showDate(ui_->AdvDateTimePicker1, qdok.value(QStringLiteral("DATAW")));
    showDate(ui_->AdvDateTimePicker2, qdok.value(QStringLiteral("DATAS")));
    showDate(ui_->AdvDateTimePicker3, qdok.value(QStringLiteral("TERMIN")));
    ui_->AdvComboBox2->setCurrentText(qdok.text(QStringLiteral("SPOSOBZAPL")));
    setTypeText(qdok.text(QStringLiteral("TYP")));
    showPrintTitle(summary);
    selectStoredClient();
}

// A summary turned into an invoice: the buyer is picked anew.
void TForm7::prepareIssue() {
    showTypeBox(true);
    setTypeText(QStringLiteral("Faktura VAT"));
    showPrintTitle(false);
    ui_->AdvDateTimePicker1->setDateTime(Environment::current().clock->now());
    Form3->qklientsl.close();
}

// qklientsl on the document's own client; none when it has none (or the
// client has since been deleted).
void TForm7::selectStoredClient() {
    Dataset& qklientsl = Form3->qklientsl;
    qklientsl.close();
    qklientsl.sql().clear();
    qklientsl.sql().append(QStringLiteral("select * from kontrachent"));
    qklientsl.sql().append(QStringLiteral(" where idk=:id"));
    qklientsl.setParam(QStringLiteral("id"), Form3->qdok.value(QStringLiteral("IDKLIENTA")));
    qklientsl.open();
}

// A type chosen or typed by the user numbers the document from that type's
// counter; any other text leaves the number.
void TForm7::AdvComboBox1Change() {
    if (settingType_)
        return;
    Dataset& qdok = Form3->qdok;
    if (!qdok.isEditing())
        qdok.edit();
    const QString counter = numbering::counterOf(ui_->AdvComboBox1->currentText());
    if (counter.isEmpty() || ui_->AdvComboBox1->currentText() == QStringLiteral("Zestawienie"))
        return;
    Dataset& tnr = Form3->tnr;
    tnr.first();
    qdok.setValue(QStringLiteral("NR"),
                  numbering::typeNumber(counter, tnr.value(counter),
                                        Environment::current().clock->now().date()));
}

// "Kosztorys wstępny", "Kosztorys końcowy", "Kalkulacja": no title of one's own.
void TForm7::RadioButton1Click() {
    ui_->Edit1->setEnabled(false);
}

void TForm7::RadioButton2Click() {
    ui_->Edit1->setEnabled(false);
}

// "inny": the title typed in the box.
void TForm7::RadioButton3Click() {
    ui_->Edit1->setEnabled(true);
}

void TForm7::RadioButton4Click() {
    ui_->Edit1->setEnabled(false);
}

// "Dodaj " (lines): the product list with its two document buttons.
void TForm7::AdvGlowButton1Click() {
    listprod->setDocumentButtonsVisible(true);
    listprod->showModal();
}

// "Edytuj" (lines)
void TForm7::AdvGlowButton2Click() {
    if (!Form3->qzestaw.isEmpty())
        szczpoz->showModal();
}

// "Usuń" (lines): at once, without a question.
void TForm7::AdvGlowButton3Click() {
    if (!Form3->qzestaw.isEmpty())
        Form3->qzestaw.remove();
}

// "Dodaj " (buyer): the chosen client becomes the document's buyer, replacing
// any earlier one, so that what shows, what is stored and what prints agree.
// Closing the picker without a choice keeps the buyer the document had.
void TForm7::AdvGlowButton4Click() {
    Dataset& qklientsl = Form3->qklientsl;
    qklientsl.close();
    qklientsl.sql().clear();
    qklientsl.sql().append(QStringLiteral("select * from kontrachent"));
    qklientsl.sql().append(QStringLiteral(" order by klient"));
    qklientsl.open();
    if (Form8->showModal() != QDialog::Accepted || qklientsl.isEmpty()) {
        selectStoredClient();
        return;
    }
    Dataset& qdok = Form3->qdok;
    if (!qdok.isEditing())
        qdok.edit();
    qdok.setValue(QStringLiteral("IDKLIENTA"), qklientsl.value(QStringLiteral("IDK")));
}

// "Anuluj": pending changes of the line and the header are dropped; what was
// stored (the new row, stored lines, deleted lines) stays so.
void TForm7::AdvGlowButton6Click() {
    Form3->qzestaw.cancelUpdates();
    Form3->qdok.cancelUpdates();
    QDialog::reject();
}

// The close box and Esc cancel as "Anuluj" does.
void TForm7::reject() {
    runGuarded([this] { AdvGlowButton6Click(); });
}
