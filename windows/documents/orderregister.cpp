/*
 * Lists orders from the data module's qdok dataset, adds computed money columns to its rows, and
 * offers the actions each order's state allows. link() has to run first: it supplies the dataset,
 * the editor and the figures the other methods use. Actions that open the editor put one row of
 * qdok into append or edit, run the editor modally, then refresh() reads the list again. The
 * cached figures and the panel below the grid both come from the core's orders functions, so after
 * a cancel or reopen both are renewed.
 */
#include "windows/documents/orderregister.h"

#include "ui_orderregister.h"

#include "core/data/connection.h"
#include "core/data/datamodule.h"
#include "core/data/search.h"
#include "core/documents/documentlists.h"
#include "core/documents/drafts.h"
#include "core/documents/issuing.h"
#include "core/documents/orders.h"
#include "core/errors.h"
#include "windows/documents/advancedialog.h"
#include "windows/documents/editor.h"
#include "windows/kit/batchedrows.h"
#include "windows/kit/bindings.h"
#include "windows/kit/environment.h"
#include "windows/kit/guard.h"
#include "windows/kit/messages.h"

// The register's columns of each order's money, worked out by the core
// for the rows the grid shows, and kept until the list is read again.
class OrderFigures : public CalculatedColumns {
public:
    // The lambda keeps a reference to the dataset, which must therefore outlive this object. The
    // connection is asked for at each fetch, not stored.
    explicit OrderFigures(Dataset& documents)
        : orders_(documents, QStringLiteral("IDEN"), [&documents](const std::vector<int>& keys) {
              return orders::overviewsOf(documents.connection()->db(), keys);
          }) {}

    void clear() { orders_.clear(); }

    QString text(int row, const QString& field) override {
        const orders::Overview* order = orders_.at(row);
        // A row without an overview shows blank cells.
        if (!order)
            return QString();
        if (field == QStringLiteral("NABYWCA"))
            return order->buyer;
        if (field == QStringLiteral("WARTOSC"))
            return formatGrosze(order->value);
        if (field == QStringLiteral("ZALICZKI"))
            return formatGrosze(order->advanced);
        // Only an open order has something left to collect: a cancelled one still shows its value
        // and advances, but a blank here.
        if (field == QStringLiteral("POZOSTALO"))
            return order->state == orders::State::Open ? formatGrosze(order->remaining())
                                                       : QString();
        if (field == QStringLiteral("STAN"))
            return orders::stateText(order->state);
        return QString();
    }

    // Keep in step with text(): these are the three fields it formats as amounts.
    bool isNumeric(const QString& field) const override {
        return field == QStringLiteral("WARTOSC") || field == QStringLiteral("ZALICZKI") ||
               field == QStringLiteral("POZOSTALO");
    }

    bool isMarked(int) override { return false; }

private:
    BatchedRows<orders::Overview> orders_;
};

OrderRegister::OrderRegister(QWidget* parent)
    : VxDialog(parent), ui_(std::make_unique<Ui::OrderRegister>()),
      advance_(std::make_unique<AdvanceDialog>(this)) {
    ui_->setupUi(this);
    ui_->grid->takeKeysFrom(ui_->searchEdit);
    setWindowState(Qt::WindowMaximized);
    // The buttons open the editor: each runs once its click returns.
    onEventDeferred(ui_->addButton, &QPushButton::clicked, this, &OrderRegister::addOrder);
    onEventDeferred(ui_->editButton, &QPushButton::clicked, this, &OrderRegister::editOrder);
    onEventDeferred(ui_->grid, &DBGrid::rowChosen, this, &OrderRegister::editOrder);
    // Deleting, cancelling and searching open no editor, so they are not deferred.
    onEvent(ui_->deleteButton, &QPushButton::clicked, this, &OrderRegister::deleteOrder);
    onEventDeferred(ui_->advanceButton, &QPushButton::clicked, this, &OrderRegister::startAdvance);
    onEventDeferred(ui_->finalButton, &QPushButton::clicked, this, &OrderRegister::startFinal);
    onEvent(ui_->cancelButton, &QPushButton::clicked, this, &OrderRegister::cancelOrReopen);
    onEvent(ui_->searchEdit, &QLineEdit::textChanged, this, &OrderRegister::searchByNumber);
}

