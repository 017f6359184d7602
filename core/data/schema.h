#pragma once

#include <QSqlDatabase>
#include <QString>

#include <functional>
#include <vector>

// What a database file of ours is made of: its base schema (the .sql file
// the creation tool starts from) and the upgrade steps after it. A file
// records in table SCHEMAT the last step it has been through; the creation
// tool runs every step, and opening an older file runs the ones it lacks.
namespace schema {

struct Step {
    int version;
    const char* what; // for the user, should a step fail
    std::function<void(QSqlDatabase&)> apply;
};

struct Definition {
    QString name; // "bazavx", "database": the base schema is data/<name>.sql
    std::vector<Step> steps;
    int currentVersion() const { return steps.empty() ? 0 : steps.back().version; }
};

const Definition& mainDatabase();
const Definition& catalogueDatabase();
// The generator that every write of a row of `table` advances.
QString changeCounterOf(const QString& table);
// The generator that every write of a row of `table` advances by a random
// step: it tells apart copies of one file changed apart.
QString changeFingerprintOf(const QString& table);

// The column that names each row of a table the program writes row by row:
// never empty, never shared, filled from its generator by every insert that
// leaves it empty, whichever program inserts. A row is written by this key
// and never by the engine's record key, which a later insert may reuse.
struct OwnKey {
    const char* table;
    const char* column;
    const char* generator;
};
const std::vector<OwnKey>& ownKeys();
// The own key column of `table`; empty for a table that has none.
QString ownKeyOf(const QString& table);

// By the name of its base schema file ("bazavx.sql"); null when unknown.
const Definition* definitionFor(const QString& schemaFile);

// Told of each step of an upgrade as it begins (what it does, how many are
// done, how many there are); it may throw to stop the upgrade, which then
// leaves the original file as it was.
using Progress = std::function<void(const QString& what, int done, int total)>;

// The version a file records; 0 for a file made before versions were kept.
int storedVersion(QSqlDatabase& db);

// Runs the steps after the file's version, up to `upTo` (all by default),
// on an open database, and records the version reached.
void applySteps(QSqlDatabase& db, const Definition& definition, int upTo = -1,
                const Progress& progress = {});

// Brings the file at `path` up to date, all or nothing: the steps run on a
// copy beside it, which then takes the original's place. An interrupted
// upgrade leaves the original as it was. `open` opens a file by path.
// `stop`, asked from another thread while a step runs, ends the upgrade
// within a moment, even inside a long statement, with the original as it
// was.
void upgradeFile(const QString& path, const Definition& definition,
                 const std::function<QSqlDatabase(const QString&)>& open,
                 const std::function<void()>& close, const Progress& progress = {},
                 const std::function<bool()>& stop = {});

// What an upgrade has to tell the user once the file is open (what it
// mended, what the user should look at); each is shown once.
struct Note {
    int version; // of the step that left it
    QString text;
};
std::vector<Note> notesToShow(QSqlDatabase& db);
void noteShown(QSqlDatabase& db, const Note& note);

// What the user is told of an upgrade of `database` stopped before its end.
QString stoppedUpgradeText(const QString& database);

} // namespace schema
