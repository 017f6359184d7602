/*
 * Lists the lines of one purchase invoice and carries the chosen one into the product catalogue,
 * as a new product or as the purchase price of an existing one. prepare must run first: it sets
 * the database and the purchase, and fills costLines_ and the table in the same order, so a table
 * row is also an index into costLines_. Choosing a line fills the search field, whose change
 * refills the product list. Both actions store through purchasecosts, then report in done_ and
 * search again to show the new prices.
 */
#include "windows/purchases/costlinesdialog.h"

#include "core/errors.h"
#include "windows/kit/bindings.h"
#include "windows/kit/guard.h"
#include "windows/kit/messages.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// A missing price shows as a dash, which keeps it apart from a price of zero.
QString priceOrNone(const std::optional<Grosze>& price) {
    return price ? formatGrosze(*price) : QStringLiteral("—");
}

} // namespace

CostLinesDialog::CostLinesDialog(QWidget* parent) : VxDialog(parent) {
    setWindowTitle(QStringLiteral("Pozycje faktury do katalogu"));
    setObjectName(QStringLiteral("CostLinesDialog"));
    resize(900, 600);
    auto* layout = new QVBoxLayout(this);
    note_ = new QLabel(this);
    note_->setWordWrap(true);
    layout->addWidget(note_);
    auto* linesLabel = new QLabel(QStringLiteral("&Pozycje faktury"), this);
    lines_ = new QTableWidget(0, 5, this);
    lines_->setHorizontalHeaderLabels({QStringLiteral("Nazwa"), QStringLiteral("j.m."),
                                       QStringLiteral("Ilość"), QStringLiteral("Cena netto"),
                                       QStringLiteral("Vat")});
    lines_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    lines_->setSelectionBehavior(QAbstractItemView::SelectRows);
    lines_->setSelectionMode(QAbstractItemView::SingleSelection);
    lines_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the table for the next control instead of walking through its cells, so the
    // keyboard reaches the rest of the window.
    lines_->setTabKeyNavigation(false);
    lines_->setAccessibleName(QStringLiteral("Pozycje faktury"));
    linesLabel->setBuddy(lines_);
    layout->addWidget(linesLabel);
    layout->addWidget(lines_, 2);
    add_ = new QPushButton(QStringLiteral("Dodaj jako &nowy produkt"), this);
    // Qt makes push buttons in a dialog auto-default, and Enter typed in the search field could
    // then press one and write to the catalogue. Both action buttons turn that off.
    add_->setAutoDefault(false);
    layout->addWidget(add_, 0, Qt::AlignLeft);

    auto* update =
        new QGroupBox(QStringLiteral("Cena zakupu produktu, który jest już w katalogu"), this);
    auto* updateLayout = new QVBoxLayout(update);
    auto* searchRow = new QHBoxLayout;
    auto* searchLabel = new QLabel(QStringLiteral("&Szukaj produktu"), update);
    search_ = new QLineEdit(update);
    searchLabel->setBuddy(search_);
    searchRow->addWidget(searchLabel);
    searchRow->addWidget(search_, 1);
    updateLayout->addLayout(searchRow);
    products_ = new QListWidget(update);
    products_->setAccessibleName(QStringLiteral("Produkty katalogu"));
    updateLayout->addWidget(products_, 1);
    update_ = new QPushButton(QStringLiteral("&Ustaw cenę zakupu zaznaczonego produktu"), update);
    update_->setAutoDefault(false);
    updateLayout->addWidget(update_, 0, Qt::AlignLeft);
    layout->addWidget(update, 2);

    done_ = new QLabel(this);
    done_->setWordWrap(true);
    done_->setAccessibleName(QStringLiteral("Co zrobiono"));
    done_->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    layout->addWidget(done_);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("Za&mknij"), QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &CostLinesDialog::reject);

    // Connected once every widget exists, because these slots use the table, the search field, the
    // product list and the buttons together.
    onEvent(add_, &QPushButton::clicked, this, &CostLinesDialog::addAsProduct);
    onEvent(update_, &QPushButton::clicked, this, &CostLinesDialog::updatePurchasePrice);
    onEvent(lines_, &QTableWidget::itemSelectionChanged, this, &CostLinesDialog::lineChosen);
    onEvent(search_, &QLineEdit::textChanged, this, &CostLinesDialog::searchProducts);
}