OrderRegister::~OrderRegister() {
    // The grid model holds a plain pointer to figures_, and the grid, a child widget, is destroyed
    // only after this class's members. Detaching here keeps the model from reaching figures that
    // are gone.
    ui_->grid->gridModel()->setCalculated(nullptr);
}

void OrderRegister::link(DataModule* dataModule, DocumentEditor* documentEditor) {
    data_ = dataModule;
    editor_ = documentEditor;
    figures_ = std::make_unique<OrderFigures>(data_->qdok);
    ui_->grid->setDataset(&data_->qdok);
    ui_->grid->gridModel()->setCalculated(figures_.get());
    // Whoever reopens qdok, the figures of the former rows are dropped with them.
    connect(&data_->qdok, &Dataset::reopened, this, [this] { figures_->clear(); });
    onEvent(&data_->qdok, &Dataset::currentChanged, this, &OrderRegister::showCurrent);
}

void OrderRegister::listOrders() {
    // Clearing the box would emit textChanged and list the orders once through searchByNumber(),
    // then again through refresh() below.
    ui_->searchEdit->blockSignals(true);
    ui_->searchEdit->clear();
    ui_->searchEdit->blockSignals(false);
    refresh();
}

// The orders whose number contains the typed text.
void OrderRegister::searchByNumber() {
    refresh();
}

void OrderRegister::refresh() {
    figures_->clear();
    const search::Condition orders = documentlists::listed(
        documentlists::Kind::Orders, {documentlists::Period::All, QDate(), QDate(), QDate()});
    // Trimming only decides whether to search: a box holding just spaces lists every order, while
    // other text goes to the search as typed.
    if (ui_->searchEdit->text().trimmed().isEmpty()) {
        data_->qdok.requery(documentlists::listingOf(orders));
    } else {
        search::Query query;
        query.table = QStringLiteral("dok");
        query.column = QStringLiteral("nr");
        query.typed = ui_->searchEdit->text();
        // Keeps the search among orders; the table dok holds the other documents too.
        query.alsoCondition = orders.text;
        search::requery(data_->qdok, query);
    }
    ui_->grid->gridModel()->calculatedChanged();
    showCurrent();
}

// Below the list: the invoices of the current order, and what the cancel
// button does to it.
void OrderRegister::showCurrent() {
    // While hidden, or before link(), moves in qdok cost no database read here; FormShow() catches
    // up on opening.
    if (!isVisible() || !figures_)
        return;
    // Zero stands for no order: an empty list, or a row whose IDEN has no value yet. The flags
    // then stay false and all three buttons are disabled.
    const int order = data_->qdok.isEmpty() ? 0 : data_->qdok.value(QStringLiteral("IDEN")).toInt();
    QString text;
    bool cancelled = false;
    bool open = false;
    bool advanced = false;
    if (order != 0) {
        try {
            const orders::Standing standing = orders::standingOf(data_->ZConnbazavx.db(), order);
            text = orders::invoicesText(standing);
            cancelled = standing.state == orders::State::Cancelled;
            open = standing.state == orders::State::Open;
            advanced = !standing.advances.empty();
        } catch (const UserError& error) {
            // The message takes the place of the invoices, and since no flag was set, no action is
            // offered.
            text = error.message();
        }
    }
    showState(ui_->invoicesText, text);
    // What the order's state allows: an order the advances paid in full
    // offers no final invoice.
    ui_->advanceButton->setEnabled(open);
    ui_->finalButton->setEnabled(open && advanced);
    // An open order without advances can be cancelled but not settled; with one advance it can be
    // settled but no longer cancelled. A cancelled order leaves only this button enabled, to
    // reopen it.
    ui_->cancelButton->setEnabled(cancelled || (open && !advanced));
    ui_->cancelButton->setText(cancelled ? QStringLiteral("&Przywróć zlecenie")
                                         : QStringLiteral("&Anuluj zlecenie"));
}

// Callers use the key without checking it, so they rely on Abort() leaving the handler when there
// is no order.
int OrderRegister::currentOrder(const QString& missing) const {
    const int order = data_->qdok.isEmpty() ? 0 : data_->qdok.value(QStringLiteral("IDEN")).toInt();
    if (order == 0) {
        MsgError(missing);
        Abort();
    }
    return order;
}

