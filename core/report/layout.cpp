/*
 * Turns a report description and its dataset rows into pages of positioned items, in millimetres.
 * prepareReport runs a Layouter, which walks the bands in order: each is measured relative to its
 * own top, checked against the room left on the page, and then put at the cursor y_, which moves
 * down by its height. Starting a page adds the page header and sets freshTop_; finishing one adds
 * the footer. Texts that print the page total are noted on the way and expanded again after the
 * last page is finished. The font and text measuring functions at the top also serve the painting
 * code, so both must keep to the same fonts and padding.
 */
#include "core/report/layout.h"

#include "core/data/dataset.h"
#include "core/data/numbers.h"

#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QImage>

#include <algorithm>
#include <numeric>

namespace report {

namespace {

constexpr double kMmPerPt = 25.4 / 72.0;

// Text is measured on a 72 dpi device, where one pixel is one point.
QPaintDevice& measuringDevice() {
    // 2835 dots per metre come to 72.01 dpi. The image is built once, on first use, and serves
    // only as a measuring device.
    static QImage device = [] {
        QImage image(1, 1, QImage::Format_RGB32);
        image.setDotsPerMeterX(2835);
        image.setDotsPerMeterY(2835);
        return image;
    }();
    return device;
}

} // namespace

QFont qtFont(const Font& font) {
    QFont result(font.family);
    result.setPointSizeF(font.sizePt);
    result.setBold(font.bold);
    result.setHintingPreference(QFont::PreferNoHinting);
    return result;
}

double fittingSizePt(const Font& font, const QString& text, double widthMm) {
    constexpr double kSmallest = 5.0;
    const QFontMetricsF metrics(qtFont(font), &measuringDevice());
    // The padding on both sides is taken off first: a 24 mm box leaves 22 mm, about 62.4 pt. The
    // minimum of 1 keeps the width positive for boxes narrower than their padding.
    const double widthPt = std::max(1.0, (widthMm - 2 * kTextPaddingMm) / kMmPerPt);
    const double needed = metrics.horizontalAdvance(text);
    if (needed <= widthPt || needed <= 0)
        return font.sizePt;
    // Glyph widths do not scale quite in proportion: step down until it fits.
    Font smaller = font;
    smaller.sizePt = font.sizePt * widthPt / needed;
    for (int step = 0; step < 20 && smaller.sizePt > kSmallest; ++step) {
        if (QFontMetricsF(qtFont(smaller), &measuringDevice()).horizontalAdvance(text) <= widthPt)
            break;
        smaller.sizePt *= 0.97;
    }
    return std::max(kSmallest, smaller.sizePt);
}

// Empty text, and a single line that fits or may not wrap, take the height of one line plus the
// padding above and below. Only the remaining texts need the slower bounding rectangle.
double textHeightMm(const Font& font, const QString& text, double widthMm, bool wordWrap) {
    const QFontMetricsF metrics(qtFont(font), &measuringDevice());
    if (text.isEmpty())
        return metrics.height() * kMmPerPt + 2 * kTextPaddingTopMm;
    const double widthPt = std::max(1.0, (widthMm - 2 * kTextPaddingMm) / kMmPerPt);
    if (!text.contains(QLatin1Char('\n')) &&
        (!wordWrap || metrics.horizontalAdvance(text) <= widthPt))
        return metrics.height() * kMmPerPt + 2 * kTextPaddingTopMm;
    const int flags = wordWrap ? Qt::TextWordWrap : Qt::TextSingleLine;
    // The box is made 1e6 points tall so that the width alone decides where lines break.
    const QRectF bounds = metrics.boundingRect(QRectF(0, 0, widthPt, 1e6), flags, text);
    return bounds.height() * kMmPerPt + 2 * kTextPaddingTopMm;
}

QStringList PreparedPage::texts() const {
    QList<const PreparedItem*> ordered;
    for (const PreparedItem& item : items)
        if (item.type == Object::Type::Text)
            ordered << &item;
    // Tops no more than 0.01 mm apart count as one row, which is then read from left to right.
    // Items at the same position keep their order on the page.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const PreparedItem* a, const PreparedItem* b) {
                         if (std::abs(a->rect.top() - b->rect.top()) > 0.01)
                             return a->rect.top() < b->rect.top();
                         return a->rect.left() < b->rect.left();
                     });
    QStringList result;
    for (const PreparedItem* item : ordered)
        result << item->text;
    return result;
}

namespace {

// Holds the state of one layout run. It keeps references to the report and data and pointers to
// bands and objects inside the report, so neither may change or go away while it runs.
class Layouter {
public:
    Layouter(const Report& report, const ReportData& data, const QString& programFolder)
        : report_(report), data_(data), evaluator_(report, data), folder_(programFolder) {
        // The first page header and the first page footer are the ones used; later bands of those
        // kinds are ignored.
        for (const Band& band : report.bands) {
            if (band.kind == BandKind::PageHeader && !pageHeader_)
                pageHeader_ = &band;
            if (band.kind == BandKind::PageFooter && !pageFooter_)
                pageFooter_ = &band;
        }
    }

