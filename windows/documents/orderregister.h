#pragma once

#include "windows/kit/window.h"

#include <memory>

namespace Ui {
class OrderRegister;
}
class AdvanceDialog;
class DataModule;
class DocumentEditor;
class OrderFigures;

// "Zlecenia": the jobs a firm agreed on, with what each is worth, what was
// paid in advance and what remains; the way to an order's advance invoices
// and to the invoice that settles it.
class OrderRegister : public VxDialog {
    Q_OBJECT
public:
    explicit OrderRegister(QWidget* parent = nullptr);
    ~OrderRegister() override;

    void link(DataModule* dataModule, DocumentEditor* documentEditor);
    Ui::OrderRegister* ui() const { return ui_.get(); }
    AdvanceDialog& advanceDialog() { return *advance_; }

    // Lists every order, in the order they were made.
    void listOrders();

public slots:
    void addOrder();
    void editOrder();
    void deleteOrder();
    void startAdvance();
    void startFinal();
    void cancelOrReopen();
    void searchByNumber();

protected:
    void FormShow() override;
    QWidget* firstField() const override;

private:
    int currentOrder(const QString& missing) const;
    void openOnOrder(int document);
    void refresh();
    void showCurrent();

    std::unique_ptr<Ui::OrderRegister> ui_;
    std::unique_ptr<AdvanceDialog> advance_;
    DataModule* data_ = nullptr;
    DocumentEditor* editor_ = nullptr;
    std::unique_ptr<OrderFigures> figures_;
};
