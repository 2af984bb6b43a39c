// The export step of the backup and the archive: copies made by the server, the ZIP, the
// removal of archived records, and what happens to copies an earlier run left behind.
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

// Runs one step of the clean-up after a failure. A step that fails (the server is gone, or the
// table it closes is) must not keep the later steps from running.
template <typename Step>
void Quietly(Step step) {
    try {
        step();
    } catch (const std::exception&) {
    }
}

void CloseQuietly(BackupWork& work) {
    Quietly([&] {
        if (work.targetTable.active()) work.targetTable.Close();
    });
    Quietly([&] {
        if (work.sourceTable.active()) work.sourceTable.Close();
    });
    Quietly([&] { work.sourceTable.setIndexName(QString()); });
    Quietly([&] { work.exportDatabase.Close(); });
    // Without this the server keeps the copies of a failed run open, and on Windows no later
    // backup could delete them until the server restarts.
    Quietly([&] { work.liveDatabase->session()->CloseInactiveTables(); });
}

// Runs `step` on the live table `name`, in an archive year ranged on that year's records of
// "times" and "log", and closes the table again whatever happens.
template <typename Step>
void OnLiveTable(BackupWork& work, const QString& name, Step step) {
    db::TffTable& source = work.sourceTable;
    const bool dated = work.year > 0 && IsArchivedTable(name);
    try {
        source.setTableName(name);
        source.setIndexName(dated ? RangeIndexOf(name) : QString());
        source.Open();
        if (dated) source.SetRange(YearLow(work.year), YearHigh(work.year));
        step(source, dated);
    } catch (...) {
        if (work.targetTable.active()) work.targetTable.Close();
        if (source.active()) source.Close();
        source.setIndexName(QString());
        throw;
    }
    if (dated) source.CancelRange();
    source.Close();
    source.setIndexName(QString());
}

std::uint64_t CopyTable(BackupWork& work, db::TffTable& source, const QString& name) {
    const std::uint64_t count = source.RecordCount();
    if (count == 0) return 0;
    work.targetTable.setTableName(name);
    work.targetTable.Open();
    // One pass of arg: a table named with "%2" must not take the count's place.
    LogMessage(QStringLiteral("Copying %1 (%2 records)").arg(name, QString::number(count)));
    const std::uint64_t copied = work.targetTable.CopyRecords(source);
    work.targetTable.Close();
    if (copied != count)
        throw std::runtime_error(QStringLiteral("The copy of %1 holds %2 of %3 records.")
                                     .arg(name, QString::number(copied), QString::number(count))
                                     .toStdString());
    return copied;
}

void ExportTable(BackupWork& work, const QString& name) {
    OnLiveTable(work, name, [&](db::TffTable& source, bool dated) {
        work.exportDatabase.CreateTable(true, name, source.definition());
        const std::uint64_t copied = CopyTable(work, source, name);
        if (dated && work.yearsToKeep > 0 && copied > 0) work.archived.push_back({name, copied});
    });
}

// The year's records leave the live tables only once the ZIP that holds them has been read
// back, and only while the range still holds as many records as went into it: a record added
// since would go without being archived. A ZIP holds a table's records only when the table's
// copy was among its files: a copy that went missing before the ZIP was written (another
// program deleted it) keeps the whole year in place.
void RemoveArchivedRecords(BackupWork& work, const QStringList& zippedFiles) {
    for (const auto& entry : work.archived) {
        const QString& name = entry.first;
        if (!zippedFiles.contains(TheSettings().BackupFolder + name + QStringLiteral(".ff2")))
            throw std::runtime_error(QStringLiteral("The copy of %1 is not in %2; the records of %3 stay in the live tables.")
                                         .arg(name, work.zipPath, QString::number(work.year))
                                         .toStdString());
    }
    for (const auto& [name, archived] : work.archived) {
        OnLiveTable(work, name, [&](db::TffTable& source, bool) {
            LogMessage(QStringLiteral("Removing old %1 records").arg(name));
            if (source.RecordCount() != archived)
                throw std::runtime_error(name.toStdString() + " changed while it was archived; its records stay in place.");
            source.DeleteRecords();
        });
    }
}

const char kNoteText[] = "The table files here are copies a backup is making; their records are also in the live tables "
                         "or in a ZIP that was read back. The next backup deletes them, and only them:";