    PreparedReport run() {
        out_ = PreparedReport{report_.page, {}};
        deferred_.clear();
        startPage(true);
        for (int i = 0; i < report_.bands.size(); ++i) {
            const Band& band = report_.bands[i];
            // Titles, page headers and page footers are placed by startPage and finishPage. A
            // Header band is printed only through the data band directly after it, so it is passed
            // over here.
            switch (band.kind) {
            case BandKind::ReportSummary:
                if (printsAtAll(band))
                    place(band, RowContext{});
                break;
            case BandKind::MasterData:
                placeData(i > 0 && report_.bands[i - 1].kind == BandKind::Header
                              ? &report_.bands[i - 1]
                              : nullptr,
                          band, i);
                break;
            default:
                break;
            }
        }
        // The last footer has to be on its page before the totals are filled in, because its own
        // text may be one of those waiting for the total.
        finishPage();
        fillInPageTotals();
        return out_;
    }

private:
    // Texts that print the page total are expanded once every page exists.
    struct Deferred {
        int page;
        // An index rather than a pointer, since the page's item list may move in memory as it
        // grows.
        int item;
        const Object* object;
        RowContext row;
    };

    void fillInPageTotals() {
        const int total = static_cast<int>(out_.pages.size());
        // Page indexes start at 0 and printed page numbers at 1. Only the text is replaced: the
        // item keeps the rectangle and font size it got while the total was still given as 0.
        for (const Deferred& d : std::as_const(deferred_))
            out_.pages[d.page].items[d.item].text =
                evaluator_.expand(*d.object, d.row, PageContext{d.page + 1, total});
    }

    // The items and sources run in parallel, one of each per object of the band. Item tops count
    // from the top of the band until put moves them to the page.
    struct Measured {
        double height = 0;
        QList<PreparedItem> items;
        QList<const Object*> sources;
        RowContext row;
    };

    // The page being filled is the last in the list, so its number equals the page count so far.
    PageContext pageContext() const { return PageContext{static_cast<int>(out_.pages.size()), 0}; }

    // Many cells repeat their text ("m2", "23"): measure each text once.
    double neededHeight(const Object& object, const QString& text) const {
        // Font, width and wrapping are fixed for an object, so its address and the text are enough
        // as a key.
        QHash<QString, double>& heights = heights_[&object];
        auto cached = heights.constFind(text);
        if (cached != heights.constEnd())
            return *cached;
        const double height = textHeightMm(object.font, text, object.rect.width(), object.wordWrap);
        heights.insert(text, height);
        return height;
    }

    double contentTop() const { return report_.page.top; }
    // Room for the footer is kept free on each page: a 297 mm page with a 10 mm bottom margin and
    // a 14 mm footer takes bands down to 273 mm.
    double contentBottom() const {
        return report_.page.height - report_.page.bottom - (pageFooter_ ? pageFooter_->height : 0);
    }

    PreparedItem itemOf(const Object& object, const RowContext& row) const {
        PreparedItem item;
        item.type = object.type;
        item.name = object.name;
        item.rect = object.rect;
        item.font = object.font;
        item.align = object.align;
        item.verticalCenter = object.verticalCenter;
        item.wordWrap = object.wordWrap;
        item.fill = object.fill;
        item.frame = object.frame;
        item.lineWidthPt = object.lineWidthPt;
        item.center = object.center;
        item.stretch = object.stretch;
        if (object.type == Object::Type::Text) {
            item.text = evaluator_.expand(object, row, pageContext());
            // A number, or a text kept on one line, is never cut or run into
            // its neighbour: it prints smaller where it is too wide.
            if ((!object.format.isEmpty() || !object.wordWrap) && !item.text.contains(u'\n'))
                item.font.sizePt = fittingSizePt(object.font, item.text, object.rect.width());
        }
        if (object.type == Object::Type::Picture && !object.file.isEmpty())
            item.picturePath = folder_ + object.file;
        item.image = object.image;
        return item;
    }

