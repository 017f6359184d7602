/*
 * Builds the windows and the data module they share, wires them together with raw pointers and
 * takes them down again. The constructor makes the environment current, creates every object, then
 * calls the link methods, which take pointers to objects made earlier; a link call can't move
 * above the creation of anything it names. The main window is the Qt parent of every other window,
 * while the data module has no parent. The destructor sets its own order because of that parentage
 * and those pointers.
 */
#include "windows/main/program.h"

#include "windows/catalogue/costcatalogue.h"
#include "windows/catalogue/producteditor.h"
#include "windows/catalogue/productlist.h"
#include "windows/clients/clienteditor.h"
#include "windows/clients/clientlist.h"
#include "windows/clients/clientpicker.h"
#include "windows/documents/editor.h"
#include "windows/documents/linewindow.h"
#include "windows/documents/orderregister.h"
#include "windows/documents/register.h"
#include "windows/kit/environment.h"
#include "windows/main/mainwindow.h"
#include "windows/purchases/purchaseregister.h"
#include "windows/settings/formsfolder.h"
#include "windows/settings/options.h"

#include "core/data/datamodule.h"

// Just the address of the environment is handed over, so the caller keeps ownership of it and must
// keep it alive while the windows use it.
Program::Program(Environment& environment, const ConnectionSettings& settings) {
    Environment::setCurrent(&environment);
    // Every window once, in the program's order; then each learns the
    // others it reaches.
    mainWindow_ = std::make_unique<MainWindow>();
    productEditor_ = std::make_unique<ProductEditor>(mainWindow_.get());
    data_ = std::make_unique<DataModule>();
    clientList_ = std::make_unique<ClientList>(mainWindow_.get());
    productList_ = std::make_unique<ProductList>(mainWindow_.get());
    clientEditor_ = std::make_unique<ClientEditor>(mainWindow_.get());
    register_ = std::make_unique<DocumentRegister>(mainWindow_.get());
    orders_ = std::make_unique<OrderRegister>(mainWindow_.get());
    purchases_ = std::make_unique<PurchaseRegister>(mainWindow_.get());
    editor_ = std::make_unique<DocumentEditor>(mainWindow_.get());
    clientPicker_ = std::make_unique<ClientPicker>(mainWindow_.get());
    lineWindow_ = std::make_unique<LineWindow>(mainWindow_.get());
    costCatalogue_ = std::make_unique<CostCatalogue>(mainWindow_.get());
    options_ = std::make_unique<OptionsWindow>(mainWindow_.get());
    formsFolder_ = std::make_unique<FormsFolder>(mainWindow_.get());

    // The main window opens the databases when first shown, so the connection settings have to be
    // in the data module before anyone can show it.
    data_->setConnectionSettings(settings);
    mainWindow_->link(data_.get(), productList_.get(), clientList_.get(), register_.get(),
                      orders_.get(), purchases_.get(), formsFolder_.get(), options_.get());
    options_->link(data_.get());
    // The backups belong to the main window, as does the report lent to the editor below; both
    // borrowers must therefore go before it.
    options_->setBackups(&mainWindow_->backups());
    clientList_->link(data_.get(), clientEditor_.get());
    clientEditor_->link(data_.get());
    clientPicker_->link(data_.get(), clientEditor_.get());
    register_->link(data_.get(), editor_.get());
    orders_->link(data_.get(), editor_.get());
    purchases_->link(data_.get());
    editor_->link(data_.get(), productList_.get(), clientPicker_.get(), lineWindow_.get(),
                  &mainWindow_->documentReport, options_.get());
    lineWindow_->link(data_.get());
    productList_->link(data_.get(), productEditor_.get(), lineWindow_.get());
    productEditor_->link(data_.get(), costCatalogue_.get());
    costCatalogue_->link(data_.get());
}

// Children go before the main window: a QObject deletes the children it still has, and their
// unique_ptrs would then delete them a second time. The data module goes last because the windows
// hold pointers to it. Leaving this to the members' reverse order would destroy data_ before
// productEditor_ and mainWindow_. A new window needs its own reset above mainWindow_.
Program::~Program() {
    formsFolder_.reset();
    options_.reset();
    costCatalogue_.reset();
    lineWindow_.reset();
    clientPicker_.reset();
    editor_.reset();
    orders_.reset();
    purchases_.reset();
    register_.reset();
    clientEditor_.reset();
    productList_.reset();
    clientList_.reset();
    productEditor_.reset();
    mainWindow_.reset();
    data_.reset();
}
