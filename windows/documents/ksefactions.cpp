/*
 * Carries out the e-invoice work on stored documents: sending a batch, exporting one to a file,
 * and showing or saving a KSeF number. Sending builds its sender in backgroundSending, and
 * sendDocuments hands that to a modal window. The number field links two calls: showControls
 * enables it when the current document has a number entry, and saveNumber writes only while it is
 * enabled. Problems the user can mend are thrown as DbError with the text to show.
 */
#include "windows/documents/ksefactions.h"

#include "core/data/secrets.h"
#include "core/documents/ksefexport.h"
#include "core/ksef/access.h"
#include "core/ksef/backgroundsending.h"
#include "windows/documents/ksefsendwindow.h"
#include "windows/kit/environment.h"
#include "windows/kit/guard.h"

#include "core/data/datamodule.h"

#include <QDir>
#include <QLineEdit>

namespace ksefactions {

int storedDocument(const Dataset& qdok) {
    // A row still being inserted counts as no document, like a closed dataset or one without a
    // current row, so callers need to test only for 0.
    if (!qdok.isActive() || qdok.recNo() < 0 || qdok.state() == Dataset::State::Insert)
        return 0;
    return qdok.value(QStringLiteral("IDEN")).toInt();
}

std::unique_ptr<ksef::BackgroundSending> backgroundSending(DataModule& data,
                                                           const QList<int>& documents) {
    const ksef::Settings settings = ksef::Settings::load();
    const std::optional<QString> token = ksef::signInToken(settings);
    // Null tells the caller that there is nothing to sign in with; it must be tested before use.
    if (!token)
        return nullptr;
    // The lambda keeps this pointer, so the clock must outlive the sender.
    const Clock* clock = Environment::current().clock;
    return std::make_unique<ksef::BackgroundSending>(data.ZConnbazavx.readerOpener(), settings,
                                                     *token, documents,
                                                     [clock] { return clock->now(); });
}

void sendDocuments(QWidget* parent, DataModule& data, const QList<int>& documents) {
    if (documents.isEmpty())
        throw DbError(QStringLiteral("Nie ma faktur do wysłania do KSeF: każda wystawiona "
                                     "faktura ma już numer KSeF."));
    std::unique_ptr<ksef::BackgroundSending> sending = backgroundSending(data, documents);
    if (!sending)
        throw DbError(QStringLiteral("Nie zapisano tokena KSeF firmy ani certyfikatu do "
                                     "uwierzytelniania dla środowiska %1: wpisz token albo "
                                     "zaimportuj certyfikat w Opcjach, na stronie „KSeF”.")
                          .arg(ksef::Settings::load().destination()));
    // The window owns the sender from here and lives in this call, so both are gone on return.
    KsefSendWindow window(std::move(sending), parent);
    window.showModal();
}

void exportDocument(QWidget* parent, DataModule& data, int documentKey) {
    // Checked and stored before the folder is asked for: a document that
    // cannot be sent says so at once.
    const ksef::Stored stored = ksef::exportDocument(data.ZConnbazavx.db(), documentKey,
                                                     Environment::current().clock->now());
    // Read from the stored file, so the message names the invoice as the file does.
    const QString number = einvoice::headerOf(stored.file).number;
    const QString folder = Environment::current().files->chooseFolder(
        parent, QStringLiteral("Folder na e-faktury KSeF"));
    // Cancelling here writes no file, but the e-invoice stored above stays.
    if (folder.isEmpty())
        return;
    const QString path = ksef::writeFile(stored, number, folder);
    Environment::current().messages->show(parent, QMessageBox::Information, kApplicationTitle,
                                          QStringLiteral("Zapisano e-fakturę %1 w pliku %2.")
                                              .arg(number, QDir::toNativeSeparators(path)));
}

void showControls(DataModule& data, bool shown, const QList<QWidget*>& controls, QLineEdit* field) {
    for (QWidget* control : controls)
        control->setVisible(shown);
    // Hidden controls take key 0, which skips the lookup and leaves the field empty and disabled.
    const int document = shown ? storedDocument(data.qdok) : 0;
    const auto number =
        document == 0 ? std::nullopt : ksef::numberFor(data.ZConnbazavx.db(), document);
    field->setText(number.value_or(QString()));
    // An entry with an empty number gives a blank field open for typing; no entry gives a blank,
    // disabled one.
    field->setEnabled(number.has_value());
}

void saveNumber(DataModule& data, QLineEdit* field) {
    const int document = storedDocument(data.qdok);
    if (document == 0 || !field->isEnabled())
        return;
    const auto number = ksef::numberFor(data.ZConnbazavx.db(), document);
    // Normalised before comparing: " ab1 " typed over a stored "AB1" is no change and writes
    // nothing.
    const QString typed = field->text().trimmed().toUpper();
    if (!number || typed == *number)
        return;
    ksef::setKsefNumber(data.ZConnbazavx.db(), document, typed);
    // Reached only when storing did not throw; the field then shows the normalised number.
    field->setText(typed);
}

} // namespace ksefactions
