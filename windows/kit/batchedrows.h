#pragma once

#include "core/data/dataset.h"
#include "core/errors.h"

#include <QString>

#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

// What the core works out for a dataset's rows by their keys (what a
// document is owed, what an order is worth), read for the rows a grid is
// about to show a batch at a time, and kept until those rows change.
template <class Figures> class BatchedRows {
public:
    // Reads the figures of the rows with `keys`; a key left out has none.
    using Reader = std::function<std::unordered_map<int, Figures>(const std::vector<int>& keys)>;

    BatchedRows(Dataset& rows, QString keyField, Reader read)
        : rows_(rows), keyField_(std::move(keyField)), read_(std::move(read)) {}

    void clear() { known_.clear(); }
    void forget(int row) { known_.erase(keyAt(row)); }

    // The figures of the dataset's row `row`; none for a row not stored yet
    // or one the reader had none for.
    const Figures* at(int row) {
        const int key = keyAt(row);
        if (key == 0)
            return nullptr;
        if (!known_.contains(key))
            readFrom(row);
        const auto& found = known_[key];
        return found ? &*found : nullptr;
    }

private:
    // Rows the grid is about to show are read together with the one asked for.
    static constexpr int kBatch = 100;

    int keyAt(int row) const { return rows_.valueAt(row, rows_.fieldIndex(keyField_)).toInt(); }

    void readFrom(int row) {
        std::vector<int> keys;
        for (int at = row; at < rows_.fetchedCount() && at < row + kBatch; ++at)
            if (const int key = keyAt(at); key != 0 && !known_.contains(key))
                keys.push_back(key);
        std::unordered_map<int, Figures> read;
        try {
            read = read_(keys);
        } catch (const UserError&) {
            // Painting cannot stop for a dialog: the rows show no figures,
            // and the next action that reads the database says what failed.
        }
        for (const int key : keys) {
            const auto found = read.find(key);
            known_[key] =
                found == read.end() ? std::nullopt : std::optional<Figures>(found->second);
        }
    }

    Dataset& rows_;
    QString keyField_;
    Reader read_;
    std::unordered_map<int, std::optional<Figures>> known_;
};
