/*
 * Reads report templates from JSON and writes reports back to it. loadReportFile checks the file
 * and hands its bytes to parseReport, which goes from page to bands to objects through one Reader.
 * That Reader checks keys, types and ranges and carries the current place, which callers must set
 * before reading each part so that errors point to it. The first fault throws, so a report comes
 * back whole or not at all. writeReport goes the same way in reverse and leaves out most settings
 * that equal the reader's defaults, so defaults and key names must be changed on both sides
 * together.
 */
#include "core/report/reportio.h"

#include "core/money/money.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

namespace report {

namespace {

const QString kFormat = QStringLiteral("vx-report");
constexpr int kVersion = 1;

// What a template may hold, so that any file is read, refused or prepared
// in bounded time and memory: no paper is larger than two metres, no font
// larger than 200 points, no template file larger than 4 MB.
struct Range {
    // Both ends are allowed.
    double least;
    double most;
};
constexpr Range kPaper{10, 2000};    // page width and height, mm
constexpr Range kMargin{0, 500};     // mm
constexpr Range kPlace{-2000, 2000}; // an object's left and top, mm
constexpr Range kSize{0, 2000};      // widths and heights, mm
constexpr Range kFontSize{1, 200};   // pt
constexpr Range kStroke{0, 20};      // line and frame widths, pt
constexpr qint64 kLargestTemplate = 4 * 1024 * 1024;

// Walks a template, remembering where it is for the error messages.
class Reader {
public:
    explicit Reader(QString fileName) : fileName_(std::move(fileName)) {}

    // The place goes in front of the message when one is set, as in "pasmo 2, obiekt 3: ...".
    [[noreturn]] void fail(const QString& what) const {
        throw ReportError(QStringLiteral("Szablon wydruku %1 jest błędny: %2%3.")
                              .arg(fileName_,
                                   where_.isEmpty() ? QString() : where_ + QStringLiteral(": "),
                                   what));
    }

    // Unknown keys are refused because a misspelt one would otherwise be ignored and its default
    // used: "heigth" is reported instead of giving a band of height 0.
    void allowOnly(const QJsonObject& object, const QStringList& keys) const {
        for (auto it = object.begin(); it != object.end(); ++it)
            if (!keys.contains(it.key()))
                fail(QStringLiteral("nieznany klucz „%1”").arg(it.key()));
    }

    double number(const QJsonObject& object, const QString& key, double fallback,
                  Range range = {-1e6, 1e6}) const {
        const QJsonValue value = object.value(key);
        // Just a missing key takes the fallback, which is not range-checked. An explicit null is a
        // value of the wrong type and is refused.
        if (value.isUndefined())
            return fallback;
        if (!value.isDouble())
            fail(QStringLiteral("„%1” musi być liczbą").arg(key));
        return within(key, value.toDouble(), range);
    }

    double within(const QString& key, double value, Range range) const {
        // Written as "not inside" so that a NaN, which fails every comparison, is refused as well.
        if (!(value >= range.least && value <= range.most))
            fail(QStringLiteral("„%1” musi leżeć między %2 a %3")
                     .arg(key)
                     .arg(range.least)
                     .arg(range.most));
        return value;
    }

    bool flag(const QJsonObject& object, const QString& key, bool fallback) const {
        const QJsonValue value = object.value(key);
        if (value.isUndefined())
            return fallback;
        // Numbers and texts do not pass for flags: 1 and "true" are both refused.
        if (!value.isBool())
            fail(QStringLiteral("„%1” musi być wartością true lub false").arg(key));
        return value.toBool();
    }

    QString text(const QJsonObject& object, const QString& key,
                 const QString& fallback = {}) const {
        const QJsonValue value = object.value(key);
        if (value.isUndefined())
            return fallback;
        if (!value.isString())
            fail(QStringLiteral("„%1” musi być tekstem").arg(key));
        return value.toString();
    }

    QList<double> numbers(const QJsonObject& object, const QString& key, int count) const {
        const QJsonValue value = object.value(key);
        // There is no fallback: a missing key is not an array and fails here too. Ranges are left
        // to the caller, as the entries of one list may have different limits.
        if (!value.isArray() || value.toArray().size() != count)
            fail(QStringLiteral("„%1” musi być listą %2 liczb").arg(key).arg(count));
        QList<double> result;
        for (const QJsonValue item : value.toArray()) {
            if (!item.isDouble())
                fail(QStringLiteral("„%1” musi być listą %2 liczb").arg(key).arg(count));
            result << item.toDouble();
        }
        return result;
    }

