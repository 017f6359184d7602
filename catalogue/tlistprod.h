#pragma once

#include "app/kit/window.h"
#include "printing/reportcomponent.h"

#include <memory>

namespace Ui {
class Tlistprod;
}
class TForm3;
class Tszczpoz;
class Ttprodukty;

// "Lista produktów i usług": the catalogue with its search box; adds, edits,
// deletes and prints products. Opened from the main window for browsing and
// from the document editor with the two document buttons shown.
class Tlistprod : public VxDialog {
    Q_OBJECT
public:
    explicit Tlistprod(QWidget* parent = nullptr);
    ~Tlistprod() override;

    void link(TForm3* dataModule, Ttprodukty* productEditor, Tszczpoz* lineWindow);
    Ui::Tlistprod* ui() const { return ui_.get(); }

    // The product list print-out, built in.
    ReportComponent frxReport1{QStringLiteral("frxReport1")};
    // "Dodaj do faktury" and "Pokaż fakturę": set by whoever opens the list.
    void setDocumentButtonsVisible(bool visible);

public slots:
    void Edit1Change();
    void AdvGlowButton1Click();
    void AdvGlowButton2Click();
    void AdvGlowButton3Click();
    void AdvGlowButton5Click();
    void AdvGlowButton6Click();
    void AdvGlowButton7Click();

protected:
    // A list opens in its search box: typing finds, Down goes into the rows.
    QWidget* firstField() const override;

private:
    QString searchColumn() const;

    std::unique_ptr<Ui::Tlistprod> ui_;
    TForm3* Form3 = nullptr;
    Ttprodukty* tprodukty = nullptr;
    Tszczpoz* szczpoz = nullptr;
};
