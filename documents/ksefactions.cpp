/*
 * Ties the e-invoice module to the screen: an export gets the stored file first, then asks for a
 * folder and writes it there, while the KSeF number travels between storage and a line edit. Both
 * number functions read storage afresh, so no state is kept between calls.
 */
#include "ksefactions.h"

#include "app/kit/environment.h"
#include "app/kit/guard.h"
#include "documents/ksefexport.h"

#include "data/tform3.h"

#include <QDir>
#include <QLineEdit>

namespace ksefactions {

void exportDocument(QWidget* parent, TForm3& data, int documentKey) {
    // Checked and stored before the folder is asked for: a document that
    // cannot be sent says so at once.
    const ksef::Stored stored = ksef::exportDocument(data.ZConnbazavx.db(), documentKey,
                                                     Environment::current().clock->now());
    // Read from the stored file, so the message names the number that file carries.
    const QString number = einvoice::headerOf(stored.file).number;
    const QString folder = Environment::current().files->chooseFolder(
        parent, QStringLiteral("Folder na e-faktury KSeF"));
    // Cancelling writes no file, but nothing stored above is undone.
    if (folder.isEmpty())
        return;
    const QString path = ksef::writeFile(stored, number, folder);
    Environment::current().messages->show(parent, QMessageBox::Information, kApplicationTitle,
                                          QStringLiteral("Zapisano e-fakturę %1 w pliku %2.")
                                              .arg(number, QDir::toNativeSeparators(path)));
}

void showNumber(TForm3& data, int documentKey, QLineEdit* field) {
    const auto number = ksef::numberFor(data.ZConnbazavx.db(), documentKey);
    field->setText(number.value_or(QString()));
    // No value disables the field; an empty stored number leaves it open for typing.
    field->setEnabled(number.has_value());
}

void saveNumber(TForm3& data, int documentKey, QLineEdit* field) {
    const auto number = ksef::numberFor(data.ZConnbazavx.db(), documentKey);
    const QString typed = field->text().trimmed().toUpper();
    // Compared after trimming and upper-casing: "ab1 " against a stored "AB1" writes nothing,
    // while a cleared field replaces a stored number with an empty one.
    if (!number || typed == *number)
        return;
    ksef::setKsefNumber(data.ZConnbazavx.db(), documentKey, typed);
    field->setText(typed);
}

} // namespace ksefactions
