#pragma once

#include "windows/kit/datasetmodel.h"

#include <QTableView>

class QLineEdit;

// A grid over a dataset: the selected row is the dataset's current row, both
// ways. Read only; editing happens in the editors.
//
// The columns can be given in the form: each entry of the "columns" property
// reads "FIELD;Header;width" or "FIELD;Header;width;%.2f".
class DBGrid : public QTableView {
    Q_OBJECT
    Q_PROPERTY(QStringList columns READ columns WRITE setColumns)
    Q_PROPERTY(bool rowMarker READ rowMarker WRITE setRowMarker)
    Q_PROPERTY(bool editable READ editable WRITE setEditable)
public:
    explicit DBGrid(QWidget* parent = nullptr);
    void setDataset(Dataset* dataset, const QVector<GridColumn>& columns);
    // With the columns given in the form.
    void setDataset(Dataset* dataset);
    DatasetModel* gridModel() const { return model_; }

    QStringList columns() const { return columnDefinitions_; }
    void setColumns(const QStringList& definitions) { columnDefinitions_ = definitions; }
    // A narrow first column marking the current row.
    bool rowMarker() const;
    void setRowMarker(bool shown);
    // Edited in place: typing into a cell edits the current row.
    bool editable() const { return editable_; }
    void setEditable(bool editable);
    // What is still typed in a cell goes into the row (as Enter would).
    void commitTyping();
    // The grid's search box: Down (or Page Down) moves on into the rows,
    // Enter chooses the current row, as in the grid itself.
    void takeKeysFrom(QLineEdit* searchBox);

signals:
    // The user chose the current row: a double click on it, or Enter.
    void rowChosen();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void followDataset();

    DatasetModel* model_;
    QLineEdit* searchBox_ = nullptr;
    QStringList columnDefinitions_;
    bool syncing_ = false;
    bool editable_ = false;
};
