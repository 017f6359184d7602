// Sends invoices of a database to KSeF from a process of its own, as the
// program does, for the test that kills it midway:
//   vxksefsend <database> <KSeF address> <CA file> <document>...
// or fetches the firm's purchase invoices the same way:
//   vxksefsend <database> <KSeF address> <CA file> --pobierz
// The firm's token comes on standard input (then, for a database on a
// server, the server's password); each step is printed as it happens.
#include "core/data/connection.h"
#include "core/ksef/fetching.h"
#include "core/ksef/sending.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() < 5)
        return 2;
    QTextStream input(stdin);
    const QString token = input.readLine().trimmed();
    // For a database on a server, the server's password follows the token.
    ConnectionSettings connection;
    if (isServerTarget(arguments[1]))
        connection.password = input.readLine();
    QSqlDatabase db = Connection::attach(QStringLiteral("wysylka"), arguments[1], connection);
    ksef::Settings settings;
    settings.environment = ksef::Environment::Other;
    settings.otherAddress = arguments[2];
    settings.extraAuthorityFile = arguments[3];
    if (arguments[4] == QLatin1String("--pobierz")) {
        ksef::Fetching fetching(db, settings, token);
        fetching.setProgress([](const QString& what) {
            std::printf("%s\n", what.toUtf8().constData());
            std::fflush(stdout);
        });
        const ksef::FetchReport report = fetching.fetch();
        std::printf("koniec %d %s\n", report.kept, report.endedBy.toUtf8().constData());
        return 0;
    }
    QList<int> documents;
    for (const QString& document : arguments.mid(4))
        documents << document.toInt();
    ksef::Sending sending(db, settings, token);
    sending.setProgress([](const ksef::SendProgress& progress) {
        std::printf("%s\n", progress.text.toUtf8().constData());
        std::fflush(stdout);
    });
    const ksef::SendReport report = sending.send(documents);
    std::printf("koniec %s\n", report.endedBy.toUtf8().constData());
    return 0;
}
