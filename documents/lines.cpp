#include "lines.h"

#include "data/dataset.h"

namespace lines {

namespace {
constexpr int kRates[] = {23, 22, 8, 7, 5, 3};
}

Rate rateOfProductLabel(const QString& label) {
    for (const int percent : kRates)
        if (label == QStringLiteral("%1%").arg(percent))
            return {QString::number(percent), percent};
    if (label == QLatin1String(".zw"))
        return {QStringLiteral("zw."), 0};
    if (label == QLatin1String(".np"))
        return {QStringLiteral("np."), 0};
    return {QStringLiteral("0"), 0};
}

int percentOf(const QString& lineRate) {
    for (const int percent : kRates)
        if (lineRate == QString::number(percent))
            return percent;
    return 0;
}

void writeAmounts(Dataset& line, Grosze unitNet, Thousandths quantity, const LineAmounts& amounts) {
    line.setThousandths(QStringLiteral("ILOSC"), quantity);
    line.setGrosze(QStringLiteral("CENAN"), unitNet);
    line.setGrosze(QStringLiteral("WARTN"), amounts.net);
    line.setGrosze(QStringLiteral("KWVAT"), amounts.vat);
    line.setGrosze(QStringLiteral("CENAB"), amounts.gross);
}

} // namespace lines
