/*
 * Finds and deletes files by a wildcard mask and puts system error codes into words.
 * DeleteMatchingFiles drives the rest: FindFirstMatch lists the folder and tests each file name
 * with WildcardMatch, then EraseFile removes the file it returned. No state is kept between calls,
 * so each round sees the folder as it is at that moment.
 */
#include "FileHelpers.h"

#include "PathText.h"
#include "TextHelpers.h"
#include "platform/Files.h"
#include "platform/Folders.h"

#include <algorithm>
#include <filesystem>
#include <vector>

namespace vantrel {

QString SpecialFolder(int csidl) {
    const auto path = platform::SpecialFolderPath(csidl);
    return path ? IncludeBackslash(FromPath(*path)) : QString();
}

bool WildcardMatch(const QString& pattern, const QString& name) {
    // Iterative matching with one backtrack point for the last "*": linear in practice and no
    // recursion depth to exhaust.
    qsizetype p = 0;
    qsizetype n = 0;
    qsizetype starAt = -1;
    qsizetype resumeAt = 0;
    while (n < name.size()) {
        // "*" is kept out of the literal comparison so that a "*" in the name itself cannot use up
        // the pattern's wildcard.
        if (p < pattern.size() && (pattern[p] == QLatin1Char('?') ||
                                   (pattern[p] != QLatin1Char('*') && pattern[p].toLower() == name[n].toLower()))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == QLatin1Char('*')) {
            starAt = p++;
            resumeAt = n;
        } else if (starAt >= 0) {
            // The last "*" takes one more character and matching restarts behind it. With "*.ff2"
            // and "a.b.ff2", the first dot matches but "b" is not "f", so the star grows until it
            // covers "a.b".
            p = starAt + 1;
            n = ++resumeAt;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == QLatin1Char('*')) ++p;
    return p == pattern.size();
}

std::optional<QString> FindFirstMatch(const QString& mask) {
    const auto maskPath = ToPath(mask);
    const QString pattern = FromPath(maskPath.filename());
    auto folder = maskPath.parent_path();
    if (folder.empty()) folder = ".";

    std::error_code error;
    std::vector<std::filesystem::path> matches;
    // The error_code forms keep a missing or unreadable folder from raising: the loop ends, and
    // matches found so far still count.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code typeError;
        if (it->is_directory(typeError)) continue;
        if (WildcardMatch(pattern, FromPath(it->path().filename()))) matches.push_back(it->path());
    }
    if (matches.empty()) return std::nullopt;
    return FromPath(*std::min_element(matches.begin(), matches.end()));
}

int EraseFile(const QString& path) { return platform::EraseFile(ToPath(path)); }

QString EraseErrorText(int code) {
    switch (code) {
    case platform::win_error::kAccessDenied: return QStringLiteral("Access is denied.");
    case platform::win_error::kSharingViolation: return QStringLiteral("The file is in use.");
    case platform::win_error::kFileNotFound: return QStringLiteral("The file was not found.");
    default: return QStringLiteral("Error code %1.").arg(code);
    }
}

int DeleteMatchingFiles(const QString& mask) {
    int code = 0;
    // A failed deletion must end the loop, because the same file would be found first again.
    while (auto match = FindFirstMatch(mask)) {
        code = EraseFile(*match);
        if (code != 0) break;
    }
    return code;
}

}  // namespace vantrel
