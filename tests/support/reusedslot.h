#pragma once

#include <QSqlDatabase>

class Connection;

// Desk A reads the products; desk B deletes "piasek", lets the engine
// collect it and inserts "zaprawa", which the engine puts in the freed
// record slot. A then deletes and edits "its" piasek: both are refused in
// Polish, and B's zaprawa stays as B wrote it. `deskB` is a connection of
// its own (another desk) or A's own (another window of the same desk).
// Fails the running test where a write went astray.
void checkWritesMissTheReusedSlot(Connection& deskA, QSqlDatabase deskB);