    // Written by the parsing functions as they move on; whoever narrows it for a nested part must
    // put it back.
    QString where_;

private:
    QString fileName_;
};

BandKind bandKindFrom(const Reader& reader, const QString& name) {
    // Compares with the names bandKindName writes, so reading and writing cannot drift apart. The
    // match is case-sensitive, and a new kind must also be added to this list to be readable.
    for (BandKind kind : {BandKind::ReportTitle, BandKind::PageHeader, BandKind::Header,
                          BandKind::MasterData, BandKind::ReportSummary, BandKind::PageFooter})
        if (bandKindName(kind) == name)
            return kind;
    reader.fail(QStringLiteral("nieznany rodzaj pasma „%1”").arg(name));
}

HAlign alignFrom(const Reader& reader, const QString& name) {
    if (name == QLatin1String("left"))
        return HAlign::Left;
    if (name == QLatin1String("center"))
        return HAlign::Center;
    if (name == QLatin1String("right"))
        return HAlign::Right;
    reader.fail(QStringLiteral("nieznane wyrównanie „%1”").arg(name));
}

// The inverse of alignFrom; the two must keep the same words.
QString alignName(HAlign align) {
    switch (align) {
    case HAlign::Center:
        return QStringLiteral("center");
    case HAlign::Right:
        return QStringLiteral("right");
    case HAlign::Left:
        break;
    }
    return QStringLiteral("left");
}

QRectF rectFrom(const Reader& reader, const QJsonObject& json) {
    const QList<double> r = reader.numbers(json, QStringLiteral("rect"), 4);
    // Checked ahead of the ranges to give negative sizes a clearer message.
    if (r[2] < 0 || r[3] < 0)
        reader.fail(QStringLiteral("szerokość i wysokość w „rect” nie mogą być ujemne"));
    const QString key = QStringLiteral("rect");
    // The order is left, top, width, height, each limited by itself: a left of 2000 with a width
    // of 2000 is accepted and ends at 4000 mm.
    return QRectF(reader.within(key, r[0], kPlace), reader.within(key, r[1], kPlace),
                  reader.within(key, r[2], kSize), reader.within(key, r[3], kSize));
}

Object objectFrom(Reader& reader, const QJsonObject& json) {
    Object object;
    // An object without a type is a text. The type then decides which keys are allowed, so a line
    // carrying "text" is refused instead of losing it.
    const QString type = reader.text(json, QStringLiteral("type"), QStringLiteral("text"));
    object.name = reader.text(json, QStringLiteral("name"));
    object.rect = rectFrom(reader, json);
    if (type == QLatin1String("line")) {
        reader.allowOnly(json, {"type", "name", "rect", "width"});
        object.type = Object::Type::Line;
        // The key "width" is the thickness of the stroke in points; the line's length comes from
        // rect, in millimetres.
        object.lineWidthPt = reader.number(json, QStringLiteral("width"), 1.0, kStroke);
        return object;
    }
    if (type == QLatin1String("picture")) {
        reader.allowOnly(json, {"type", "name", "rect", "file", "center", "stretch"});
        object.type = Object::Type::Picture;
        // Just the file's name is taken over; the picture is not opened here, so a missing file
        // raises no error while reading.
        object.file = reader.text(json, QStringLiteral("file"));
        object.center = reader.flag(json, QStringLiteral("center"), true);
        object.stretch = reader.flag(json, QStringLiteral("stretch"), false);
        return object;
    }
    if (type != QLatin1String("text"))
        reader.fail(QStringLiteral("nieznany rodzaj obiektu „%1”").arg(type));
    reader.allowOnly(json, {"type", "name", "rect", "text", "font", "align", "vcenter", "wrap",
                            "grow", "fillBand", "format", "hideZeros", "fill", "frame"});
    object.text = reader.text(json, QStringLiteral("text"));
    if (json.contains(QStringLiteral("font"))) {
        if (!json.value(QStringLiteral("font")).isObject())
            reader.fail(QStringLiteral("„font” musi być zapisane w nawiasach { }"));
        const QJsonObject font = json.value(QStringLiteral("font")).toObject();
        reader.allowOnly(font, {"family", "size", "bold"});
        // The object's own defaults serve as fallbacks, so a font giving just "bold" stays Arial
        // at 10 points.
        object.font.family = reader.text(font, QStringLiteral("family"), object.font.family);
        object.font.sizePt =
            reader.number(font, QStringLiteral("size"), object.font.sizePt, kFontSize);
        object.font.bold = reader.flag(font, QStringLiteral("bold"), false);
        if (object.font.sizePt <= 0)
            reader.fail(QStringLiteral("rozmiar czcionki musi być dodatni"));
    }
    object.align =
        alignFrom(reader, reader.text(json, QStringLiteral("align"), QStringLiteral("left")));
    object.verticalCenter = reader.flag(json, QStringLiteral("vcenter"), false);
    object.wordWrap = reader.flag(json, QStringLiteral("wrap"), true);
    object.grow = reader.flag(json, QStringLiteral("grow"), false);
    object.fillBand = reader.flag(json, QStringLiteral("fillBand"), false);
    object.format = reader.text(json, QStringLiteral("format"));
    // Checked while reading, so a bad format is reported with its band and object. In the message
    // arg fills the lowest-numbered marker, %1, and leaves the %2 of the examples as text; a
    // second arg would overwrite them.
    if (!object.format.isEmpty() && !isDisplayFormat(object.format))
        reader.fail(QStringLiteral("niepoprawny format liczby \"%1\" (dozwolone np. %2.2f, "
                                   "%2.2n, %n)")
                        .arg(object.format));
    object.hideZeros = reader.flag(json, QStringLiteral("hideZeros"), false);
    const QString fill = reader.text(json, QStringLiteral("fill"));
    // An absent or empty colour leaves the fill invalid, which means no fill.
    if (!fill.isEmpty()) {
        object.fill = QColor::fromString(fill);
        if (!object.fill.isValid())
            reader.fail(QStringLiteral("nieznany kolor „%1”").arg(fill));
    }
    // Without this key no side is drawn, while an empty { } draws all four, because "sides" then
    // falls back to "ltrb".
    if (json.contains(QStringLiteral("frame"))) {
        if (!json.value(QStringLiteral("frame")).isObject())
            reader.fail(QStringLiteral("„frame” musi być zapisane w nawiasach { }"));
        const QJsonObject frame = json.value(QStringLiteral("frame")).toObject();
        reader.allowOnly(frame, {"sides", "width"});
        const QString sides = reader.text(frame, QStringLiteral("sides"), QStringLiteral("ltrb"));
        for (const QChar side : sides)
            if (!QStringLiteral("ltrb").contains(side))
                reader.fail(QStringLiteral("boki ramki to litery l, t, r, b"));
        // Order and repetition do not matter: "bl" and "lbb" both set left and bottom. An empty
        // text sets no side.
        object.frame.left = sides.contains(QLatin1Char('l'));
        object.frame.top = sides.contains(QLatin1Char('t'));
        object.frame.right = sides.contains(QLatin1Char('r'));
        object.frame.bottom = sides.contains(QLatin1Char('b'));
        object.frame.widthPt = reader.number(frame, QStringLiteral("width"), 1.0, kStroke);
    }
    return object;
}

Band bandFrom(Reader& reader, const QJsonObject& json) {
    reader.allowOnly(json, {"kind", "name", "height", "dataset", "keepTogether", "skipZero",
                            "onlyWithPicture", "objects"});
    Band band;
    // A missing kind reads as empty text, which matches no kind, so the key is in effect required.
    band.kind = bandKindFrom(reader, reader.text(json, QStringLiteral("kind")));
    band.name = reader.text(json, QStringLiteral("name"));
    band.height = reader.number(json, QStringLiteral("height"), 0, kSize);
    if (band.height < 0)
        reader.fail(QStringLiteral("wysokość pasma nie może być ujemna"));
    band.dataset = reader.text(json, QStringLiteral("dataset"));
    band.keepTogether = reader.flag(json, QStringLiteral("keepTogether"), false);
    band.skipZero = reader.text(json, QStringLiteral("skipZero"));
    band.onlyWithPicture = reader.flag(json, QStringLiteral("onlyWithPicture"), false);
    // Whether a dataset of that name exists cannot be told here, as reading a template involves no
    // data.
    if (band.kind == BandKind::MasterData && band.dataset.isEmpty())
        reader.fail(QStringLiteral("pasmo danych musi mieć „dataset”"));
    const QJsonValue objects = json.value(QStringLiteral("objects"));
    if (!objects.isUndefined() && !objects.isArray())
        reader.fail(QStringLiteral("„objects” musi być listą"));
    // Each object's place is built from this copy. Appending to where_ itself would pile up, as in
    // "pasmo 2, obiekt 1, obiekt 2".
    const QString bandPlace = reader.where_;
    int index = 0;
    for (const QJsonValue item : objects.toArray()) {
        reader.where_ = QStringLiteral("%1, obiekt %2").arg(bandPlace).arg(++index);
        if (!item.isObject())
            reader.fail(QStringLiteral("obiekt musi być zapisany w nawiasach { }"));
        band.objects << objectFrom(reader, item.toObject());
    }
    // Put back so that a later error about the band does not name its last object.
    reader.where_ = bandPlace;
    return band;
}

QString lineAndColumn(const QByteArray& text, int offset) {
    const QByteArray before = text.left(offset);
    const int line = static_cast<int>(before.count('\n')) + 1;
    const int column = static_cast<int>(offset - before.lastIndexOf('\n'));
    return QStringLiteral("wiersz %1, kolumna %2").arg(line).arg(column);
}

} // namespace

// The file name is used for messages alone; the caller fills in the report's source.
Report parseReport(const QByteArray& text, const QString& fileName) {
    Reader reader(fileName);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError) {
        reader.where_ = lineAndColumn(text, error.offset);
        reader.fail(error.errorString());
    }
    if (!document.isObject())
        reader.fail(QStringLiteral("plik nie zawiera opisu raportu"));
    const QJsonObject root = document.object();
    reader.allowOnly(root, {"format", "version", "page", "bands"});
    if (reader.text(root, QStringLiteral("format")) != kFormat)
        reader.fail(QStringLiteral("to nie jest szablon wydruku (brak \"format\": \"vx-report\")"));
    // A template without a version is taken as the current one.
    if (reader.number(root, QStringLiteral("version"), kVersion) != kVersion)
        reader.fail(QStringLiteral("nieobsługiwana wersja szablonu"));

