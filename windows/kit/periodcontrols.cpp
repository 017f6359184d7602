/*
 * Ties a period list to two date fields and turns changes in the three into one changed() signal.
 * periodChosen() opens or closes the days before it signals, so listeners find them in their new
 * state. dayChosen() signals only while the days count.
 */
#include "windows/kit/periodcontrols.h"

#include "windows/kit/environment.h"

#include <QComboBox>
#include <QDateEdit>

PeriodControls::PeriodControls(QComboBox* period, QDateEdit* from, QDateEdit* to, int between,
                               QObject* parent)
    : QObject(parent), period_(period), from_(from), to_(to), between_(between) {
    const QDate today = Environment::current().clock->now().date();
    from_->setDate(QDate(today.year(), today.month(), 1));
    to_->setDate(today);
    // Closed whatever item is current: only a later change of index to the between item opens
    // them.
    from_->setEnabled(false);
    to_->setEnabled(false);
    connect(period_, &QComboBox::currentIndexChanged, this, &PeriodControls::periodChosen);
    connect(from_, &QDateEdit::dateChanged, this, &PeriodControls::dayChosen);
    connect(to_, &QDateEdit::dateChanged, this, &PeriodControls::dayChosen);
}

bool PeriodControls::betweenChosen() const {
    return period_->currentIndex() == between_;
}

void PeriodControls::periodChosen() {
    from_->setEnabled(betweenChosen());
    to_->setEnabled(betweenChosen());
    emit changed();
}

void PeriodControls::dayChosen() {
    if (betweenChosen())
        emit changed();
}
