// The export step of the backup and the archive: copies made by the server, the ZIP, and what
// happens to the copies when the ZIP cannot be made.
#include "BackupDatabase.h"

#include "base/EventLog.h"
#include "base/FileHelpers.h"
#include "base/PathText.h"

#include "platform/Clock.h"

#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <filesystem>
#include <limits>
#include <stdexcept>

namespace vantrel {
namespace {

bool IsNamed(const QString& name, const char* expected) { return name.compare(QLatin1String(expected), Qt::CaseInsensitive) == 0; }

bool IsArchivedTable(const QString& name) { return IsNamed(name, "times") || IsNamed(name, "log"); }

QString RangeIndexOf(const QString& name) { return IsNamed(name, "times") ? QStringLiteral("Date") : QStringLiteral("Updated"); }

DateTime StartOfYear(int year) {
    platform::CivilDateTime civil{};
    civil.year = year;
    civil.month = 1;
    civil.day = 1;
    const auto start = platform::EncodeDateTime(civil);
    if (!start) throw std::runtime_error("The year " + std::to_string(year) + " cannot be archived.");
    return *start;
}

// The whole year: up to the last value before 1 January of the next year, so no time of day on
// 31 December falls outside it.
db::Row YearLow(int year) { return {StartOfYear(year)}; }
db::Row YearHigh(int year) { return {std::nextafter(StartOfYear(year + 1), -std::numeric_limits<double>::infinity())}; }

QString ExportMask(const SharedSettings& settings) { return settings.BackupFolder + QStringLiteral("*.ff2"); }

void CloseQuietly(BackupWork& work) {
    try {
        if (work.targetTable.active()) work.targetTable.Close();
        if (work.sourceTable.active()) work.sourceTable.Close();
        work.sourceTable.setIndexName(QString());
        work.exportDatabase.Close();
        work.liveDatabase->session()->CloseInactiveTables();
    } catch (const std::exception&) {
        // The server is gone: it holds no file open any more either.
    }
}

void CopyAndRemove(BackupWork& work, const QString& name, bool dated) {
    db::TffTable& source = work.sourceTable;
    const std::uint64_t count = source.RecordCount();
    if (count == 0) return;
    work.targetTable.setTableName(name);
    work.targetTable.Open();
    LogMessage(QStringLiteral("Copying %1 (%2 records)").arg(name).arg(count));
    const std::uint64_t copied = work.targetTable.CopyRecords(source);
    if (copied != count)
        throw std::runtime_error(QStringLiteral("The copy of %1 holds %2 of %3 records.").arg(name).arg(copied).arg(count).toStdString());
    if (work.yearsToKeep <= 0 || !dated) return;
    LogMessage(QStringLiteral("Removing old %1 records").arg(name));
    source.First();
    // A record added to the year after the copy would be removed without being archived.
    if (source.RecordCount() != copied)
        throw std::runtime_error(name.toStdString() + " changed while it was copied; its records stay in place.");
    work.removedFrom << name;
    source.DeleteRecords();
}

void ExportTable(BackupWork& work, const QString& name) {
    db::TffTable& source = work.sourceTable;
    const bool dated = work.year > 0 && IsArchivedTable(name);
    try {
        source.setTableName(name);
        source.setIndexName(dated ? RangeIndexOf(name) : QString());
        source.Open();
        if (dated) source.SetRange(YearLow(work.year), YearHigh(work.year));
        work.exportDatabase.CreateTable(true, name, source.definition());
        CopyAndRemove(work, name, dated);
    } catch (...) {
        if (work.targetTable.active()) work.targetTable.Close();
        if (source.active()) source.Close();
        source.setIndexName(QString());
        throw;
    }
    work.targetTable.Close();
    if (dated) source.CancelRange();
    source.Close();
    source.setIndexName(QString());
}

// Records removed from the live tables exist only in the copies now: move them where no
// leftover deletion reaches them, and say where.
void KeepUnarchivedCopies(BackupWork& work) {
    const SharedSettings& settings = TheSettings();
    CloseQuietly(work);
    const QString folder = settings.BackupFolder + QStringLiteral("Unsaved archive %1 %2")
                                                        .arg(work.year)
                                                        .arg(FileDateText(platform::Now(), settings.FileDateFormat));
    std::error_code error;
    std::filesystem::create_directories(ToPath(folder), error);
    QStringList stuck;
    for (const QString& file : MatchingFiles(ExportMask(settings))) {
        std::filesystem::rename(ToPath(file), ToPath(folder) / ToPath(QFileInfo(file).fileName()), error);
        if (error) stuck << QFileInfo(file).fileName();
    }
    const QString records = QStringLiteral("The %1 records of %2 removed from the live tables are in no archive; ")
                                .arg(work.removedFrom.join(QStringLiteral(" and ")))
                                .arg(work.year);
    if (stuck.isEmpty()) {
        LogMessage(records + QStringLiteral("their copies are kept in ") + folder, true);
        return;
    }
    // The copies that could not move would fall to the next run's leftover deletion: the marker
    // stops every backup until someone has taken care of them.
    QFile marker(UnsavedCopiesMarker(settings));
    if (marker.open(QIODevice::WriteOnly | QIODevice::Append)) marker.write((records + stuck.join(QStringLiteral(", ")) + "\r\n").toUtf8());
    LogMessage(records + QStringLiteral("their copies %1 stay in %2, and no backup runs until they are moved away and %3 is deleted")
                             .arg(stuck.join(QStringLiteral(", ")), settings.BackupFolder, marker.fileName()),
               true);
}

}  // namespace

QString UnsavedCopiesMarker(const SharedSettings& settings) {
    return settings.BackupFolder + QStringLiteral("unsaved archive copies.txt");
}

void ExportAndZip(BackupWork& work) {
    const SharedSettings& settings = TheSettings();
    work.removedFrom.clear();
    try {
        // The previous archive year closed it so that the server let go of the copies.
        if (!work.exportDatabase.active()) work.exportDatabase.Open();
        for (const QString& name : work.tableNames) {
            if (IsNamed(name, "id")) continue;
            ExportTable(work, name);
        }
        work.exportDatabase.Close();
        work.liveDatabase->session()->CloseInactiveTables();
        ZipFiles(ExportMask(settings), work.zipPath, work.progress);
        if (DeleteMatchingFiles(ExportMask(settings)) != 0)
            LogMessage(QStringLiteral("Unable to delete the exported tables in ") + settings.BackupFolder, true);
    } catch (const std::exception& error) {
        LogMessage(QStringLiteral("Backup error: ") + QString::fromStdString(error.what()));
        if (!work.removedFrom.isEmpty()) KeepUnarchivedCopies(work);
        throw;
    }
}

void EarliestYear(BackupWork& work, const QString& tableName, const QString& indexName, const QString& fieldName,
                  int& year) {
    db::TffTable& table = work.sourceTable;
    table.setTableName(tableName);
    table.setIndexName(indexName);
    table.Open();
    try {
        // Records without a date stand first in the index; they belong to no year.
        for (table.First(); !table.IsEmpty() && !table.Eof(); table.Next()) {
            const db::TffField date = table.FieldByName(fieldName);
            if (date.IsNull()) continue;
            // The day itself, not rounded to the millisecond: an instant before midnight on
            // 31 December lies in that year's range and must count for that year.
            const auto civil = platform::DecodeDateTime(platform::DateOf(date.AsDateTime()));
            if (civil && civil->year < year) year = civil->year;
            break;
        }
    } catch (...) {
        table.Close();
        table.setIndexName(QString());
        throw;
    }
    table.Close();
    table.setIndexName(QString());
}

}  // namespace vantrel
