#pragma once

#include "core/money/money.h"
#include "windows/kit/window.h"

#include <memory>
#include <optional>

namespace Ui {
class ProductEditor;
}
class DataModule;
class CostCatalogue;

// "Produkty i usługi": edits the current product of qprodukty in place; its
// gross price shows what the net price makes at the chosen VAT rate.
class ProductEditor : public VxDialog {
    Q_OBJECT
public:
    explicit ProductEditor(QWidget* parent = nullptr);
    ~ProductEditor() override;

    void link(DataModule* dataModule, CostCatalogue* catalogueLookup);
    Ui::ProductEditor* ui() const { return ui_.get(); }

    // The product list's two ways in: a new product, or the current one.
    void prepareNew();
    void prepareEdit();

public slots:
    void saveProduct();
    void cancelProduct();
    void pickFromCostCatalogue();
    void netPriceLeft();
    void grossPriceLeft();

protected:
    void reject() override;

private:
    void fillLists();
    std::optional<QString> chosenLabel() const;
    bool converting() const;
    void showGrossOfNet();
    void showNetOfGross();

    std::unique_ptr<Ui::ProductEditor> ui_;
    DataModule* data_ = nullptr;
    CostCatalogue* costCatalogue_ = nullptr;
};
