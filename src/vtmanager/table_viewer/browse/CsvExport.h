// The viewer's "Export CSV" and vtctl browse: the records the filter shows, as CSV (RFC 4180:
// fields separated by commas, quoted when they hold a comma, a quote or a line break, quotes
// doubled, lines ended by CR LF), in UTF-8, with the field names as the first line. Masked
// fields are written as the grid shows them.
#pragma once

#include "TableBrowseModel.h"

#include <QIODevice>
#include <QStringList>

namespace vantrel::monitor {

QString CsvField(const QString& text);
QString CsvLine(const QStringList& fields);

// Writes the header and every record shown; false when `progress` cancelled. Raises
// std::runtime_error when the device refuses the bytes, and the engine's errors.
bool WriteCsv(TableBrowseModel& model, QIODevice& out, const TableBrowseModel::Progress& progress = {});

// The same into a file that appears only complete: a cancelled or failed export leaves no file.
bool ExportCsvFile(TableBrowseModel& model, const QString& path, const TableBrowseModel::Progress& progress = {});

// The typed texts of vtctl's "--filter FIELD=TEXT" options, by column. Raises
// std::invalid_argument for a field the table lacks or one that takes no filter.
ColumnTexts FilterTextsByName(const std::vector<BrowseColumn>& columns, const QStringList& assignments);

}  // namespace vantrel::monitor
