/*
 * Helpers of the report model: spelling frame sides and band kinds as templates write them, and
 * finding objects across the bands.
 */
#include "core/report/report.h"

namespace report {

// The order is fixed, so a frame with left and bottom set gives "lb" in whatever order its
// template listed them.
QString Frame::sides() const {
    QString drawn;
    if (left)
        drawn += QLatin1Char('l');
    if (top)
        drawn += QLatin1Char('t');
    if (right)
        drawn += QLatin1Char('r');
    if (bottom)
        drawn += QLatin1Char('b');
    return drawn;
}

bool Band::hasPicture() const {
    for (const Object& object : objects)
        if (!object.image.isNull())
            return true;
    return false;
}

// Of objects sharing a name the first in band order wins. The pointer goes into the band's list,
// so it must not outlive a change to the lists.
Object* Report::findObject(const QString& name) {
    for (Band& band : bands)
        for (Object& object : band.objects)
            if (object.name.compare(name, Qt::CaseInsensitive) == 0)
                return &object;
    return nullptr;
}

QString bandKindName(BandKind kind) {
    switch (kind) {
    case BandKind::ReportTitle:
        return QStringLiteral("reportTitle");
    case BandKind::PageHeader:
        return QStringLiteral("pageHeader");
    case BandKind::Header:
        return QStringLiteral("header");
    case BandKind::MasterData:
        return QStringLiteral("masterData");
    case BandKind::ReportSummary:
        return QStringLiteral("reportSummary");
    case BandKind::PageFooter:
        return QStringLiteral("pageFooter");
    }
    return QString();
}

} // namespace report
