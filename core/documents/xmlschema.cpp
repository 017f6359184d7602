/*
 * Loads an XML schema through libxml2 and checks documents against it. The constructor unpacks the
 * schema files into a temporary folder and parses the first; what goes wrong there is kept in
 * loadError_ and not thrown, so it comes out as the answer of validate. Both parsing and
 * validating report through one callback, which fills a QString handed over as its context.
 */
#include "core/documents/xmlschema.h"

#include <QDir>
#include <QFile>

#include <libxml/parser.h>
#include <libxml/xmlschemas.h>

#include <cstdarg>
#include <cstdio>

namespace {

// libxml2 reports through a callback: the first message is kept.
void keepFirstError(void* context, const char* format, ...) {
    // The context is the string to fill, and a non-empty one marks that a message has already been
    // kept.
    auto* first = static_cast<QString*>(context);
    if (!first->isEmpty())
        return;
    char buffer[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    *first = QString::fromUtf8(buffer).trimmed();
}

} // namespace

XmlSchema::XmlSchema(const QString& resourceFolder, const QStringList& files, const QString& name)
    : name_(name) {
    if (!folder_.isValid()) {
        loadError_ = folder_.errorString();
        return;
    }
    for (const QString& file : files) {
        // The folder and the file name are joined as they are, so resourceFolder has to end with
        // its own separator.
        if (!QFile::copy(resourceFolder + file, QDir(folder_.path()).filePath(file))) {
            loadError_ = QStringLiteral("brak pliku %1").arg(file);
            return;
        }
    }
    const QByteArray path = QDir(folder_.path()).filePath(files.value(0)).toUtf8();
    xmlSchemaParserCtxtPtr parser = xmlSchemaNewParserCtxt(path.constData());
    xmlSchemaSetParserErrors(parser, keepFirstError, keepFirstError, &loadError_);
    schema_ = xmlSchemaParse(parser);
    xmlSchemaFreeParserCtxt(parser);
}

XmlSchema::~XmlSchema() {
    if (schema_)
        xmlSchemaFree(schema_);
}

std::optional<QString> XmlSchema::validate(const QByteArray& xml) {
    // One validation at a time runs on the shared schema_; other threads wait here.
    const std::lock_guard lock(mutex_);
    if (!schema_)
        return QStringLiteral("Nie można wczytać schematu %1: %2").arg(name_, loadError_);
    // A file that is no XML is refused in the program's words; the parser's
    // own goes nowhere (it would print on the standard error).
    xmlDocPtr document =
        xmlReadMemory(xml.constData(), static_cast<int>(xml.size()), "plik.xml", "UTF-8",
                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!document)
        return QStringLiteral("Plik nie jest poprawnym XML.");
    QString first;
    xmlSchemaValidCtxtPtr context = xmlSchemaNewValidCtxt(schema_);
    xmlSchemaSetValidErrors(context, keepFirstError, keepFirstError, &first);
    const int result = xmlSchemaValidateDoc(context, document);
    xmlSchemaFreeValidCtxt(context);
    xmlFreeDoc(document);
    if (result == 0)
        return std::nullopt;
    // A non-zero result without a message still has to be reported, so its number stands in for
    // the text.
    return first.isEmpty() ? QStringLiteral("błąd nr %1").arg(result) : first;
}
