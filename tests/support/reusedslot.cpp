/*
 * Plays two desks against one product table to prove that a stale row is not mistaken for a new
 * one stored at the same record key. The check reads through a Dataset on one connection, changes
 * the table through plain statements on the other, then tries both kinds of write from the stale
 * Dataset. The helpers read record keys and table contents straight from the database, so the
 * verdict does not rest on the Dataset's own view.
 */
#include "reusedslot.h"

#include "core/data/connection.h"
#include "core/data/dataset.h"
#include "core/data/statement.h"
#include "core/errors.h"

#include <QSqlQuery>
#include <QTest>

namespace {

QString recordKeyOf(const QSqlDatabase& db, const QString& name) {
    Query query = runStatement(
        db, QStringLiteral("select %1 from produkty where nazwa = ?").arg(recordKeyAsText()),
        {name});
    // Empty when no product has that name.
    return query.next() ? query.value(0).toString() : QString();
}

QStringList productsOf(const QSqlDatabase& db) {
    Query query =
        runStatement(db, QStringLiteral("select nazwa || ' ' || cenan from produkty order by id"));
    QStringList names;
    while (query.next())
        names << query.value(0).toString();
    return names;
}

// Runs `write` and tells whether it was refused with the message that the
// row is gone or changed.
bool refusedAsGone(const std::function<void()>& write, QString& message) {
    try {
        write();
    } catch (const UserError& error) {
        message = error.message();
        // Another UserError counts as a failure too, but its text stays in `message` for the
        // test's output.
        return message.contains(QStringLiteral("usunięty"));
    }
    message = QStringLiteral("zapisano");
    return false;
}

} // namespace

void checkWritesMissTheReusedSlot(Connection& deskA, QSqlDatabase deskB) {
    for (const char* name : {"cement", "piasek", "wapno"})
        runStatement(deskB, QStringLiteral("insert into produkty (nazwa, cenan) values (?, 10)"),
                     {QString::fromLatin1(name)});
    Dataset list(QStringLiteral("produkty"), &deskA);
    list.setSql({QStringLiteral("select * from produkty order by nazwa")});
    list.open();
    // By name the rows run cement, piasek, wapno, so one step from the first lands on piasek.
    list.next();
    QCOMPARE(list.text(QStringLiteral("NAZWA")), QStringLiteral("piasek"));

    const QString slot = recordKeyOf(deskB, QStringLiteral("piasek"));
    runStatement(deskB, QStringLiteral("delete from produkty where nazwa = 'piasek'"));
    // Counting visits the whole table, which lets the engine clear the deleted record; it has to
    // come before the insert, or the slot would still be taken.
    runStatement(deskB, QStringLiteral("select count(*) from produkty")).next();
    runStatement(deskB, QStringLiteral("insert into produkty (nazwa, cenan) values "
                                       "('zaprawa', 20)"));
    // Without the slot taken again this would show nothing.
    QCOMPARE(recordKeyOf(deskB, QStringLiteral("zaprawa")), slot);
    // Taken after desk B's last write, so any later difference comes from desk A.
    const QStringList written = productsOf(deskB);

    QString message;
    QVERIFY2(refusedAsGone([&] { list.remove(); }, message), qPrintable(message));
    QVERIFY2(message.contains(QStringLiteral("na innym stanowisku")), qPrintable(message));
    list.edit();
    list.setValue(QStringLiteral("CENAN"), 11);
    QVERIFY2(refusedAsGone([&] { list.post(); }, message), qPrintable(message));
    list.cancel();
    QCOMPARE(productsOf(deskB), written);
    QVERIFY(written.contains(QStringLiteral("zaprawa 20.00")));
}
