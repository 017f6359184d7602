#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <mutex>
#include <optional>

struct _xmlSchema;

// An XML schema bundled in the program's resources, read once, that checks
// files without network access (an e-invoice, a UPO). libxml2 reads the
// files the main one imports from beside it, so they are unpacked into a
// folder of their own first. Safe to use from several threads.
class XmlSchema {
public:
    // `files[0]` is the main schema; `name` says which it is in messages.
    XmlSchema(const QString& resourceFolder, const QStringList& files, const QString& name);
    ~XmlSchema();
    XmlSchema(const XmlSchema&) = delete;
    XmlSchema& operator=(const XmlSchema&) = delete;

    // The first error, in the user's words where they are ours; none when
    // the file passes.
    std::optional<QString> validate(const QByteArray& xml);

private:
    QString name_;
    QTemporaryDir folder_;
    _xmlSchema* schema_ = nullptr;
    QString loadError_;
    std::mutex mutex_;
};
