// Sending invoices to KSeF, against a local server of KSeF's published
// contract: an issued invoice comes back with a checked KSeF number and a
// UPO of the UPO schema; a failure at any step of the way still makes
// exactly one KSeF invoice of one document; a refused token or an untrusted
// certificate end the send with nothing changed; a KSeF out of reach puts
// invoices offline until the next send; a rejected invoice is not sent
// again unchanged.
#include "support/documentfixture.h"
#include "support/hostilexml.h"
#include "support/localksef.h"
#include "support/testprogram.h"

#include "support/keystore.h"

#include "core/data/connection.h"
#include "core/data/datamodule.h"
#include "core/data/secrets.h"
#include "core/data/statement.h"
#include "core/errors.h"
#include "windows/documents/editor.h"
#include "windows/documents/ksefsendwindow.h"
#include "windows/documents/register.h"
#include "windows/main/mainwindow.h"
#include "windows/settings/options.h"

#include "core/documents/correction.h"
#include "core/documents/ksefexport.h"
#include "core/ksef/access.h"
#include "core/ksef/crypto.h"
#include "core/ksef/offlinecertificate.h"
#include "core/ksef/outages.h"
#include "core/ksef/sending.h"
#include "core/ksef/sendstate.h"
#include "core/ksef/xades.h"
#include "ui_editor.h"
#include "ui_ksefsendwindow.h"
#include "ui_mainwindow.h"
#include "ui_options.h"
#include "ui_register.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

namespace {

const QString kToken = QStringLiteral("token-testowy-firmy");

// The hash KSeF keeps of a file.
QString ksefHash(const QByteArray& file) {
    return QString::fromLatin1(
        QCryptographicHash::hash(file, QCryptographicHash::Sha256).toBase64());
}

int issuedInvoice(const QSqlDatabase& db, const QString& number) {
    Query client = runStatement(db, QStringLiteral("select count(*) from kontrachent where "
                                                   "klient = 'Budmax Sp. z o.o.'"));
    if (client.next() && client.value(0).toInt() == 0)
        fixture::insertClient(db, QStringLiteral("ul. Prosta 1"));
    return fixture::insertDocument(db, QStringLiteral("Faktura VAT"), number, true,
                                   fixture::kInvoiceLines);
}

ksef::SendReport send(const QSqlDatabase& db, LocalKsef& server, const QList<int>& documents,
                      const QString& token = kToken) {
    ksef::Sending sending(db, server.settings(), token);
    return sending.send(documents);
}

ksef::SendState stateOf(const QSqlDatabase& db, int document) {
    return ksef::sendStateOf(db, document).value_or(ksef::SendState{});
}

// The program set up to send to `server` as a firm does: the server in its
// settings, the firm's token in the key store (unless `token` is false),
// its clock at the real time, as KSeF's server judges dates by today.
void pointAt(TestProgram& test, const LocalKsef& server, bool token = true) {
    test.clock.fixed = QDateTime::currentDateTime();
    server.writeSettings();
    if (token)
        ksef::writeToken(ksef::Settings::load(), kToken);
    else
        ksef::removeToken(ksef::Settings::load());
}

// A step for the send window: waits for the send to end, keeps what the
// window then says (its summary, then each invoice's outcome), closes it.
ScriptedModal::Step finishSending(QStringList& said, int* progressAtEnd = nullptr) {
    return [&said, progressAtEnd](QDialog& dialog) {
        auto* ui = static_cast<KsefSendWindow&>(dialog).ui();
        QVERIFY(QTest::qWaitFor([&] { return ui->Button2->isEnabled(); }, 120000));
        said << ui->Label1->text() + QLatin1Char('\n') + ui->Memo1->toPlainText();
        if (progressAtEnd)
            *progressAtEnd = ui->ProgressBar1->value() * 100 / ui->ProgressBar1->maximum();
        ui->Button2->click();
    };
}

// How many invoices of this file KSeF holds, accepted or not.
int timesKsefGot(LocalKsef& server, const QByteArray& file) {
    int count = 0;
    for (const QJsonValue& invoice : server.invoices())
        count +=
            invoice.toObject().value(QStringLiteral("hash")).toString() == ksefHash(file) ? 1 : 0;
    return count;
}

} // namespace

class TestKsef : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cryptoFailuresGiveOpenSslsReason();
    void aKsefNumberWithAWrongCheckSumIsRefused();
    void optionsKeepTheTokenInTheKeyStoreOnly();
    void aTokenIsKeptPerEnvironment();
    void theRegisterSendsWhatIsDueAndShowsWhereEachStands();
    void aProgramKilledBetweenUploadAndVerdictMakesOneKsefInvoice();
    void invoicesIssuedOfflineGoAtTheNextStart();
    void aSentInvoiceKeepsItsKsefNumberAndUpo();
    void theTestEnvironmentsUpoIsKeptAsKsefGaveIt();
    void aFailureOnTheWayStillMakesOneKsefInvoice_data();
    void aFailureOnTheWayStillMakesOneKsefInvoice();
    void aGarbledAnswerIsReportedAndNothingIsLost_data();
    void aGarbledAnswerIsReportedAndNothingIsLost();
    void aSendStoppedAfterTheUploadIsFinishedByTheNextOne_data();
    void aSendStoppedAfterTheUploadIsFinishedByTheNextOne();
    void anExpiredSessionIsRenewedOnceThenReported();
    void aTokenKsefRefusesChangesNothing();
    void anUntrustedCertificateIsNeverPassedOver();
    void ksefOutOfReachPutsInvoicesOfflineUntilTheNextSend();
    void aRejectedInvoiceIsNotSentAgainUnchanged();
    void aDuplicateOfItsOwnEarlierSendIsTakenAsAccepted();
    void aBatchOfFiftyGoesInOneSession();
    void anInvoiceAnotherDeskSentMeanwhileIsLeftAlone();
    void aRefusedRequestLeavesTheInvoiceUnsent_data();
    void aRefusedRequestLeavesTheInvoiceUnsent();
    void aRedirectIsNeverFollowed();
    void twoSendsAtOnceUploadEachInvoiceOnce();
    void aFileOnItsWayIsNeitherReplacedNorItsNumberCleared();
    void aDamagedOrHostileUpoConfirmsNothing();
    void anOfflineCertificateIsTakenOnlyAsTheFirmsOwn_data();
    void anOfflineCertificateIsTakenOnlyAsTheFirmsOwn();
    void anAuthenticationCertificateSignsAsXadesSays_data();
    void anAuthenticationCertificateSignsAsXadesSays();
    void aFirmWithoutATokenSignsInWithItsCertificate();
    void optionsImportTheCertificateToSignInWith();
    void optionsImportAndRemoveTheOfflineCertificate();
    void aCorrectionGoesAfterItsInvoiceHasItsNumber();
    void offlineDeadlineIsTheNextWorkingDay_data();
    void offlineDeadlineIsTheNextWorkingDay();
    void offlineTermsFollowTheAnnouncedOutages_data();
    void offlineTermsFollowTheAnnouncedOutages();
    void announcedOutagesRestateWaitingInvoices();
    void technicalCorrectionOfARejectedOfflineInvoice();
    void theEditorOffersTheTechnicalCorrectionAndSendsIt();

private:
    // One per process: the client libraries keep their session bus.
    std::unique_ptr<PrivateKeyStore> keys_;
};

void TestKsef::initTestCase() {
    keys_ = std::make_unique<PrivateKeyStore>();
}

// The token goes into the key store and nowhere else: not the settings
// file, not the databases, not any file of the program's folder; the page
// says only whether one is stored.
void TestKsef::optionsKeepTheTokenInTheKeyStoreOnly() {
    if (!keys_->runsOrEndsTest())
        return;
    ksef::removeToken(ksef::Settings::load());
    const QString token = QStringLiteral("20261216-EC-1A2B3C4D5E-6F7A8B9C0D-12|nip-1111111111|"
                                         "9f86d081884c7d659a2feaa0c55ad015");
    TestProgram test;
    Program& program = test.start();
    QStringList said;
    test.modal.then([&](QDialog&) {
        Ui::OptionsWindow* ui = program.options().ui();
        ui->PageControl1->setCurrentWidget(ui->TabSheet7);
        said << ui->Label30->text();
        ui->ComboBox3->setCurrentIndex(
            ui->ComboBox3->findText(QStringLiteral("Testowe"), Qt::MatchStartsWith));
        ui->Edit7->setText(QStringLiteral("token ze spacją"));
        ui->AdvGlowButton13->click();
        ui->Edit7->setText(token);
        ui->AdvGlowButton13->click();
        said << ui->Label30->text() << ui->Edit7->text();
    });
    program.mainWindow().ui()->AdvGlowButton5->click();
    QTest::qWait(100);

    QVERIFY2(said[0].startsWith(QStringLiteral("Nie zapisano tokena KSeF")), qPrintable(said[0]));
    QVERIFY2(said[1].contains(QStringLiteral("jest zapisany")), qPrintable(said[1]));
    QVERIFY(said[2].isEmpty());
    QCOMPARE(test.messages.shown.size(), size_t(1));
    QVERIFY(test.messages.shown[0].text.startsWith(QStringLiteral("Pole „Nowy token KSeF”")));
    QCOMPARE(ksef::readToken(ksef::Settings::load()), std::optional<QString>(token));
    QCOMPARE(ksef::Settings::load().environment, ksef::Environment::Test);
    QVERIFY2(said[1].contains(QStringLiteral("Testowe")), qPrintable(said[1]));

    test.end();
    const QByteArray secret = QByteArray("9f86d081884c7d659a2feaa0c55ad015");
    for (const QString& folder : {test.folder(), keys_->folder()}) {
        QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            QVERIFY2(!fileContent(path).contains(secret), qPrintable(path));
        }
    }
    test.start();
    test.modal.then([&](QDialog&) {
        Ui::OptionsWindow* ui = test.program().options().ui();
        ui->AdvGlowButton14->click();
        said << ui->Label30->text();
    });
    test.program().mainWindow().ui()->AdvGlowButton5->click();
    QTest::qWait(100);
    QVERIFY(said.last().startsWith(QStringLiteral("Nie zapisano tokena KSeF")));
    QVERIFY(!ksef::readToken(ksef::Settings::load()));
}

// A token is kept for its KSeF: one saved for the test environment never
// goes to production, nor one of production to a test KSeF. The one token
// of earlier builds belongs to the environment set when it is first read.
void TestKsef::aTokenIsKeptPerEnvironment() {
    if (!keys_->runsOrEndsTest())
        return;
    TestProgram test;
    ksef::Settings testing;
    testing.environment = ksef::Environment::Test;
    testing.save();
    ksef::Settings production;
    production.environment = ksef::Environment::Production;
    ksef::Settings other;
    other.environment = ksef::Environment::Other;
    other.otherAddress = QStringLiteral("https://ksef.firma.example:8443/v2");
    secrets::write(QLatin1String(ksef::kTokenKey), QStringLiteral("token-sprzed-zmiany"));

    QVERIFY(!ksef::readToken(production));
    QCOMPARE(ksef::readToken(testing),
             std::optional<QString>(QStringLiteral("token-sprzed-zmiany")));
    QVERIFY(!secrets::read(QLatin1String(ksef::kTokenKey)));
    ksef::writeToken(production, QStringLiteral("token-produkcyjny"));
    QCOMPARE(ksef::readToken(testing),
             std::optional<QString>(QStringLiteral("token-sprzed-zmiany")));
    QCOMPARE(ksef::readToken(production),
             std::optional<QString>(QStringLiteral("token-produkcyjny")));
    QVERIFY(!ksef::readToken(other));
    QCOMPARE(other.destination(), QStringLiteral("Inne: ksef.firma.example:8443"));
    for (const ksef::Settings& each : {testing, production})
        ksef::removeToken(each);
}

