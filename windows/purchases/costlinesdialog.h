#pragma once

#include "core/purchases/purchasecosts.h"
#include "windows/kit/window.h"

#include <QSqlDatabase>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTableWidget;

// "Do katalogu…": the lines of a purchase invoice, each of which can become
// a product of the catalogue or give one already there its last purchase
// price. The window says what it did once it is stored.
class CostLinesDialog : public VxDialog {
    Q_OBJECT
public:
    explicit CostLinesDialog(QWidget* parent = nullptr);

    // The lines of `purchase` of `db`.
    void prepare(const QSqlDatabase& db, int purchase, const QString& caption);

    QTableWidget* lineTable() const { return lines_; }
    QLineEdit* productSearch() const { return search_; }
    QListWidget* productList() const { return products_; }
    QPushButton* addButton() const { return add_; }
    QPushButton* updateButton() const { return update_; }
    QLabel* doneText() const { return done_; }

public slots:
    void addAsProduct();
    void updatePurchasePrice();
    void lineChosen();
    void searchProducts();

protected:
    QWidget* firstField() const override;

private:
    const purchasecosts::CostLine& currentLine() const;

    QSqlDatabase db_;
    int purchase_ = 0;
    std::vector<purchasecosts::CostLine> costLines_;
    QLabel* note_ = nullptr;
    QTableWidget* lines_ = nullptr;
    QPushButton* add_ = nullptr;
    QLineEdit* search_ = nullptr;
    QListWidget* products_ = nullptr;
    QPushButton* update_ = nullptr;
    QLabel* done_ = nullptr;
};
