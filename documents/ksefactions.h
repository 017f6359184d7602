#pragma once

#include <QString>

class QLineEdit;
class QWidget;
class TForm3;

// What the register and the document editor do with a document's e-invoice:
// "Eksport KSeF", and the KSeF number the user types in once KSeF gave it.
namespace ksefactions {

// Makes (or finds unchanged) the document's FA(3) file and writes it into a
// folder the user chooses; tells the user where it went.
void exportDocument(QWidget* parent, TForm3& data, int documentKey);

// The number stored for the document, shown in `field` (empty when none).
void showNumber(TForm3& data, int documentKey, QLineEdit* field);
// Stores what the user typed in `field` when it differs from what is stored.
void saveNumber(TForm3& data, int documentKey, QLineEdit* field);

} // namespace ksefactions
