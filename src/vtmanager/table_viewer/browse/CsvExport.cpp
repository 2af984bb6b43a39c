/*
 * Writes the records a TableBrowseModel shows as CSV and reads filter assignments given by field
 * name. ExportCsvFile opens the file and hands it to WriteCsv, which sends the header and then one
 * line per record through CsvLine and CsvField. Cancelling comes back as false, while failures are
 * thrown.
 */
#include "CsvExport.h"

#include <QSaveFile>

#include <stdexcept>

namespace vantrel::monitor {

QString CsvField(const QString& text) {
    // A field without these four characters goes out unchanged; a"b becomes "a""b".
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\r')) &&
        !text.contains(QLatin1Char('\n')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString CsvLine(const QStringList& fields) {
    QStringList quoted;
    for (const QString& field : fields) quoted << CsvField(field);
    return quoted.join(QLatin1Char(',')) + QStringLiteral("\r\n");
}

bool WriteCsv(TableBrowseModel& model, QIODevice& out, const TableBrowseModel::Progress& progress) {
    const auto write = [&out](const QString& line) {
        const QByteArray bytes = line.toUtf8();
        // A short write counts as a failure too, so that no line is cut off unnoticed.
        if (out.write(bytes) != bytes.size()) throw std::runtime_error("The CSV file could not be written: " + out.errorString().toStdString());
    };
    QStringList header;
    for (const BrowseColumn& column : model.columns()) header << QString::fromStdString(column.definition.name);
    write(CsvLine(header));
    return model.ForEachShownRecord(
        [&](const BrowseRecord& record) {
            QStringList fields;
            for (const BrowseColumn& column : model.columns()) fields << ExportText(column, record);
            write(CsvLine(fields));
            // The visitor never stops the walk itself, so a false from WriteCsv can come from the
            // progress callback alone.
            return true;
        },
        progress);
}

bool ExportCsvFile(TableBrowseModel& model, const QString& path, const TableBrowseModel::Progress& progress) {
    // QSaveFile writes to a temporary file and replaces the target on commit. Leaving by an
    // exception skips the commit, so a file already at the path keeps its old contents.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("The CSV file " + path.toStdString() + " could not be created: " + file.errorString().toStdString());
    if (!WriteCsv(model, file, progress)) {
        file.cancelWriting();
        return false;
    }
    if (!file.commit())
        throw std::runtime_error("The CSV file " + path.toStdString() + " could not be written: " + file.errorString().toStdString());
    return true;
}

ColumnTexts FilterTextsByName(const std::vector<BrowseColumn>& columns, const QStringList& assignments) {
    ColumnTexts texts;
    for (const QString& assignment : assignments) {
        // The first equals sign divides, so Note=a=b looks for "a=b"; a missing name is refused.
        const qsizetype equals = assignment.indexOf(QLatin1Char('='));
        if (equals <= 0) throw std::invalid_argument("A filter is written FIELD=TEXT: " + assignment.toStdString());
        const QString name = assignment.left(equals);
        const auto column = std::find_if(columns.begin(), columns.end(), [&](const BrowseColumn& c) {
            return QString::fromStdString(c.definition.name).compare(name, Qt::CaseInsensitive) == 0;
        });
        if (column == columns.end()) throw std::invalid_argument("The table has no field " + name.toStdString() + ".");
        if (!Filterable(*column)) throw std::invalid_argument("The field " + name.toStdString() + " takes no filter.");
        // A field given twice keeps the last text.
        texts[column->field] = assignment.mid(equals + 1);
    }
    return texts;
}

}  // namespace vantrel::monitor
