/*
 * Makes single blocking calls out of the asynchronous QtKeychain jobs that read, write and delete
 * a secret. Each call makes its job on the stack, sets the key and hands it to finish, which runs
 * a local event loop until the job is done; only then is job.error() looked at and, on failure,
 * turned into a DbError by unavailableText.
 */
#include "core/data/secrets.h"

#include "core/errors.h"

#include <QEventLoop>

#include <qt6keychain/keychain.h>

namespace secrets {

namespace {

const QString kService = QStringLiteral("Zudoziveri Vodezozaz VX");

QString unavailableText(const QKeychain::Job& job) {
    switch (job.error()) {
    case QKeychain::AccessDeniedByUser:
    case QKeychain::AccessDenied:
        return QStringLiteral("Systemowy magazyn haseł odmówił dostępu: odblokuj go (zaloguj się "
                              "ponownie) i spróbuj jeszcze raz.");
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
        return QStringLiteral("Brak systemowego magazynu haseł (w Linuksie: usługi Secret Service, "
                              "np. gnome-keyring): program nie przechowuje haseł poza nim.");
    default:
        return QStringLiteral("Systemowy magazyn haseł nie odpowiedział poprawnie: spróbuj "
                              "ponownie.");
    }
}

// Runs a job to its end; the caller reads its result.
void finish(QKeychain::Job& job) {
    // The jobs live on their caller's stack and are still read after they finish, so they must not
    // delete themselves.
    job.setAutoDelete(false);
    // A fallback would keep the secret in a plain settings file: never.
    job.setInsecureFallback(false);
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    // Clicks and key presses are held back while waiting, but timers and other events still run,
    // so code elsewhere can be entered before this returns.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

} // namespace

std::optional<QString> read(const QString& key) {
    QKeychain::ReadPasswordJob job(kService);
    job.setKey(key);
    finish(job);
    if (job.error() == QKeychain::EntryNotFound)
        return std::nullopt;
    if (job.error() != QKeychain::NoError)
        throw DbError(unavailableText(job));
    return job.textData();
}

void write(const QString& key, const QString& secret) {
    QKeychain::WritePasswordJob job(kService);
    job.setKey(key);
    job.setTextData(secret);
    finish(job);
    if (job.error() != QKeychain::NoError)
        throw DbError(unavailableText(job));
}

void remove(const QString& key) {
    QKeychain::DeletePasswordJob job(kService);
    job.setKey(key);
    finish(job);
    if (job.error() != QKeychain::NoError && job.error() != QKeychain::EntryNotFound)
        throw DbError(unavailableText(job));
}

} // namespace secrets
