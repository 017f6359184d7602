#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>

#include "core/data/dataset.h"

// Data-aware controls: each shows one field of its dataset's current row and
// follows it as it moves; typing puts the dataset into editing.

// The display format of money in grosze, grouped: "1 234,50".
inline const QString kGroupedMoney = QStringLiteral("%.2n");

// What the controls have in common: the dataset, the field and the refresh.
class FieldLink {
public:
    virtual ~FieldLink();
    void bind(Dataset* dataset, const QString& field);
    // How a number is shown ("%.2f": two decimals); the locale's form otherwise.
    void setDisplayFormat(const QString& format) {
        format_ = format;
        refresh();
    }
    Dataset* dataset() const { return dataset_; }
    const QString& field() const { return field_; }

protected:
    virtual void display(const QString& text) = 0;
    virtual QString typed() const = 0;
    virtual QObject* self() = 0;
    virtual void limitTo(int /*characters*/) {}
    // The user changed the text: start editing, store it or keep it for post.
    void userTyped();
    void refresh();
    QString fieldText() const;

private:
    void flush();
    bool numeric() const;

    QPointer<Dataset> dataset_;
    QString field_;
    QString format_;
    int hookId_ = 0;
    bool pending_ = false;
};

class DBEdit : public QLineEdit, public FieldLink {
    Q_OBJECT
public:
    explicit DBEdit(QWidget* parent = nullptr);

protected:
    void display(const QString& text) override;
    QString typed() const override { return text(); }
    QObject* self() override { return this; }
    // Like the column: a name longer than the column can hold cannot be typed.
    void limitTo(int characters) override { setMaxLength(characters > 0 ? characters : 32767); }
};

class DBMemo : public QPlainTextEdit, public FieldLink {
    Q_OBJECT
public:
    explicit DBMemo(QWidget* parent = nullptr);

protected:
    void display(const QString& text) override;
    QString typed() const override { return toPlainText(); }
    QObject* self() override { return this; }

private:
    bool showing_ = false;
};

class DBText : public QLabel, public FieldLink {
    Q_OBJECT
public:
    explicit DBText(QWidget* parent = nullptr) : QLabel(parent) {}

protected:
    void display(const QString& text) override { setText(text); }
    QString typed() const override { return text(); }
    QObject* self() override { return this; }
};

// A yes/no field: 1 checked, 0 (or nothing) not.
class DBCheckBox : public QCheckBox, public FieldLink {
    Q_OBJECT
public:
    explicit DBCheckBox(QWidget* parent = nullptr);

protected:
    void display(const QString& text) override;
    QString typed() const override {
        return isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    }
    QObject* self() override { return this; }

private:
    bool showing_ = false;
};

// How a field's value is shown in a control or a grid cell: numbers in the
// locale's form without grouping, dates as dates, empty as empty.
QString displayText(const QVariant& value);

// The caption a control is known by: the text of the label it is the buddy
// of, else its accessible name; empty when it has neither.
QString labelOf(const QWidget* control);

// A state the window shows as text (the last backup, the token, the
// connection, a sum): the label shows it, and its accessible name carries it
// after what the label is ("Stan tokena KSeF: …"), so that a screen reader
// says what a sighted user reads.
void showState(QLabel* label, const QString& text);
