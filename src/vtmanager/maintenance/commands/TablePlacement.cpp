/*
 * Replaces a set of table files in three passes over one plan, so that a failure can be undone.
 * PlanPlacements settles every path and rejects duplicates before a file is touched, CopyAll does
 * the slow copying under temporary names, and RenameAll swaps the files in. Each Placement records
 * how far its own swap got, and RollBack relies on those flags. The replaced tables are deleted
 * only after the last swap has succeeded.
 */
#include "TablePlacement.h"

#include "base/PathText.h"

#include <QSet>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace vantrel::monitor {
namespace {

namespace fs = std::filesystem;

// For a target times.ff2 the other two names are times.ff2.incoming and times.ff2.replaced in the
// same folder, so the swap is a matter of renames. Each flag is set only after its rename
// succeeded.
struct Placement {
    fs::path source;
    fs::path target;
    fs::path incoming;
    fs::path replaced;
    bool movedAside = false;
    bool placed = false;
};

std::string Utf8(const fs::path& path) { return FromPath(path).toStdString(); }

// The data folder's file of that name, letter case ignored, so that "Times.FF2" replaces
// "times.ff2" instead of landing beside it.
fs::path TargetFor(const fs::path& dataFolder, const fs::path& name) {
    const QString wanted = FromPath(name).toLower();
    std::error_code error;
    // A folder that cannot be listed ends the loop without raising, and the plain joined path is
    // used.
    for (fs::directory_iterator it(dataFolder, error), end; !error && it != end; it.increment(error))
        if (FromPath(it->path().filename()).toLower() == wanted) return it->path();
    return dataFolder / name;
}

std::vector<Placement> PlanPlacements(const QStringList& tables, const QString& dataFolder) {
    const fs::path folder = ToPath(dataFolder);
    std::vector<Placement> plan;
    QSet<QString> names;
    for (const QString& table : tables) {
        const fs::path source = ToPath(table);
        const QString name = FromPath(source.filename()).toLower();
        // Times.ff2 and times.FF2 from different folders would share one target, and the second
        // would overwrite the first.
        if (names.contains(name)) throw std::runtime_error("Two tables are named " + Utf8(source.filename()) + ".");
        names.insert(name);
        const fs::path target = TargetFor(folder, source.filename());
        plan.push_back({source, target, fs::path(target).concat(kIncomingSuffix),
                        fs::path(target).concat(kReplacedSuffix), false, false});
    }
    return plan;
}

void RemoveQuietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

// A stale file under a temporary name is removed first, so the copy never writes through
// something that was there already.
void CopyAll(const std::vector<Placement>& plan) {
    for (const Placement& p : plan) {
        RemoveQuietly(p.incoming);
        std::error_code error;
        // With copy_options::none an existing destination is an error, so a stale file that could
        // not be removed stops the copy.
        fs::copy_file(p.source, p.incoming, fs::copy_options::none, error);
        if (error) {
            // No target has been touched yet, so removing the temporary copies is the whole undo;
            // names not yet copied are simply missing.
            for (const Placement& undo : plan) RemoveQuietly(undo.incoming);
            throw std::runtime_error("Unable to copy " + Utf8(p.source) + " to " + Utf8(p.target) + ": " +
                                     error.message());
        }
    }
}

// Undoes the swaps last to first. A placed file goes first to free the name for the one moved
// aside; an entry whose second rename failed has only movedAside set and just gets its old file
// back.
void RollBack(std::vector<Placement>& plan) {
    for (auto p = plan.rbegin(); p != plan.rend(); ++p) {
        std::error_code ignored;
        if (p->placed) fs::remove(p->target, ignored);
        if (p->movedAside) fs::rename(p->replaced, p->target, ignored);
        RemoveQuietly(p->incoming);
    }
}

void RenameAll(std::vector<Placement>& plan) {
    for (Placement& p : plan) {
        std::error_code error;
        // symlink_status does not follow links, so even a link with a missing destination is moved
        // aside.
        if (fs::exists(fs::symlink_status(p.target, error))) {
            RemoveQuietly(p.replaced);
            fs::rename(p.target, p.replaced, error);
            if (error) {
                RollBack(plan);
                // RollBack uses error codes of its own, so this one still holds the reason of the
                // failed rename.
                throw std::runtime_error("Unable to replace " + Utf8(p.target) + ": " + error.message());
            }
            p.movedAside = true;
        }
        fs::rename(p.incoming, p.target, error);
        if (error) {
            RollBack(plan);
            throw std::runtime_error("Unable to put " + Utf8(p.target) + " in place: " + error.message());
        }
        p.placed = true;
    }
}

}  // namespace

void PlaceTables(const QStringList& tables, const QString& dataFolder) {
    std::vector<Placement> plan = PlanPlacements(tables, dataFolder);
    CopyAll(plan);
    RenameAll(plan);
    for (const Placement& p : plan) RemoveQuietly(p.replaced);
}

}  // namespace vantrel::monitor