// The register: the invoices not yet in KSeF listed, all sent from the
// window with its progress, then each with its KSeF number; a register
// without a token stored says so in the error dialog.
void TestKsef::theRegisterSendsWhatIsDueAndShowsWhereEachStands() {
    if (!keys_->runsOrEndsTest())
        return;
    LocalKsef server;
    QVERIFY2(server.running(), qPrintable(server.failure()));
    TestProgram test;
    pointAt(test, server, false);
    const QSqlDatabase db = test.start().data().ZConnbazavx.db();
    for (int number = 1; number <= 50; ++number)
        issuedInvoice(db, QStringLiteral("FV/%1/11/2026").arg(number));
    fixture::insertDocument(db, QStringLiteral("Faktura VAT pro-forma"), QStringLiteral("PRO/1"),
                            true, fixture::kInvoiceLines);

    int listed = -1;
    int listedBetween = -1;
    int listedAfter = -1;
    QString standing;
    QStringList summaries;
    int progressAtEnd = 0;
    test.modal.then([&](QDialog& dialog) {
        auto* ui = static_cast<DocumentRegister&>(dialog).ui();
        ui->AdvComboBox1->setCurrentIndex(DocumentRegister::kAwaitingKsef);
        listed = ui->DBAdvGrid1->model()->rowCount();
        // No token yet: said in the error dialog, nothing sent.
        ui->AdvGlowButton12->click();
        QCoreApplication::processEvents();
        ksef::writeToken(ksef::Settings::load(), kToken);
        // The current invoice alone, then all the rest.
        ui->AdvGlowButton11->click();
        QCoreApplication::processEvents();
        listedBetween = ui->DBAdvGrid1->model()->rowCount();
        ui->AdvGlowButton12->click();
        QCoreApplication::processEvents();
        listedAfter = ui->DBAdvGrid1->model()->rowCount();
        ui->AdvComboBox1->setCurrentIndex(0);
        for (int column = 0; column < ui->DBAdvGrid1->model()->columnCount(); ++column)
            if (ui->DBAdvGrid1->model()->headerData(column, Qt::Horizontal).toString() ==
                QLatin1String("KSeF"))
                standing = ui->DBAdvGrid1->model()->index(0, column).data().toString();
    });
    test.modal.then(finishSending(summaries, &progressAtEnd));
    test.modal.then(finishSending(summaries, &progressAtEnd));
    clickAndSettle(test.program().mainWindow().ui()->AdvGlowButton3);

    QVERIFY2(test.modal.steps.empty(), "every scripted window was shown");
    QCOMPARE(listed, 50);
    QCOMPARE(test.messages.shown.size(), size_t(1));
    QVERIFY(test.messages.shown[0].text.startsWith(QStringLiteral("Nie zapisano tokena KSeF")));
    QCOMPARE(summaries.size(), 2);
    QVERIFY2(summaries[0].startsWith(QStringLiteral("Przyjęte przez KSeF: 1 ")),
             qPrintable(summaries[0]));
    QCOMPARE(listedBetween, 49);
    QVERIFY2(summaries[1].startsWith(QStringLiteral("Przyjęte przez KSeF: 49 ")),
             qPrintable(summaries[1]));
    QCOMPARE(progressAtEnd, 100);
    QCOMPARE(listedAfter, 0);
    QVERIFY2(ksef::isKsefNumber(standing), qPrintable(standing));
    QCOMPARE(server.accepted(), 50);
}

// The program killed while KSeF works on an uploaded invoice: started
// again, it finds the invoice in KSeF by its file's hash and takes its
// number; KSeF holds one invoice, not two.
void TestKsef::aProgramKilledBetweenUploadAndVerdictMakesOneKsefInvoice() {
    if (!keys_->runsOrEndsTest())
        return;
    LocalKsef server;
    QVERIFY2(server.running(), qPrintable(server.failure()));
    TestProgram test;
    pointAt(test, server);
    const int invoice =
        issuedInvoice(test.start().data().ZConnbazavx.db(), QStringLiteral("FV/21/11/2026"));
    test.end();

    server.command(QStringLiteral("pending 100000"));
    QProcess desk;
    desk.start(QStringLiteral(VX_KSEFSEND),
               {test.path(QStringLiteral("bazavx.gdb")), server.settings().otherAddress,
                server.authorityFile(), QString::number(invoice)});
    QVERIFY(desk.waitForStarted());
    desk.write(kToken.toUtf8() + '\n');
    desk.waitForBytesWritten();
    QByteArray printed;
    while (!printed.contains("czekam na KSeF") && desk.waitForReadyRead(30000))
        printed += desk.readAll();
    QVERIFY2(printed.contains("czekam na KSeF"), printed.constData());
    desk.kill();
    desk.waitForFinished();
    QCOMPARE(server.invoices().size(), 1);
    server.command(QStringLiteral("release"));

    QStringList said;
    test.modal.then([&](QDialog& dialog) {
        static_cast<DocumentRegister&>(dialog).ui()->AdvGlowButton12->click();
        QCoreApplication::processEvents();
    });
    test.modal.then(finishSending(said));
    clickAndSettle(test.start().mainWindow().ui()->AdvGlowButton3);
    QCOMPARE(said.size(), 1);
    QVERIFY2(said[0].startsWith(QStringLiteral("Przyjęte przez KSeF: 1 ")), qPrintable(said[0]));
    QCOMPARE(server.invoices().size(), 1);
    QCOMPARE(server.accepted(), 1);
}

// KSeF out of reach at the send: the invoices go offline; the program's
// next start sends them by itself, marked offline, and says so.
void TestKsef::invoicesIssuedOfflineGoAtTheNextStart() {
    if (!keys_->runsOrEndsTest())
        return;
    LocalKsef server;
    QVERIFY2(server.running(), qPrintable(server.failure()));
    TestProgram test;
    pointAt(test, server);
    const QSqlDatabase db = test.start().data().ZConnbazavx.db();
    const int first = issuedInvoice(db, QStringLiteral("FV/41/11/2026"));
    const int second = issuedInvoice(db, QStringLiteral("FV/42/11/2026"));
    server.command(QStringLiteral("fail public-key 503 10"));
    send(db, server, {first, second});
    QVERIFY(stateOf(db, first).offline && stateOf(db, second).offline);
    test.end();
    server.command(QStringLiteral("clear"));

    QLabel* notice = test.start().mainWindow().findChild<QLabel*>(QStringLiteral("Label1"));
    const bool done = QTest::qWaitFor(
        [&] { return notice->text().contains(QStringLiteral("Wysłano do KSeF")); }, 30000);
    QVERIFY2(done, qPrintable(notice->text() + server.command(QStringLiteral("invoices"))));
    QCOMPARE(server.accepted(), 2);
    QVERIFY2(notice->isVisible(), qPrintable(notice->text()));
    QVERIFY2(notice->text().contains(QStringLiteral("offline: 2.")), qPrintable(notice->text()));
    // No Offline certificate was imported: the window says what the
    // printouts of those invoices lack.
    QVERIFY2(notice->text().contains(QStringLiteral("(KOD II)")), qPrintable(notice->text()));
    for (const QJsonValue& invoice : server.invoices())
        QVERIFY(invoice.toObject().value(QStringLiteral("offline")).toBool());
    const QSqlDatabase reopened = test.program().data().ZConnbazavx.db();
    QCOMPARE(stateOf(reopened, first).status, ksef::SendStatus::Accepted);
    QVERIFY(ksef::offlineAwaiting(reopened).documents.isEmpty());
}

void TestKsef::aSentInvoiceKeepsItsKsefNumberAndUpo() {
    LocalKsef server;
    QVERIFY2(server.running(), qPrintable(server.failure()));
    TestProgram program;
    const QSqlDatabase db = program.start().data().ZConnbazavx.db();
    const int invoice = issuedInvoice(db, QStringLiteral("FV/1/11/2026"));

    const ksef::SendReport report = send(db, server, {invoice});

    QVERIFY2(report.endedBy.isEmpty(), qPrintable(report.endedBy));
    QCOMPARE(report.outcomes.size(), size_t(1));
    QCOMPARE(report.outcomes[0].status, ksef::SendStatus::Accepted);
    const ksef::SendState state = stateOf(db, invoice);
    QCOMPARE(state.status, ksef::SendStatus::Accepted);
    QVERIFY(ksef::isKsefNumber(state.ksefNumber));
    QVERIFY(state.ksefNumber.startsWith(QStringLiteral("1111111111-")));
    QCOMPARE(report.outcomes[0].ksefNumber, state.ksefNumber);
    QCOMPARE(ksef::numberFor(db, invoice), std::optional<QString>(state.ksefNumber));

    // KSeF got exactly the stored file, and the UPO confirms that file
    // under that number.
    const QByteArray file = ksef::storedFor(db, invoice)->file;
    const QJsonArray held = server.invoices();
    QCOMPARE(held.size(), 1);
    QCOMPARE(held[0].toObject().value(QStringLiteral("hash")).toString(), ksefHash(file));
    QCOMPARE(held[0].toObject().value(QStringLiteral("ksefNumber")).toString(), state.ksefNumber);
    QVERIFY(!state.upo.isEmpty());
    verifyWithXmllint(state.upo, QStringLiteral(VX_SOURCE_DIR "/core/ksef/upo/upo-v4-3.xsd"));
    QVERIFY(state.upo.contains(state.ksefNumber.toUtf8()));
    QVERIFY(state.upo.contains(ksefHash(file).toUtf8()));

    // Sent again, it is not sent twice.
    const ksef::SendReport again = send(db, server, {invoice});
    QCOMPARE(again.outcomes[0].status, ksef::SendStatus::Accepted);
    QCOMPARE(server.invoices().size(), 1);
}

// The Ministry's test environments sign their UPO with a name of their own
// ("… - środowisko testowe (TE)"), which the UPO schema's fixed value does
// not allow: outside production that name passes, and the UPO is kept
// byte for byte as KSeF gave it.
void TestKsef::theTestEnvironmentsUpoIsKeptAsKsefGaveIt() {
    const QString name = QStringLiteral("Ministerstwo Finansów - środowisko testowe (TE)");
    LocalKsef server(kToken, QStringLiteral("1111111111"), {QStringLiteral("--upo-name"), name});
    QVERIFY2(server.running(), qPrintable(server.failure()));
    TestProgram program;
    const QSqlDatabase db = program.start().data().ZConnbazavx.db();
    const int invoice = issuedInvoice(db, QStringLiteral("FV/5/11/2026"));

    QCOMPARE(send(db, server, {invoice}).outcomes[0].status, ksef::SendStatus::Accepted);
    QVERIFY(stateOf(db, invoice).upo.contains(name.toUtf8()));
}

