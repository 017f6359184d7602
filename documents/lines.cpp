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
    line.setValue(QStringLiteral("ILOSC"), static_cast<double>(quantity) / 1000.0);
    line.setValue(QStringLiteral("CENAN"), fromGrosze(unitNet));
    line.setValue(QStringLiteral("WARTN"), fromGrosze(amounts.net));
    line.setValue(QStringLiteral("KWVAT"), fromGrosze(amounts.vat));
    line.setValue(QStringLiteral("CENAB"), fromGrosze(amounts.gross));
}

} // namespace lines
