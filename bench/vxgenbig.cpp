// Makes a large main database for the benchmarks, in <folder>/bazavx.gdb
// (with an ordinary database.gdb beside it): N products (100 000 unless
// given), N clients, N/2 documents, ten lines on each of the first 50 000
// and one document of 1 000 lines. An existing file is kept. With --stara
// the file is one as the first builds made it (schema version 0), for
// timing the upgrade.

#include "core/data/connection.h"
#include "core/errors.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <cstdio>

namespace {

// Both product names and document lines draw from these 32 names. The lists' lengths set the
// bounds of the random draws, so adding or removing an entry changes the data made from the same
// seed.
const QStringList kStems = {
    "Cement portlandzki",  "Bloczek betonowy", "Pustak ceramiczny", "Płyta gipsowa",
    "Styropian fasadowy",  "Wełna mineralna",  "Farba emulsyjna",   "Tynk mozaikowy",
    "Klej do płytek",      "Zaprawa murarska", "Pręt żebrowany",    "Siatka zgrzewana",
    "Dachówka ceramiczna", "Blachodachówka",   "Rura PCV",          "Przewód YDY",
    "Murowanie ścian",     "Tynkowanie",       "Malowanie sufitów", "Układanie płytek",
    "Wylewka betonowa",    "Montaż okien",     "Wykop mechaniczny", "Rozbiórka ścian",
    "Koparka gąsienicowa", "Betoniarka",       "Rusztowanie",       "Zagęszczarka",
    "Żwir płukany",        "Piasek budowlany", "Kostka brukowa",    "Obrzeże betonowe"};
const QStringList kUnits = {"szt.", "m2", "m3", "mb", "kg", "t", "godz.", "kpl."};
const QStringList kRates = {"23%", "8%", "5%", "0%", ".zw"};
const QStringList kTowns = {"Łódź",     "Kraków", "Warszawa", "Gdańsk",    "Poznań",
                            "Wrocław",  "Lublin", "Szczecin", "Białystok", "Rzeszów",
                            "Katowice", "Opole",  "Kielce",   "Toruń",     "Zielona Góra"};
const QStringList kPeople = {"Jan Kowalski",    "Anna Nowak",         "Piotr Wiśniewski",
                             "Ewa Wójcik",      "Tomasz Kamiński",    "Małgorzata Lewandowska",
                             "Paweł Zieliński", "Katarzyna Szymańska"};
// Also the least number of documents made: a size of 1000 still gives 50 000 of them, with 500 000
// lines.
constexpr int kDocumentsWithLines = 50000;

// Running the query also rewinds its positional bindings, so one prepared query serves a whole
// loop: the next addBindValue fills the first placeholder again. Values must therefore be added in
// the order of the column list, as many as there are placeholders.
void exec(QSqlQuery& query) {
    if (!query.exec())
        throw DbError(query.lastError().databaseText());
}

QSqlQuery prepare(const QSqlDatabase& db, const QString& text) {
    QSqlQuery query(db);
    if (!query.prepare(text))
        throw DbError(query.lastError().databaseText());
    return query;
}

// The name and the value go into the text because this statement takes no parameters for them;
// callers pass fixed names.
void setGenerator(const QSqlDatabase& db, const QString& name, int value) {
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("set generator %1 to %2").arg(name).arg(value)))
        throw DbError(query.lastError().databaseText());
}

