#include "hostilexml.h"

#include <QRandomGenerator>

std::vector<std::pair<QString, QByteArray>> hostileXml() {
    QByteArray laughs = "<?xml version=\"1.0\"?><!DOCTYPE Potwierdzenie [<!ENTITY a \"ha\">";
    for (char level = 'b'; level <= 'k'; ++level)
        laughs += QByteArray("<!ENTITY ") + level + " \"" +
                  QByteArray("&").append(level - 1).append(';').repeated(10) + "\">";
    laughs += "]><Potwierdzenie>&k;</Potwierdzenie>";
    const QByteArray external = "<?xml version=\"1.0\"?><!DOCTYPE Potwierdzenie [<!ENTITY p SYSTEM "
                                "\"file:///etc/passwd\">]><Potwierdzenie><Dokument>"
                                "<NumerKSeFDokumentu>&p;</NumerKSeFDokumentu></Dokument>"
                                "</Potwierdzenie>";
    const QByteArray deep =
        QByteArray("<a>").repeated(100000) + QByteArray("</a>").repeated(100000);
    return {{QStringLiteral("miliard śmiechów"), laughs},
            {QStringLiteral("encja zewnętrzna"), external},
            {QStringLiteral("głębokie zagnieżdżenie"), deep},
            {QStringLiteral("pusty"), QByteArray()},
            {QStringLiteral("2 MB"), QByteArray(2 << 20, '<')}};
}

QByteArray damagedAtRandom(const QByteArray& whole, QRandomGenerator& random, int round,
                           const QByteArray& inserted) {
    QByteArray changed = whole;
    const int at = static_cast<int>(random.bounded(static_cast<int>(changed.size())));
    if (round % 3 == 0)
        changed[at] = static_cast<char>(changed[at] ^ (1 << random.bounded(8)));
    else if (round % 3 == 1)
        changed.truncate(at);
    else
        changed.insert(at, inserted);
    return changed;
}
