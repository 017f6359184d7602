/*
 * Runs the engine's backup, restore and check by sending a block of bytes to its service manager
 * and reading back the report one line at a time. Each public function fills a Block with the
 * action's code and arguments, then hands it to a Service made for that one attempt. The Service
 * attaches when built, starts the action and polls it in run(), and detaches when destroyed.
 * Errors from starting or polling pass through fail(), which picks out the one kind that
 * whenClosed() answers with another attempt; a failed attach or a stop by the caller ends the call
 * at once.
 */
#include "core/data/engineservices.h"

#include "core/errors.h"

#include <QByteArray>
#include <QDir>
#include <QThread>

#include <ibase.h>
#include <iberror.h>

namespace engineservices {

namespace {

// fb_interpret moves the pointer it is given past each message and returns 0 after the last, so it
// works on a copy of the pointer.
QString statusText(const ISC_STATUS* status) {
    QStringList parts;
    char buffer[1024];
    const ISC_STATUS* vector = status;
    while (fb_interpret(buffer, sizeof buffer, &vector))
        parts << QString::fromUtf8(buffer);
    return parts.join(QStringLiteral(": "));
}

// An error vector opens with 1 and a code other than zero; one that holds just a warning opens
// with another tag and passes as success.
bool failed(const ISC_STATUS* status) {
    return status[0] == 1 && status[1] != 0;
}

// The database is still being closed after its last attachment went (the
// service that restored it, say): the engine refuses a new one meanwhile.
class StillClosing : public DbError {
public:
    using DbError::DbError;
};

[[noreturn]] void fail(const ISC_STATUS* status) {
    if (status[1] == isc_shutdown)
        throw StillClosing(statusText(status));
    throw DbError(statusText(status));
}

// Runs `action` again while the engine is still closing the database,
// for up to five seconds.
template <class Action> void whenClosed(Action&& action) {
    for (int attempt = 0;; ++attempt) {
        try {
            action();
            return;
        } catch (const StillClosing&) {
            // Attempts 0 to 49 are each followed by a 100 ms pause, and the 51st failure goes to
            // the caller. The time the action itself takes comes on top.
            if (attempt >= 50)
                throw;
            QThread::msleep(100);
        }
    }
}

// A parameter block: tags, each followed by its value.
class Block {
public:
    explicit Block(char first) { bytes_.append(first); }
    Block& tag(char tag) {
        bytes_.append(tag);
        return *this;
    }
    // A text of up to 65 535 bytes, its length in two bytes (little-endian).
    Block& text(char tag, const QString& value) {
        const QByteArray utf8 = QDir::toNativeSeparators(value).toUtf8();
        if (utf8.size() > 0xffff)
            throw DbError(QStringLiteral("Ścieżka pliku jest za długa: %1").arg(value));
        bytes_.append(tag);
        // Low byte first: a path of 300 bytes is written as 44, then 1 (44 + 1 * 256).
        bytes_.append(static_cast<char>(utf8.size() & 0xff));
        bytes_.append(static_cast<char>((utf8.size() >> 8) & 0xff));
        bytes_.append(utf8);
        return *this;
    }
    // In the attachment's block a text's length takes one byte.
    Block& shortText(char tag, const QString& value) {
        // Cut to 255 bytes, the most that a length of one byte can state.
        const QByteArray utf8 = value.toUtf8().left(255);
        bytes_.append(tag);
        bytes_.append(static_cast<char>(utf8.size()));
        bytes_.append(utf8);
        return *this;
    }
    // Four bytes, lowest first: 258 becomes 2, 1, 0, 0.
    Block& number(char tag, quint32 value) {
        bytes_.append(tag);
        for (int shift = 0; shift < 32; shift += 8)
            bytes_.append(static_cast<char>((value >> shift) & 0xff));
        return *this;
    }
    const QByteArray& bytes() const { return bytes_; }

private:
    QByteArray bytes_;
};

// One attachment to the service manager of the embedded engine.
class Service {
public:
    Service() {
        Block attach(isc_spb_version);
        attach.tag(isc_spb_current_version);
        attach.shortText(isc_spb_user_name, QStringLiteral("SYSDBA"));
        ISC_STATUS_ARRAY status;
        char name[] = "service_mgr";
        isc_service_attach(status, 0, name, &handle_,
                           static_cast<unsigned short>(attach.bytes().size()),
                           attach.bytes().constData());
        if (failed(status))
            throw DbError(QStringLiteral("Usługi silnika bazy danych są niedostępne: %1")
                              .arg(statusText(status)));
    }
    ~Service() {
        ISC_STATUS_ARRAY status;
        // Zero after run() was stopped, as it has detached by then.
        if (handle_)
            isc_service_detach(status, &handle_);
    }
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // Starts the action and hands its report to `line` until the engine
    // says it is done. A stop asked for detaches, which ends the action.
    void run(const Block& action, const Lines& line) {
        ISC_STATUS_ARRAY status;
        isc_service_start(status, &handle_, nullptr,
                          static_cast<unsigned short>(action.bytes().size()),
                          action.bytes().constData());
        if (failed(status))
            fail(status);
        char items[] = {isc_info_svc_line};
        QByteArray answer(16384, '\0');
        for (;;) {
            isc_service_query(status, &handle_, nullptr, 0, nullptr, sizeof items, items,
                              static_cast<unsigned short>(answer.size()), answer.data());
            if (failed(status))
                fail(status);
            if (answer[0] != isc_info_svc_line)
                return;
            // The answer is the item's code, the length in two bytes (low first), then the text,
            // so at most 16381 bytes of text fit.
            const int length = static_cast<unsigned char>(answer[1]) |
                               (static_cast<unsigned char>(answer[2]) << 8);
            if (length == 0 || length > answer.size() - 3)
                return;
            const QString text = QString::fromUtf8(answer.constData() + 3, length);
            if (line && !line(text)) {
                isc_service_detach(status, &handle_);
                // Keeps the destructor from detaching a second time. The plain DbError below is
                // not a StillClosing, so whenClosed() does not start the action again.
                handle_ = 0;
                throw DbError(QStringLiteral("Przerwano."));
            }
        }
    }

private:
    isc_svc_handle handle_ = 0;
};

} // namespace

void backupDatabase(const QString& database, const QString& backupFile, const Lines& line) {
    Block action(isc_action_svc_backup);
    action.text(isc_spb_dbname, database).text(isc_spb_bkp_file, backupFile);
    action.tag(isc_spb_verbose);
    whenClosed([&] { Service().run(action, line); });
}

void restoreDatabase(const QString& backupFile, const QString& database, const Lines& line) {
    Block action(isc_action_svc_restore);
    action.text(isc_spb_bkp_file, backupFile).text(isc_spb_dbname, database);
    // Create, not replace: the engine refuses when the target already exists.
    action.number(isc_spb_options, isc_spb_res_create);
    action.tag(isc_spb_verbose);
    whenClosed([&] { Service().run(action, line); });
}

QStringList validateDatabase(const QString& database) {
    Block action(isc_action_svc_validate);
    action.text(isc_spb_dbname, database);
    QStringList damage;
    whenClosed([&] {
        // A repeated attempt reports from the start, so lines kept from the one before would
        // appear twice.
        damage.clear();
        Service().run(action, [&](const QString& text) {
            // Matched by case, so a line that merely has "errors" in small letters is not taken
            // for damage.
            if (text.contains(QStringLiteral("ERROR"), Qt::CaseSensitive) ||
                text.contains(QStringLiteral("corrupt"), Qt::CaseInsensitive))
                damage << text.trimmed();
            return true;
        });
    });
    return damage;
}

} // namespace engineservices
