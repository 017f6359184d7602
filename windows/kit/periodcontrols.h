#pragma once

#include <QObject>

class QComboBox;
class QDateEdit;

// "Okres" and its two days, as the registers have them: the days (the first
// of this month and today at first) are open to the user only while the
// period chosen is the one between two days; choosing a period, or another
// day of that one, says the list must be read again.
class PeriodControls : public QObject {
    Q_OBJECT
public:
    // `between`: the item of `period` that lists between the two days.
    PeriodControls(QComboBox* period, QDateEdit* from, QDateEdit* to, int between, QObject* parent);

signals:
    void changed();

private:
    bool betweenChosen() const;
    void periodChosen();
    void dayChosen();

    QComboBox* period_;
    QDateEdit* from_;
    QDateEdit* to_;
    int between_;
};
