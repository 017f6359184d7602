/*
 * Shows a prepared report one page at a time and lets the user print it, save it as a PDF or
 * change the page setup. Navigation and zoom all go through showPage, which keeps the page number
 * in range and draws the page anew. Printing and page setup share one printer object, so what is
 * set in one dialog carries over to the other. showReport ties it together: it prepares the
 * report, then opens the window on it.
 */
#include "tpreview.h"

#include "ui_tpreview.h"

#include "app/kit/environment.h"
#include "app/kit/guard.h"
#include "printing/renderer.h"
#include "printing/reportcomponent.h"

#include <QApplication>
#include <QFileDialog>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QRegularExpression>

Tpreview::Tpreview(const report::PreparedReport& report, QWidget* parent, QString documentName)
    : VxDialog(parent), ui_(std::make_unique<Ui::Tpreview>()), report_(report),
      documentName_(std::move(documentName)) {
    ui_->setupUi(this);
    setWindowState(Qt::WindowMaximized);
    // The percentage is stored as each item's data, which zoomPercent reads back, so the label can
    // change freely.
    for (int percent : {50, 75, 100, 125, 150, 200})
        ui_->ZoomBox->addItem(QStringLiteral("%1%").arg(percent), percent);
    // Index 2 is 100%. The list is filled and set before its signal is connected, so ZoomBoxChange
    // does not run during setup.
    ui_->ZoomBox->setCurrentIndex(2);
    printer_.setPageSize(QPageSize(QPageSize::A4));
    printer_.setPageOrientation(QPageLayout::Portrait);
    // Puts the painter's origin at the corner of the sheet instead of at the margins.
    printer_.setFullPage(true);

    onEvent(ui_->PrintButton, &QPushButton::clicked, this, &Tpreview::PrintButtonClick);
    onEvent(ui_->ExportButton, &QPushButton::clicked, this, &Tpreview::ExportButtonClick);
    onEvent(ui_->PageSetupButton, &QPushButton::clicked, this, &Tpreview::PageSetupButtonClick);
    onEvent(ui_->FirstButton, &QPushButton::clicked, this, &Tpreview::FirstButtonClick);
    onEvent(ui_->PriorButton, &QPushButton::clicked, this, &Tpreview::PriorButtonClick);
    onEvent(ui_->NextButton, &QPushButton::clicked, this, &Tpreview::NextButtonClick);
    onEvent(ui_->LastButton, &QPushButton::clicked, this, &Tpreview::LastButtonClick);
    onEvent(ui_->ZoomBox, &QComboBox::currentIndexChanged, this, &Tpreview::ZoomBoxChange);
    connect(ui_->CloseButton, &QPushButton::clicked, this, &QDialog::accept);
    showPage(0);
}

Tpreview::~Tpreview() = default;

int Tpreview::zoomPercent() const {
    return ui_->ZoomBox->currentData().toInt();
}

void Tpreview::showPage(int page) {
    const int pages = static_cast<int>(report_.pages.size());
    // Callers may pass a page out of range: -1 becomes 0 and one past the end becomes the last. An
    // empty report gives page 0, and the label then reads "Strona 0 z 0".
    page_ = std::clamp(page, 0, std::max(0, pages - 1));
    // Zoom is applied by rendering at another resolution, not by stretching the picture: a 96 dpi
    // screen at 150% asks for 144 dpi.
    const double dpi = logicalDpiX() * zoomPercent() / 100.0;
    ui_->PageImage->setPixmap(QPixmap::fromImage(report::renderPage(report_, page_, dpi)));
    ui_->PageImage->adjustSize();
    ui_->PageLabel->setText(QStringLiteral("Strona %1 z %2").arg(pages ? page_ + 1 : 0).arg(pages));
}

void Tpreview::FirstButtonClick() {
    showPage(0);
}
void Tpreview::PriorButtonClick() {
    showPage(page_ - 1);
}
void Tpreview::NextButtonClick() {
    showPage(page_ + 1);
}
void Tpreview::LastButtonClick() {
    showPage(static_cast<int>(report_.pages.size()) - 1);
}
void Tpreview::ZoomBoxChange() {
    showPage(page_);
}

void Tpreview::PrintButtonClick() {
    QPrintDialog dialog(&printer_, this);
    // The upper limit stays at least 1 so that the range is valid even for a report without pages.
    dialog.setMinMax(1, std::max<int>(1, static_cast<int>(report_.pages.size())));
    if (dialog.exec() != QDialog::Accepted)
        return;
    QPainter painter;
    if (!painter.begin(&printer_))
        throw report::ReportError(QStringLiteral("Nie można rozpocząć drukowania na drukarce %1.")
                                      .arg(printer_.printerName()));
    // Converts dots per inch to dots per millimetre: 600 dpi gives about 23.6.
    const double pixelsPerMm = printer_.resolution() / 25.4;
    // The dialog counts pages from 1 and reports 0 when no range was chosen, while the report
    // counts from 0: a choice of 2 to 4 prints indexes 1 to 3, and no choice prints everything.
    const int first = printer_.fromPage() > 0 ? printer_.fromPage() - 1 : 0;
    const int last =
        printer_.toPage() > 0 ? printer_.toPage() - 1 : static_cast<int>(report_.pages.size()) - 1;
    for (int page = first; page <= last; ++page) {
        // The painter already starts on a fresh sheet, so a new one is asked for only between
        // pages; otherwise a blank sheet would come out first.
        if (page > first)
            printer_.newPage();
        report::paintPage(painter, report_.pages[page], pixelsPerMm);
    }
    painter.end();
}

// The proposed name is the document's, with what a file name cannot hold
// ("/" of a number) made a dash.
void Tpreview::ExportButtonClick() {
    QString name = documentName_.isEmpty() ? QStringLiteral("wydruk") : documentName_;
    name.replace(QRegularExpression(QStringLiteral("[/\\\\:*?\"<>|]")), QStringLiteral("-"));
    // An empty path ends the export with nothing written.
    const QString path = Environment::current().files->savePdf(this, name + QStringLiteral(".pdf"));
    if (path.isEmpty())
        return;
    // The extension is added only when missing in any letter case, so "A.PDF" is kept as it is.
    report::exportPdf(report_, path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive)
                                   ? path
                                   : path + QStringLiteral(".pdf"));
}

// The dialog writes its choices straight into the shared printer, so they hold for the next
// printing; the page on screen and the PDF export don't use that printer.
void Tpreview::PageSetupButtonClick() {
    QPageSetupDialog dialog(&printer_, this);
    dialog.exec();
}

void showReport(ReportComponent& component, const QString& programFolder,
                const QString& documentName) {
    // Preparing comes before the window is built, so a template error thrown here means no preview
    // opens.
    const report::PreparedReport& prepared = component.prepareReport(programFolder);
    Tpreview preview(prepared, QApplication::activeWindow(), documentName);
    preview.setObjectName(QStringLiteral("Tpreview"));
    preview.showModal();
}