void TestKsef::aFailureOnTheWayStillMakesOneKsefInvoice_data() {
    QTest::addColumn<QString>("failure");
    QTest::addColumn<bool>("upoKept");
    QTest::newRow("klucze publiczne: zerwane połączenie") << "public-key drop" << true;
    QTest::newRow("wyzwanie: błąd 500") << "challenge 500" << true;
    QTest::newRow("token: 503") << "ksef-token 503" << true;
    QTest::newRow("stan uwierzytelniania: 429") << "auth-status 429" << true;
    QTest::newRow("tokeny dostępu: zbyt wolno") << "redeem slow" << true;
    QTest::newRow("otwarcie sesji: błąd 500") << "open 500" << true;
    QTest::newRow("wysyłka: zerwane przed przyjęciem") << "send drop" << true;
    QTest::newRow("wysyłka: przyjęta, odpowiedź zgubiona") << "send after" << true;
    QTest::newRow("wysyłka: 429") << "send 429" << true;
    QTest::newRow("wysyłka: błąd 500") << "send 500" << true;
    QTest::newRow("wysyłka: zbyt wolno") << "send slow" << true;
    QTest::newRow("stan faktury: zerwane połączenie") << "invoice-status drop" << true;
    QTest::newRow("stan faktury: błąd 500 dwa razy") << "invoice-status 500 2" << true;
    QTest::newRow("UPO: błąd 500 przy każdej próbie") << "upo 500 3" << false;
    // A UPO of the invoice's number but of another file confirms nothing.
    QTest::newRow("UPO: skrót innego pliku") << "upo otherhash" << false;
}

void TestKsef::aFailureOnTheWayStillMakesOneKsefInvoice() {
    QFETCH(QString, failure);
    QFETCH(bool, upoKept);
    LocalKsef server;
    QVERIFY2(server.running(), qPrintable(server.failure()));
    TestProgram program;
    const QSqlDatabase db = program.start().data().ZConnbazavx.db();
    const int invoice = issuedInvoice(db, QStringLiteral("FV/7/11/2026"));
    QCOMPARE(server.command(QStringLiteral("fail ") + failure), QStringLiteral("ok"));

    const ksef::SendReport report = send(db, server, {invoice});

    QVERIFY2(report.endedBy.isEmpty(), qPrintable(report.endedBy));
    QVERIFY2(report.outcomes[0].status == ksef::SendStatus::Accepted,
             qPrintable(report.outcomes[0].message));
    QCOMPARE(server.accepted(), 1);
    QCOMPARE(timesKsefGot(server, ksef::storedFor(db, invoice)->file), 1);
    QCOMPARE(!stateOf(db, invoice).upo.isEmpty(), upoKept);
    if (upoKept)
        return;
    // A UPO KSeF could not give is fetched at the next send; the invoice is
    // not sent again.
    send(db, server, {invoice});
    QVERIFY(!stateOf(db, invoice).upo.isEmpty());
    QCOMPARE(server.command(QStringLiteral("requests send")), QStringLiteral("1"));
}

// KSeF's answer naming the invoice's number with a wrong check sum is
// taken for no answer: nothing is stored as accepted, and the next send
// asks again and ends with one KSeF invoice under its true number.
void TestKsef::aKsefNumberWithAWrongCheckSumIsRefused() {
    LocalKsef server;
    QVERIFY2(server.running(), qPrintable(server.failure()));
    TestProgram program;
    const QSqlDatabase db = program.start().data().ZConnbazavx.db();
    const int invoice = issuedInvoice(db, QStringLiteral("FV/9/11/2026"));
    server.command(QStringLiteral("badcrc 1000"));
    const ksef::SendReport first = send(db, server, {invoice});
    QCOMPARE(first.outcomes.size(), size_t(1));
    QVERIFY2(first.outcomes[0].message.contains(QStringLiteral("który nie jest numerem KSeF")),
             qPrintable(first.outcomes[0].message));
    QVERIFY(stateOf(db, invoice).status != ksef::SendStatus::Accepted);
    QVERIFY(stateOf(db, invoice).ksefNumber.isEmpty());

    server.command(QStringLiteral("badcrc 0"));
    send(db, server, {invoice});
    QCOMPARE(stateOf(db, invoice).status, ksef::SendStatus::Accepted);
    QVERIFY(ksef::isKsefNumber(stateOf(db, invoice).ksefNumber));
    QCOMPARE(server.accepted(), 1);
}

void TestKsef::aGarbledAnswerIsReportedAndNothingIsLost_data() {
    QTest::addColumn<QString>("failure");
    for (const char* step : {"public-key", "challenge", "ksef-token", "auth-status", "redeem",
                             "open", "send", "invoice-status", "upo"})
        for (const char* action : {"garbage", "evil"})
            QTest::newRow(
                qPrintable(QStringLiteral("%1 %2").arg(QLatin1String(step), QLatin1String(action))))
                << QStringLiteral("%1 %2").arg(QLatin1String(step), QLatin1String(action));
}

// KSeF's answers are outside input: bytes that are no JSON, or JSON whose
// values are paths, line breaks and numbers of the wrong form. The send
// says what failed (or gets over it), no such value reaches a request's
// path or header, and the next send ends with one KSeF invoice.
void TestKsef::aGarbledAnswerIsReportedAndNothingIsLost() {
    QFETCH(QString, failure);
    LocalKsef server;
    QVERIFY2(server.running(), qPrintable(server.failure()));
    TestProgram program;
    const QSqlDatabase db = program.start().data().ZConnbazavx.db();
    const int invoice = issuedInvoice(db, QStringLiteral("FV/8/11/2026"));
    server.command(QStringLiteral("fail ") + failure);

    send(db, server, {invoice});
    if (stateOf(db, invoice).status != ksef::SendStatus::Accepted)
        send(db, server, {invoice});

    QCOMPARE(stateOf(db, invoice).status, ksef::SendStatus::Accepted);
    QVERIFY(ksef::isKsefNumber(stateOf(db, invoice).ksefNumber));
    QCOMPARE(server.accepted(), 1);
    const QString paths = server.command(QStringLiteral("paths"));
    QVERIFY2(!paths.contains(QStringLiteral("..")) && !paths.contains(QStringLiteral("Wstawka")),
             qPrintable(paths));
}

void TestKsef::aSendStoppedAfterTheUploadIsFinishedByTheNextOne_data() {
    QTest::addColumn<QString>("failure");
    QTest::newRow("odpowiedź na wysyłkę doszła") << "";
    QTest::newRow("odpowiedź na wysyłkę zgubiona") << "send after";
}

// As when the program is killed between the upload and KSeF's verdict: the
// next send asks KSeF about the session by the file's hash and takes what
// it finds instead of sending a second invoice.
void TestKsef::aSendStoppedAfterTheUploadIsFinishedByTheNextOne() {
    QFETCH(QString, failure);
    LocalKsef server;
    QVERIFY2(server.running(), qPrintable(server.failure()));
    TestProgram program;
    const QSqlDatabase db = program.start().data().ZConnbazavx.db();
    const int invoice = issuedInvoice(db, QStringLiteral("FV/9/11/2026"));
    if (!failure.isEmpty())
        server.command(QStringLiteral("fail ") + failure);
    server.command(QStringLiteral("fail invoice-status drop 20"));
    server.command(QStringLiteral("fail session-invoices drop 20"));

    bool stop = false;
    ksef::Sending first(db, server.settings(), kToken);
    first.setStop([&] { return stop; });
    first.setProgress([&](const ksef::SendProgress& progress) {
        stop = stop || progress.text.contains(QStringLiteral("czekam na KSeF")) ||
               progress.text.contains(QStringLiteral("offline"));
    });
    const ksef::SendReport stopped = first.send({invoice});
    QCOMPARE(stateOf(db, invoice).status, ksef::SendStatus::Sending);
    QVERIFY(!stateOf(db, invoice).session.isEmpty());
    QVERIFY(stopped.outcomes.empty() || stopped.outcomes[0].status != ksef::SendStatus::Accepted);

    server.command(QStringLiteral("clear"));
    const ksef::SendReport finished = send(db, server, {invoice});
    QVERIFY2(finished.outcomes[0].status == ksef::SendStatus::Accepted,
             qPrintable(finished.outcomes[0].message + finished.endedBy));
    QCOMPARE(server.accepted(), 1);
    QCOMPARE(timesKsefGot(server, ksef::storedFor(db, invoice)->file), 1);
}

void TestKsef::anExpiredSessionIsRenewedOnceThenReported() {
    LocalKsef server;
    QVERIFY2(server.running(), qPrintable(server.failure()));
    TestProgram program;
    const QSqlDatabase db = program.start().data().ZConnbazavx.db();
    const int renewed = issuedInvoice(db, QStringLiteral("FV/11/11/2026"));
    const int reported = issuedInvoice(db, QStringLiteral("FV/12/11/2026"));

    // Expired once: renewed, and the invoice goes.
    server.command(QStringLiteral("fail invoice-status 401"));
    QCOMPARE(send(db, server, {renewed}).outcomes[0].status, ksef::SendStatus::Accepted);
    QCOMPARE(server.command(QStringLiteral("requests refresh")), QStringLiteral("1"));

    // Still expired after renewal: said so, and the invoice waits for the
    // next send, which finishes it without a second upload.
    server.command(QStringLiteral("fail invoice-status 401 2"));
    const ksef::SendReport report = send(db, server, {reported});
    QVERIFY2(report.endedBy.contains(QStringLiteral("Sesja KSeF wygasła")),
             qPrintable(report.endedBy));
    QCOMPARE(stateOf(db, reported).status, ksef::SendStatus::Sending);
    QCOMPARE(send(db, server, {reported}).outcomes[0].status, ksef::SendStatus::Accepted);
    QCOMPARE(server.accepted(), 2);
    QCOMPARE(server.command(QStringLiteral("requests send")), QStringLiteral("2"));
}

void TestKsef::aTokenKsefRefusesChangesNothing() {
    LocalKsef server;
    QVERIFY2(server.running(), qPrintable(server.failure()));
    TestProgram program;
    const QSqlDatabase db = program.start().data().ZConnbazavx.db();
    const int invoice = issuedInvoice(db, QStringLiteral("FV/13/11/2026"));

    const ksef::SendReport wrong = send(db, server, {invoice}, QStringLiteral("zly-token"));
    QVERIFY2(wrong.endedBy.contains(QStringLiteral("nie przyjął tokena")),
             qPrintable(wrong.endedBy));
    QVERIFY(!wrong.endedBy.contains(QStringLiteral("zly-token")));
    const ksef::SendReport none = send(db, server, {invoice}, QString());
    QVERIFY2(none.endedBy.contains(QStringLiteral("Nie zapisano tokena KSeF")),
             qPrintable(none.endedBy));

    QCOMPARE(stateOf(db, invoice).status, ksef::SendStatus::NotSent);
    QVERIFY(!stateOf(db, invoice).offline);
    QCOMPARE(server.invoices().size(), 0);
}

