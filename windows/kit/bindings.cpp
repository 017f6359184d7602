/*
 * Keeps a form control and one field of the dataset's current row in step. Dataset signals lead to
 * refresh(), which turns the field into text for the control's display(); a change by the user
 * goes through userTyped(), which puts the dataset into editing and stores text at once but leaves
 * a number pending. flush(), hooked in before each post, stores what is pending. While pending_ is
 * set, refreshes do not overwrite the control, and bind() has to come first for any of this to
 * happen.
 */
#include "windows/kit/bindings.h"

#include "windows/kit/datasetmodel.h"
#include "windows/kit/guard.h"

#include "core/data/dataset.h"
#include "core/data/numbers.h"
#include "core/errors.h"
#include "core/money/money.h"

#include <QDateTime>

QString displayText(const QVariant& value) {
    if (value.isNull())
        return QString();
    // Decimal's type id is assigned at run time, so it cannot be a case label below.
    if (value.metaType().id() == qMetaTypeId<Decimal>())
        return localNumber(value.value<Decimal>());
    switch (value.metaType().id()) {
    case QMetaType::Double:
    case QMetaType::Float:
        return localNumber(decimalOf(value).value_or(Decimal{}));
    case QMetaType::QDateTime: {
        const QDateTime stamp = value.toDateTime();
        // Midnight counts as "no time": 2024-05-01 00:00:00 shows as "2024-05-01", one second
        // later shows in full.
        return stamp.time() == QTime(0, 0) ? stamp.date().toString(QStringLiteral("yyyy-MM-dd"))
                                           : stamp.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    }
    case QMetaType::QDate:
        return value.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    default:
        return value.toString();
    }
}

QString labelOf(const QWidget* control) {
    // text() returns a copy, so dropping the mnemonic mark ("&Nazwa" to "Nazwa") leaves the label
    // itself unchanged.
    for (const QLabel* label : control->window()->findChildren<QLabel*>())
        if (label->buddy() == control)
            return label->text().remove(QLatin1Char('&'));
    return control->accessibleName();
}

// The hook captures this object and must not outlive it. If the dataset went first, the QPointer
// is null and there is nothing to remove.
FieldLink::~FieldLink() {
    if (dataset_ && hookId_)
        dataset_->removeBeforePost(hookId_);
}

void FieldLink::bind(Dataset* dataset, const QString& field) {
    if (dataset_ && hookId_)
        dataset_->removeBeforePost(hookId_);
    dataset_ = dataset;
    field_ = field;
    QObject* control = self();
    // The control is the context object of these connections, so Qt drops them when it is
    // destroyed.
    QObject::connect(dataset, &Dataset::currentChanged, control, [this] { refresh(); });
    QObject::connect(dataset, &Dataset::rowChanged, control, [this](int row) {
        if (dataset_ && row == dataset_->recNo())
            refresh();
    });
    QObject::connect(dataset, &Dataset::reopened, control, [this] { refresh(); });
    // Once editing ends, by a post or a cancel, typed text no longer holds off refreshes.
    QObject::connect(dataset, &Dataset::stateChanged, control, [this] {
        if (dataset_ && !dataset_->isEditing())
            pending_ = false;
    });
    hookId_ = dataset->addBeforePost([this] { flush(); });
    refresh();
}

QString FieldLink::fieldText() const {
    if (!dataset_ || !dataset_->isActive() || dataset_->recNo() < 0 || !dataset_->hasField(field_))
        return QString();
    const QVariant value = dataset_->value(field_);
    // Money grouped as the locale groups it, straight from its grosze.
    if (format_ == kGroupedMoney && !value.isNull() && numeric())
        return formatGrosze(dataset_->grosze(field_).value_or(0));
    // Grouped money is taken above because formatNumber() knows the "%.Nf" form alone and would
    // show "%.2n" ungrouped.
    if (!format_.isEmpty() && !value.isNull() && numeric())
        return formatNumber(decimalOf(value).value_or(Decimal{}), format_);
    return displayText(value);
}

void FieldLink::refresh() {
    if (dataset_ && dataset_->isActive())
        limitTo(dataset_->textLimit(field_));
    if (!pending_)
        display(fieldText());
}

// Without a dataset the answer is false.
bool FieldLink::numeric() const {
    return dataset_ && dataset_->isNumericField(dataset_->fieldIndex(field_));
}

void FieldLink::userTyped() {
    runGuarded([this] {
        if (!dataset_)
            return;
        if (!dataset_->isEditing())
            dataset_->edit();
        // While pending, refreshes leave the control's text (and cursor) alone.
        pending_ = true;
        if (numeric())
            return; // a number is checked when it is complete: on post
        dataset_->setValue(field_, typed());
        // Reached when setValue() accepted the text. Had it thrown, pending_ would stay set,
        // keeping the text in the control for flush() to try again.
        pending_ = false;
    });
}

void FieldLink::flush() {
    if (!pending_ || !dataset_)
        return;
    try {
        dataset_->setValue(field_, typed());
    } catch (const ValueError& error) {
        // Name the field the value was typed into.
        const auto* control = qobject_cast<const QWidget*>(self());
        const QString label = control ? labelOf(control) : QString();
        // With no caption to add, the original error goes on unchanged. Either way pending_ stays
        // set, so the rejected text is not lost.
        if (label.isEmpty())
            throw;
        throw DbError(QStringLiteral("%1: %2").arg(label, error.message()));
    }
    pending_ = false;
}

DBEdit::DBEdit(QWidget* parent) : QLineEdit(parent) {
    // textEdited is not emitted for setText(), so display() needs no showing_ flag here, unlike in
    // the memo and the check box.
    connect(this, &QLineEdit::textEdited, this, [this] { userTyped(); });
}

void DBEdit::display(const QString& text) {
    if (text != QLineEdit::text())
        setText(text);
}

DBMemo::DBMemo(QWidget* parent) : QPlainTextEdit(parent) {
    // Tab leaves the remark for the next field, as in every other field: a
    // keyboard never gets stuck in it.
    setTabChangesFocus(true);
    // textChanged also fires for setPlainText(); without the flag, showing a row would put the
    // dataset into editing.
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (!showing_)
            userTyped();
    });
}

void DBMemo::display(const QString& text) {
    // Setting the same text again would throw away the cursor position and the undo history.
    if (text == toPlainText())
        return;
    showing_ = true;
    setPlainText(text);
    showing_ = false;
}

DBCheckBox::DBCheckBox(QWidget* parent) : QCheckBox(parent) {
    connect(this, &QCheckBox::toggled, this, [this] {
        if (!showing_)
            userTyped();
    });
}

void DBCheckBox::display(const QString& text) {
    showing_ = true;
    // Any text but "1", the empty one included, shows as unchecked.
    setChecked(text == QLatin1String("1"));
    showing_ = false;
}

void showState(QLabel* label, const QString& text) {
    // What the label is, as the form names it, kept from the first showing.
    const char* const kRole = "vxStateRole";
    // The accessible name is overwritten below, so a second call would otherwise take "role: old
    // text" for the role.
    if (!label->property(kRole).isValid())
        label->setProperty(kRole, label->accessibleName());
    const QString role = label->property(kRole).toString();
    label->setText(text);
    const QString said = QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')).trimmed();
    label->setAccessibleName(role.isEmpty()   ? said
                             : said.isEmpty() ? role
                                              : QStringLiteral("%1: %2").arg(role, said));
    label->setAccessibleDescription(said);
}