// The file names of the copies a run makes: one per table but "id".
QStringList CopyNames(const QStringList& tableNames) {
    QStringList names;
    for (const QString& table : tableNames)
        if (!IsNamed(table, "id")) names << table + QStringLiteral(".ff2");
    return names;
}

// The copies the note names; none without a note, or with a note of a version that named none.
QStringList VouchedCopies(const SharedSettings& settings) {
    QFile note(SpareCopiesNote(settings));
    if (!note.open(QIODevice::ReadOnly)) return {};
    QStringList lines = QString::fromUtf8(note.read(1 << 20)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    if (lines.isEmpty() || lines.takeFirst() != QLatin1String(kNoteText)) return {};
    QStringList copies;
    // Only plain table file names: the note can never point outside the folder.
    for (const QString& line : lines)
        if (line.endsWith(QLatin1String(".ff2"), Qt::CaseInsensitive) && !line.contains(QLatin1Char('/')) &&
            !line.contains(QLatin1Char('\\')))
            copies << line;
    return copies;
}

bool Contains(const QStringList& names, const QString& name) { return names.contains(name, Qt::CaseInsensitive); }

// Deletes the named copies and their journals; the code of the first that could not go.
int DeleteNamedCopies(const SharedSettings& settings, const QStringList& copies) {
    int failed = 0;
    for (const QString& copy : copies) {
        const QString path = settings.BackupFolder + copy;
        if (!QFileInfo::exists(path)) continue;
        const int code = EraseFile(path);
        if (code != 0 && failed == 0) failed = code;
        if (code == 0) QFile::remove(path + QStringLiteral(".journal"));
    }
    return failed;
}

void DeleteCopies(const SharedSettings& settings, const QStringList& copies) {
    if (DeleteNamedCopies(settings, copies) != 0) {
        // The note stays: the copies are in the ZIP, so the next run may still delete them.
        LogMessage(QStringLiteral("Unable to delete the exported tables in ") + settings.BackupFolder, true);
        return;
    }
    QFile::remove(SpareCopiesNote(settings));
}

// The copies this run made, as they lie in BackupFolder: only these go into the ZIP. Every
// table exported leaves a copy, so one that is gone (another program deleted it) would make a
// ZIP that lacks a table: the run fails instead of calling that a backup.
QStringList CopyFiles(const SharedSettings& settings, const QStringList& copies) {
    QStringList files;
    for (const QString& copy : copies) {
        const QString file = settings.BackupFolder + copy;
        if (!QFileInfo::exists(file))
            throw std::runtime_error(QStringLiteral("The copy %1 is gone before it was zipped; nothing is zipped.").arg(file).toStdString());
        files << file;
    }
    return files;
}

// Table files in BackupFolder that no note vouches for may hold the only copy of records (an
// earlier version removed records before their ZIP existed): they move into a folder of their
// own, and those that cannot move stop every backup through UnsavedCopiesMarker.
void KeepUnprovenCopies(const SharedSettings& settings, const QStringList& files) {
    const QString folder = settings.BackupFolder + QStringLiteral("Kept tables %1").arg(FileDateText(platform::Now(), settings.FileDateFormat));
    std::error_code error;
    std::filesystem::create_directories(ToPath(folder), error);
    QStringList names, stuck;
    for (const QString& file : files) {
        const QString name = QFileInfo(file).fileName();
        names << name;
        std::filesystem::rename(ToPath(file), ToPath(folder) / ToPath(name), error);
        if (error) stuck << name;
        else if (QFileInfo::exists(file + QStringLiteral(".journal")))
            std::filesystem::rename(ToPath(file + QStringLiteral(".journal")), ToPath(folder) / ToPath(name + QStringLiteral(".journal")), error);
    }
    const QString found = QStringLiteral("The tables %1 in %2 are no copies of a backup that can be deleted; ")
                              .arg(names.join(QStringLiteral(", ")), settings.BackupFolder);
    if (stuck.isEmpty()) {
        LogMessage(found + QStringLiteral("they are kept in ") + folder, true);
        return;
    }
    QFile marker(UnsavedCopiesMarker(settings));
    if (marker.open(QIODevice::WriteOnly | QIODevice::Append)) marker.write((found + stuck.join(QStringLiteral(", ")) + "\r\n").toUtf8());
    LogMessage(found + QStringLiteral("%1 stay there, and no backup runs until they are moved away and %2 is deleted")
                           .arg(stuck.join(QStringLiteral(", ")), marker.fileName()),
               true);
    throw std::runtime_error("The tables in " + settings.BackupFolder.toStdString() + " hold records that may be in no archive (see " +
                             marker.fileName().toStdString() + "); move them away and delete that file first.");
}

}  // namespace