void TestKsef::anUntrustedCertificateIsNeverPassedOver() {
    LocalKsef server;
    QVERIFY2(server.running(), qPrintable(server.failure()));
    TestProgram program;
    const QSqlDatabase db = program.start().data().ZConnbazavx.db();
    const int invoice = issuedInvoice(db, QStringLiteral("FV/14/11/2026"));

    // A certificate of another CA; and the right one, but its CA not trusted.
    server.command(QStringLiteral("wrongcert on"));
    const ksef::SendReport other = send(db, server, {invoice});
    QVERIFY2(other.endedBy.contains(QStringLiteral("certyfikat, któremu program nie ufa")),
             qPrintable(other.endedBy));
    server.command(QStringLiteral("wrongcert off"));
    ksef::Settings untrusting = server.settings();
    untrusting.extraAuthorityFile.clear();
    const ksef::SendReport unknown = ksef::Sending(db, untrusting, kToken).send({invoice});
    QVERIFY2(unknown.endedBy.contains(QStringLiteral("certyfikat, któremu program nie ufa")),
             qPrintable(unknown.endedBy));

    QCOMPARE(server.command(QStringLiteral("requests public-key")), QStringLiteral("0"));
    QCOMPARE(stateOf(db, invoice).status, ksef::SendStatus::NotSent);
    QVERIFY(!stateOf(db, invoice).offline);
}

void TestKsef::ksefOutOfReachPutsInvoicesOfflineUntilTheNextSend() {
    LocalKsef server;
    QVERIFY2(server.running(), qPrintable(server.failure()));
    TestProgram program;
    const QSqlDatabase db = program.start().data().ZConnbazavx.db();
    const int first = issuedInvoice(db, QStringLiteral("FV/15/11/2026"));
    const int second = issuedInvoice(db, QStringLiteral("FV/16/11/2026"));

    server.command(QStringLiteral("fail public-key 503 10"));
    const ksef::SendReport away = send(db, server, {first, second});
    QCOMPARE(away.outcomes.size(), size_t(2));
    for (const int invoice : {first, second}) {
        const ksef::SendState state = stateOf(db, invoice);
        QVERIFY(state.offline);
        QCOMPARE(state.status, ksef::SendStatus::NotSent);
        // Issued on Monday 30 November 2026: due in KSeF on Tuesday.
        QCOMPARE(state.deadline, QDate(2026, 12, 1));
    }
    QVERIFY2(away.outcomes[0].message.contains(QStringLiteral("trybie offline")),
             qPrintable(away.outcomes[0].message));
    QVERIFY(away.outcomes[0].message.contains(QStringLiteral("01.12.2026")));
    QCOMPARE(server.invoices().size(), 0);
    // The firm's data change meanwhile: the invoices still go as the files
    // their buyers got, verification codes and all.
    const QByteArray given = ksef::storedFor(db, first)->file;
    runStatement(db, QStringLiteral("update dane set telefon = '+48 22 000 00 00'"));

    // Back: both go, marked as issued offline.
    const ksef::SendReport back = send(db, server, ksef::awaitingKsef(db));
    QCOMPARE(back.outcomes.size(), size_t(2));
    QCOMPARE(server.accepted(), 2);
    for (const QJsonValue& invoice : server.invoices())
        QVERIFY(invoice.toObject().value(QStringLiteral("offline")).toBool());
    QVERIFY(ksef::awaitingKsef(db).isEmpty());
    QCOMPARE(timesKsefGot(server, given), 1);
}

void TestKsef::aRejectedInvoiceIsNotSentAgainUnchanged() {
    LocalKsef server;
    QVERIFY2(server.running(), qPrintable(server.failure()));
    TestProgram program;
    const QSqlDatabase db = program.start().data().ZConnbazavx.db();
    const int invoice = issuedInvoice(db, QStringLiteral("FV/17/11/2026"));
    server.command(QStringLiteral("verdict 450"));

    const ksef::SendReport report = send(db, server, {invoice});
    QCOMPARE(report.outcomes[0].status, ksef::SendStatus::Rejected);
    QVERIFY2(report.outcomes[0].message.contains(QStringLiteral("kod 450")),
             qPrintable(report.outcomes[0].message));
    const ksef::SendState state = stateOf(db, invoice);
    QCOMPARE(state.status, ksef::SendStatus::Rejected);
    QCOMPARE(state.code, 450);

    const ksef::SendReport again = send(db, server, {invoice});
    QCOMPARE(again.outcomes[0].status, ksef::SendStatus::Rejected);
    QCOMPARE(server.command(QStringLiteral("requests send")), QStringLiteral("1"));
    QVERIFY(ksef::awaitingKsef(db).contains(invoice));
}

// A file KSeF already holds (sent by this desk, its state then lost, say
// to a restored backup) is answered 440 with the earlier invoice: the same
// file's number is taken. Another invoice under the same number is a
// duplicate and stays rejected.
void TestKsef::aDuplicateOfItsOwnEarlierSendIsTakenAsAccepted() {
    LocalKsef server;
    QVERIFY2(server.running(), qPrintable(server.failure()));
    TestProgram program;
    const QSqlDatabase db = program.start().data().ZConnbazavx.db();
    const int invoice = issuedInvoice(db, QStringLiteral("FV/18/11/2026"));
    QCOMPARE(send(db, server, {invoice}).outcomes[0].status, ksef::SendStatus::Accepted);
    const QString number = stateOf(db, invoice).ksefNumber;
    runStatement(db,
                 QStringLiteral("update ksef set stan = 0, nrksef = null, sesja = null, "
                                "referencja = null, upo = null where iden = ?"),
                 {invoice});

    const ksef::SendReport again = send(db, server, {invoice});
    QVERIFY2(again.outcomes[0].status == ksef::SendStatus::Accepted,
             qPrintable(again.outcomes[0].message));
    QCOMPARE(stateOf(db, invoice).ksefNumber, number);
    QVERIFY(!stateOf(db, invoice).upo.isEmpty());
    QCOMPARE(server.accepted(), 1);

    TestProgram otherDesk;
    const QSqlDatabase otherDb = otherDesk.start().data().ZConnbazavx.db();
    const int other = issuedInvoice(otherDb, QStringLiteral("FV/18/11/2026"));
    runStatement(otherDb, QStringLiteral("update zestaw set nazwa = 'Inna usługa' where lp = ?"),
                 {other});
    const ksef::SendReport duplicate = send(otherDb, server, {other});
    QCOMPARE(duplicate.outcomes[0].status, ksef::SendStatus::Rejected);
    QVERIFY2(duplicate.outcomes[0].message.contains(QStringLiteral("duplikat")),
             qPrintable(duplicate.outcomes[0].message));
    QCOMPARE(server.accepted(), 1);
}

void TestKsef::aBatchOfFiftyGoesInOneSession() {
    LocalKsef server;
    QVERIFY2(server.running(), qPrintable(server.failure()));
    TestProgram program;
    const QSqlDatabase db = program.start().data().ZConnbazavx.db();
    for (int number = 1; number <= 50; ++number)
        issuedInvoice(db, QStringLiteral("FV/%1/12/2026").arg(number));
    int lastDone = 0;
    bool counted = true;
    ksef::Sending sending(db, server.settings(), kToken);
    sending.setProgress([&](const ksef::SendProgress& progress) {
        counted = counted && progress.total == 50 && progress.done >= lastDone;
        lastDone = progress.done;
    });

    const ksef::SendReport report = sending.send(ksef::awaitingKsef(db));

    QCOMPARE(report.outcomes.size(), size_t(50));
    QVERIFY(counted);
    QCOMPARE(lastDone, 50);
    QCOMPARE(server.accepted(), 50);
    QCOMPARE(server.command(QStringLiteral("sessions")), QStringLiteral("1"));
    QVERIFY(ksef::awaitingKsef(db).isEmpty());
    QCOMPARE(single(program.program().data(),
                    QStringLiteral("select count(distinct nrksef) from ksef where stan = 2 and "
                                   "upo is not null"))
                 .toInt(),
             50);
}

// Two desks sending at once: an invoice the other desk got accepted
// between this desk's look at it and its upload is left alone, with a word
// why, and the rest of the batch goes on.
void TestKsef::anInvoiceAnotherDeskSentMeanwhileIsLeftAlone() {
    LocalKsef server;
    QVERIFY2(server.running(), qPrintable(server.failure()));
    TestProgram program;
    const QSqlDatabase db = program.start().data().ZConnbazavx.db();
    const int taken = issuedInvoice(db, QStringLiteral("FV/51/11/2026"));
    const int mine = issuedInvoice(db, QStringLiteral("FV/52/11/2026"));
    ksef::Sending sending(db, server.settings(), kToken);
    sending.setProgress([&](const ksef::SendProgress& progress) {
        if (progress.text.startsWith(QStringLiteral("Otwieranie sesji")))
            runStatement(db,
                         QStringLiteral("update ksef set stan = 2, nrksef = "
                                        "'5265877635-20250826-0100001AF629-AF' where iden = ?"),
                         {taken});
    });

    const ksef::SendReport report = sending.send({taken, mine});

    QVERIFY2(report.endedBy.isEmpty(), qPrintable(report.endedBy));
    QCOMPARE(report.outcomes.size(), size_t(2));
    QVERIFY2(report.outcomes[0].message.contains(QStringLiteral("inna wysyłka")),
             qPrintable(report.outcomes[0].message));
    QCOMPARE(report.outcomes[1].status, ksef::SendStatus::Accepted);
    QCOMPARE(server.accepted(), 1);
}

// Sent together, the invoice goes first: the correction's file names the
// KSeF number KSeF gave the invoice a moment before.
void TestKsef::aCorrectionGoesAfterItsInvoiceHasItsNumber() {
    LocalKsef server;
    QVERIFY2(server.running(), qPrintable(server.failure()));
    TestProgram program;
    DataModule& data = program.start().data();
    const QSqlDatabase db = data.ZConnbazavx.db();
    const int invoice = issuedInvoice(db, QStringLiteral("FV/30/11/2026"));
    const int correction = correction::start(db, invoice, QDate(2026, 12, 1)).document;
    runStatement(db, QStringLiteral("delete from zestaw where lp = ? and vat = '8'"), {correction});
    fixture::issueCorrection(data, correction, QStringLiteral("Zwrot części towaru"),
                             QDate(2026, 12, 1));

    const ksef::SendReport report = send(db, server, {correction, invoice});

    QVERIFY2(report.endedBy.isEmpty(), qPrintable(report.endedBy));
    QCOMPARE(report.outcomes.size(), size_t(2));
    for (const ksef::SendOutcome& outcome : report.outcomes)
        QVERIFY2(outcome.status == ksef::SendStatus::Accepted, qPrintable(outcome.message));
    const QString invoiceNumber = stateOf(db, invoice).ksefNumber;
    QVERIFY(ksef::storedFor(db, correction)
                ->file.contains("<NrKSeFFaKorygowanej>" + invoiceNumber.toUtf8() +
                                "</NrKSeFFaKorygowanej>"));
    QCOMPARE(server.accepted(), 2);
}

