#pragma once

#include "core/report/report.h"
#include "core/report/reportdata.h"

#include <QFont>
#include <QList>
#include <QStringList>

namespace report {

// One positioned, already formatted thing on a prepared page (millimetres
// from the page's top-left corner).
struct PreparedItem {
    Object::Type type = Object::Type::Text;
    QString name;
    QRectF rect;
    QString text;
    Font font;
    HAlign align = HAlign::Left;
    bool verticalCenter = false;
    bool wordWrap = true;
    QColor fill;
    Frame frame;
    double lineWidthPt = 1.0;
    QString picturePath;
    QImage image; // drawn instead of the file
    bool center = true;
    bool stretch = false;
};

struct PreparedPage {
    QList<PreparedItem> items;
    // The texts of the page, top to bottom and left to right.
    QStringList texts() const;
};

struct PreparedReport {
    PageSettings page;
    QList<PreparedPage> pages;
};

// Inner spacing of text objects, the same for layout and painting.
constexpr double kTextPaddingMm = 1.0;    // left and right: clear of a cell's rules
constexpr double kTextPaddingTopMm = 0.3; // above and below

// The Qt font of a report font (sizes in points, no hinting, so that layout
// and painting agree at every resolution).
QFont qtFont(const Font& font);

// The height a text needs in a box of the given width, in millimetres.
double textHeightMm(const Font& font, const QString& text, double widthMm, bool wordWrap);

// The font size at which a line of text fits a width; the font's own size
// when it fits already, never below a legible 5 points.
double fittingSizePt(const Font& font, const QString& text, double widthMm);

// Lays the report out on pages with the current rows of the datasets. Texts
// that print the page total are filled in once the last page is known.
// `programFolder` locates pictures.
PreparedReport prepareReport(const Report& report, const ReportData& data,
                             const QString& programFolder);

} // namespace report