// "Dodaj zlecenie": a new order in the editor, stored with its first line.
void OrderRegister::addOrder() {
    Dataset& qdok = data_->qdok;
    // Made before append(), so a failure here leaves no half-filled row in qdok.
    const drafts::Header header =
        drafts::newOrder(data_->ZConnbazavx.db(), Environment::current().clock->now().date());
    qdok.append();
    qdok.setValue(QStringLiteral("TYP"), header.type);
    qdok.setValue(QStringLiteral("NR"), header.number);
    qdok.setValue(QStringLiteral("DATAW"), QDateTime(header.issued, QTime(0, 0)));
    qdok.setValue(QStringLiteral("MIEJSCEW"), header.town);
    editor_->prepareNewOrder();
    editor_->showModal();
    refresh();
}

// "Edytuj zlecenie"
void OrderRegister::editOrder() {
    // Called only for its check; the row itself is edited through qdok.
    currentOrder(QStringLiteral("Zaznacz zlecenie do edycji."));
    data_->qdok.edit();
    editor_->prepareEdit(false);
    editor_->showModal();
    refresh();
}

// "Usuń zlecenie": one no invoice names yet.
void OrderRegister::deleteOrder() {
    const int order = currentOrder(QStringLiteral("Zaznacz zlecenie do usunięcia."));
    const QString number = data_->qdok.text(QStringLiteral("NR"));
    const int answer = Environment::current().messages->choose(
        this, kApplicationTitle,
        QStringLiteral("Usunąć zlecenie %1 razem z jego pozycjami?")
            .arg(number.isEmpty() ? QStringLiteral("bez numeru") : number),
        {QStringLiteral("Tak"), QStringLiteral("Nie")});
    // The answer is the index of the button: 0 is "Tak", and anything else keeps the order.
    if (answer != 0)
        return;
    // Pending changes to the row are dropped first, then the order is deleted by key. The row
    // leaves the dataset last, so if the deletion throws, it stays listed.
    data_->qdok.cancelUpdates();
    issuing::deleteDraft(data_->ZConnbazavx.db(), order);
    data_->qdok.completeRemove();
    showCurrent();
}

// "Faktura zaliczkowa…": the amount received and its date, then the
// advance invoice in the editor, to be printed (issued) or dropped.
void OrderRegister::startAdvance() {
    const int order = currentOrder(QStringLiteral("Zaznacz zlecenie, na które wpłynęła zaliczka."));
    const QSqlDatabase db = data_->ZConnbazavx.db();
    // Read once, so the dialog and the invoice share one day even if the dialog stays open past
    // midnight.
    const QDate today = Environment::current().clock->now().date();
    const orders::Standing standing = orders::standingOf(db, order);
    advance_->prepare(standing.number, standing.remaining(), today);
    if (advance_->showModal() != QDialog::Accepted)
        return;
    openOnOrder(orders::startAdvance(db, order, advance_->amount(), advance_->received(), today));
}

// "Faktura rozliczeniowa": the order's lines at full values, less its advances.
void OrderRegister::startFinal() {
    const int order = currentOrder(QStringLiteral("Zaznacz zlecenie do rozliczenia."));
    openOnOrder(orders::startFinal(data_->ZConnbazavx.db(), order,
                                   Environment::current().clock->now().date()));
}

// A document just made from an order, alone in the editor; abandoned, it
// goes. The register lists the orders again after it.
void OrderRegister::openOnOrder(int document) {
    // The list shrinks to this one document, which makes it the row edit() acts on; refresh()
    // brings the orders back, still filtered by the search box.
    data_->qdok.requery(documentlists::documentByKey(document));
    data_->qdok.edit();
    editor_->prepareOnOrder();
    editor_->showModal();
    refresh();
}

// "Anuluj zlecenie" / "Przywróć zlecenie"
void OrderRegister::cancelOrReopen() {
    const int order = currentOrder(QStringLiteral("Zaznacz zlecenie."));
    const QSqlDatabase db = data_->ZConnbazavx.db();
    // The state is read from the database again instead of being taken from the button's caption.
    if (orders::standingOf(db, order).state == orders::State::Cancelled)
        orders::reopen(db, order);
    else
        orders::cancel(db, order);
    data_->qdok.rereadCurrent();
    // The cached overview still holds the old state, so STAN and POZOSTALO would otherwise be out
    // of date.
    figures_->clear();
    ui_->grid->gridModel()->calculatedChanged();
    showCurrent();
}

// Opened, the register shows what its current order allows.
void OrderRegister::FormShow() {
    showCurrent();
}

QWidget* OrderRegister::firstField() const {
    return ui_->searchEdit;
}
