/*
 * Finds the contractor key for an invoice's seller, or inserts a new contractor and returns its
 * key. contractorOf matches on the tax number alone, inside the caller's transaction; the helpers
 * above it supply the SQL form of the stored number, split the address lines and turn empty texts
 * into nulls.
 */
#include "core/purchases/suppliers.h"

#include "core/data/engine.h"
#include "core/data/query.h"

#include <QRegularExpression>

namespace suppliers {

namespace {

// A stored NIP as it is compared: no dashes, spaces or "PL" in front.
const QString kPlainNip = QStringLiteral(
    "replace(replace(replace(upper(coalesce(nip, '')), '-', ''), ' ', ''), 'PL', '')");

struct Address {
    QString street;
    QString postCode;
    QString town;
};

// FA(3) gives an address as two free lines; the second is most often
// "00-950 Warszawa".
Address addressOf(const QStringList& lines) {
    Address address;
    address.street = lines.value(0).left(120);
    static const QRegularExpression postCodeAndTown(QStringLiteral("^(\\d{2}-\\d{3})\\s+(.+)$"));
    const QString second = lines.value(1).trimmed();
    // A second line without a post code in front goes to the town whole, and the empty code is
    // then stored as null.
    if (const auto match = postCodeAndTown.match(second); match.hasMatch()) {
        address.postCode = match.captured(1);
        address.town = match.captured(2).left(80);
    } else {
        address.town = second.left(80);
    }
    return address;
}

QVariant orNull(const QString& text) {
    return text.isEmpty() ? QVariant() : QVariant(text);
}

} // namespace

int contractorOf(WriteTransaction& transaction, const received::Party& seller,
                 const QString& account) {
    const bool polish = !seller.nip.isEmpty();
    const QString number = polish ? seller.nip : seller.vatId.toUpper();
    if (number.isEmpty())
        return 0;
    // Where several contractors share the number, the lowest key is taken, so repeated calls
    // agree.
    Query known = transaction.select(
        QStringLiteral("select first 1 idk from kontrachent where %1 = ? order by idk")
            .arg(kPlainNip),
        {number});
    if (known.next())
        return known.value(0).toInt();
    known.finish();
    const Address address = addressOf(seller.addressLines);
    // A number such as DE123456789 gives the country DE; a seller with a NIP gets null here.
    const QString country = polish ? QString() : seller.vatId.left(2).toUpper();
    return transaction
        .run(QStringLiteral("insert into kontrachent (klient, ulica, kod, miasto, nip, nrrach, "
                            "kraj) values (?, ?, ?, ?, ?, ?, ?) returning idk"),
             {seller.name.left(250), orNull(address.street), orNull(address.postCode),
              orNull(address.town), number, orNull(account.left(60)), orNull(country)})
        .toInt();
}

} // namespace suppliers
