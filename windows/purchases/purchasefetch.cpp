/*
 * Builds a background fetch of purchase invoices from the KSeF settings and clock in force at the
 * call, and words its outcome for the user. Both ways to get a fetch share one builder, whose null
 * result the stricter one turns into an error. The caller owns the fetch and must start it itself.
 */
#include "windows/purchases/purchasefetch.h"

#include "core/data/datamodule.h"
#include "core/data/secrets.h"
#include "core/errors.h"
#include "core/ksef/access.h"
#include "core/ksef/backgroundfetching.h"
#include "windows/kit/environment.h"

#include <QLocale>

namespace purchasefetch {

QString environment() {
    return ksef::purchasesEnvironmentOf(ksef::Settings::load());
}

std::unique_ptr<ksef::BackgroundFetching> whenFirmCanSignIn(DataModule& data) {
    const ksef::Settings settings = ksef::Settings::load();
    const std::optional<QString> token = ksef::signInToken(settings);
    // Only an absent value stops here; an empty string would still go on to a fetch.
    if (!token)
        return nullptr;
    // The pointer is taken now and captured by value, so the clock must outlive the fetch.
    const Clock* clock = Environment::current().clock;
    return std::make_unique<ksef::BackgroundFetching>(data.ZConnbazavx.readerOpener(), settings,
                                                      *token, [clock] { return clock->now(); });
}

std::unique_ptr<ksef::BackgroundFetching> start(DataModule& data) {
    std::unique_ptr<ksef::BackgroundFetching> fetching = whenFirmCanSignIn(data);
    if (!fetching)
        throw DbError(QStringLiteral("Nie zapisano tokena KSeF firmy ani certyfikatu do "
                                     "uwierzytelniania dla środowiska %1: wpisz token albo "
                                     "zaimportuj certyfikat w Opcjach, na stronie „KSeF”.")
                          .arg(ksef::Settings::load().destination()));
    return fetching;
}

QString reportText(const ksef::FetchReport& report) {
    // With nothing kept, the reason for ending replaces the whole report, unreadable count and
    // completeness date included.
    if (report.kept == 0 && !report.endedBy.isEmpty())
        return QStringLiteral("Nie pobrano faktur zakupowych z KSeF: %1").arg(report.endedBy);
    QString text =
        report.kept == 0
            ? QStringLiteral("Nie ma nowych faktur zakupowych w KSeF.")
            : QStringLiteral("Pobrano z KSeF nowe faktury zakupowe: %1.").arg(report.kept);
    if (report.unreadable > 0)
        text += QStringLiteral(" Nie udało się odczytać: %1 (zapisano je z powodem).")
                    .arg(report.unreadable);
    if (report.completeUntil.isValid())
        text += QStringLiteral(" KSeF kompletny do %1.")
                    .arg(QLocale().toString(report.completeUntil.toLocalTime(),
                                            QStringLiteral("dd.MM.yyyy HH:mm")));
    // Reached with a reason only when something was kept: 3 kept and then an interruption gives
    // the count of 3 first, the reason last.
    if (!report.endedBy.isEmpty())
        text += QLatin1Char(' ') + report.endedBy;
    return text;
}

} // namespace purchasefetch
