#include "core/ksef/ownthread.h"

#include "core/errors.h"

namespace ksef {

QString onOwnConnection(const Connection::ReaderOpener& open, const QString& name,
                        const std::function<void(const QSqlDatabase&)>& work,
                        const QString& fault) {
    QString ended;
    // The connection goes before its name is removed: it lives in the try.
    try {
        QSqlDatabase db = open(name);
        work(db);
        db.close();
    } catch (const UserError& error) {
        ended = error.message();
    } catch (const std::exception&) {
        ended = fault;
    }
    QSqlDatabase::removeDatabase(name);
    return ended;
}

} // namespace ksef
