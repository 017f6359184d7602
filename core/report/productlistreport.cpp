/*
 * Builds the layout of the product list in code, as a list of bands for the report layouter; it
 * reads no data itself. Object positions are in millimetres, with tops counted from their own
 * band. The texts in square brackets are placeholders, expanded later for each row or page.
 */
#include "core/report/productlistreport.h"

using namespace report;

namespace {

const QColor kGrey(0xD9, 0xD9, 0xD9);

Object text(const QRectF& rect, const QString& content, HAlign align = HAlign::Left) {
    Object object;
    object.rect = rect;
    object.text = content;
    object.align = align;
    return object;
}

Object cell(double left, double top, double width, double height, const QString& content,
            HAlign align) {
    Object object = text(QRectF(left, top, width, height), content, align);
    object.frame = Frame{true, true, true, true, 1.0};
    object.verticalCenter = true;
    return object;
}

struct Column {
    double left, width;
    const char* heading;
    const char* field;
    HAlign align;
};

// Each column starts where the one before ends, 11 + 9 = 20, 20 + 59 = 79 and so on up to 198, so
// neighbouring frames share a line. Changing a width means moving the columns after it.
const Column kColumns[] = {
    {11, 9, "Lp.", "[Line#]", HAlign::Right},
    {20, 59, "Nazwa produktu", "[frxDBDataset14.\"nazwa\"]", HAlign::Left},
    {79, 23, "PKWiU", "[frxDBDataset14.\"pkwiu\"]", HAlign::Left},
    {102, 23, "j.m.", "[frxDBDataset14.\"jednostka\"]", HAlign::Right},
    {125, 24, "Cena netto", "[frxDBDataset14.\"cenan\"]", HAlign::Right},
    {149, 22, "Vat", "[frxDBDataset14.\"vat\"]", HAlign::Right},
    {171, 27, "Wartość brutto", "[frxDBDataset14.\"cenab\"]", HAlign::Right},
};

} // namespace

Report productListReport() {
    Report report;
    report.page.topLine = true;

    // An empty band that moves the first page's header down by 7 mm; later pages start without it.
    report.bands << Band{
        BandKind::ReportTitle, QStringLiteral("ReportTitle1"), 7, {}, false, {}, {}};

    Object title =
        text(QRectF(10, 6, 190, 6), QStringLiteral("Lista produktów i usług"), HAlign::Center);
    title.font.sizePt = 12;
    title.font.bold = true;
    report.bands << Band{
        BandKind::PageHeader, QStringLiteral("PageHeader1"), 12, {}, false, {title}, {}};

    // As a data band, not a Header band, this prints once per row of its dataset and is not
    // repeated when the products run on to another page.
    Band heading{BandKind::MasterData,
                 QStringLiteral("MasterData1"),
                 12,
                 QStringLiteral("frxDBDataset8"),
                 false,
                 {},
                 {}};
    Object rule;
    rule.type = Object::Type::Line;
    rule.rect = QRectF(10, 3, 190, 0);
    heading.objects << rule;
    for (const Column& column : kColumns) {
        Object head = cell(column.left, 7, column.width, 5, QString::fromUtf8(column.heading),
                           HAlign::Center);
        head.fill = kGrey;
        head.frame.widthPt = 1.5;
        heading.objects << head;
    }
    report.bands << heading;

    Band rows{BandKind::MasterData,
              QStringLiteral("MasterData2"),
              5,
              QStringLiteral("frxDBDataset14"),
              false,
              {},
              {}};
    for (const Column& column : kColumns) {
        Object value =
            cell(column.left, 0, column.width, 5, QString::fromUtf8(column.field), column.align);
        // Growing and filling go together: a long name makes its row taller, and the other cells
        // stretch to the same bottom edge.
        value.grow = true;
        value.fillBand = true;
        rows.objects << value;
    }
    report.bands << rows;

    // The right edge, 142 + 58 = 200, lines up with that of the title and the rule.
    Object footer = text(QRectF(142, 2, 58, 5), QStringLiteral("Strona  [Page#] z [TotalPages#]"),
                         HAlign::Right);
    report.bands << Band{
        BandKind::PageFooter, QStringLiteral("PageFooter1"), 14, {}, false, {footer}, {}};
    return report;
}
