#pragma once

#include "core/errors.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>

#include <stdexcept>

// A band report: a page description made of bands that hold text objects,
// lines and pictures, placed in millimetres. The layout engine turns it and
// the report datasets into prepared pages.
namespace report {

// A template that cannot be read, or an expression that cannot be evaluated.
class ReportError : public FileError {
public:
    using FileError::FileError;
};

enum class HAlign { Left, Center, Right };

struct Frame {
    bool left = false;
    bool top = false;
    bool right = false;
    bool bottom = false;
    double widthPt = 1.0;
    bool any() const { return left || top || right || bottom; }
    // The sides drawn, as templates name them: "ltrb", "t", "" for none.
    QString sides() const;
};

struct Font {
    QString family = QStringLiteral("Arial");
    double sizePt = 10.0;
    bool bold = false;
};

struct Object {
    enum class Type { Text, Line, Picture };
    Type type = Type::Text;
    QString name;
    QRectF rect; // left from the page's left edge, top from the band's top; millimetres

    // Text objects: fixed text mixed with [expressions].
    QString text;
    Font font;
    HAlign align = HAlign::Left;
    bool verticalCenter = false;
    bool wordWrap = true;
    bool grow = false;     // taller when its text needs it
    bool fillBand = false; // as tall as its band ends up
    QString format;        // "%2.2f" or "%2.2n" for numbers
    bool hideZeros = false;
    QColor fill; // invalid: no fill
    Frame frame;

    // Lines: from rect's top-left, across its width or down its height.
    double lineWidthPt = 1.0;

    // Pictures: a file in the program's folder, or a picture the program
    // makes (a verification code), which is never read from a template.
    QString file;
    QImage image;
    bool center = true;
    bool stretch = false;
};

enum class BandKind { ReportTitle, PageHeader, Header, MasterData, ReportSummary, PageFooter };

struct Band {
    BandKind kind = BandKind::MasterData;
    QString name;
    double height = 0;         // millimetres
    QString dataset;           // data bands: the report dataset walked row by row
    bool keepTogether = false; // a header: kept on one page with all its rows
    QList<Object> objects;
    QString skipZero; // data bands: rows whose field of that name is zero are left out
    // Summaries: printed only when the program has put a picture into one of
    // its objects (the verification code of an e-invoice).
    bool onlyWithPicture = false;
    bool hasPicture() const;
};

struct PageSettings {
    double width = 210;
    double height = 297;
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
    bool topLine = false; // a line along the top edge of every page
};

struct Report {
    PageSettings page;
    QList<Band> bands;
    QString source; // the template file it was read from, for messages

    bool isEmpty() const { return bands.isEmpty(); }
    // An object of any band by its name, ignoring case; null when none.
    Object* findObject(const QString& name);
};

QString bandKindName(BandKind kind);

} // namespace report
