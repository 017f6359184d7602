/*
 * Draws prepared pages with QPainter, either into an image or into a PDF file. Both ways go
 * through paintPage, which turns each item's millimetres into device pixels once and hands the box
 * to the painter for its type, so they differ only in scale and device. Items are drawn in list
 * order, later ones over earlier ones.
 */
#include "core/report/renderer.h"

#include "core/data/safefile.h"
#include "core/errors.h"

#include <QFile>
#include <QPainter>
#include <QPdfWriter>

#include <cmath>

namespace report {

namespace {

QRectF toDevice(const QRectF& mm, double scale) {
    return QRectF(mm.left() * scale, mm.top() * scale, mm.width() * scale, mm.height() * scale);
}

// At 600 dpi a 1 pt line comes to 600 / 72 = 8.33 pixels.
double penWidth(double points, double pixelsPerMm) {
    return points * 25.4 / 72.0 * pixelsPerMm;
}

void paintFrame(QPainter& painter, const QRectF& box, const Frame& frame, double pixelsPerMm) {
    QPen pen(Qt::black, penWidth(frame.widthPt, pixelsPerMm));
    // Square caps lengthen each side by half the pen width, which closes the corners of the frame.
    pen.setCapStyle(Qt::SquareCap);
    painter.setPen(pen);
    if (frame.top)
        painter.drawLine(box.topLeft(), box.topRight());
    if (frame.bottom)
        painter.drawLine(box.bottomLeft(), box.bottomRight());
    if (frame.left)
        painter.drawLine(box.topLeft(), box.bottomLeft());
    if (frame.right)
        painter.drawLine(box.topRight(), box.bottomRight());
}

// The order matters: the fill goes under the text, and the frame is drawn last so that the fill
// does not cover its inner half.
void paintText(QPainter& painter, const PreparedItem& item, const QRectF& box, double pixelsPerMm) {
    if (item.fill.isValid())
        painter.fillRect(box, item.fill);
    if (!item.text.isEmpty()) {
        painter.setFont(qtFont(item.font));
        painter.setPen(Qt::black);
        const double padX = kTextPaddingMm * pixelsPerMm;
        const double padY = kTextPaddingTopMm * pixelsPerMm;
        // The padding and the wrapping flags match those of textHeightMm; if they differed, lines
        // could break elsewhere than the layout measured.
        const QRectF inner = box.adjusted(padX, padY, -padX, -padY);
        int flags = item.wordWrap ? Qt::TextWordWrap : Qt::TextSingleLine;
        flags |= item.verticalCenter ? Qt::AlignVCenter : Qt::AlignTop;
        flags |= item.align == HAlign::Center  ? Qt::AlignHCenter
                 : item.align == HAlign::Right ? Qt::AlignRight
                                               : Qt::AlignLeft;
        painter.save();
        painter.setClipRect(box);
        painter.drawText(inner, flags, item.text);
        // Ends the clipping before the frame is drawn, as half of the frame's line width lies
        // outside the box.
        painter.restore();
    }
    if (item.frame.any())
        paintFrame(painter, box, item.frame, pixelsPerMm);
}

void paintPicture(QPainter& painter, const PreparedItem& item, const QRectF& box) {
    if (!item.image.isNull()) {
        // A code of square modules: as large as the box allows, edges kept sharp.
        QSizeF size = item.image.size();
        size.scale(box.size(), Qt::KeepAspectRatio);
        QRectF target(box.topLeft(), size);
        if (item.center)
            target.moveCenter(box.center());
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(target, item.image);
        painter.restore();
        return;
    }
    // A missing or unreadable picture leaves its place empty and the rest of the page still
    // prints.
    if (item.picturePath.isEmpty() || !QFile::exists(item.picturePath))
        return;
    const QImage image(item.picturePath);
    if (image.isNull())
        return;
    if (item.stretch) {
        painter.drawImage(box, image);
        return;
    }
    // Natural size at the picture's own resolution, shrunk to fit if needed.
    const double dpm = image.dotsPerMeterX() > 0 ? image.dotsPerMeterX() : 96 / 0.0254;
    // A picture 600 pixels wide at 300 dpi is 2 inches, so it takes 1200 pixels on a 600 dpi
    // device. It is shrunk to fit the box but never enlarged.
    const double deviceDpm = painter.device()->logicalDpiX() / 0.0254;
    QSizeF size(image.width() / dpm * deviceDpm, image.height() / dpm * deviceDpm);
    if (size.width() > box.width() || size.height() > box.height())
        size.scale(box.size(), Qt::KeepAspectRatio);
    QRectF target(box.topLeft(), size);
    if (item.center)
        target.moveCenter(box.center());
    painter.drawImage(target, image);
}

} // namespace

void paintPage(QPainter& painter, const PreparedPage& page, double pixelsPerMm) {
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    for (const PreparedItem& item : page.items) {
        const QRectF box = toDevice(item.rect, pixelsPerMm);
        switch (item.type) {
        case Object::Type::Text:
            paintText(painter, item, box, pixelsPerMm);
            break;
        case Object::Type::Line:
            painter.setPen(QPen(Qt::black, penWidth(item.lineWidthPt, pixelsPerMm)));
            // Drawn corner to corner, so a box of zero height gives a horizontal line.
            painter.drawLine(box.topLeft(), box.bottomRight());
            break;
        case Object::Type::Picture:
            paintPicture(painter, item, box);
            break;
        }
    }
}

// An A4 page at 150 dpi becomes 1240 by 1754 pixels. Pages count from 0, and a number outside the
// report gives a blank white page.
QImage renderPage(const PreparedReport& report, int page, double dpi) {
    const double pixelsPerMm = dpi / 25.4;
    QImage image(qRound(report.page.width * pixelsPerMm), qRound(report.page.height * pixelsPerMm),
                 QImage::Format_RGB32);
    // Font sizes in points and natural picture sizes depend on the image's resolution, so it must
    // agree with pixelsPerMm.
    image.setDotsPerMeterX(qRound(dpi / 0.0254));
    image.setDotsPerMeterY(qRound(dpi / 0.0254));
    image.fill(Qt::white);
    if (page >= 0 && page < report.pages.size()) {
        QPainter painter(&image);
        paintPage(painter, report.pages[page], pixelsPerMm);
    }
    return image;
}

namespace {

void writePdf(const PreparedReport& report, const QString& path) {
    // Only a complete file takes the chosen name.
    SafeFile file(path);
    {
        // The inner block ends the painter and the writer before the file is committed. An error
        // thrown inside it skips the commit.
        QPdfWriter writer(&file.device());
        writer.setTitle(QStringLiteral("Zudoziveri Vodezozaz VX"));
        writer.setCreator(QStringLiteral("Zudoziveri Vodezozaz VX"));
        writer.setPageSize(
            QPageSize(QSizeF(report.page.width, report.page.height), QPageSize::Millimeter));
        // The layout already includes the page margins, so the writer must not shift the drawing
        // by its own.
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        writer.setResolution(600);
        QPainter painter;
        if (!painter.begin(&writer))
            throw ReportError(QStringLiteral("Nie można zapisać pliku PDF %1.").arg(path));
        const double pixelsPerMm = writer.resolution() / 25.4;
        for (int i = 0; i < report.pages.size(); ++i) {
            // The writer opens with its first page ready; a new one is needed only between pages.
            if (i > 0)
                writer.newPage();
            paintPage(painter, report.pages[i], pixelsPerMm);
        }
        // Ended explicitly so that a failure is reported; the painter's destructor would give no
        // result to check.
        if (!painter.end())
            throw ReportError(QStringLiteral("Nie można zapisać pliku PDF %1.").arg(path));
    }
    file.commit();
}

} // namespace

void exportPdf(const PreparedReport& report, const QString& path) {
    try {
        writePdf(report, path);
    } catch (const UserError& error) {
        // Callers get file errors as a ReportError too, with the message unchanged.
        throw ReportError(error.message());
    }
}

} // namespace report
