#pragma once

#include "app/kit/window.h"
#include "printing/money.h"

#include <memory>
#include <optional>

namespace Ui {
class Ttprodukty;
}
class TForm3;
class Tknr;

// "Produkty i usługi": edits the current product of qprodukty in place; its
// gross price shows what the net price makes at the chosen VAT rate.
class Ttprodukty : public VxDialog {
    Q_OBJECT
public:
    explicit Ttprodukty(QWidget* parent = nullptr);
    ~Ttprodukty() override;

    void link(TForm3* dataModule, Tknr* catalogueLookup);
    Ui::Ttprodukty* ui() const { return ui_.get(); }

    // The product list's two ways in: a new product, or the current one.
    void prepareNew();
    void prepareEdit();

public slots:
    void AdvGlowButton1Click();
    void AdvGlowButton2Click();
    void AdvGlowButton4Click();
    void AdvMoneyEdit1Exit();
    void AdvMoneyEdit2Exit();

protected:
    void reject() override;

private:
    void fillLists();
    std::optional<QString> chosenLabel() const;
    bool converting() const;
    void showGrossOfNet();
    void showNetOfGross();

    std::unique_ptr<Ui::Ttprodukty> ui_;
    TForm3* Form3 = nullptr;
    Tknr* knr = nullptr;
};