void TestKsef::offlineDeadlineIsTheNextWorkingDay_data() {
    QTest::addColumn<QDate>("issued");
    QTest::addColumn<QDate>("deadline");
    QTest::newRow("poniedziałek") << QDate(2026, 11, 30) << QDate(2026, 12, 1);
    QTest::newRow("piątek") << QDate(2026, 12, 4) << QDate(2026, 12, 7);
    QTest::newRow("sobota") << QDate(2026, 12, 5) << QDate(2026, 12, 7);
    QTest::newRow("przed Wigilią i świętami") << QDate(2026, 12, 23) << QDate(2026, 12, 28);
    QTest::newRow("przed Nowym Rokiem") << QDate(2026, 12, 31) << QDate(2027, 1, 4);
    QTest::newRow("przed Trzech Króli") << QDate(2027, 1, 5) << QDate(2027, 1, 7);
    QTest::newRow("przed Wielkanocą") << QDate(2027, 3, 26) << QDate(2027, 3, 30);
    QTest::newRow("majówka") << QDate(2027, 4, 30) << QDate(2027, 5, 4);
    QTest::newRow("przed Bożym Ciałem") << QDate(2027, 5, 26) << QDate(2027, 5, 28);
    QTest::newRow("przed Wszystkimi Świętymi") << QDate(2026, 10, 30) << QDate(2026, 11, 2);
    QTest::newRow("przed 11 listopada") << QDate(2026, 11, 10) << QDate(2026, 11, 12);
    QTest::newRow("przed 15 sierpnia") << QDate(2025, 8, 14) << QDate(2025, 8, 18);
}

void TestKsef::offlineDeadlineIsTheNextWorkingDay() {
    QFETCH(QDate, issued);
    QFETCH(QDate, deadline);
    QCOMPARE(ksef::offlineDeadline(issued), deadline);
}

using Outages = std::vector<ksef::Outage>;
Q_DECLARE_METATYPE(Outages)

void TestKsef::offlineTermsFollowTheAnnouncedOutages_data() {
    using ksef::OfflineMode;
    using ksef::OutageKind;
    QTest::addColumn<Outages>("outages");
    QTest::addColumn<QDate>("issued");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QDate>("deadline"); // none: the outage is not over
    const auto unavailable = [](QDate from, QDate to) {
        return ksef::Outage{0, OutageKind::Unavailable, from, to, QString()};
    };
    const auto failure = [](QDate from, QDate to) {
        return ksef::Outage{0, OutageKind::Failure, from, to, QString()};
    };
    QTest::newRow("offline24: the next working day")
        << Outages{} << QDate(2025, 7, 8) << int(OfflineMode::Offline24) << QDate(2025, 7, 9);
    // The documentation's own example: offline24 on Tuesday 8 July 2025, a
    // failure announced on the 9th and over on Saturday the 12th: seven
    // working days from then, Tuesday the 22nd.
    QTest::newRow("a failure announced while it waits")
        << Outages{failure(QDate(2025, 7, 9), QDate(2025, 7, 12))} << QDate(2025, 7, 8)
        << int(OfflineMode::Offline24) << QDate(2025, 7, 22);
    QTest::newRow("a failure after its day changes nothing")
        << Outages{failure(QDate(2025, 7, 10), QDate(2025, 7, 11))} << QDate(2025, 7, 8)
        << int(OfflineMode::Offline24) << QDate(2025, 7, 9);
    QTest::newRow("an unavailability after the issue is not its mode")
        << Outages{unavailable(QDate(2025, 7, 9), QDate(2025, 7, 10))} << QDate(2025, 7, 8)
        << int(OfflineMode::Offline24) << QDate(2025, 7, 9);
    // Wednesday to Friday: the next working day after Friday.
    QTest::newRow("issued while KSeF is unavailable")
        << Outages{unavailable(QDate(2026, 12, 16), QDate(2026, 12, 18))} << QDate(2026, 12, 17)
        << int(OfflineMode::Unavailable) << QDate(2026, 12, 21);
    QTest::newRow("issued in a failure not over yet")
        << Outages{failure(QDate(2026, 12, 16), QDate())} << QDate(2026, 12, 17)
        << int(OfflineMode::Emergency) << QDate();
    // Over on Wednesday 23 December: Christmas Eve, Christmas, New Year and
    // Epiphany are no working days; the seventh is 7 January.
    QTest::newRow("a failure over before Christmas")
        << Outages{failure(QDate(2026, 12, 22), QDate(2026, 12, 23))} << QDate(2026, 12, 22)
        << int(OfflineMode::Emergency) << QDate(2027, 1, 7);
    // Over on Tuesday 3 March: due on the 12th; another failure announced
    // on the 10th, over on the 11th, counts anew: the 20th.
    QTest::newRow("a second failure counts anew")
        << Outages{failure(QDate(2026, 3, 2), QDate(2026, 3, 3)),
                   failure(QDate(2026, 3, 10), QDate(2026, 3, 11))}
        << QDate(2026, 3, 2) << int(OfflineMode::Emergency) << QDate(2026, 3, 20);
    QTest::newRow("a failure within an unavailability")
        << Outages{unavailable(QDate(2026, 12, 14), QDate(2026, 12, 18)),
                   failure(QDate(2026, 12, 16), QDate(2026, 12, 16))}
        << QDate(2026, 12, 16) << int(OfflineMode::Emergency) << QDate(2026, 12, 29);
}

void TestKsef::offlineTermsFollowTheAnnouncedOutages() {
    QFETCH(Outages, outages);
    QFETCH(QDate, issued);
    QFETCH(int, mode);
    QFETCH(QDate, deadline);
    const ksef::OfflineTerms terms = ksef::offlineTerms(outages, issued);
    QCOMPARE(int(terms.mode), mode);
    QCOMPARE(terms.deadline, deadline);
}

// What the firm enters of an announcement restates every offline invoice
// still waiting, and the register says which mode it is in and by when.
void TestKsef::announcedOutagesRestateWaitingInvoices() {
    TestProgram test;
    const QSqlDatabase db = test.start().data().ZConnbazavx.db();
    const int invoice = issuedInvoice(db, QStringLiteral("FV/7/12/2026"));
    runStatement(db, QStringLiteral("update dok set dataw = '2026-12-16' where iden = ?"),
                 {invoice});
    ksef::exportDocument(db, invoice, QDateTime(QDate(2026, 12, 16), QTime(12, 0), Qt::UTC));
    ksef::markOffline(db, invoice, ksef::offlineTerms({}, QDate(2026, 12, 16)));
    const QDate today(2026, 12, 17);
    const auto standing = [&] {
        return ksef::standingText(ksef::sendStateOf(db, invoice), true, today);
    };
    QVERIFY2(standing().endsWith("offline24, wyślij do 17.12.2026"), qPrintable(standing()));

    // A failure from the 17th, not over yet: the deadline waits for its end.
    ksef::addOutage(db, {0, ksef::OutageKind::Failure, today, QDate(), QStringLiteral("BIP MF")});
    QVERIFY2(standing().endsWith("offline24, termin po jej zakończeniu"), qPrintable(standing()));
    // Over on Friday the 18th: seven working days after it, past Christmas.
    const int failure = ksef::outagesOf(db).at(0).key;
    ksef::endOutage(db, failure, QDate(2026, 12, 18));
    QCOMPARE(ksef::sendStateOf(db, invoice)->deadline, QDate(2026, 12, 31));
    try {
        ksef::endOutage(db, failure, QDate(2026, 12, 1));
        QFAIL("an outage ended before it began");
    } catch (const UserError& error) {
        QVERIFY2(error.message().contains("wcześniejszy niż pierwszy"),
                 qPrintable(error.message()));
    }
    // Entered by mistake and removed: back to offline24's day.
    ksef::removeOutage(db, failure);
    QCOMPARE(ksef::sendStateOf(db, invoice)->deadline, QDate(2026, 12, 17));
    QVERIFY(ksef::outagesOf(db).empty());
}

// An invoice the buyer already holds (issued offline) whose file KSeF
// rejected for a technical fault goes again as a technical correction: the
// same invoice in a file made anew, naming the rejected file's hash. KSeF
// numbers it and links the two; the rejected file stays with the invoice,
// and the register says KSeF holds the correction.
void TestKsef::technicalCorrectionOfARejectedOfflineInvoice() {
    LocalKsef server;
    QVERIFY2(server.running(), qPrintable(server.failure()));
    TestProgram test;
    const QSqlDatabase db = test.start().data().ZConnbazavx.db();
    const int invoice = issuedInvoice(db, QStringLiteral("FV/9/12/2026"));
    const QDateTime exported = QDateTime::currentDateTimeUtc().addSecs(-3600);
    const ksef::Stored first = ksef::exportDocument(db, invoice, exported);
    const auto refusal = [&] {
        try {
            ksef::startTechnicalCorrection(db, invoice, QDateTime::currentDateTimeUtc());
        } catch (const UserError& error) {
            return error.message();
        }
        return QString();
    };
    // Only an offline invoice KSeF rejected has one.
    QVERIFY2(refusal().contains("tylko do faktury wystawionej w trybie offline"),
             qPrintable(refusal()));
    ksef::markOffline(db, invoice, ksef::offlineTerms({}, QDate::currentDate()));
    server.command(QStringLiteral("verdict 450"));
    QCOMPARE(send(db, server, {invoice}).countOf(ksef::SendStatus::Rejected), 1);
    QCOMPARE(stateOf(db, invoice).code, 450);

    const ksef::Stored corrected =
        ksef::startTechnicalCorrection(db, invoice, QDateTime::currentDateTimeUtc());
    QVERIFY(corrected.hash != first.hash);
    QCOMPARE(send(db, server, {invoice}).countOf(ksef::SendStatus::Accepted), 1);
    const QJsonArray held = server.invoices();
    QCOMPARE(held.size(), 2);
    QCOMPARE(held.at(1).toObject().value("corrects").toString(),
             ksef::crypto::sha256Base64(first.file));
    QVERIFY(held.at(1).toObject().value("offline").toBool());
    QVERIFY2(ksef::standingText(ksef::sendStateOf(db, invoice), true, QDate::currentDate())
                 .endsWith("(korekta techniczna)"),
             "the register names the correction");
    Query kept = runStatement(
        db,
        QStringLiteral("select count(*), max(skrot), max(kod) from ksef_odrzucone where iden = ?"),
        {invoice});
    QVERIFY(kept.next());
    QCOMPARE(kept.value(0).toInt(), 1);
    QCOMPARE(kept.value(1).toString().trimmed(), first.hash);
    QCOMPARE(kept.value(2).toInt(), 450);
    // Accepted: no second correction.
    QVERIFY2(!refusal().isEmpty(), "a correction of an accepted invoice");
}

