/*
 * Declares the single owner of the application's windows and data module. Constructing it leaves
 * every window created and linked, and the accessors then hand out references to the objects it
 * owns. Destroying it ends them all, in the order written in the destructor.
 */
#pragma once

#include "core/data/connection.h"

#include <memory>

struct Environment;
class MainWindow;
class DataModule;
class ClientList;
class DocumentRegister;
class OrderRegister;
class PurchaseRegister;
class DocumentEditor;
class ClientPicker;
class LineWindow;
class FormsFolder;
class OptionsWindow;
class ClientEditor;
class CostCatalogue;
class ProductList;
class ProductEditor;

// Creates every window once, in the program's order, and gives each the
// others it reaches. Tests make a fresh one per case.
class Program {
public:
    // The environment is taken by non-const reference and stays the caller's; the settings are
    // passed on to the data module.
    Program(Environment& environment, const ConnectionSettings& settings);
    ~Program();

    // These accessors dereference without a check, since the constructor fills every pointer and
    // nothing but the destructor resets one. The references must not outlive the Program.
    MainWindow& mainWindow() { return *mainWindow_; }
    DataModule& data() { return *data_; }
    ProductEditor& productEditor() { return *productEditor_; }
    ProductList& productList() { return *productList_; }
    CostCatalogue& costCatalogue() { return *costCatalogue_; }
    ClientList& clientList() { return *clientList_; }
    ClientEditor& clientEditor() { return *clientEditor_; }
    ClientPicker& clientPicker() { return *clientPicker_; }
    DocumentRegister& documentRegister() { return *register_; }
    OrderRegister& orderRegister() { return *orders_; }
    PurchaseRegister& purchaseRegister() { return *purchases_; }
    DocumentEditor& documentEditor() { return *editor_; }
    LineWindow& lineWindow() { return *lineWindow_; }
    FormsFolder& formsFolder() { return *formsFolder_; }
    OptionsWindow& options() { return *options_; }

private:
    // Each window is owned twice, by its unique_ptr here and by the main window as Qt parent. That
    // works as long as the children are deleted first, since a deleted child leaves its parent's
    // list. The order of these members is not the order of destruction.
    std::unique_ptr<MainWindow> mainWindow_;
    std::unique_ptr<ProductEditor> productEditor_;
    std::unique_ptr<DataModule> data_;
    std::unique_ptr<ClientList> clientList_;
    std::unique_ptr<ProductList> productList_;
    std::unique_ptr<ClientEditor> clientEditor_;
    std::unique_ptr<DocumentRegister> register_;
    std::unique_ptr<OrderRegister> orders_;
    std::unique_ptr<PurchaseRegister> purchases_;
    std::unique_ptr<DocumentEditor> editor_;
    std::unique_ptr<ClientPicker> clientPicker_;
    std::unique_ptr<LineWindow> lineWindow_;
    std::unique_ptr<OptionsWindow> options_;
    std::unique_ptr<FormsFolder> formsFolder_;
    std::unique_ptr<CostCatalogue> costCatalogue_;
};
