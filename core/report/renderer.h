#pragma once

#include "core/report/layout.h"

#include <QImage>

class QPainter;

namespace report {

// Paints a prepared page; the painter's device decides the resolution.
void paintPage(QPainter& painter, const PreparedPage& page, double pixelsPerMm);

// A page as an image at `dpi` (the preview: 96 dpi is 100 %).
QImage renderPage(const PreparedReport& report, int page, double dpi);

// Writes every page to a PDF file with its text and fonts embedded; throws
// ReportError when the file cannot be written.
void exportPdf(const PreparedReport& report, const QString& path);

} // namespace report
