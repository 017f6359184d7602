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
