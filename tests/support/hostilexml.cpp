#include "hostilexml.h"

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
