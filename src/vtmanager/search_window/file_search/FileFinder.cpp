#include "FileFinder.h"

#include "base/FileHelpers.h"
#include "base/PathText.h"
#include "base/TextHelpers.h"
#include "platform/Drives.h"

#include <QFileInfo>

#include <filesystem>
#include <vector>

namespace vantrel::monitor {
namespace {

constexpr qint32 kCountShownEvery = 10;

std::optional<QStringList>& RootsOverride() {
    static std::optional<QStringList> roots;
    return roots;
}

// The entries of one folder, read at once so that only one folder is open at a time; a folder
// that cannot be read (no right to it, gone meanwhile) has none.
std::vector<std::filesystem::directory_entry> EntriesOf(const std::filesystem::path& folder) {
    std::vector<std::filesystem::directory_entry> entries;
    std::error_code error;
    const auto options = std::filesystem::directory_options::skip_permission_denied;
    for (std::filesystem::directory_iterator it(folder, options, error), end; !error && it != end; it.increment(error))
        entries.push_back(*it);
    return entries;
}

bool IsDotName(const std::filesystem::path& name) { return FromPath(name).startsWith(QLatin1Char('.')); }

}  // namespace

// One root's walk: the drive filter of that root and the pattern.
class FileFinder::DriveWalk {
public:
    DriveWalk(FileFinder& finder, const std::filesystem::path& root, const QString& pattern)
        : finder_(finder), filter_(root), pattern_(pattern) {}

    // False when the search was stopped.
    bool SearchFolder(const std::filesystem::path& folder) {
        if (finder_.folderCount_ % kCountShownEvery == 0 && finder_.callbacks_.countChanged)
            finder_.callbacks_.countChanged(finder_.folderCount_);
        const auto entries = EntriesOf(folder);
        ++finder_.folderCount_;
        for (const auto& entry : entries) {
            if (!IsMatch(entry)) continue;
            Report(entry);
            if (!finder_.KeepGoing()) return false;
        }
        for (const auto& entry : entries) {
            if (!finder_.KeepGoing()) return false;
            if (IsDotName(entry.path().filename()) || !filter_.Enters(entry.path())) continue;
            SearchFolder(entry.path());  // a stop is seen at the next entry
        }
        return true;
    }

private:
    // Regular files only: a link to a file is found where the file itself lies.
    bool IsMatch(const std::filesystem::directory_entry& entry) const {
        std::error_code error;
        return entry.is_regular_file(error) && !entry.is_symlink(error) &&
               WildcardMatch(pattern_, FromPath(entry.path().filename()));
    }

    void Report(const std::filesystem::directory_entry& entry) {
        if (!finder_.callbacks_.found) return;
        const QFileInfo info(FromPath(entry.path()));
        finder_.callbacks_.found({info.absoluteFilePath(), info.lastModified(), info.size()});
    }

    FileFinder& finder_;
    platform::DriveWalkFilter filter_;
    const QString& pattern_;
};

bool FileFinder::Search(const QStringList& roots, const QString& pattern) {
    folderCount_ = 0;
    for (const QString& root : roots) {
        DriveWalk walk(*this, ToPath(root), pattern);
        if (!walk.SearchFolder(ToPath(root))) return false;
    }
    if (callbacks_.countChanged) callbacks_.countChanged(folderCount_);
    return true;
}

QStringList SearchRoots() {
    if (RootsOverride()) return *RootsOverride();
    QStringList roots;
    for (const auto& root : platform::FixedDriveRoots()) roots << IncludeBackslash(FromPath(root));
    return roots;
}

ScopedSearchRoots::ScopedSearchRoots(QStringList roots) : previous_(RootsOverride()) {
    RootsOverride() = std::move(roots);
}

ScopedSearchRoots::~ScopedSearchRoots() { RootsOverride() = previous_; }

}  // namespace vantrel::monitor
