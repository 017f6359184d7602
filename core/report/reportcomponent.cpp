/*
 * Lays the report out and keeps the pages for later readers.
 */
#include "core/report/reportcomponent.h"

const report::PreparedReport& ReportComponent::prepareReport(const QString& programFolder) {
    // Cleared first, so a layout that throws leaves no stale pages.
    prepared_ = report::PreparedReport{};
    prepared_ = report::prepareReport(report_, datasets_, programFolder);
    return prepared_;
}
