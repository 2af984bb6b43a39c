// The search behind the file search window and "vtctl search": every file whose name matches a
// wildcard pattern, letters compared without case, below a set of roots (by default every fixed
// drive), depth first. It enters real folders of the root's own drive only: no symbolic links
// (a link loop would never end), no dot folders, no other file systems. Main thread of its
// caller; the caller's callbacks keep a window responsive and can stop the search.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

namespace vantrel::monitor {

struct FoundFile {
    QString location;  // folder and file name
    QDateTime lastModified;
    qint64 size = 0;
};

class FileFinder {
public:
    // Each callback may be empty. `keepGoing` runs after every file found and before every
    // folder entry is looked at; false stops the search there.
    struct Callbacks {
        std::function<void(const FoundFile& file)> found;
        std::function<void(qint32 folderCount)> countChanged;  // every 10 folders, from 0 on
        std::function<bool()> keepGoing;
    };

    explicit FileFinder(Callbacks callbacks) : callbacks_(std::move(callbacks)) {}

    // Searches every root in turn; false when `keepGoing` stopped it.
    bool Search(const QStringList& roots, const QString& pattern);
    qint32 FolderCount() const { return folderCount_; }

private:
    class DriveWalk;
    bool KeepGoing() const { return !callbacks_.keepGoing || callbacks_.keepGoing(); }

    Callbacks callbacks_;
    qint32 folderCount_ = 0;
};

// The roots a search covers when its caller names none: the fixed drives, each ending in a
// separator, unless a ScopedSearchRoots says otherwise.
QStringList SearchRoots();

// Replaces the fixed drives for the lifetime of the object, so a test searches its own folders.
class ScopedSearchRoots {
public:
    explicit ScopedSearchRoots(QStringList roots);
    ~ScopedSearchRoots();
    ScopedSearchRoots(const ScopedSearchRoots&) = delete;
    ScopedSearchRoots& operator=(const ScopedSearchRoots&) = delete;

private:
    std::optional<QStringList> previous_;
};

}  // namespace vantrel::monitor
