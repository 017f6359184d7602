#pragma once

#include "core/report/layout.h"
#include "core/report/report.h"
#include "core/report/reportdata.h"
#include "core/report/reportio.h"

// A report of the program (the document report of the main window, the
// product list report): a layout, loaded from a template or built in, the
// report datasets it reads, and the pages last prepared.
class ReportComponent {
public:
    explicit ReportComponent(QString name) : name_(std::move(name)) {}
    const QString& name() const { return name_; }

    // Loads a template. A missing file is no error: the report is then empty
    // and false is returned. A malformed one throws report::ReportError.
    bool loadFromFile(const QString& path) { return report::loadReportFile(path, report_); }
    void setReport(report::Report report) { report_ = std::move(report); }
    report::Report& report() { return report_; }

    // An object by name, ignoring case; null when the report has none.
    report::Object* findObject(const QString& name) { return report_.findObject(name); }

    report::ReportData& datasets() { return datasets_; }

    // Prepares the pages afresh (earlier prepared pages are discarded).
    const report::PreparedReport& prepareReport(const QString& programFolder);
    const report::PreparedReport& prepared() const { return prepared_; }

private:
    QString name_;
    report::Report report_;
    report::ReportData datasets_;
    report::PreparedReport prepared_;
};
