#pragma once

#include "core/money/money.h"
#include "windows/kit/window.h"

#include <memory>

namespace Ui {
class LineWindow;
}
class DataModule;

// "Szczegóły pozycji": one line of the document, the current row of qzestaw.
// Its amounts follow the quantity as it is typed; the data module derives
// them again whenever the line is stored.
class LineWindow : public VxDialog {
    Q_OBJECT
public:
    explicit LineWindow(QWidget* parent = nullptr);
    ~LineWindow() override;

    void link(DataModule* dataModule);
    Ui::LineWindow* ui() const { return ui_.get(); }
    // On a correction the net price and the rate of a line may be changed
    // too (a wrong price or rate is corrected so); elsewhere they are the
    // product's.
    void setCorrecting(bool correcting);

public slots:
    void recalculate();
    void addLine();
    void cancelLine();

protected:
    void reject() override;
    void showEvent(QShowEvent* event) override;
    // The line opens at its quantity: the product is chosen already.
    QWidget* firstField() const override;

private:
    void showAmounts();
    void takeTypedLine();

    std::unique_ptr<Ui::LineWindow> ui_;
    DataModule* data_ = nullptr;
    bool correcting_ = false;
};

// The quantity typed into a line, in thousandths: a clear message for
// text that is no quantity (a letter, two separators, a sign, an exponent,
// more than three decimals, a number beyond what prints).
qint64 typedQuantity(const QString& text);
