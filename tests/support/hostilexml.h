#pragma once

#include <QByteArray>
#include <QString>

#include <utility>
#include <vector>

// Files no reader of ours may choke on, expand or follow: entities nested
// a billion deep, an entity naming a file of the system, a deep nesting,
// an empty file, a large one. Each with what it is, for a failure's message.
std::vector<std::pair<QString, QByteArray>> hostileXml();
