/*
 * Spells an amount in grosze as Polish words. KwotaSlownie checks the range, splits the amount
 * into złote and grosze and joins the two texts. zlotyWords walks the złoty digits from the left
 * in groups of three, taking digit words from the tables and each group's name from NazwaGrupy,
 * then tidies the spaces and a leading "jeden". groszeWords spells the two grosz digits. The
 * functions share nothing but the constant tables.
 */
#include "core/money/amountinwords.h"

namespace slownie {

namespace {
const char16_t* const kJednosci[] = {u"",     u"jeden", u"dwa",    u"trzy",  u"cztery",
                                     u"pięć", u"sześć", u"siedem", u"osiem", u"dziewięć"};
const char16_t* const kNastki[] = {u"dziesięć",    u"jedenaście",    u"dwanaście",  u"trzynaście",
                                   u"czternaście", u"piętnaście",    u"szesnaście", u"siedemnaście",
                                   u"osiemnaście", u"dziewiętnaście"};
// Entries 0 and 1 are empty: a zero adds no word, and a tens digit of 1 is spelled from kNastki
// together with the units digit.
const char16_t* const kDziesiatki[] = {u"",
                                       u"",
                                       u"dwadzieścia",
                                       u"trzydzieści",
                                       u"czterdzieści",
                                       u"pięćdziesiąt",
                                       u"sześćdziesiąt",
                                       u"siedemdziesiąt",
                                       u"osiemdziesiąt",
                                       u"dziewięćdziesiąt"};
const char16_t* const kSetki[] = {u"",          u"sto",        u"dwieście", u"trzysta",
                                  u"czterysta", u"pięćset",    u"sześćset", u"siedemset",
                                  u"osiemset",  u"dziewięćset"};

// A table needs ten entries, one for each digit; a value outside 0 to 9 yields an empty string.
QString word(const char16_t* const table[], int digit) {
    return digit >= 0 && digit <= 9 ? QString::fromUtf16(table[digit]) : QString();
}

int digitAt(const QString& digits, int index) {
    return digits.at(index).digitValue();
}
} // namespace

QString Jednosci(int digit) {
    return word(kJednosci, digit);
}
QString Nastki(int digit) {
    return word(kNastki, digit);
}
QString Dziesiatki(int digit) {
    return word(kDziesiatki, digit);
}
QString Setki(int digit) {
    return word(kSetki, digit);
}

// remainingDigits counts from the group's first digit to the end of the number: in 1234 the group
// "1" has 4 left, hence "tysiąc".
QString NazwaGrupy(int remainingDigits, int value) {
    QString base;
    if (remainingDigits >= 4 && remainingDigits <= 6)
        base = QStringLiteral("tysiąc");
    else if (remainingDigits >= 7 && remainingDigits <= 9)
        base = QStringLiteral("milion");
    else if (remainingDigits >= 10 && remainingDigits <= 12)
        base = QStringLiteral("miliard");
    // A zero group gets no name, so 1000000 does not mention thousands.
    if (value == 0 || base.isEmpty() || value == 1)
        return value == 0 ? QString() : base;
    const int last = value % 10;
    const int tens = (value / 10) % 10;
    // Endings 2 to 4 take their own plural except in the teens: 22 gives "tysiące" and "miliony",
    // 12 gives "tysięcy" and "milionów".
    const bool few = tens != 1 && last >= 2 && last <= 4;
    if (base == QStringLiteral("tysiąc"))
        return few ? QStringLiteral("tysiące") : QStringLiteral("tysięcy");
    return base + (few ? QStringLiteral("y") : QStringLiteral("ów"));
}

// Only the start of the text is looked at, so a later "jeden tysiąc" stays: 1001000 ends as
// "milion jeden tysiąc". The 6 is the length of "jeden " with its space.
QString UsunJeden(const QString& text, const QString& groupName) {
    if (text.startsWith(QStringLiteral("jeden ") + groupName))
        return text.mid(6);
    return text;
}

// Gives at least two parts, the second empty when the separator does not occur: "a" split at ","
// gives "a" and "". The separator must not be empty, as each pass relies on removing it to shorten
// rest.
QStringList Rozdziel(const QString& text, const QString& separator) {
    QStringList parts{QString(), QString()};
    QString rest = text + separator;
    int entry = 0;
    while (!rest.isEmpty()) {
        const int at = static_cast<int>(rest.indexOf(separator));
        if (entry < parts.size())
            parts[entry] = rest.left(at);
        else
            parts.append(rest.left(at));
        ++entry;
        rest.remove(0, at + separator.size());
    }
    return parts;
}

} // namespace slownie

