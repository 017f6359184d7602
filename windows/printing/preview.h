#pragma once

#include "core/report/layout.h"
#include "windows/kit/window.h"

#include <QPrinter>

#include <memory>

namespace Ui {
class PreviewWindow;
}
class ReportComponent;

// The report preview: prepared pages at a chosen zoom (100 % at first),
// page by page, with print, PDF export and page setup. Modal, maximised.
class PreviewWindow : public VxDialog {
    Q_OBJECT
public:
    // `documentName` names the PDF the export proposes ("Faktura VAT 7-2026").
    explicit PreviewWindow(const report::PreparedReport& report, QWidget* parent = nullptr,
                           QString documentName = QString());
    ~PreviewWindow() override;

    Ui::PreviewWindow* ui() const { return ui_.get(); }
    const report::PreparedReport& preparedReport() const { return report_; }
    int currentPage() const { return page_; }
    int zoomPercent() const;

public slots:
    void print();
    void exportPdf();
    void pageSetup();
    void firstPage();
    void priorPage();
    void nextPage();
    void lastPage();
    void zoomChosen();

private:
    void showPage(int page);

    std::unique_ptr<Ui::PreviewWindow> ui_;
    const report::PreparedReport& report_;
    QPrinter printer_;
    QString documentName_;
    int page_ = 0;
};

// Prepares the report afresh and shows it in the preview; its PDF export
// proposes a file named after `documentName`.
void showReport(ReportComponent& component, const QString& programFolder,
                const QString& documentName = QString());
