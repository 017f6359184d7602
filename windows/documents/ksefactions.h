#pragma once

#include <QList>

#include <memory>

class Dataset;
namespace ksef {
class BackgroundSending;
}
class QLineEdit;
class QWidget;
class DataModule;

// What the register and the document editor do with a document's e-invoice:
// "Eksport KSeF", and the KSeF number the user types in once KSeF gave it.
namespace ksefactions {

// The key of the current document of `qdok` once it is stored; 0 while
// there is none.
int storedDocument(const Dataset& qdok);

// Sends `documents` to KSeF in the window "Wysyłka do KSeF", with the
// firm's token from the key store; throws DbError when none is stored.
void sendDocuments(QWidget* parent, DataModule& data, const QList<int>& documents);

// A send of `documents` with the firm's token, on a thread of its own with
// the program's settings and clock, not yet started; none when no token is
// stored. Throws DbError when the key store does not answer.
std::unique_ptr<ksef::BackgroundSending> backgroundSending(DataModule& data,
                                                           const QList<int>& documents);

// Makes (or finds unchanged) the document's FA(3) file and writes it into a
// folder the user chooses; tells the user where it went.
void exportDocument(QWidget* parent, DataModule& data, int documentKey);

// The KSeF controls of a window, shown or hidden together; `field` holds the
// current document's number, open for typing once the document is exported.
void showControls(DataModule& data, bool shown, const QList<QWidget*>& controls, QLineEdit* field);
// Stores what the user typed in `field` when it differs from what is stored.
void saveNumber(DataModule& data, QLineEdit* field);

} // namespace ksefactions