    Report report;
    reader.where_ = QStringLiteral("strona");
    if (root.contains(QStringLiteral("page")) && !root.value(QStringLiteral("page")).isObject())
        reader.fail(QStringLiteral("„page” musi być zapisane w nawiasach { }"));
    // An absent page gives an empty object here, so each setting below takes its default: 210 by
    // 297 mm without margins.
    const QJsonObject page = root.value(QStringLiteral("page")).toObject();
    reader.allowOnly(page, {"width", "height", "margins", "topLine"});
    report.page.width = reader.number(page, QStringLiteral("width"), 210, kPaper);
    report.page.height = reader.number(page, QStringLiteral("height"), 297, kPaper);
    if (page.contains(QStringLiteral("margins"))) {
        // The order is left, top, right, bottom, the same as writeReport uses.
        const QList<double> m = reader.numbers(page, QStringLiteral("margins"), 4);
        const QString key = QStringLiteral("margins");
        report.page.left = reader.within(key, m[0], kMargin);
        report.page.top = reader.within(key, m[1], kMargin);
        report.page.right = reader.within(key, m[2], kMargin);
        report.page.bottom = reader.within(key, m[3], kMargin);
    }
    report.page.topLine = reader.flag(page, QStringLiteral("topLine"), false);
    // Equality is refused too: margins of 105 and 105 on a width of 210 leave nothing. Past this
    // check the area inside the margins has a positive width and height.
    if (report.page.left + report.page.right >= report.page.width ||
        report.page.top + report.page.bottom >= report.page.height)
        reader.fail(QStringLiteral("marginesy nie zostawiają miejsca na stronie"));

