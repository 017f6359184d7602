#include "core/ksef/fetching.h"

#include "core/documents/einvoice.h"
#include "core/errors.h"
#include "core/ksef/access.h"
#include "core/ksef/api.h"
#include "core/ksef/sendstate.h"
#include "core/purchases/purchases.h"

#include <QJsonArray>

namespace ksef {

namespace {

using namespace wire;

// KSeF's dates as the API writes them, always with their zone.
QString isoUtc(const QDateTime& moment) {
    return moment.toUTC().toString(Qt::ISODateWithMs);
}

QDateTime momentOf(const QString& text) {
    return QDateTime::fromString(text, Qt::ISODateWithMs).toUTC();
}

// One page of KSeF's list, as far as fetching needs it.
struct Page {
    struct Listed {
        QString ksefNumber;
        QString hash;
        QDateTime stored;
    };
    std::vector<Listed> invoices;
    bool hasMore = false;
    bool truncated = false;
    QDateTime highWaterMark;
};

} // namespace

struct Fetching::Run {
    QSqlDatabase db;
    Settings settings;
    QString token;
    std::function<bool()> stop = [] { return false; };
    std::function<void(const QString&)> progress = [](const QString&) {};
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTimeUtc(); };
    std::unique_ptr<Api> api;
    std::unique_ptr<Access> access;
    QString environment;
    FetchReport report;

    // The invoices the firm bought, stored in KSeF from `from` on, up to
    // where KSeF's store is complete: page `offset`.
    Page listed(const QDateTime& from, int offset) {
        const QJsonObject filters{
            {QStringLiteral("subjectType"), QStringLiteral("Subject2")},
            {QStringLiteral("dateRange"),
             QJsonObject{{QStringLiteral("dateType"), QStringLiteral("PermanentStorage")},
                         {QStringLiteral("from"), isoUtc(from)},
                         {QStringLiteral("restrictToPermanentStorageHwmDate"), true}}}};
        const QString path =
            QStringLiteral("/invoices/query/metadata?pageOffset=%1&pageSize=%2&sortOrder=Asc")
                .arg(offset)
                .arg(kPageSize);
        const QJsonObject answer = access
                                       ->authorized([&](const QString& bearer) {
                                           return api->post(path, filters, bearer);
                                       })
                                       .json();
        Page page;
        page.hasMore = answer.value(QStringLiteral("hasMore")).toBool();
        page.truncated = answer.value(QStringLiteral("isTruncated")).toBool();
        page.highWaterMark = momentOf(field(answer, "permanentStorageHwmDate"));
        for (const QJsonValue& each : answer.value(QStringLiteral("invoices")).toArray()) {
            const QJsonObject invoice = each.toObject();
            page.invoices.push_back({field(invoice, "ksefNumber"), field(invoice, "invoiceHash"),
                                     momentOf(field(invoice, "permanentStorageDate"))});
        }
        return page;
    }

    // One invoice: fetched by its number (checked before it goes into the
    // path) and kept, unless it is here already.
    void take(const Page::Listed& invoice) {
        ++report.listed;
        if (!isKsefNumber(invoice.ksefNumber)) {
            report.failures << QStringLiteral("KSeF wymienił numer, który nie jest numerem KSeF: "
                                              "„%1”.")
                                   .arg(invoice.ksefNumber.left(40));
            throw NetworkError(report.failures.last());
        }
        if (purchases::isKept(db, environment, invoice.ksefNumber))
            return;
        progress(QStringLiteral("Pobieranie faktury %1…").arg(invoice.ksefNumber));
        const QByteArray file =
            access
                ->get(QStringLiteral("/invoices/ksef/") + invoice.ksefNumber,
                      {{QByteArrayLiteral("Accept"), QByteArrayLiteral("application/xml")}})
                .body;
        const purchases::Kept kept = purchases::keep(
            db, environment, {invoice.ksefNumber, file, invoice.hash, invoice.stored}, clock());
        if (kept != purchases::Kept::AlreadyHere)
            ++report.kept;
        if (kept == purchases::Kept::NewUnreadable)
            ++report.unreadable;
    }

    // One invoice; one that cannot be kept now (its download damaged) is
    // noted and the others go on.
    void takeOrNote(const Page::Listed& invoice) {
        try {
            take(invoice);
        } catch (const DbError& error) {
            report.failures << error.message();
        }
    }

    // One window: every page from `from`; where the next one starts.
    std::optional<QDateTime> window(const QDateTime& from) {
        QDateTime reached = from;
        Page page;
        for (int offset = 0;; ++offset) {
            if (stop())
                throw Stopped(QStringLiteral("Pobieranie przerwano."));
            page = listed(from, offset);
            for (const Page::Listed& invoice : page.invoices) {
                takeOrNote(invoice);
                if (invoice.stored.isValid() && invoice.stored > reached)
                    reached = invoice.stored;
            }
            if (!page.hasMore || page.invoices.empty())
                break;
        }
        // An invoice not kept (a damaged download) holds the window open:
        // the next fetch starts where this one did and tries it again.
        if (!report.failures.isEmpty())
            throw NetworkError(QStringLiteral("Nie pobrano %1 z faktur zakupowych: %2 Pozostałe "
                                              "zapisano; następne pobieranie spróbuje ponownie.")
                                   .arg(report.failures.size())
                                   .arg(report.failures.join(QLatin1Char(' '))));
        // Everything up to where KSeF said its store is complete is here.
        if (!page.truncated) {
            const QDateTime complete = page.highWaterMark.isValid() ? page.highWaterMark : reached;
            purchases::markCompleteUntil(db, environment, complete);
            report.completeUntil = complete;
            return std::nullopt;
        }
        // Cut short by KSeF: the rest from the last date reached, the
        // invoices of that very moment asked for again.
        purchases::markCompleteUntil(db, environment, reached);
        report.completeUntil = reached;
        if (reached <= from)
            throw NetworkError(QStringLiteral("KSeF ucina listę faktur zakupowych, nie posuwając "
                                              "się naprzód: spróbuj ponownie później."));
        return reached;
    }

    FetchReport fetch() {
        report = {};
        try {
            api = std::make_unique<Api>(settings, stop);
            access = std::make_unique<Access>(*api, settings, token, firmNip(db), progress);
            std::optional<QDateTime> from = purchases::completeUntil(db, environment);
            if (!from)
                from = clock().toUTC().addDays(-kFirstDays);
            // A guard against a KSeF that never ends a list.
            for (int windows = 0; from && windows < 10000; ++windows)
                from = window(*from);
        } catch (const UserError& error) {
            report.endedBy = error.message();
        }
        return report;
    }
};

QString purchasesEnvironmentOf(const Settings& settings) {
    return settings.keyStoreName(QStringLiteral("zakupy"));
}

Fetching::Fetching(const QSqlDatabase& db, const Settings& settings, const QString& token)
    : run_(std::make_unique<Run>()) {
    run_->db = db;
    run_->settings = settings;
    run_->token = token;
    run_->environment = purchasesEnvironmentOf(settings);
}

Fetching::~Fetching() = default;

void Fetching::setStop(std::function<bool()> stop) {
    run_->stop = std::move(stop);
}

void Fetching::setProgress(std::function<void(const QString&)> progress) {
    run_->progress = std::move(progress);
}

void Fetching::setClock(std::function<QDateTime()> clock) {
    run_->clock = std::move(clock);
}

FetchReport Fetching::fetch() {
    return run_->fetch();
}

} // namespace ksef
