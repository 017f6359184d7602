#pragma once

#include "core/report/reportdata.h"

#include <QSqlDatabase>
#include <QString>

#include <memory>
#include <vector>

// The firm's copy of a purchase invoice for its binder and its accountant:
// what the kept file says, read again from the file itself, laid out by the
// program's template "zakup.fr3" (which the user may edit like the others).
// A file the program could not read has no printout.
namespace purchaseprint {

inline constexpr const char* kTemplate = "zakup.fr3";

// The names the template knows the data by.
inline constexpr const char* kInvoice = "frxZakup";      // one row: the invoice
inline constexpr const char* kLines = "frxZakupPozycje"; // its lines
inline constexpr const char* kRates = "frxZakupStawki";  // its sums per rate

struct Printout {
    std::vector<std::pair<QString, std::shared_ptr<report::RowSource>>> datasets;
    QString ksefNumber;      // under KOD I
    QString verificationUrl; // KOD I's address
    QString name;            // what its PDF is called
};

// Throws UserError for a purchase no longer stored or a file not read.
Printout printoutOf(const QSqlDatabase& db, int purchase, const QString& qrHost);

} // namespace purchaseprint