    const QJsonValue bands = root.value(QStringLiteral("bands"));
    // The list must be present but may be empty, which gives a report for which isEmpty is true.
    if (!bands.isArray())
        reader.fail(QStringLiteral("brak listy pasm „bands”"));
    int index = 0;
    for (const QJsonValue item : bands.toArray()) {
        reader.where_ = QStringLiteral("pasmo %1").arg(++index);
        if (!item.isObject())
            reader.fail(QStringLiteral("pasmo musi być zapisane w nawiasach { }"));
        report.bands << bandFrom(reader, item.toObject());
    }
    return report;
}

bool loadReportFile(const QString& path, Report& report) {
    // Emptied before anything can fail, so after false or an exception the caller holds an empty
    // report and not the previous one.
    report = Report();
    QFile file(path);
    if (!file.exists())
        return false;
    if (!file.open(QIODevice::ReadOnly))
        throw ReportError(QStringLiteral("Nie można odczytać szablonu wydruku %1: %2.")
                              .arg(path, file.errorString()));
    // Tested before reading, so the contents of an oversized file are never loaded; exactly 4 MB
    // still passes.
    if (file.size() > kLargestTemplate)
        throw ReportError(
            QStringLiteral("Szablon wydruku %1 jest za duży (ponad 4 MB).").arg(path));
    report = parseReport(file.readAll(), QFileInfo(path).fileName());
    // Evaluator names this file in its errors; left empty, the report would be described as built
    // in.
    report.source = QFileInfo(path).fileName();
    return true;
}

