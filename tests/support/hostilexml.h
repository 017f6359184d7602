#pragma once

#include <QByteArray>
#include <QString>

class QRandomGenerator;

#include <utility>
#include <vector>

// Files no reader of ours may choke on, expand or follow: entities nested
// a billion deep, an entity naming a file of the system, a deep nesting,
// an empty file, a large one. Each with what it is, for a failure's message.
std::vector<std::pair<QString, QByteArray>> hostileXml();

// `whole` damaged for round `round` of a seeded run, each kind in turn: a
// bit flipped, the file cut short, or `inserted` put in, at a random place.
QByteArray damagedAtRandom(const QByteArray& whole, QRandomGenerator& random, int round,
                           const QByteArray& inserted);