// Fills an empty template in one transaction. The first failing statement throws before the
// commit, and main then deletes the partial file. The flag old changes only the columns written to
// dok; it draws no random number, so both kinds of file get the same random values.
void fill(QSqlDatabase db, int size, bool old) {
    // A fixed seed makes runs of the same size comparable; only the dates move, as they count back
    // from today.
    QRandomGenerator random(20261216);
    db.transaction();
    QSqlQuery product = prepare(db, "insert into produkty (id, nazwa, symbol, jednostka, pkwiu, "
                                    "cenan, vat, cenab, kategoria) values (?,?,?,?,?,?,?,?,?)");
    QSqlQuery idp = prepare(db, "insert into idp (idp) values (?)");
    for (int i = 1; i <= size; ++i) {
        // The upper bound is excluded: prices run from 0.01 to 4999.99.
        const double net = random.bounded(1, 500000) / 100.0;
        product.addBindValue(i);
        product.addBindValue(QStringLiteral("%1 %2 typ %3")
                                 .arg(kStems[random.bounded(kStems.size())])
                                 .arg(random.bounded(1, 1000))
                                 .arg(QChar('A' + random.bounded(26))));
        // Padded to six digits, 42 becomes S-000042; a longer number is kept whole.
        product.addBindValue(QStringLiteral("S-%1").arg(i, 6, 10, QLatin1Char('0')));
        product.addBindValue(kUnits[random.bounded(kUnits.size())]);
        product.addBindValue(
            QStringLiteral("%1.%2").arg(random.bounded(10, 99)).arg(random.bounded(10, 99)));
        product.addBindValue(net);
        product.addBindValue(kRates[random.bounded(kRates.size())]);
        // Rounded to the grosz: net 10.05 gives 1236.15, then 1236, then 12.36.
        product.addBindValue(std::round(net * 123.0) / 100.0);
        product.addBindValue(QStringLiteral("Materiały budowlane"));
        exec(product);
        // Each product's key is also entered in the table idp.
        idp.addBindValue(i);
        exec(idp);
    }
    QSqlQuery client = prepare(db, "insert into kontrachent (idk, klient, ulica, kod, miasto, "
                                   "nip, regon, osoba) values (?,?,?,?,?,?,?,?)");
    for (int i = 1; i <= size; ++i) {
        client.addBindValue(i);
        client.addBindValue(QStringLiteral("Firma Budowlana %1 Sp. z o.o.").arg(i));
        client.addBindValue(QStringLiteral("ul. Długa %1").arg(i % 200 + 1));
        // Repeats every thousand clients: 7 and 1007 both get 00-007.
        client.addBindValue(QStringLiteral("00-%1").arg(i % 1000, 3, 10, QLatin1Char('0')));
        client.addBindValue(kTowns[i % kTowns.size()]);
        client.addBindValue(QStringLiteral("%1").arg(1000000000 + i));
        client.addBindValue(QStringLiteral("%1").arg(i * 7, 9, 10, QLatin1Char('0')));
        client.addBindValue(kPeople[random.bounded(kPeople.size())]);
        exec(client);
    }
    // Documents over the last two years, in the order they were made; the
    // invoices issued (where the file knows what that is), due in 14 days.
    QSqlQuery document = prepare(
        db, old ? QStringLiteral("insert into dok (iden, nr, typ, dataw, termin, zapalaconogot, "
                                 "idklienta) values (?,?,?,?,?,0,?)")
                : QStringLiteral("insert into dok (iden, nr, typ, dataw, termin, zapalaconogot, "
                                 "idklienta, wystawiony) values (?,?,?,?,?,0,?,?)"));
    const QDateTime now = QDateTime::currentDateTime();
    // Spreads the documents evenly over 730 days, never going back in time as the key grows. Of 50
    // 000, the first is 729 days old (the division drops the fraction), number 25 000 is 365 and
    // the last is from today. The 64-bit product keeps millions of documents from overflowing.
    const auto made = [&](int d, int documents) {
        return now.addDays(-static_cast<qint64>(documents - d) * 730 / documents);
    };
    // Here id is the line's own key and lp the key of its document.
    QSqlQuery line = prepare(db, "insert into zestaw (id, lp, nazwa, jednostka, ilosc, cenan, vat, "
                                 "wartn, kwvat, cenab) values (?,?,?,?,?,?,?,?,?,?)");
    int lineKey = 0;
    const int documents = std::max(size / 2, kDocumentsWithLines);
    for (int d = 1; d <= documents; ++d) {
        document.addBindValue(d);
        document.addBindValue(QStringLiteral("%1/2026").arg(d));
        document.addBindValue(d % 5 == 0 ? QStringLiteral("Zestawienie")
                                         : QStringLiteral("Faktura VAT"));
        document.addBindValue(made(d, documents));
        document.addBindValue(made(d, documents).addDays(14));
        // Clients have the keys 1 to size, so the buyer exists.
        document.addBindValue(random.bounded(1, size + 1));
        // The statement for an old file has no placeholder for wystawiony, so a value bound here
        // would be one too many.
        if (!old)
            document.addBindValue(d % 5 == 0 ? 0 : 1);
        exec(document);
        // Documents past the first 50 000 stay empty: a size of 200 000 makes 100 000 documents,
        // half of them without lines.
        for (int l = 0; d <= kDocumentsWithLines && l < 10; ++l) {
            const double net = random.bounded(1, 100000) / 100.0;
            line.addBindValue(++lineKey);
            line.addBindValue(d);
            line.addBindValue(kStems[random.bounded(kStems.size())]);
            line.addBindValue(QStringLiteral("szt."));
            line.addBindValue(1.0);
            line.addBindValue(net);
            line.addBindValue(QStringLiteral("23"));
            line.addBindValue(net);
            // VAT at 23%, rounded before it is added: net 12.34 gives 2.84 and a gross of 15.18.
            // With a quantity of 1, the line's net value equals its price.
            line.addBindValue(std::round(net * 23.0) / 100.0);
            line.addBindValue(net + std::round(net * 23.0) / 100.0);
            exec(line);
        }
    }
    // One long document: the editor opens it as fast as a short one.
    document.addBindValue(documents + 1);
    document.addBindValue(QStringLiteral("1000-pozycji/2026"));
    document.addBindValue(QStringLiteral("Faktura VAT"));
    document.addBindValue(now);
    document.addBindValue(now.addDays(14));
    document.addBindValue(1);
    // Left not issued, unlike the other invoices.
    if (!old)
        document.addBindValue(0);
    exec(document);
    for (int l = 0; l < 1000; ++l) {
        // The numbering goes on from the short documents, so the last line is 501 000 whatever the
        // size.
        line.addBindValue(++lineKey);
        line.addBindValue(documents + 1);
        line.addBindValue(kStems[l % kStems.size()]);
        line.addBindValue(QStringLiteral("szt."));
        line.addBindValue(1.0);
        line.addBindValue(10.0);
        line.addBindValue(QStringLiteral("23"));
        line.addBindValue(10.0);
        line.addBindValue(2.3);
        line.addBindValue(12.3);
        exec(line);
    }
    db.commit();
    // The rows above brought their own keys, so each generator is moved to the highest one used;
    // numbers drawn later then start past them instead of colliding.
    setGenerator(db, "G$_IDP", size);
    setGenerator(db, "G$_IDK", size);
    setGenerator(db, "G$_IDEN", documents + 1);
    setGenerator(db, "G$_ID", lineKey);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    // The switch may stand anywhere; once it is taken out, only the folder and the size remain.
    const bool old = arguments.removeAll(QStringLiteral("--stara")) > 0;
    // Text that is not a number becomes 0 and so ends in the usage message.
    const int size = arguments.size() == 2 ? arguments[1].toInt() : 100000;
    if (arguments.isEmpty() || arguments.size() > 2 || size < 1) {
        std::fprintf(stderr, "użycie: vxgenbig [--stara] <katalog> [liczba produktów]\n");
        return 2;
    }
    const QDir folder(arguments[0]);
    QDir().mkpath(folder.path());
    const QString target = folder.filePath(QStringLiteral("bazavx.gdb"));
    // Kept even if its size or schema differs from what is asked for now; delete it to make
    // another.
    if (QFile::exists(target)) {
        std::printf("%s już istnieje\n", qPrintable(target));
        return 0;
    }
    QFile::copy(QStringLiteral(VX_TEMPLATE_DIR "/database.gdb"), folder.filePath("database.gdb"));
    // Built under another name, so an interrupted run leaves no half-filled file that the check
    // above would accept.
    const QString partial = target + QStringLiteral(".part");
    // QFile::copy does not overwrite, so a leftover would block the fresh template.
    QFile::remove(partial);
    QFile::copy(old ? QStringLiteral(VX_TEMPLATE_DIR "/bazavx-v0.gdb")
                    : QStringLiteral(VX_TEMPLATE_DIR "/bazavx.gdb"),
                partial);
    // The copy takes over the template's permissions, which may be read-only.
    QFile::setPermissions(partial, QFile::ReadOwner | QFile::WriteOwner);
    try {
        Connection connection(QStringLiteral("big"));
        // No schema is set, unlike in vxbench_upgrade, where opening upgrades the file: an old one
        // has to stay at version 0.
        connection.setDatabase(partial);
        connection.open();
        fill(connection.db(), size, old);
        connection.close();
    } catch (const UserError& error) {
        // By now the connection has been destroyed with the try block, so nothing here holds the
        // file while it is removed.
        std::fprintf(stderr, "vxgenbig: %s\n", qPrintable(error.message()));
        QFile::remove(partial);
        return 1;
    }
    QFile::rename(partial, target);
    std::printf("Utworzono %s\n", qPrintable(target));
    return 0;
}
