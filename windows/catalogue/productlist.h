#pragma once

#include "core/report/reportcomponent.h"
#include "windows/kit/window.h"

#include <memory>

namespace Ui {
class ProductList;
}
class DataModule;
class LineWindow;
class ProductEditor;

// "Lista produktów i usług": the catalogue with its search box; adds, edits,
// deletes and prints products. Opened from the main window for browsing and
// from the document editor with the two document buttons shown.
class ProductList : public VxDialog {
    Q_OBJECT
public:
    explicit ProductList(QWidget* parent = nullptr);
    ~ProductList() override;

    void link(DataModule* dataModule, ProductEditor* productEditor, LineWindow* lineWindow);
    Ui::ProductList* ui() const { return ui_.get(); }

    // The product list print-out, built in.
    ReportComponent listReport{QStringLiteral("frxReport1")};
    // "Dodaj do faktury" and "Pokaż fakturę": set by whoever opens the list.
    void setDocumentButtonsVisible(bool visible);

public slots:
    void search();
    void editProduct();
    void addProduct();
    void deleteProduct();
    void addToDocument();
    void backToDocument();
    void printList();

protected:
    // A list opens in its search box: typing finds, Down goes into the rows.
    QWidget* firstField() const override;

private:
    QString searchColumn() const;

    std::unique_ptr<Ui::ProductList> ui_;
    DataModule* data_ = nullptr;
    ProductEditor* productEditor_ = nullptr;
    LineWindow* lineWindow_ = nullptr;
};