    // A band's items with the band grown to its tallest growing object. An
    // object that grows pushes down what lies below it in its band.
    Measured measure(const Band& band, const RowContext& row) const {
        Measured measured{band.height, {}, {}, row};
        QList<double> growth; // how much taller each object became
        for (const Object& object : band.objects) {
            PreparedItem item = itemOf(object, row);
            measured.sources << &object;
            double grown = 0;
            if (object.type == Object::Type::Text && object.grow) {
                const double needed = neededHeight(object, item.text);
                // An object only ever grows; a short text leaves it at its designed height.
                if (needed > item.rect.height()) {
                    grown = needed - item.rect.height();
                    item.rect.setHeight(needed);
                }
            }
            growth << grown;
            measured.items << item;
        }
        pushDownBelowGrowers(band, growth, measured.items);
        for (const PreparedItem& item : std::as_const(measured.items))
            measured.height = std::max(measured.height, item.rect.bottom());
        // Stretching comes last because the band's height is final only after growing and pushing
        // down. If one 5 mm cell of a row wraps to 9 mm, the fillBand cells beside it reach down
        // to 9 mm too.
        for (int i = 0; i < band.objects.size(); ++i)
            if (band.objects[i].fillBand)
                measured.items[i].rect.setBottom(measured.height);
        return measured;
    }

