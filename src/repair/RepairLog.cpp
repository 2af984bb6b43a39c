/*
 * Runs a repair engine on one table file at a time and turns its callbacks into log lines.
 * ProcessFile uses a fresh engine for each file, sets the callbacks before opening it, and then
 * starts a verify or a repair. The verdict and the severity are taken in the completion callback,
 * while exceptions are turned into a return value, so the caller can go on to the next file.
 * TableFilesIn supplies the files of a folder, and Finish writes the closing line after the last
 * one.
 */
#include "RepairLog.h"

#include "ffrepair.h"

#include <algorithm>
#include <cctype>

namespace vantrel::repair {
namespace {

std::string BlockLine(const char* prefix, ICommonBlock* block, int code, const std::string& text) {
    // The number is printed as signed, so block 0xFFFFFFFF appears as -1.
    return std::string(prefix) + "Block " + std::to_string(static_cast<std::int32_t>(block->BlockNum())) + " (" +
           std::to_string(code) + "): " + text;
}

// Keeps empty lines: "a\r\n\r\nb" gives "a", "" and "b". Text without a line break comes back as a
// single line.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    lines.push_back(text.substr(start));
    return lines;
}

}  // namespace

int RepairLog::ProcessFile(const std::filesystem::path& path, RunKind kind) {
    Line("Working on " + path.string());
    TffRepairEngine engine;
    // Counts as failed until OnComplete replaces it with the severity of the verdict.
    int severity = 3;
    TffRepairStage lastStage = TffRepairStage::rstNone;
    engine.OnProgress = [&](TffRepairEngine&, TffRepairState, TffRepairStage stage, const std::string& text,
                            std::uint64_t position, std::uint64_t total) {
        // Progress arrives many times within a stage, but the stage text is logged only at the
        // change. The numbers are passed on each time.
        if (stage != lastStage) {
            lastStage = stage;
            if (!text.empty()) Line(text);
        }
        if (OnProgress) OnProgress(position, total);
    };
    engine.OnReportError = [&](ICommonBlock* block, int code, const std::string& text) {
        // An error without a block concerns no particular block, so its line carries only the
        // code.
        Line(block ? BlockLine("", block, code, text) : "Error " + std::to_string(code) + ": " + text);
    };
    engine.OnReportFix = [&](ICommonBlock* block, int code, const std::string& text) {
        Line(block ? BlockLine("..", block, code, text) : "..Fix, code " + std::to_string(code) + ": " + text);
    };
    engine.OnMessage = [&](const std::string& text) { Line(text); };
    engine.OnComplete = [&](TffRepairEngine& finished) {
        const RunOutcome outcome = finished.Outcome();
        // The verdict separates its paragraphs with line breaks, and the sink takes one line per
        // call.
        for (const auto& line : SplitLines(VerdictText(outcome))) Line(line);
        Line(std::string(60, '='));
        severity = VerdictSeverity(outcome);
        if (OnComplete) OnComplete();
    };
    try {
        engine.Open(path);
    } catch (const std::exception& error) {
        Line(std::string("The file could not be opened: ") + error.what());
        Line(std::string(60, '='));
        if (OnFailure) OnFailure(error.what());
        // Only a table in use elsewhere is kept apart from real failures, since nothing was
        // learned about its state.
        return dynamic_cast<const TableInUseError*>(&error) != nullptr ? kNotProcessed : 3;
    }
    try {
        if (kind == RunKind::Repair) engine.Repair();
        else engine.Verify();
    } catch (const std::exception& error) {
        // The verdict, which names the failure, is already written.
        if (OnFailure) OnFailure(error.what());
        return 3;
    }
    return severity;
}

void RepairLog::Finish() { Line(kFinishedLine); }

std::vector<std::filesystem::path> TableFilesIn(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    // Looks at the folder itself and not at its subfolders. A folder that cannot be read raises an
    // exception to the caller.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::string extension = entry.path().extension().string();
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
        if (extension == ".ff2" && !entry.is_directory()) files.push_back(entry.path());
    }
    // Directory iteration has no defined order; sorting makes the log's order repeatable.
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace vantrel::repair