namespace {

QJsonArray numberArray(std::initializer_list<double> values) {
    QJsonArray array;
    for (double v : values)
        array.append(v);
    return array;
}

QJsonObject objectJson(const Object& object) {
    QJsonObject json;
    // A default object to compare with, so the default font is not spelt out a second time here.
    const Object plain;
    if (object.type == Object::Type::Line)
        json[QStringLiteral("type")] = QStringLiteral("line");
    else if (object.type == Object::Type::Picture)
        json[QStringLiteral("type")] = QStringLiteral("picture");
    if (!object.name.isEmpty())
        json[QStringLiteral("name")] = object.name;
    const QRectF& r = object.rect;
    json[QStringLiteral("rect")] = numberArray({r.left(), r.top(), r.width(), r.height()});
    // Lines and pictures return early because the reader refuses a text object's keys on them.
    if (object.type == Object::Type::Line) {
        json[QStringLiteral("width")] = object.lineWidthPt;
        return json;
    }
    if (object.type == Object::Type::Picture) {
        // A picture set by the program in image is not written; the template keeps the file's
        // name.
        json[QStringLiteral("file")] = object.file;
        json[QStringLiteral("center")] = object.center;
        json[QStringLiteral("stretch")] = object.stretch;
        return json;
    }
    json[QStringLiteral("text")] = object.text;
    // One deviation writes both family and size; bold is added just when set, as its absence reads
    // as false.
    if (object.font.family != plain.font.family || object.font.sizePt != plain.font.sizePt ||
        object.font.bold) {
        QJsonObject font;
        font[QStringLiteral("family")] = object.font.family;
        font[QStringLiteral("size")] = object.font.sizePt;
        if (object.font.bold)
            font[QStringLiteral("bold")] = true;
        json[QStringLiteral("font")] = font;
    }
    if (object.align != HAlign::Left)
        json[QStringLiteral("align")] = alignName(object.align);
    if (object.verticalCenter)
        json[QStringLiteral("vcenter")] = true;
    // Written when false, unlike the flags around it, because wrapping is on by default.
    if (!object.wordWrap)
        json[QStringLiteral("wrap")] = false;
    if (object.grow)
        json[QStringLiteral("grow")] = true;
    if (object.fillBand)
        json[QStringLiteral("fillBand")] = true;
    if (!object.format.isEmpty())
        json[QStringLiteral("format")] = object.format;
    if (object.hideZeros)
        json[QStringLiteral("hideZeros")] = true;
    // QColor::name gives the "#rrggbb" form, which the reader accepts.
    if (object.fill.isValid())
        json[QStringLiteral("fill")] = object.fill.name();
    // A frame without sides is left out together with its width, since a missing frame reads back
    // as one with no sides.
    if (object.frame.any())
        json[QStringLiteral("frame")] =
            QJsonObject{{QStringLiteral("sides"), object.frame.sides()},
                        {QStringLiteral("width"), object.frame.widthPt}};
    return json;
}

} // namespace

// Values are written as they are, without the reader's range checks, so a report built in code
// must keep within those limits for its template to load again. The source name is not stored.
QByteArray writeReport(const Report& report) {
    // QJsonObject keeps its keys sorted, so the order of these assignments does not show in the
    // file.
    QJsonObject root;
    root[QStringLiteral("format")] = kFormat;
    root[QStringLiteral("version")] = kVersion;
    const PageSettings& p = report.page;
    root[QStringLiteral("page")] =
        QJsonObject{{QStringLiteral("width"), p.width},
                    {QStringLiteral("height"), p.height},
                    {QStringLiteral("margins"), numberArray({p.left, p.top, p.right, p.bottom})},
                    {QStringLiteral("topLine"), p.topLine}};
    QJsonArray bands;
    for (const Band& band : report.bands) {
        QJsonObject json;
        json[QStringLiteral("kind")] = bandKindName(band.kind);
        if (!band.name.isEmpty())
            json[QStringLiteral("name")] = band.name;
        json[QStringLiteral("height")] = band.height;
        if (!band.dataset.isEmpty())
            json[QStringLiteral("dataset")] = band.dataset;
        if (band.keepTogether)
            json[QStringLiteral("keepTogether")] = true;
        if (!band.skipZero.isEmpty())
            json[QStringLiteral("skipZero")] = band.skipZero;
        if (band.onlyWithPicture)
            json[QStringLiteral("onlyWithPicture")] = true;
        QJsonArray objects;
        for (const Object& object : band.objects)
            objects.append(objectJson(object));
        // Written even when empty; the reader would also accept a band without this key.
        json[QStringLiteral("objects")] = objects;
        bands.append(json);
    }
    root[QStringLiteral("bands")] = bands;
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

} // namespace report