    // Each object moves down by the most that the objects above it
    // (overlapping it across) grew and were moved, taken top to bottom: a
    // moved object pushes what lies below it as a grown one does, so that a
    // rule across the page carries down both columns under it.
    static void pushDownBelowGrowers(const Band& band, const QList<double>& growth,
                                     QList<PreparedItem>& items) {
        QList<int> order(band.objects.size());
        std::iota(order.begin(), order.end(), 0);
        // Sorting by top means that the shift of an object above is already settled when the
        // objects below it ask for it.
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            return band.objects[a].rect.top() < band.objects[b].rect.top();
        });
        QList<double> shift(band.objects.size(), 0.0);
        for (int i : std::as_const(order)) {
            const QRectF& below = band.objects[i].rect;
            for (int j : std::as_const(order)) {
                const QRectF& above = band.objects[j].rect;
                // Skips the object itself, those that neither grew nor moved, and those that do
                // not end above this one. The designed positions are compared, not the grown ones,
                // and an object touching the next still counts as above it.
                if (j == i || (growth[j] <= 0 && shift[j] <= 0) ||
                    above.bottom() > below.top() + 1e-6)
                    continue;
                const bool across = above.left() < below.right() && below.left() < above.right();
                // The largest push counts, not the sum: neighbours growing by 3 and 4 mm move a
                // rule below them by 4 mm. The rule, with no growth of its own, then passes the
                // same 4 mm on.
                if (across)
                    shift[i] = std::max(shift[i], shift[j] + growth[j]);
            }
        }
        for (int i = 0; i < items.size(); ++i)
            items[i].rect.translate(0, shift[i]);
    }

    void put(const Measured& measured) {
        QList<PreparedItem>& items = out_.pages.last().items;
        for (int i = 0; i < measured.items.size(); ++i) {
            PreparedItem item = measured.items[i];
            item.rect.translate(0, y_);
            // The object's own text is searched because the item's text is already expanded and no
            // longer shows the placeholder. The item count before appending is the index this item
            // is about to get.
            if (measured.sources[i]->text.contains(QLatin1String("TotalPages#"),
                                                   Qt::CaseInsensitive))
                deferred_.append({static_cast<int>(out_.pages.size()) - 1,
                                  static_cast<int>(items.size()), measured.sources[i],
                                  measured.row});
            items << item;
        }
        y_ += measured.height;
    }

    // True while nothing stands below the page header. Page breaks ask this first, so that a band
    // taller than a whole page is placed where it is and does not leave an empty page behind.
    bool pageIsFresh() const { return y_ <= freshTop_ + 1e-6; }

    void place(const Band& band, const RowContext& row) {
        Measured measured = measure(band, row);
        if (y_ + measured.height > contentBottom() + 1e-6 && !pageIsFresh()) {
            newPage();
            // Measured again because a text may print the page number, which has just changed.
            measured = measure(band, row);
        }
        put(measured);
    }

    // The rows a data band prints: all, or those whose skipZero field holds
    // something other than zero.
    QList<int> printedRows(const Band& band, RowSource& dataset) const {
        const int rows = dataset.rowCount();
        const int field = band.skipZero.isEmpty() ? -1 : dataset.fieldIndex(band.skipZero);
        // An unknown field stops the print-out with an error, even when the dataset has no rows.
        if (!band.skipZero.isEmpty() && field < 0)
            throw ReportError(QStringLiteral("Szablon wydruku %1: pasmo %2 pomija wiersze po "
                                             "nieznanym polu %3.")
                                  .arg(report_.source, band.name, band.skipZero));
        QList<int> printed;
        for (int r = 0; r < rows; ++r)
            if (field < 0 || !decimalOf(dataset.valueAt(r, field)).value_or(Decimal{}).isZero())
                printed << r;
        return printed;
    }

    static bool printsAtAll(const Band& band) { return !band.onlyWithPicture || band.hasPicture(); }

    // What the bands after `index` take: the totals a document ends with.
    double heightAfter(int index) const {
        double height = 0;
        for (int i = index + 1; i < report_.bands.size(); ++i) {
            const Band& band = report_.bands[i];
            // Bands placed once per page, such as the page footer, are not counted, since
            // contentBottom and freshTop_ already allow for them.
            if ((band.kind == BandKind::ReportSummary && printsAtAll(band)) ||
                band.kind == BandKind::Header) {
                height += measure(band, RowContext{}).height;
            } else if (band.kind == BandKind::MasterData) {
                RowSource& dataset = data_.require(band.dataset);
                const QList<int> rows = printedRows(band, dataset);
                for (int n = 0; n < rows.size(); ++n)
                    height += measure(band, RowContext{&dataset, rows[n], n + 1}).height;
            }
        }
        return height;
    }

    // Rows of a data band. Its header comes with its first row (with all its
    // rows when kept together, as long as they fit on a page) and again at
    // the top of every page the rows go on to; the last row goes with the
    // totals that follow, so that they never stand alone on a page.
    void placeData(const Band* header, const Band& band, int index) {
        RowSource& dataset = data_.require(band.dataset);
        const QList<int> rows = printedRows(band, dataset);
        // Without rows to print, the header is left out as well.
        if (rows.isEmpty())
            return;
        // Rows are numbered by their place among the printed ones: if rows 0 and 2 remain after
        // skipping, they count as 1 and 2.
        auto rowContext = [&](int n) { return RowContext{&dataset, rows[n], n + 1}; };
        const double room = contentBottom() - freshTop_;
        const double headerHeight = header ? measure(*header, RowContext{}).height : 0;
        if (header) {
            const double withFirstRow = headerHeight + measure(band, rowContext(0)).height;
            double group = withFirstRow;
            if (header->keepTogether)
                for (int n = 1; n < rows.size(); ++n)
                    group += measure(band, rowContext(n)).height;
            // With 240 mm of room, a 10 mm header and 20 rows of 5 mm make 110 mm and stay
            // together. With 60 rows they make 310 mm, so only the header and first row, 15 mm,
            // are kept together.
            const double keep = group <= room ? group : withFirstRow;
            if (y_ + keep > contentBottom() + 1e-6 && !pageIsFresh())
                newPage();
            place(*header, RowContext{});
        }
        const double totals = heightAfter(index);
        for (int n = 0; n < rows.size(); ++n) {
            Measured measured = measure(band, rowContext(n));
            double needed = measured.height;
            const bool last = n + 1 == rows.size();
            // The totals are added only if header, last row and totals fit on one page; otherwise
            // a break would not bring them together. With 20 mm left, a last row of 5 mm followed
            // by 30 mm of totals moves to the next page.
            if (last && needed + headerHeight + totals <= room)
                needed += totals;
            if (y_ + needed > contentBottom() + 1e-6 && !pageIsFresh()) {
                newPage();
                if (header)
                    place(*header, RowContext{});
                measured = measure(band, rowContext(n));
            }
            // Uses put because the break was decided above; place could break the page without
            // repeating the header.
            put(measured);
        }
    }

    // The report title opens the first page, above the page header.
    void startPage(bool first = false) {
        // The page is added first, since put and pageContext both work on the last page.
        out_.pages << PreparedPage{};
        y_ = contentTop();
        if (report_.page.topLine) {
            PreparedItem line;
            line.type = Object::Type::Line;
            line.rect = QRectF(report_.page.left, report_.page.top,
                               report_.page.width - report_.page.left - report_.page.right, 0);
            out_.pages.last().items << line;
        }
        // The title is put without a check for room, as freshTop_ is not yet set for this page.
        if (first)
            for (const Band& band : report_.bands)
                if (band.kind == BandKind::ReportTitle)
                    put(measure(band, RowContext{}));
        if (pageHeader_)
            put(measure(*pageHeader_, RowContext{}));
        freshTop_ = y_;
    }

    void finishPage() {
        if (!pageFooter_)
            return;
        // Jumping to the bottom of the content gives the footer the same position on full and
        // half-empty pages.
        y_ = contentBottom();
        put(measure(*pageFooter_, RowContext{}));
    }

    void newPage() {
        // The footer must come first: after startPage it would land on the new page and print its
        // number.
        finishPage();
        startPage();
    }

    const Report& report_;
    const ReportData& data_;
    Evaluator evaluator_;
    QString folder_;
    const Band* pageHeader_ = nullptr;
    const Band* pageFooter_ = nullptr;
    PreparedReport out_;
    QList<Deferred> deferred_;
    mutable QHash<const Object*, QHash<QString, double>> heights_;
    double y_ = 0;
    double freshTop_ = 0;
};

} // namespace

PreparedReport prepareReport(const Report& report, const ReportData& data,
                             const QString& programFolder) {
    return Layouter(report, data, programFolder).run();
}

} // namespace report