// The office's way to it: the rejected offline invoice opened from "Faktury"
// offers "Korekta techniczna…"; asked and confirmed, the correction goes in
// the send window, KSeF takes it, and the button is offered no more.
void TestKsef::theEditorOffersTheTechnicalCorrectionAndSendsIt() {
    if (!keys_->runsOrEndsTest())
        return;
    LocalKsef server;
    QVERIFY2(server.running(), qPrintable(server.failure()));
    TestProgram test;
    pointAt(test, server);
    const QSqlDatabase db = test.start().data().ZConnbazavx.db();
    const int invoice = issuedInvoice(db, QStringLiteral("FV/19/12/2026"));
    ksef::exportDocument(db, invoice, QDateTime::currentDateTimeUtc().addSecs(-3600));
    ksef::markOffline(db, invoice, ksef::offlineTerms({}, QDate::currentDate()));
    server.command(QStringLiteral("verdict 450"));
    QCOMPARE(send(db, server, {invoice}).countOf(ksef::SendStatus::Rejected), 1);

    QStringList said;
    bool offeredBefore = false;
    bool offeredAfter = true;
    test.modal.then([&](QDialog& dialog) {
        auto* ui = static_cast<DocumentRegister&>(dialog).ui();
        ui->DBAdvGrid1->selectRow(0);
        test.modal.then([&](QDialog& dialog) {
            auto& editor = static_cast<DocumentEditor&>(dialog);
            offeredBefore = editor.ui()->technicalCorrectionButton->isVisibleTo(&editor);
            test.messages.answers << QStringLiteral("Wyślij korektę techniczną");
            test.modal.then(finishSending(said));
            clickAndSettle(editor.ui()->technicalCorrectionButton);
            offeredAfter = editor.ui()->technicalCorrectionButton->isVisibleTo(&editor);
            dialog.close();
        });
        clickAndSettle(ui->AdvGlowButton2);
    });
    clickAndSettle(test.program().mainWindow().ui()->AdvGlowButton3);
    QVERIFY2(test.modal.steps.empty(), "every scripted window was shown");
    QVERIFY(offeredBefore);
    QVERIFY(!offeredAfter);
    QCOMPARE(test.messages.questions.size(), size_t(1));
    QVERIFY2(test.messages.questions[0].text.contains(QStringLiteral("kod 450")),
             qPrintable(test.messages.questions[0].text));
    QVERIFY2(said.value(0).startsWith(QStringLiteral("Przyjęte przez KSeF: 1")),
             qPrintable(said.value(0)));
    QCOMPARE(server.invoices().size(), 2);
    QVERIFY(!server.invoices().at(1).toObject().value("corrects").toString().isEmpty());
}

// A key KSeF could publish: a certificate made here, DER, by Python's
// cryptography as the local server makes its own.
QByteArray rsaCertificateDer() {
    QProcess python;
    python.start(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("-c"),
         QStringLiteral("import datetime, sys\n"
                        "from cryptography import x509\n"
                        "from cryptography.x509.oid import NameOID\n"
                        "from cryptography.hazmat.primitives import hashes, serialization\n"
                        "from cryptography.hazmat.primitives.asymmetric import rsa\n"
                        "k = rsa.generate_private_key(public_exponent=65537, key_size=2048)\n"
                        "n = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, 'KSeF')])\n"
                        "c = (x509.CertificateBuilder().subject_name(n).issuer_name(n)\n"
                        "     .public_key(k.public_key()).serial_number(1)\n"
                        "     .not_valid_before(datetime.datetime(2025, 1, 1))\n"
                        "     .not_valid_after(datetime.datetime(2030, 1, 1))\n"
                        "     .sign(k, hashes.SHA256()))\n"
                        "sys.stdout.buffer.write(c.public_bytes(serialization.Encoding.DER))\n")});
    python.waitForFinished(60000);
    return python.readAllStandardOutput();
}

// A failure of the encryption says what OpenSSL said of it, once: the next
// failure does not carry the reasons of the one before.
void TestKsef::cryptoFailuresGiveOpenSslsReason() {
    const QByteArray certificate = rsaCertificateDer();
    QVERIFY(!certificate.isEmpty());
    QCOMPARE(ksef::crypto::encryptForKsef(certificate, QByteArray(32, 'k')).size(), 256);
    const auto messageOf = [](const std::function<void()>& act) {
        try {
            act();
        } catch (const UserError& error) {
            return error.message();
        }
        return QString();
    };
    const QString tooLong =
        messageOf([&] { ksef::crypto::encryptForKsef(certificate, QByteArray(1000, 'x')); });
    QVERIFY2(tooLong.startsWith(QStringLiteral("Nie udało się zaszyfrować danych dla KSeF "
                                               "(RSA-OAEP). Powód podany przez OpenSSL: ")),
             qPrintable(tooLong));
    QVERIFY2(tooLong.contains(QStringLiteral("too large")), qPrintable(tooLong));
    const QString unreadable =
        messageOf([] { ksef::crypto::encryptForKsef(QByteArray("nie certyfikat"), "x"); });
    QVERIFY2(unreadable.startsWith(QStringLiteral("KSeF podał klucz publiczny, którego nie da się "
                                                  "odczytać. Nic nie wysłano. Powód podany przez "
                                                  "OpenSSL: ")),
             qPrintable(unreadable));
    QCOMPARE(messageOf([] { ksef::crypto::encryptForKsef(QByteArray("nie certyfikat"), "x"); }),
             unreadable);
    QVERIFY(!unreadable.contains(QStringLiteral("too large")));
}

// KSeF's refusal of a request is no verdict on the invoice: it stays
// unsent with KSeF's reason, the batch goes on (or ends, where every
// invoice after it would meet the same refusal), and the next send takes it
// as it is.
void TestKsef::aRefusedRequestLeavesTheInvoiceUnsent_data() {
    QTest::addColumn<QString>("failure");
    QTest::addColumn<bool>("endsBatch");
    QTest::addColumn<QString>("said");
    for (const char* code : {"400", "404", "413", "415"})
        QTest::newRow(code) << QStringLiteral("send %1").arg(QLatin1String(code)) << false
                            << QStringLiteral("HTTP %1").arg(QLatin1String(code));
    QTest::newRow("403: no right") << "send 403" << true << "HTTP 403";
    QTest::newRow("429 past its waits") << "send 429 20" << true << "kod 429";
    QTest::newRow("session refused") << "open 400" << true << "nie otworzył sesji";
}

void TestKsef::aRefusedRequestLeavesTheInvoiceUnsent() {
    QFETCH(QString, failure);
    QFETCH(bool, endsBatch);
    QFETCH(QString, said);
    LocalKsef server;
    QVERIFY2(server.running(), qPrintable(server.failure()));
    TestProgram program;
    const QSqlDatabase db = program.start().data().ZConnbazavx.db();
    const int refused = issuedInvoice(db, QStringLiteral("FV/61/11/2026"));
    const int next = issuedInvoice(db, QStringLiteral("FV/62/11/2026"));
    server.command(QStringLiteral("fail ") + failure);

    const ksef::SendReport report = send(db, server, {refused, next});
    const QString told =
        report.endedBy + (report.outcomes.empty() ? QString() : report.outcomes[0].message);
    QVERIFY2(told.contains(said), qPrintable(told));
    QVERIFY2(!told.contains(QStringLiteral("międzyczasie")), qPrintable(told));
    QCOMPARE(report.endedBy.isEmpty(), !endsBatch);
    QVERIFY(stateOf(db, refused).status == ksef::SendStatus::NotSent);
    QCOMPARE(stateOf(db, next).status,
             endsBatch ? ksef::SendStatus::NotSent : ksef::SendStatus::Accepted);
    QVERIFY(ksef::awaitingKsef(db).contains(refused));

    server.command(QStringLiteral("clear"));
    const ksef::SendReport again = send(db, server, ksef::awaitingKsef(db));
    QVERIFY2(again.endedBy.isEmpty(), qPrintable(again.endedBy));
    for (const int invoice : {refused, next}) {
        QCOMPARE(stateOf(db, invoice).status, ksef::SendStatus::Accepted);
        QCOMPARE(timesKsefGot(server, ksef::storedFor(db, invoice)->file), 1);
    }
}

// KSeF's answer sending the program elsewhere ends the send naming the
// address; the request never goes there, so neither does the token.
void TestKsef::aRedirectIsNeverFollowed() {
    LocalKsef server;
    QVERIFY2(server.running(), qPrintable(server.failure()));
    TestProgram program;
    const QSqlDatabase db = program.start().data().ZConnbazavx.db();
    const int invoice = issuedInvoice(db, QStringLiteral("FV/63/11/2026"));
    server.command(QStringLiteral("fail open redirect"));

    const ksef::SendReport report = send(db, server, {invoice});
    QVERIFY2(report.endedBy.contains(QStringLiteral("/przekierowano")), qPrintable(report.endedBy));
    QVERIFY(!server.command(QStringLiteral("paths")).contains(QStringLiteral("przekierowano")));
    QCOMPARE(stateOf(db, invoice).status, ksef::SendStatus::NotSent);
}

// The send the program starts by itself and the user's, a moment apart,
// with KSeF slow to let them in: each invoice goes to KSeF once, the other
// send leaves it alone, and both end with every invoice accepted.
void TestKsef::twoSendsAtOnceUploadEachInvoiceOnce() {
    LocalKsef server;
    QVERIFY2(server.running(), qPrintable(server.failure()));
    TestProgram program;
    const QSqlDatabase db = program.start().data().ZConnbazavx.db();
    QList<int> invoices;
    for (int number = 64; number < 68; ++number)
        invoices << issuedInvoice(db, QStringLiteral("FV/%1/11/2026").arg(number));
    for (const int invoice : std::as_const(invoices))
        ksef::exportDocument(db, invoice, QDateTime::currentDateTimeUtc());
    server.command(QStringLiteral("slow 1"));
    server.command(QStringLiteral("fail auth-status slow 2"));

    const QString database = program.path(QStringLiteral("bazavx.gdb"));
    const ksef::Settings settings = server.settings();
    std::vector<ksef::SendReport> reports(2);
    std::vector<std::unique_ptr<QThread>> sends;
    for (int each = 0; each < 2; ++each) {
        sends.emplace_back(QThread::create([&, each] {
            const QString name = QStringLiteral("wysylka%1").arg(each);
            {
                QSqlDatabase own = Connection::attach(name, database, ConnectionSettings{});
                ksef::Sending sending(own, settings, kToken);
                reports[each] = sending.send(invoices);
                own.close();
            }
            QSqlDatabase::removeDatabase(name);
        }));
        sends.back()->start();
        QThread::msleep(200);
    }
    for (auto& thread : sends)
        QVERIFY(thread->wait(120000));

    for (const int invoice : std::as_const(invoices)) {
        QCOMPARE(stateOf(db, invoice).status, ksef::SendStatus::Accepted);
        QCOMPARE(timesKsefGot(server, ksef::storedFor(db, invoice)->file), 1);
    }
    for (const ksef::SendReport& report : reports)
        QVERIFY2(report.endedBy.isEmpty(), qPrintable(report.endedBy));
}

