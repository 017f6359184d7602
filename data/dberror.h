#pragma once

#include <QString>
#include <stdexcept>

// An error of the data layer: the engine's own message, or ours where the
// layer itself refuses an operation. Handlers let it through to the
// application's error dialog.
class DbError : public std::runtime_error {
public:
    explicit DbError(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& message() const { return message_; }

private:
    QString message_;
};

// The connection to a database server broke (the server stopped, the
// network went): what was being written was not. The program connects
// again (see the handler guard).
class ConnectionLost : public DbError {
public:
    using DbError::DbError;
};

// A value that does not fit its field (text that is no number, a number out
// of range). Controls add the name of the field the user typed it into.
class ValueError : public DbError {
public:
    using DbError::DbError;
};

// Another desk held or changed the same rows at the same moment; nothing
// was written, and the same write may succeed when tried again.
class WriteConflict : public DbError {
public:
    using DbError::DbError;
};