using namespace slownie;

namespace {

// The złoty part: groups of three digits from the left, each with its name.
QString zlotyWords(const QString& digits) {
    const int n = static_cast<int>(digits.size());
    QString text;
    int at = 0;
    int groupSize = n % 3 == 0 ? 3 : n % 3;
    while (at < n) {
        QString group = digits.mid(at, groupSize);
        // Named before the hundreds digit is cut off below: "100" would otherwise become "00",
        // count as zero and lose its "tysięcy".
        const QString name = NazwaGrupy(n - at, group.toInt());
        if (group.size() == 3) {
            text += QLatin1Char(' ') + Setki(digitAt(group, 0));
            group.remove(0, 1);
        }
        if (group.size() == 2) {
            if (group.at(0) == QLatin1Char('1')) {
                text += QLatin1Char(' ') + Nastki(digitAt(group, 1));
            } else {
                text += QLatin1Char(' ') + Dziesiatki(digitAt(group, 0));
                text += QLatin1Char(' ') + Jednosci(digitAt(group, 1));
            }
        } else if (group.size() == 1) {
            text += QLatin1Char(' ') + Jednosci(digitAt(group, 0));
        }
        text += QLatin1Char(' ') + name;
        at += groupSize;
        groupSize = 3;
    }
    text = text.trimmed();
    // Zero digits and unnamed groups leave runs of spaces; one replace only halves a run, hence
    // the loop.
    while (text.contains(QStringLiteral("  ")))
        text.replace(QStringLiteral("  "), QStringLiteral(" "));
    for (const QString& name :
         {QStringLiteral("miliard"), QStringLiteral("milion"), QStringLiteral("tysiąc")})
        text = UsunJeden(text, name);
    return text;
}

QString groszeWords(const QString& fraction) {
    if (fraction == QLatin1String("00"))
        return QStringLiteral(" zero gr");
    QString text;
    if (fraction.at(0) == QLatin1Char('1')) {
        text += QLatin1Char(' ') + Nastki(digitAt(fraction, 1));
    } else {
        const QString tens = Dziesiatki(digitAt(fraction, 0));
        const QString units = Jednosci(digitAt(fraction, 1));
        // No collapsing of spaces follows here, so empty words are skipped: "05" gives " pięć gr".
        if (!tens.isEmpty())
            text += QLatin1Char(' ') + tens;
        if (!units.isEmpty())
            text += QLatin1Char(' ') + units;
    }
    return text + QStringLiteral(" gr");
}

} // namespace

QString KwotaSlownie(qint64 grosze) {
    if (grosze < 0)
        throw ConversionError(QStringLiteral("Kwoty ujemnej nie zapisuje się słownie."));
    // Below 10^14 grosze the złote have at most 12 digits, the longest number NazwaGrupy has names
    // for.
    if (grosze >= 100'000'000'000'000)
        throw ConversionError(
            QStringLiteral("Kwoty od biliona złotych wzwyż nie można zapisać słownie."));
    // groszeWords reads two digits by position, so 5 must arrive as "05".
    const QString cents = QStringLiteral("%1").arg(grosze % 100, 2, 10, QLatin1Char('0'));
    return (zlotyWords(QString::number(grosze / 100)) + QStringLiteral(" zł")).trimmed() +
           groszeWords(cents);
}
