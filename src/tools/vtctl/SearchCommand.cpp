// vtctl search: the file search window's search without the window, one location per line.
#include "CommandLine.h"

#include "vtmanager/search_window/file_search/FileFinder.h"

namespace vantrel::vtctl {
namespace {

// The words arrive as one list. The first is taken off as the pattern and what remains are the
// folders: "*.ff2 /a /b" searches /a and /b.
int RunSearch(const Arguments& arguments) {
    QStringList roots;
    for (const std::string& word : arguments.words()) roots << Text(word);
    const QString pattern = roots.takeFirst();
    // An empty list means that no folder was given, and the roots of the search window take its
    // place.
    if (roots.isEmpty()) roots = monitor::SearchRoots();
    int found = 0;
    // Each hit is printed as the finder reports it, not gathered first. The callback counts
    // through a reference to found, which is declared before the finder and so outlives it.
    monitor::FileFinder finder({[&found](const monitor::FoundFile& file) {
                                    PrintOut(file.location + QLatin1Char('\n'));
                                    ++found;
                                },
                                {},
                                {}});
    finder.Search(roots, pattern);
    // The status depends on the count alone, so a script can test for a match without reading the
    // output.
    return found > 0 ? kExitOk : kExitFailure;
}

}  // namespace

// -1 turned into size_t is the largest value there is, so the number of folders has no practical
// limit.
const Command& SearchCommand() {
    static const Command command{
        "search",
        "find files by name on every fixed drive, as Find Data does",
        "Usage: vtctl search PATTERN [FOLDER...]\n"
        "\n"
        "Searches every fixed drive (on Linux the mounts of local, not removable block devices),\n"
        "or only the FOLDERs given, for files whose name matches PATTERN (\"*\" and \"?\" as\n"
        "wildcards, letter case ignored), as the server monitor's Find Data window does, and\n"
        "prints the location of each, one per line, in the order found. Symbolic links, folders\n"
        "whose name begins with a dot and other file systems are not entered. Exit status 1\n"
        "when nothing was found.\n",
        {{}, 1, static_cast<std::size_t>(-1), "needs a PATTERN"},
        RunSearch};
    return command;
}

}  // namespace vantrel::vtctl
