#pragma once

#include "core/report/report.h"

#include <QByteArray>

// Report templates in our own readable format: JSON, one object per band and
// per band object, positions in millimetres (see wydruki/ for examples).
namespace report {

// Reads a template; a text that is not a valid template throws ReportError
// naming `fileName`, the place and what is wrong.
Report parseReport(const QByteArray& text, const QString& fileName);

// Loads a template file into `report`. Returns false, leaving an empty
// report, when the file does not exist; throws ReportError when it cannot be
// read or is malformed (the report is then empty too).
bool loadReportFile(const QString& path, Report& report);

QByteArray writeReport(const Report& report);

} // namespace report