void CostLinesDialog::prepare(const QSqlDatabase& db, int purchase, const QString& caption) {
    db_ = db;
    purchase_ = purchase;
    // The lines are read before the table is touched, so a selection signal sent while it is
    // refilled finds the new lines, and lineChosen checks the row against their count.
    costLines_ = purchasecosts::linesOf(db_, purchase_);
    showState(note_, caption);
    showState(done_, QString());
    lines_->setRowCount(0);
    for (const purchasecosts::CostLine& line : costLines_) {
        const int row = lines_->rowCount();
        lines_->insertRow(row);
        // The order of the cells must match the five headers, and columns 2 and 3 are aligned as
        // numbers below. An absent quantity leaves its cell blank, and a line without a label
        // shows its rate.
        const QStringList cells{
            line.name, line.unit, line.quantity ? localNumber(*line.quantity) : QString(),
            priceOrNone(line.unitNet), line.label.isEmpty() ? line.rate : line.label};
        for (int column = 0; column < cells.size(); ++column) {
            auto* item = new QTableWidgetItem(cells.at(column));
            // The quantity and the price read as numbers do, to the right.
            if (column == 2 || column == 3)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            lines_->setItem(row, column, item);
        }
    }
    if (!costLines_.empty())
        lines_->selectRow(0);
    // Called directly as well as by the selection signal, so that an invoice without lines still
    // gets its add button disabled.
    lineChosen();
}

// Returns the selected line, or shows a message and aborts when there is none. The indexing at the
// end counts on Abort not returning. The reference points into costLines_ and holds until prepare
// replaces the lines.
const purchasecosts::CostLine& CostLinesDialog::currentLine() const {
    const int row = lines_->currentRow();
    if (row < 0 || row >= static_cast<int>(costLines_.size())) {
        MsgError(QStringLiteral("Zaznacz pozycję faktury."));
        Abort();
    }
    return costLines_[static_cast<size_t>(row)];
}

// A line chosen: the products of a name like its own are offered.
void CostLinesDialog::lineChosen() {
    const int row = lines_->currentRow();
    const bool chosen = row >= 0 && row < static_cast<int>(costLines_.size());
    add_->setEnabled(chosen);
    // The first word of the name becomes the search: "Farba biała 5 l" looks for "Farba". Setting
    // the text runs searchProducts through textChanged, and the user can then type something else.
    if (chosen)
        search_->setText(costLines_[static_cast<size_t>(row)].name.section(QLatin1Char(' '), 0, 0));
}

void CostLinesDialog::searchProducts() {
    // Clearing deletes the items, so a pointer to one, or the user's choice of product, doesn't
    // survive a search.
    products_->clear();
    for (const purchasecosts::Product& product :
         purchasecosts::productsNamed(db_, search_->text().trimmed())) {
        auto* item =
            new QListWidgetItem(QStringLiteral("%1 (%2) — cena netto %3, cena zakupu %4")
                                    .arg(product.name, product.unit, priceOrNone(product.listNet),
                                         priceOrNone(product.purchaseNet)),
                                products_);
        // The product's id travels with the item, since the visible text is for reading and two
        // products may look alike.
        item->setData(Qt::UserRole, product.id);
    }
    // A filled list enables the button even with no product selected, which is why
    // updatePurchasePrice checks the selection itself.
    update_->setEnabled(products_->count() > 0);
}

// "Dodaj jako nowy produkt"
void CostLinesDialog::addAsProduct() {
    const purchasecosts::CostLine& line = currentLine();
    // The line is named by its own index field, not by the table row. If storing throws, the
    // message below is never shown, so done_ reports what was stored.
    purchasecosts::addAsProduct(db_, purchase_, line.index);
    showState(done_, QStringLiteral("Dodano do katalogu produkt „%1” w cenie netto %2 zł.")
                         .arg(line.name, priceOrNone(line.unitNet)));
    // The search text is left as it was, so the new product appears in the list if its name
    // matches.
    searchProducts();
}

// "Ustaw cenę zakupu zaznaczonego produktu"
void CostLinesDialog::updatePurchasePrice() {
    const purchasecosts::CostLine& line = currentLine();
    const QListWidgetItem* product = products_->currentItem();
    if (!product) {
        MsgError(QStringLiteral("Zaznacz produkt katalogu, któremu ustawić cenę zakupu."));
        products_->setFocus();
        Abort();
    }
    // The purchase and the line are passed, not a price: the amount comes from the invoice line,
    // and the user can't type one here.
    purchasecosts::updatePurchasePrice(db_, purchase_, line.index,
                                       product->data(Qt::UserRole).toInt());
    // The message must be built before searchProducts, which deletes the item that product points
    // to. Cutting the text at the first dash leaves the name and the unit, as in "Farba (szt.)",
    // without the old prices.
    showState(done_, QStringLiteral("Ustawiono cenę zakupu %1 zł: %2.")
                         .arg(priceOrNone(line.unitNet),
                              product->text().section(QStringLiteral(" — "), 0, 0)));
    searchProducts();
}

QWidget* CostLinesDialog::firstField() const {
    return lines_;
}
