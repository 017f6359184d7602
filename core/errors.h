#pragma once

#include <QString>

#include <stdexcept>

// What failed, said to the user. Every error the program expects is one of
// these, of its kind, with a Polish message naming the field, the file or
// the service and what to do; the handler guard shows the message alone.
// Anything else that reaches the guard is a fault of the program.
class UserError : public std::runtime_error {
public:
    explicit UserError(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& message() const { return message_; }

private:
    QString message_;
};

// The data: the engine's own message, or the data layer's refusal.
class DbError : public UserError {
public:
    using UserError::UserError;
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

// A file the program reads or writes: a backup, a template, an e-invoice,
// a certificate, a folder.
class FileError : public UserError {
public:
    using UserError::UserError;
};

// KSeF over the network: unreachable, refusing, or answering what its
// contract does not say.
class NetworkError : public UserError {
public:
    using UserError::UserError;
};

// Keys, certificates, signatures and encryption; the message carries
// OpenSSL's own reasons (see ksef::throwCryptoError).
class CryptoError : public UserError {
public:
    using UserError::UserError;
};