// While a send holds an invoice on its way, "Eksport KSeF" of a changed
// document keeps the file being sent, and a typed KSeF number is neither
// cleared nor set.
void TestKsef::aFileOnItsWayIsNeitherReplacedNorItsNumberCleared() {
    TestProgram program;
    const QSqlDatabase db = program.start().data().ZConnbazavx.db();
    const int invoice = issuedInvoice(db, QStringLiteral("FV/68/11/2026"));
    const ksef::Stored exported =
        ksef::exportDocument(db, invoice, QDateTime::currentDateTimeUtc());
    const ksef::SendState read = stateOf(db, invoice);
    {
        // A send on another desk has it: its claim holds the row.
        Connection otherDesk(QStringLiteral("inne stanowisko"));
        otherDesk.setDatabase(program.path(QStringLiteral("bazavx.gdb")));
        otherDesk.open();
        ksef::SendClaim claim(otherDesk.db(), invoice, read, QStringLiteral("sesja"),
                              QDateTime::currentDateTimeUtc());
        runStatement(db,
                     QStringLiteral("update zestaw set nazwa = 'Cement szybkowiążący' where "
                                    "lp = ? and vat = '23'"),
                     {invoice});
        QVERIFY_THROWS_EXCEPTION(
            DbError, ksef::exportDocument(db, invoice, QDateTime::currentDateTimeUtc()));
        QVERIFY_THROWS_EXCEPTION(
            DbError, ksef::setKsefNumber(db, invoice,
                                         QStringLiteral("5265877635-20250826-0100001AF629-AF")));
        // A second claim from the same reading is refused at once.
        QVERIFY_THROWS_EXCEPTION(ksef::StateChanged,
                                 ksef::SendClaim(db, invoice, read, QStringLiteral("inna"),
                                                 QDateTime::currentDateTimeUtc()));
        claim.complete(QStringLiteral("20261218-EE-0000000000-0000000000-00"));
    }
    QCOMPARE(ksef::storedFor(db, invoice)->file, exported.file);
    QCOMPARE(stateOf(db, invoice).status, ksef::SendStatus::Sending);
    QVERIFY_THROWS_EXCEPTION(DbError, ksef::setKsefNumber(db, invoice, QString()));
    QVERIFY_THROWS_EXCEPTION(DbError,
                             ksef::exportDocument(db, invoice, QDateTime::currentDateTimeUtc()));
}

// A UPO confirms the invoice only as KSeF gave it: damaged at random (a
// seeded generator) or made hostile, it confirms nothing else and never
// fails the reader.
void TestKsef::aDamagedOrHostileUpoConfirmsNothing() {
    LocalKsef server;
    QVERIFY2(server.running(), qPrintable(server.failure()));
    TestProgram program;
    const QSqlDatabase db = program.start().data().ZConnbazavx.db();
    const int invoice = issuedInvoice(db, QStringLiteral("FV/69/11/2026"));
    QCOMPARE(send(db, server, {invoice}).outcomes[0].status, ksef::SendStatus::Accepted);
    const ksef::SendState state = stateOf(db, invoice);
    const QString hash = ksefHash(ksef::storedFor(db, invoice)->file);
    const auto confirms = [&](const QByteArray& upo) {
        return ksef::upoConfirms(upo, state.ksefNumber, hash, ksef::Environment::Other);
    };
    QVERIFY(confirms(state.upo));
    QVERIFY(!ksef::upoConfirms(state.upo, state.ksefNumber, ksefHash("inny plik"),
                               ksef::Environment::Other));

    QRandomGenerator random(20261218);
    for (int round = 0; round < 400; ++round) {
        const QByteArray changed =
            damagedAtRandom(state.upo, random, round, round % 2 ? "<" : "&amp;");
        if (confirms(changed))
            QVERIFY2(changed.contains(state.ksefNumber.toUtf8()) && changed.contains(hash.toUtf8()),
                     qPrintable(QStringLiteral("runda %1").arg(round)));
    }
    for (const auto& [what, upo] : hostileXml())
        QVERIFY2(!confirms(upo), qPrintable(what));
}

namespace {

const QString kMakeCertificate = QStringLiteral(VX_SOURCE_DIR "/tests/support/makecert.py");

// A KSeF certificate made by the tests (see makecert.py) in `folder`.
void makeCertificate(const QString& folder, const QString& kind, const QString& usage,
                     const QString& nip, int startDays, int validDays) {
    QProcess make;
    make.start(QStringLiteral("/usr/bin/python3"),
               {kMakeCertificate, QStringLiteral("make"), folder, kind, usage, nip,
                QString::number(startDays), QString::number(validDays)});
    QVERIFY(make.waitForFinished(60000));
    QVERIFY2(make.exitCode() == 0, make.readAllStandardError().constData());
}

bool signatureHolds(const QString& certificate, const QString& signedText,
                    const QString& signature) {
    QProcess verify;
    verify.start(QStringLiteral("/usr/bin/python3"),
                 {kMakeCertificate, QStringLiteral("verify"), certificate, signedText, signature});
    return verify.waitForFinished(60000) && verify.readAllStandardOutput().trimmed() == "ok";
}

// Whether an XML signature holds as Debian's xmlsec1 checks it (the
// certificate it carries taken as it is: the tests' own are self-signed).
bool xmlSignatureHolds(const QString& folder, const QByteArray& signedXml) {
    const QString path = folder + QStringLiteral("/podpisany.xml");
    writeWholeFile(path, signedXml);
    QProcess verify;
    verify.start(QStringLiteral("xmlsec1"),
                 {QStringLiteral("--verify"), QStringLiteral("--insecure"),
                  QStringLiteral("--id-attr:Id"), QStringLiteral("SignedProperties"), path});
    verify.waitForFinished(60000);
    const QByteArray said = verify.readAllStandardOutput() + verify.readAllStandardError();
    if (verify.exitCode() != 0)
        qInfo("%s", said.constData());
    return verify.exitStatus() == QProcess::NormalExit && verify.exitCode() == 0;
}

} // namespace

void TestKsef::anAuthenticationCertificateSignsAsXadesSays_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("RSA") << "rsa";
    QTest::newRow("EC P-256") << "ec";
}

// The firm's Authentication certificate is taken only as one (an Offline
// certificate is refused, saying which, and the other way round); the
// request it signs carries an enveloped XAdES signature that holds as an
// independent checker reads it, and breaks when the signed request is
// changed.
void TestKsef::anAuthenticationCertificateSignsAsXadesSays() {
    QFETCH(QString, kind);
    QTemporaryDir folder;
    const QString nip = QStringLiteral("1111111111");
    makeCertificate(folder.path(), kind, QStringLiteral("authentication"), nip, -1, 365);
    QDir().mkpath(folder.filePath(QStringLiteral("offline")));
    makeCertificate(folder.filePath(QStringLiteral("offline")), kind, QStringLiteral("offline"),
                    nip, -1, 365);
    const auto read = [&](const char* name) {
        return fileContent(folder.filePath(QLatin1String(name)));
    };
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const ksef::OfflineCertificate certificate =
        ksef::importCertificate(ksef::CertificateType::Authentication, read("cert.pem"),
                                read("key.pem"), QString(), nip, now);
    try {
        ksef::importCertificate(ksef::CertificateType::Offline, read("cert.pem"), read("key.pem"),
                                QString(), nip, now);
        QFAIL("an Authentication certificate was taken as an Offline one");
    } catch (const UserError& error) {
        QVERIFY2(error.message().contains("Authentication"), qPrintable(error.message()));
    }
    try {
        ksef::importCertificate(ksef::CertificateType::Authentication, read("offline/cert.pem"),
                                read("offline/key.pem"), QString(), nip, now);
        QFAIL("an Offline certificate was taken for signing in");
    } catch (const UserError& error) {
        QVERIFY2(error.message().contains("Offline"), qPrintable(error.message()));
    }

    const QByteArray request =
        ksef::xades::authTokenRequest(QStringLiteral("20250625-CR-20F5EE4000-DA48AE4124-46"), nip);
    const QByteArray signedXml = ksef::xades::signEnveloped(request, certificate, now);
    QVERIFY2(xmlSignatureHolds(folder.path(), signedXml), signedXml.constData());
    QByteArray changed = signedXml;
    changed.replace("<Nip>1111111111</Nip>", "<Nip>5260250274</Nip>");
    QVERIFY(!xmlSignatureHolds(folder.path(), changed));
}

// A firm without a token sends with its Authentication certificate: the
// request it signs with XAdES is what KSeF takes (the local server checks
// it with xmlsec1, the certificate's NIP and use); another firm's
// certificate is refused with KSeF's reason and nothing is sent.
void TestKsef::aFirmWithoutATokenSignsInWithItsCertificate() {
    if (!keys_->runsOrEndsTest())
        return;
    LocalKsef server;
    QVERIFY2(server.running(), qPrintable(server.failure()));
    TestProgram test;
    pointAt(test, server, false);
    const QSqlDatabase db = test.start().data().ZConnbazavx.db();
    QTemporaryDir folder;
    const auto keep = [&](const QString& nip) {
        const QString made = folder.filePath(nip);
        QDir().mkpath(made);
        makeCertificate(made, QStringLiteral("ec"), QStringLiteral("authentication"), nip, -1, 365);
        // Imported as "Opcje" does; the other firm's key is kept the same way
        // to show that KSeF, not the import, refuses it.
        const auto read = [&](const char* name) {
            return fileContent(made + QLatin1Char('/') + QLatin1String(name));
        };
        ksef::keepCertificate(ksef::Settings::load(), ksef::CertificateType::Authentication,
                              ksef::importCertificate(ksef::CertificateType::Authentication,
                                                      read("cert.pem"), read("key.pem"), QString(),
                                                      nip, QDateTime::currentDateTimeUtc()));
    };
    QVERIFY(!ksef::canSignIn(ksef::Settings::load()));

    keep(QStringLiteral("5260250274"));
    const int refused = issuedInvoice(db, QStringLiteral("FV/51/11/2026"));
    ksef::SendReport report = send(db, server, {refused}, QString());
    QVERIFY2(report.endedBy.contains(QStringLiteral("certyfikatu firmy do uwierzytelniania (415")),
             qPrintable(report.endedBy));
    QCOMPARE(server.invoices().size(), 0);

    keep(QStringLiteral("1111111111"));
    QVERIFY(ksef::canSignIn(ksef::Settings::load()));
    report = send(db, server, {refused}, QString());
    QVERIFY2(report.endedBy.isEmpty(), qPrintable(report.endedBy));
    QCOMPARE(server.accepted(), 1);
    QVERIFY(server.command(QStringLiteral("requests xades")).toInt() >= 1);
    QCOMPARE(server.command(QStringLiteral("requests ksef-token")).toInt(), 0);
    ksef::forgetCertificate(ksef::Settings::load(), ksef::CertificateType::Authentication);
}

