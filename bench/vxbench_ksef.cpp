// Sending to KSeF: a batch of invoices sent to the local server of the
// KSeF contract (the tests' own), cold (the first send of the run: keys,
// authentication, schema loaded) and warm; the time per invoice and where
// it goes (encrypting, checking files, waiting for KSeF); one invoice sent
// alone, as a user sends one; beside them a bare Qt HTTPS request to the
// same server, the floor of any request.
//   vxbench_ksef [invoices]

#include "support/documentfixture.h"
#include "support/localksef.h"
#include "support/testprogram.h"

#include "core/data/datamodule.h"
#include "core/ksef/api.h"
#include "core/ksef/sending.h"
#include "core/ksef/sendstate.h"
#include "windows/main/program.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>

namespace {

struct Run {
    double totalMs = 0;
    int accepted = 0;
    ksef::SendTimings timings;
};

Run sendBatch(const QSqlDatabase& db, LocalKsef& server, const QList<int>& documents) {
    ksef::Sending sending(db, server.settings(), QStringLiteral("token-testowy-firmy"));
    QElapsedTimer clock;
    clock.start();
    const ksef::SendReport report = sending.send(documents);
    Run run{clock.nsecsElapsed() / 1e6, 0, sending.timings()};
    for (const ksef::SendOutcome& outcome : report.outcomes)
        run.accepted += outcome.status == ksef::SendStatus::Accepted ? 1 : 0;
    return run;
}

void print(const char* what, const Run& run, int invoices) {
    const double total = std::max(run.totalMs, 0.001);
    std::printf("%-28s %8.0f ms  %6.1f ms/faktura  przyjęte %d/%d  szyfrowanie %4.1f%%  "
                "sprawdzanie %4.1f%%  czekanie na KSeF %4.1f%%\n",
                what, run.totalMs, run.totalMs / invoices, run.accepted, invoices,
                100 * run.timings.encryptingMs / total, 100 * run.timings.checkingMs / total,
                100 * run.timings.waitingMs / total);
}

QList<int> issue(const QSqlDatabase& db, int from, int count) {
    QList<int> documents;
    for (int number = from; number < from + count; ++number)
        documents << fixture::insertDocument(db, QStringLiteral("Faktura VAT"),
                                             QStringLiteral("FV/%1/11/2026").arg(number), true,
                                             fixture::kInvoiceLines);
    return documents;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const int invoices = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
    LocalKsef server;
    if (!server.running()) {
        std::fprintf(stderr, "%s\n", qPrintable(server.failure()));
        return 1;
    }
    // As KSeF answers at once: no "processing" polls.
    server.command(QStringLiteral("pending 0"));
    TestProgram program;
    const QSqlDatabase db = program.start().data().ZConnbazavx.db();
    fixture::insertClient(db, QStringLiteral("ul. Prosta 1"));

    // The floor: a bare Qt HTTPS request to the same server, many times.
    {
        ksef::Api api(server.settings(), {});
        std::vector<double> samples;
        for (int i = 0; i < 50; ++i) {
            QElapsedTimer clock;
            clock.start();
            api.get(QStringLiteral("/security/public-key-certificates"), QString());
            samples.push_back(clock.nsecsElapsed() / 1e6);
        }
        const double first = samples.front();
        std::sort(samples.begin(), samples.end());
        std::printf("zapytanie HTTPS (Qt): pierwsze %.1f ms, mediana %.1f ms, maks. %.1f ms\n",
                    first, samples[samples.size() / 2], samples.back());
    }

    print("paczka, pierwsza (zimna)", sendBatch(db, server, issue(db, 1, invoices)), invoices);
    print("paczka, druga (ciepła)", sendBatch(db, server, issue(db, 1001, invoices)), invoices);
    std::vector<double> single;
    for (int i = 0; i < 5; ++i) {
        const Run run = sendBatch(db, server, issue(db, 2001 + i, 1));
        single.push_back(run.totalMs);
    }
    std::printf(
        "jedna faktura (5 razy): pierwsza %.0f ms, mediana %.0f ms, maks. %.0f ms\n",
        single.front(),
        [&] {
            std::vector<double> sorted = single;
            std::sort(sorted.begin(), sorted.end());
            return sorted[sorted.size() / 2];
        }(),
        *std::max_element(single.begin(), single.end()));
    return 0;
}
