#pragma once

#include "datasetmodel.h"

#include <QTableView>

// A grid over a dataset: the selected row is the dataset's current row, both
// ways. Read only; editing happens in the editors.
class DBGrid : public QTableView {
    Q_OBJECT
public:
    explicit DBGrid(QWidget* parent = nullptr);
    void setDataset(Dataset* dataset, const QVector<GridColumn>& columns);
    DatasetModel* gridModel() const { return model_; }

private:
    void followDataset();

    DatasetModel* model_;
    bool syncing_ = false;
};