// The firm's Offline certificate is taken as it comes (PEM or DER with its
// key, or a PKCS#12 file) only when it is one, the firm's, valid and with a
// key KSeF allows; each refusal says which. What it signs (KOD II) has the
// documented form and a signature that holds against the certificate, RSA
// and EC alike.
void TestKsef::anOfflineCertificateIsTakenOnlyAsTheFirmsOwn_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("usage");
    QTest::addColumn<QString>("nip");
    QTest::addColumn<int>("startDays");
    QTest::addColumn<QString>("certificateFile");
    QTest::addColumn<QString>("keyFile");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("refusal");
    const QString firm = QStringLiteral("1111111111");
    const QString offline = QStringLiteral("offline");
    QTest::newRow("RSA: PEM, klucz PEM") << "rsa" << offline << firm << -1 << "cert.pem"
                                         << "key.pem"
                                         << ""
                                         << "";
    QTest::newRow("EC: DER, klucz DER") << "ec" << offline << firm << -1 << "cert.der"
                                        << "key.der"
                                        << ""
                                        << "";
    QTest::newRow("EC: PKCS#12") << "ec" << offline << firm << -1 << "bundle.p12"
                                 << ""
                                 << "haslo"
                                 << "";
    QTest::newRow("RSA: klucz zaszyfrowany") << "rsa" << offline << firm << -1 << "cert.pem"
                                             << "key-haslo.pem"
                                             << "haslo"
                                             << "";
    QTest::newRow("PKCS#12, złe hasło") << "ec" << offline << firm << -1 << "bundle.p12"
                                        << ""
                                        << "zle"
                                        << "hasło";
    QTest::newRow("certyfikat Authentication") << "ec"
                                               << "authentication" << firm << -1 << "cert.pem"
                                               << "key.pem"
                                               << ""
                                               << "Authentication";
    QTest::newRow("innej firmy") << "ec" << offline << "5260250274" << -1 << "cert.pem"
                                 << "key.pem"
                                 << ""
                                 << "5260250274";
    QTest::newRow("wygasły") << "ec" << offline << firm << -400 << "cert.pem"
                             << "key.pem"
                             << ""
                             << "wygasł";
    QTest::newRow("jeszcze nieważny") << "ec" << offline << firm << 10 << "cert.pem"
                                      << "key.pem"
                                      << ""
                                      << "dopiero od";
    QTest::newRow("RSA 1024") << "rsa1024" << offline << firm << -1 << "cert.pem"
                              << "key.pem"
                              << ""
                              << "2048";
    QTest::newRow("klucz innego certyfikatu") << "ec" << offline << firm << -1 << "cert.pem"
                                              << "inny/key.pem"
                                              << ""
                                              << "nie należy";
}

void TestKsef::anOfflineCertificateIsTakenOnlyAsTheFirmsOwn() {
    QFETCH(QString, kind);
    QFETCH(QString, usage);
    QFETCH(QString, nip);
    QFETCH(int, startDays);
    QFETCH(QString, certificateFile);
    QFETCH(QString, keyFile);
    QFETCH(QString, password);
    QFETCH(QString, refusal);
    QTemporaryDir folder;
    makeCertificate(folder.path(), kind, usage, nip, startDays, 365);
    QDir().mkpath(folder.filePath(QStringLiteral("inny")));
    makeCertificate(folder.filePath(QStringLiteral("inny")), kind, usage, nip, startDays, 365);
    const QByteArray certificate = fileContent(folder.filePath(certificateFile));
    const QByteArray key = keyFile.isEmpty() ? QByteArray() : fileContent(folder.filePath(keyFile));
    const QDateTime now = QDateTime::currentDateTimeUtc();

    ksef::OfflineCertificate imported;
    try {
        imported = ksef::importOfflineCertificate(certificate, key, password,
                                                  QStringLiteral("111-111-11-11"), now);
    } catch (const UserError& error) {
        QVERIFY2(!refusal.isEmpty() && error.message().contains(refusal),
                 qPrintable(error.message()));
        QVERIFY(!error.message().contains(QStringLiteral("PRIVATE KEY")));
        return;
    }
    QVERIFY2(refusal.isEmpty(), "a certificate that must be refused was taken");
    QCOMPARE(imported.nip, QStringLiteral("1111111111"));
    QVERIFY(
        QRegularExpression(QStringLiteral("^[0-9A-F]{16,}$")).match(imported.serial).hasMatch());
    const qint64 left = ksef::daysLeft(imported, now);
    QVERIFY2(left == 363 || left == 364, qPrintable(QString::number(left)));

    const QByteArray invoice = "<Faktura>offline</Faktura>";
    const ksef::OfflineCertificate kept =
        ksef::keptOfflineCertificate(imported.certificateDer, imported.privateKeyPem);
    QCOMPARE(kept.serial, imported.serial);
    const QString url = ksef::certificateVerificationUrl(
        QStringLiteral("qr-test.ksef.mf.gov.pl"), QStringLiteral("1111111111"),
        QStringLiteral("1111111111"), kept, invoice);
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash(invoice, QCryptographicHash::Sha256)
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    const QString signedText =
        QStringLiteral("qr-test.ksef.mf.gov.pl/certificate/Nip/1111111111/1111111111/%1/%2")
            .arg(imported.serial, hash);
    QVERIFY2(url.startsWith(QStringLiteral("https://") + signedText + QLatin1Char('/')),
             qPrintable(url));
    const QString signature = url.mid(signedText.size() + 9);
    QVERIFY(QRegularExpression(QStringLiteral("^[A-Za-z0-9_-]+$")).match(signature).hasMatch());
    QVERIFY(signatureHolds(folder.filePath(QStringLiteral("cert.pem")), signedText, signature));
    QVERIFY(
        !signatureHolds(folder.filePath(QStringLiteral("inny/cert.pem")), signedText, signature));
}

// "Opcje" → "KSeF": the firm's Offline certificate imported from its files
// (the key to the key store), its number and validity shown; another
// firm's refused in the error dialog, naming the NIP, the kept one staying;
// removed on request. No file of the program's folder holds the key.
void TestKsef::optionsImportAndRemoveTheOfflineCertificate() {
    if (!keys_->runsOrEndsTest())
        return;
    QTemporaryDir ours;
    makeCertificate(ours.path(), QStringLiteral("ec"), QStringLiteral("offline"),
                    QStringLiteral("1111111111"), -1, 365);
    QTemporaryDir theirs;
    makeCertificate(theirs.path(), QStringLiteral("rsa"), QStringLiteral("offline"),
                    QStringLiteral("5260250274"), -1, 365);
    TestProgram test;
    test.clock.fixed = QDateTime::currentDateTime();
    Program& program = test.start();
    runStatement(program.data().ZConnbazavx.db(),
                 QStringLiteral("update dane set nip = '111-111-11-11'"));
    program.data().tdane.close();
    program.data().tdane.open();
    ksef::forgetOfflineCertificate(ksef::Settings::load());
    test.files.files << ours.filePath(QStringLiteral("cert.pem"))
                     << ours.filePath(QStringLiteral("key-haslo.pem"))
                     << theirs.filePath(QStringLiteral("bundle.p12"));
    QStringList said;
    test.modal.then([&](QDialog&) {
        Ui::OptionsWindow* ui = program.options().ui();
        ui->PageControl1->setCurrentWidget(ui->TabSheet7);
        said << ui->Label33->text();
        ui->Edit8->setText(QStringLiteral("haslo"));
        ui->AdvGlowButton15->click();
        said << ui->Label33->text() << ui->Edit8->text();
        ui->Edit8->setText(QStringLiteral("haslo"));
        ui->AdvGlowButton15->click();
        said << ui->Label33->text();
    });
    program.mainWindow().ui()->AdvGlowButton5->click();
    QTest::qWait(100);

    QVERIFY2(said[0].startsWith(QStringLiteral("Nie zaimportowano certyfikatu")),
             qPrintable(said[0]));
    const std::optional<ksef::OfflineCertificate> kept =
        ksef::offlineCertificateOf(ksef::Settings::load());
    QVERIFY(kept);
    QVERIFY2(said[1].contains(kept->serial) && said[1].contains(QStringLiteral("ważny do")),
             qPrintable(said[1]));
    QVERIFY(said[2].isEmpty()); // the password is not kept in the field
    QCOMPARE(said[3], said[1]);
    QCOMPARE(test.messages.shown.size(), size_t(1));
    QVERIFY2(test.messages.shown[0].text.contains(QStringLiteral("5260250274")),
             qPrintable(test.messages.shown[0].text));
    QCOMPARE(test.files.fileTitles.size(), 3);

    test.end();
    const QByteArray key = fileContent(ours.filePath(QStringLiteral("key.pem")));
    const QByteArray keyLine = key.split('\n').value(1);
    QDirIterator files(test.folder(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QVERIFY2(!fileContent(path).contains(keyLine), qPrintable(path));
    }
    test.start();
    test.modal.then([&](QDialog&) {
        Ui::OptionsWindow* ui = test.program().options().ui();
        ui->PageControl1->setCurrentWidget(ui->TabSheet7);
        ui->AdvGlowButton16->click();
        said << ui->Label33->text();
    });
    test.program().mainWindow().ui()->AdvGlowButton5->click();
    QTest::qWait(100);
    QVERIFY(said.last().startsWith(QStringLiteral("Nie zaimportowano certyfikatu")));
    QVERIFY(!ksef::offlineCertificateOf(ksef::Settings::load()));
}

// "Opcje" → "KSeF": the certificate to sign in with imported from a PKCS#12
// file, shown with its number and validity, and after it the sign-in is
// possible without a token; an Offline certificate offered in its place is
// refused saying so, the kept one staying; removed on request.
void TestKsef::optionsImportTheCertificateToSignInWith() {
    if (!keys_->runsOrEndsTest())
        return;
    QTemporaryDir ours;
    makeCertificate(ours.path(), QStringLiteral("rsa"), QStringLiteral("authentication"),
                    QStringLiteral("1111111111"), -1, 365);
    QTemporaryDir offline;
    makeCertificate(offline.path(), QStringLiteral("ec"), QStringLiteral("offline"),
                    QStringLiteral("1111111111"), -1, 365);
    TestProgram test;
    test.clock.fixed = QDateTime::currentDateTime();
    Program& program = test.start();
    ksef::removeToken(ksef::Settings::load());
    ksef::forgetCertificate(ksef::Settings::load(), ksef::CertificateType::Authentication);
    test.files.files << ours.filePath(QStringLiteral("bundle.p12"))
                     << offline.filePath(QStringLiteral("bundle.p12"));
    QStringList said;
    test.modal.then([&](QDialog&) {
        Ui::OptionsWindow* ui = program.options().ui();
        ui->PageControl1->setCurrentWidget(ui->TabSheet7);
        said << ui->authCertificateState->text();
        for (int time = 0; time < 2; ++time) {
            ui->Edit8->setText(QStringLiteral("haslo"));
            ui->authImportButton->click();
            said << ui->authCertificateState->text();
        }
        ui->authRemoveButton->click();
        said << ui->authCertificateState->text();
    });
    program.mainWindow().ui()->AdvGlowButton5->click();
    QTest::qWait(100);

    QCOMPARE(said.size(), 4);
    QVERIFY2(said[0].startsWith(QStringLiteral("Nie zaimportowano certyfikatu KSeF do logowania")),
             qPrintable(said[0]));
    QVERIFY2(said[1].startsWith(QStringLiteral("Certyfikat KSeF do logowania nr")) &&
                 said[1].contains(QStringLiteral("ważny do")),
             qPrintable(said[1]));
    QCOMPARE(said[2], said[1]);
    QCOMPARE(said[3], said[0]);
    QCOMPARE(test.messages.shown.size(), size_t(1));
    QVERIFY2(test.messages.shown[0].text.contains(QStringLiteral("typu Offline")),
             qPrintable(test.messages.shown[0].text));
    QVERIFY(!ksef::canSignIn(ksef::Settings::load()));
}

QTEST_MAIN(TestKsef)
#include "tst_ksef.moc"
