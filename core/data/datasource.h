#pragma once

#include "core/data/dataset.h"

#include <QObject>

// The link through which controls and other datasets follow a dataset;
// dataChange fires whenever the current row moves or its values change.
class DataSource : public QObject {
    Q_OBJECT
public:
    DataSource(const QString& name, Dataset* dataset) : dataset_(dataset) {
        setObjectName(name);
        connect(dataset, &Dataset::currentChanged, this, [this] { emit dataChange(); });
        connect(dataset, &Dataset::rowChanged, this, [this] { emit dataChange(); });
        connect(dataset, &Dataset::reopened, this, [this] { emit dataChange(); });
    }
    Dataset* dataset() const { return dataset_; }

signals:
    void dataChange();

private:
    Dataset* dataset_;
};