void ClearLeftoverCopies(const SharedSettings& settings, const QStringList& tableNames) {
    if (QFileInfo::exists(UnsavedCopiesMarker(settings)))
        throw std::runtime_error("The tables in " + settings.BackupFolder.toStdString() + " hold records that may be in no archive (see " +
                                 UnsavedCopiesMarker(settings).toStdString() + "); move them away and delete that file first.");
    const QStringList vouched = VouchedCopies(settings);
    const QStringList copies = CopyNames(tableNames);
    QStringList inTheWay, others;
    for (const QString& file : MatchingFiles(ExportMask(settings))) {
        const QString name = QFileInfo(file).fileName();
        if (Contains(vouched, name)) continue;
        // A table a copy of this run would overwrite may hold the only copy of records.
        (Contains(copies, name) ? inTheWay : others) << file;
    }
    if (!inTheWay.isEmpty()) KeepUnprovenCopies(settings, inTheWay);
    if (DeleteNamedCopies(settings, vouched) != 0)
        throw std::runtime_error("Unable to delete the tables a previous backup left in " + settings.BackupFolder.toStdString());
    QFile::remove(SpareCopiesNote(settings));
    if (!others.isEmpty()) {
        QStringList names;
        for (const QString& file : others) names << QFileInfo(file).fileName();
        LogMessage(QStringLiteral("Warning: the tables %1 in %2 were made by no backup; they are left alone and not zipped.")
                       .arg(names.join(QStringLiteral(", ")), settings.BackupFolder));
    }
}

QString UnsavedCopiesMarker(const SharedSettings& settings) {
    return settings.BackupFolder + QStringLiteral("unsaved archive copies.txt");
}

QString SpareCopiesNote(const SharedSettings& settings) { return settings.BackupFolder + QStringLiteral("backup copies.txt"); }

// The note that vouches for the copies in BackupFolder while they exist: each of their records
// is in the live tables or in a ZIP that was read back, because records leave the live tables
// only after the copies are zipped and gone. It names them, one file name a line, so that no
// other table file in the folder is ever taken for one.
void WriteSpareCopiesNote(const SharedSettings& settings, const QStringList& copies) {
    QFile note(SpareCopiesNote(settings));
    const QByteArray text = QByteArray(kNoteText) + "\r\n" + copies.join(QStringLiteral("\r\n")).toUtf8() + "\r\n";
    if (!note.open(QIODevice::WriteOnly | QIODevice::Truncate) || note.write(text) < 0 || !note.flush())
        throw std::runtime_error("Unable to write " + note.fileName().toStdString() + ": " + note.errorString().toStdString());
}

void ExportAndZip(BackupWork& work) {
    const SharedSettings& settings = TheSettings();
    work.archived.clear();
    const QStringList copies = CopyNames(work.tableNames);
    try {
        WriteSpareCopiesNote(settings, copies);
        // The previous archive year closed it so that the server let go of the copies.
        if (!work.exportDatabase.active()) work.exportDatabase.Open();
        const int total = static_cast<int>(work.tableNames.size());
        for (int done = 0; done < total; ++done) {
            const QString& name = work.tableNames[done];
            if (IsNamed(name, "id")) continue;
            if (work.tableProgress) work.tableProgress(name, done, total);
            ExportTable(work, name);
        }
        work.exportDatabase.Close();
        work.liveDatabase->session()->CloseInactiveTables();
        const QStringList files = CopyFiles(settings, copies);
        ZipFileList(files, ExportMask(settings), work.zipPath, work.progress);
        DeleteCopies(settings, copies);
        RemoveArchivedRecords(work, files);
    } catch (const std::exception& error) {
        LogMessage(QStringLiteral("Backup error: ") + QString::fromStdString(error.what()));
        CloseQuietly(work);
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
