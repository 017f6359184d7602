// One desk issuing invoices on a shared database, the way the program's
// document editor stores them (a draft with its lines, then the print that
// issues it), for the tests of several desks:
//   vxdesk <database> <user> <desk> <count>
// The password comes on the first line of standard input. Each invoice
// issued is printed as "issued <document> <number>"; an error as
// "error <text>", and the desk goes on with the next invoice.
#include "core/data/datamodule.h"
#include "core/documents/issuing.h"
#include "core/documents/numbering.h"
#include "core/errors.h"
#include "core/money/money.h"

#include <QCoreApplication>
#include <QDate>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>

namespace {

const QString kType = QStringLiteral("Faktura VAT");

// Amounts that tell the desk and the invoice apart: the tests recompute them.
void addLine(DataModule& data, const QString& name, Grosze unitNet, int rate) {
    const LineAmounts amounts = lineAmounts(unitNet, 1000, rate);
    Dataset& lines = data.qzestaw;
    lines.append();
    lines.setValue(QStringLiteral("NAZWA"), name);
    lines.setValue(QStringLiteral("JEDNOSTKA"), QStringLiteral("szt."));
    lines.setValue(QStringLiteral("ILOSC"), QStringLiteral("1"));
    lines.setValue(QStringLiteral("CENAN"), decimalText(unitNet));
    lines.setValue(QStringLiteral("VAT"), QString::number(rate));
    lines.setValue(QStringLiteral("WARTN"), decimalText(amounts.net));
    lines.setValue(QStringLiteral("KWVAT"), decimalText(amounts.vat));
    lines.setValue(QStringLiteral("CENAB"), decimalText(amounts.gross));
    lines.post();
}

void issueOne(DataModule& data, int desk, int invoice, int client) {
    const QDate today = QDate::currentDate();
    Dataset& document = data.qdok;
    document.append();
    document.setValue(QStringLiteral("TYP"), kType);
    document.setValue(QStringLiteral("DATAW"), today.startOfDay());
    document.setValue(QStringLiteral("DATAS"), today.startOfDay());
    document.setValue(QStringLiteral("IDKLIENTA"), client);
    document.post();
    addLine(data, QStringLiteral("Materiał %1/%2").arg(desk).arg(invoice),
            10000 + desk * 100 + invoice, 23);
    addLine(data, QStringLiteral("Usługa %1/%2").arg(desk).arg(invoice), 5000 + invoice, 8);
    issuing::storePrint(data.ZConnbazavx.db(), document.value(QStringLiteral("IDEN")).toInt(),
                        {kType, numbering::counterOf(kType), true, today});
    document.rereadCurrent();
    std::printf("issued %d %s\n", document.value(QStringLiteral("IDEN")).toInt(),
                qPrintable(document.text(QStringLiteral("NR"))));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 5)
        return 2;
    QTextStream input(stdin);
    const QString password = input.readLine();
    const int desk = arguments[3].toInt();
    const int count = arguments[4].toInt();
    try {
        DataModule data;
        data.ZConnbazavx.setDatabase(arguments[1]);
        data.ZConnbazavx.setSettings({arguments[2], password});
        const QTemporaryDir ownFiles;
        data.ZConnbazavx.setLocalFolder(ownFiles.path());
        data.ZConnbazavx.open();
        for (Dataset* dataset : data.mainDatasets())
            dataset->open();
        data.qklienci.first();
        const int client = data.qklienci.value(QStringLiteral("IDK")).toInt();
        std::printf("ready\n");
        std::fflush(stdout);
        for (int invoice = 0; invoice < count; ++invoice) {
            try {
                issueOne(data, desk, invoice, client);
            } catch (const UserError& error) {
                data.qzestaw.cancel();
                data.qdok.cancel();
                std::printf("error %s\n", qPrintable(error.message().simplified()));
                std::fflush(stdout);
            }
        }
    } catch (const UserError& error) {
        std::printf("error %s\n", qPrintable(error.message().simplified()));
        return 1;
    }
    return 0;
}
