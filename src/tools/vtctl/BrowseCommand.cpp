// vtctl browse: the table viewer's rows without a window. The same read-only model, filter and
// CSV as the viewer's "Export CSV", printed or written to a file.
#include "CommandLine.h"

#include "ServerSession.h"

#include "vtmanager/table_viewer/browse/CsvExport.h"

#include <QFile>

#include <cstdio>

namespace vantrel::vtctl {
namespace {

using monitor::TableBrowseModel;

// Opens the table, applies the filters, then takes one of two ways out: CSV on standard output or
// a file with progress. words().front() relies on the syntax in BrowseCommand(), which demands
// exactly one TABLE, so the list is not empty here.
int RunBrowse(const Arguments& arguments) {
    ServerSession session(OptionText(arguments, "--server"));
    TableBrowseModel model(*session, QStringLiteral("Current"), Text(arguments.words().front()));
    // The table is opened before the filters are handled, because the field names in them are
    // looked up in model.columns().
    model.Open();
    QStringList filters;
    for (const std::string& filter : arguments.Values("--filter")) filters << Text(filter);
    try {
        model.SetFilterTexts(monitor::FilterTextsByName(model.columns(), filters));
    } catch (const std::invalid_argument& error) {
        // A filter that does not fit the table is the caller's mistake, so it becomes a
        // UsageError: Dispatch then ends with the usage status 2 instead of the general failure
        // status 1.
        throw UsageError(std::string("browse: ") + error.what());
    }
    const QString csv = OptionText(arguments, "--csv");
    // A missing --csv gives the empty fallback of OptionText, and that selects standard output; no
    // progress or record count is printed there, so the output holds nothing but CSV.
    if (csv.isEmpty()) {
        QFile out;
        if (!out.open(stdout, QIODevice::WriteOnly)) throw std::runtime_error("Standard output cannot be written.");
        monitor::WriteCsv(model, out);
        return kExitOk;
    }
    monitor::ExportCsvFile(model, csv, [](std::uint64_t done, std::uint64_t total) {
        // An empty table counts as 100 percent, which avoids dividing by zero and still ends the
        // progress line. With 50 of 200 records done the result is 25.
        ShowTerminalProgress(QStringLiteral("Exporting"), total == 0 ? 100 : static_cast<int>(done * 100 / total));
        return true;
    });
    PrintOut(QStringLiteral("%1 records written to %2\n").arg(model.recordCount()).arg(csv));
    return kExitOk;
}

}  // namespace

const Command& BrowseCommand() {
    static const Command command{
        "browse", "print or export the records of a table as CSV, read only",
        "Usage: vtctl browse TABLE [--filter FIELD=TEXT]... [--csv FILE] [--server NAME@ADDRESS]\n"
        "\n"
        "Reads the table TABLE of the alias \"Current\" read only, as the server monitor's table\n"
        "viewer shows it, and prints its records as CSV (RFC 4180, UTF-8, the field names first)\n"
        "or writes them to FILE. Each --filter keeps the records whose field matches TEXT as the\n"
        "viewer's filter row does, without regard to case: texts and memos contain it, numbers\n"
        "equal it, dates fall on that day, logical fields are true or false. The stored cloud\n"
        "password of \"loc\" is written as ********.\n"
        "\n"
        "  --filter FIELD=TEXT     keep only matching records (repeat for more fields)\n"
        "  --csv FILE              write the CSV to FILE instead of standard output\n"
        "  --server NAME@ADDRESS   the server to ask (default: this computer's)\n",
        {{{"--filter", "FIELD=TEXT"}, {"--csv", "FILE"}, {"--server", "NAME@ADDRESS"}}, 1, 1, "takes exactly one TABLE"},
        RunBrowse};
    return command;
}

}  // namespace vantrel::vtctl
