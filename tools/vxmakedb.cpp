// Creates a database file from a schema file and a folder of seed data.
//
//   vxmakedb [--if-absent] [--schema-version N] <schema.sql> <database.gdb> [<seed folder>]
//
// The base schema and the seed data are followed by the upgrade steps of
// that database, all of them or up to version N (tests make old files so).
// An existing database file is the user's data: it is never overwritten.
// With --if-absent an existing file is left as it is and the tool succeeds.
// The file is built under a temporary name and renamed when complete, so an
// interrupted run never leaves a half-made database behind.
//
// Seed data: one "<TABLE>.tsv" per table, tab-separated, the first line
// naming the columns; an empty cell is an empty (null) value.

#include "core/data/connection.h"
#include "core/data/engine.h"
#include "core/data/schema.h"
#include "core/errors.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>

#include <cstdio>

namespace {

void fail(const QString& message) {
    throw DbError(message);
}

QStringList schemaStatements(const QString& schemaPath) {
    QFile file(schemaPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        fail(QStringLiteral("Nie można odczytać pliku %1.").arg(schemaPath));
    QString text;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (const QString& line : lines)
        if (!line.trimmed().startsWith(QLatin1String("--")))
            text += line + QLatin1Char('\n');
    QStringList statements;
    for (const QString& part : text.split(QLatin1Char(';')))
        if (!part.trimmed().isEmpty())
            statements << part.trimmed();
    return statements;
}

void run(QSqlQuery& query, const QString& statement) {
    if (!query.exec(statement))
        fail(query.lastError().databaseText() + QStringLiteral("\n") + statement);
}

void loadTable(const QSqlDatabase& db, const QString& table, const QString& tsvPath) {
    QFile file(tsvPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        fail(QStringLiteral("Nie można odczytać pliku %1.").arg(tsvPath));
    QTextStream in(&file);
    in.setEncoding(QStringConverter::Utf8);
    const QStringList columns = in.readLine().split(QLatin1Char('\t'));
    QStringList marks;
    for (int i = 0; i < columns.size(); ++i)
        marks << QStringLiteral("?");
    QSqlDatabase connection = db;
    connection.transaction();
    QSqlQuery insert(connection);
    if (!insert.prepare(
            QStringLiteral("insert into %1 (%2) values (%3)")
                .arg(table, columns.join(QLatin1Char(',')), marks.join(QLatin1Char(',')))))
        fail(insert.lastError().databaseText());
    int lineNumber = 1;
    while (!in.atEnd()) {
        const QString line = in.readLine();
        ++lineNumber;
        if (line.isEmpty() && in.atEnd())
            break;
        const QStringList cells = line.split(QLatin1Char('\t'));
        if (cells.size() != columns.size())
            fail(QStringLiteral("%1, wiersz %2: %3 pól zamiast %4.")
                     .arg(tsvPath)
                     .arg(lineNumber)
                     .arg(cells.size())
                     .arg(columns.size()));
        for (int i = 0; i < cells.size(); ++i)
            insert.bindValue(i, cells[i].isEmpty() ? QVariant() : QVariant(cells[i]));
        if (!insert.exec())
            fail(QStringLiteral("%1, wiersz %2: %3")
                     .arg(tsvPath)
                     .arg(lineNumber)
                     .arg(insert.lastError().databaseText()));
    }
    if (!connection.commit())
        fail(connection.lastError().databaseText());
}

void build(const QString& schemaPath, const QString& path, const QString& seedFolder, int version) {
    const schema::Definition* definition = schema::definitionFor(schemaPath);
    if (!definition)
        fail(QStringLiteral("Nieznany schemat %1.").arg(schemaPath));
    createDatabaseFile(path);
    Connection connection(QStringLiteral("vxmakedb"));
    connection.setDatabase(path);
    connection.open();
    {
        QSqlQuery query(connection.db());
        for (const QString& statement : schemaStatements(schemaPath))
            run(query, statement);
    }
    if (!seedFolder.isEmpty()) {
        const QDir seeds(seedFolder);
        for (const QFileInfo& tsv : seeds.entryInfoList({QStringLiteral("*.tsv")}, QDir::Files))
            loadTable(connection.db(), tsv.completeBaseName().toUpper(), tsv.filePath());
    }
    {
        QSqlDatabase db = connection.db();
        schema::applySteps(db, *definition, version);
    }
    connection.close();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const bool ifAbsent = args.removeAll(QStringLiteral("--if-absent")) > 0;
    int version = -1;
    const qsizetype versionAt = args.indexOf(QStringLiteral("--schema-version"));
    if (versionAt >= 0 && versionAt + 1 < args.size()) {
        version = args[versionAt + 1].toInt();
        args.remove(versionAt, 2);
    }
    if (args.size() < 2 || args.size() > 3) {
        std::fprintf(stderr, "użycie: vxmakedb [--if-absent] [--schema-version N] <schemat.sql> "
                             "<baza.gdb> [<katalog danych>]\n");
        return 2;
    }
    const QString schema = args[0];
    const QString target = QFileInfo(args[1]).absoluteFilePath();
    const QString seeds = args.value(2);

    if (QFileInfo::exists(target)) {
        if (ifAbsent)
            return 0;
        std::fprintf(stderr, "%s już istnieje: plik bazy danych nie zostanie nadpisany.\n",
                     qPrintable(QDir::toNativeSeparators(target)));
        return 1;
    }
    QDir().mkpath(QFileInfo(target).absolutePath());
    const QString partial = target + QStringLiteral(".part");
    QFile::remove(partial);
    try {
        build(schema, partial, seeds, version);
        if (!QFile::rename(partial, target))
            fail(QStringLiteral("Nie można utworzyć pliku %1.").arg(target));
    } catch (const UserError& error) {
        QFile::remove(partial);
        std::fprintf(stderr, "vxmakedb: %s\n", qPrintable(error.message()));
        return 1;
    }
    std::printf("Utworzono %s\n", qPrintable(QDir::toNativeSeparators(target)));
    return 0;
}
