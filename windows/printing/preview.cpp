/*
 * Shows a prepared report one page at a time as an image, and sends the same pages to a printer or
 * a PDF file. The page buttons and the zoom box all end in showPage, which keeps page_ in range
 * and redraws. Printing and export read report_ directly, so the zoom doesn't affect them. Page
 * setup and the print dialog share printer_, so what is chosen there lasts until the window
 * closes. showReport prepares the report and runs the window modally.
 */
#include "windows/printing/preview.h"

#include "ui_preview.h"

#include "core/report/renderer.h"
#include "core/report/reportcomponent.h"
#include "windows/kit/environment.h"
#include "windows/kit/guard.h"

#include <QApplication>
#include <QFileDialog>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QRegularExpression>

// report_ is a reference, not a copy: the prepared report must outlive this window and stay
// unchanged while it is open.
PreviewWindow::PreviewWindow(const report::PreparedReport& report, QWidget* parent,
                             QString documentName)
    : VxDialog(parent), ui_(std::make_unique<Ui::PreviewWindow>()), report_(report),
      documentName_(std::move(documentName)) {
    ui_->setupUi(this);
    setWindowState(Qt::WindowMaximized);
    for (int percent : {50, 75, 100, 125, 150, 200})
        ui_->ZoomBox->addItem(QStringLiteral("%1%").arg(percent), percent);
    // Index 2 is 100 in the list above. It is set before the zoom signal is connected, so the
    // first drawing comes from showPage(0) at the end.
    ui_->ZoomBox->setCurrentIndex(2);
    printer_.setPageSize(QPageSize(QPageSize::A4));
    printer_.setPageOrientation(QPageLayout::Portrait);
    // Full page puts the origin at the corner of the paper instead of the printable area, so
    // positions in millimetres count from the paper's edge.
    printer_.setFullPage(true);

    onEvent(ui_->PrintButton, &QPushButton::clicked, this, &PreviewWindow::print);
    onEvent(ui_->ExportButton, &QPushButton::clicked, this, &PreviewWindow::exportPdf);
    onEvent(ui_->PageSetupButton, &QPushButton::clicked, this, &PreviewWindow::pageSetup);
    onEvent(ui_->FirstButton, &QPushButton::clicked, this, &PreviewWindow::firstPage);
    onEvent(ui_->PriorButton, &QPushButton::clicked, this, &PreviewWindow::priorPage);
    onEvent(ui_->NextButton, &QPushButton::clicked, this, &PreviewWindow::nextPage);
    onEvent(ui_->LastButton, &QPushButton::clicked, this, &PreviewWindow::lastPage);
    onEvent(ui_->ZoomBox, &QComboBox::currentIndexChanged, this, &PreviewWindow::zoomChosen);
    connect(ui_->CloseButton, &QPushButton::clicked, this, &QDialog::accept);
    showPage(0);
}

PreviewWindow::~PreviewWindow() = default;

int PreviewWindow::zoomPercent() const {
    return ui_->ZoomBox->currentData().toInt();
}

void PreviewWindow::showPage(int page) {
    const int pages = static_cast<int>(report_.pages.size());
    // The inner max keeps the upper bound at 0 for a report without pages, as std::clamp needs
    // bounds in order. Clamping here lets the callers pass -1 or one past the end: "prior" on the
    // first page stays there.
    page_ = std::clamp(page, 0, std::max(0, pages - 1));
    // On a 96 dpi screen at 150 % the page is rendered at 144 dpi, so text is drawn at that size
    // rather than stretched.
    const double dpi = logicalDpiX() * zoomPercent() / 100.0;
    ui_->PageImage->setPixmap(QPixmap::fromImage(report::renderPage(report_, page_, dpi)));
    ui_->PageImage->adjustSize();
    ui_->PageLabel->setText(QStringLiteral("Strona %1 z %2").arg(pages ? page_ + 1 : 0).arg(pages));
}

void PreviewWindow::firstPage() {
    showPage(0);
}
void PreviewWindow::priorPage() {
    showPage(page_ - 1);
}
void PreviewWindow::nextPage() {
    showPage(page_ + 1);
}
void PreviewWindow::lastPage() {
    showPage(static_cast<int>(report_.pages.size()) - 1);
}
void PreviewWindow::zoomChosen() {
    showPage(page_);
}

void PreviewWindow::print() {
    QPrintDialog dialog(&printer_, this);
    dialog.setMinMax(1, std::max<int>(1, static_cast<int>(report_.pages.size())));
    if (dialog.exec() != QDialog::Accepted)
        return;
    QPainter painter;
    if (!painter.begin(&printer_))
        throw report::ReportError(QStringLiteral("Nie można rozpocząć drukowania na drukarce %1.")
                                      .arg(printer_.printerName()));
    const double pixelsPerMm = printer_.resolution() / 25.4;
    // Qt counts printed pages from 1 and gives 0 when no range was chosen, which here means the
    // whole report. A range of 2 to 4 becomes indexes 1 to 3.
    const int first = printer_.fromPage() > 0 ? printer_.fromPage() - 1 : 0;
    const int last =
        printer_.toPage() > 0 ? printer_.toPage() - 1 : static_cast<int>(report_.pages.size()) - 1;
    for (int page = first; page <= last; ++page) {
        // The painter starts on a fresh sheet, so a new page is asked for before every page but
        // the first; otherwise a blank sheet would come out.
        if (page > first)
            printer_.newPage();
        report::paintPage(painter, report_.pages[page], pixelsPerMm);
    }
    painter.end();
}

// The proposed name is the document's, with what a file name cannot hold
// ("/" of a number) made a dash.
void PreviewWindow::exportPdf() {
    QString name = documentName_.isEmpty() ? QStringLiteral("wydruk") : documentName_;
    name.replace(QRegularExpression(QStringLiteral("[/\\\\:*?\"<>|]")), QStringLiteral("-"));
    const QString path = Environment::current().files->savePdf(this, name + QStringLiteral(".pdf"));
    if (path.isEmpty())
        return;
    // The extension is compared without regard to case, so "a.PDF" is kept and "a" becomes
    // "a.pdf".
    report::exportPdf(report_, path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive)
                                   ? path
                                   : path + QStringLiteral(".pdf"));
}

void PreviewWindow::pageSetup() {
    QPageSetupDialog dialog(&printer_, this);
    dialog.exec();
}

void showReport(ReportComponent& component, const QString& programFolder,
                const QString& documentName) {
    // The window refers to this prepared report, so the component mustn't prepare another until
    // showModal returns.
    const report::PreparedReport& prepared = component.prepareReport(programFolder);
    PreviewWindow preview(prepared, QApplication::activeWindow(), documentName);
    preview.setObjectName(QStringLiteral("PreviewWindow"));
    preview.showModal();
}
