#pragma once

#include <QString>

// The names report templates know things by. Users keep templates of their
// own, so these stay exactly as the templates spell them; this is the one
// place that says what each stands for.
namespace report::names {

// What a document's printout reads from.
enum class DocumentData {
    Lines,        // its lines
    Document,     // its own row
    Buyer,        // the buyer as the document names it
    VatSummary,   // the VAT summary its print stored
    AmountDue,    // the amount due and its words
    Seller,       // the firm as the document names it
    ChangedLines, // a correction's lines before and after
};

struct TemplateDataset {
    const char* name;
    DocumentData holds;
};

// Every name document templates use for a dataset; several name one thing.
inline constexpr TemplateDataset kDocumentDatasets[] = {
    {"frxDBDataset2", DocumentData::Lines},         {"frxDBDataset3", DocumentData::Document},
    {"frxDBDataset4", DocumentData::Document},      {"frxDBDataset5", DocumentData::Buyer},
    {"frxDBDataset9", DocumentData::Buyer},         {"frxDBDataset10", DocumentData::Buyer},
    {"frxDBDataset15", DocumentData::Buyer},        {"frxDBDataset6", DocumentData::VatSummary},
    {"frxDBDataset7", DocumentData::AmountDue},     {"frxDBDataset8", DocumentData::Seller},
    {"frxDBDataset16", DocumentData::ChangedLines},
};

// The product list's rows and the firm, in the product list's printout.
inline constexpr const char* kProducts = "frxDBDataset14";
inline constexpr const char* kFirm = "frxDBDataset8";

// Objects of a document's printout the program fills in.
inline constexpr const char* kCopyMark = "Egzemplarz";  // "ORYGINAŁ", "KOPIA", "DUPLIKAT…"
inline constexpr const char* kSummaryTitle = "Memo49";  // a summary's own title
inline constexpr const char* kKsefCode = "KodKSeF";     // KOD I
inline constexpr const char* kKsefNumber = "NumerKSeF"; // under it: the number or "OFFLINE"
inline constexpr const char* kCertificateCode = "KodCertyfikatu"; // KOD II
inline constexpr const char* kCertificateCaption = "OpisCertyfikatu";

} // namespace report::names
