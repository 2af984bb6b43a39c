/*
 * Turns the outcome of a run into the text shown to the user and a severity number. Both look
 * first at whether the run failed, then at whether there were errors, and then at the highest
 * repair class among the error codes, so one serious error decides the verdict for the whole file.
 * The text differs between verify, which advises what to do, and repair, which tells what was
 * done. The severity does not depend on the kind of run.
 */
#include "RepairVerdict.h"

#include <algorithm>

namespace vantrel::repair {
namespace {

constexpr const char* kParagraph = "\r\n\r\n";

// Adds an "s" for every count but one: "0 errors", "1 error", "2 errors".
std::string Counted(std::size_t count, const char* noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// Lets VerifyText tell a mix of errors, some repairable in place, from a file whose errors offer
// no such repair.
bool HasClassOne(const std::vector<int>& codes) {
    return std::any_of(codes.begin(), codes.end(),
                       [](int code) { return RepairClassOf(code) == TffRepairClass::rcFixInPlace; });
}

std::string VerifyText(const RunOutcome& outcome) {
    const auto& codes = outcome.errorCodes;
    if (codes.empty()) return "Verification complete. No errors were found.";
    std::string text = "Verification complete. Found " + Counted(codes.size(), "error") + ".";
    if (outcome.errorLimitReached) text += std::string(kParagraph) + "The error limit was reached. There may be additional errors.";
    // The branches below rely on this being the maximum: when it is rcFixInPlace, no error needs
    // more than a repair in place.
    const TffRepairClass highest = HighestClass(codes);
    text += kParagraph;
    if (highest == TffRepairClass::rcFixInPlace)
        text += std::string("All errors can be successfully repaired without packing the file.") + kParagraph +
                "Allow this utility to repair the file.";
    else if (highest == TffRepairClass::rcUnsalvageable)
        text += std::string("The file and its data cannot be salvaged.") + kParagraph +
                "Restore this file from the last known good backup.";
    else if (HasClassOne(codes))
        text += std::string("Some of the errors can be manually repaired but other errors require the file to be packed.") +
                kParagraph + "Allow this utility to repair and restructure the file.";
    else
        text += std::string("The errors in the file require the file to be packed.") + kParagraph +
                "Allow this utility to pack the file.";
    return text;
}

// What the pack did with records it could not store as they were; "" when there were none.
std::string SalvageText(const RunOutcome& outcome) {
    // Each part starts with its own paragraph break, so the result can be appended directly to a
    // sentence, and an empty result leaves no gap. The side file is named once, even when both
    // counts are above zero.
    std::string text;
    if (outcome.recordsCompleted > 0)
        text += std::string(kParagraph) + Counted(outcome.recordsCompleted, "record") +
                " kept with a value completed or a damaged BLOB emptied.";
    if (outcome.recordsSetAside > 0)
        text += std::string(kParagraph) + Counted(outcome.recordsSetAside, "record") +
                " that the table cannot hold (a key it holds already) set aside.";
    if (!text.empty()) text += std::string(kParagraph) + "Each is listed in " + outcome.sideFile + ".";
    return text;
}

std::string RepairText(const RunOutcome& outcome) {
    const auto& codes = outcome.errorCodes;
    if (codes.empty()) return "Repair complete. No errors were found.";
    // Errors and fixes are counted separately, so the two numbers can differ: 3 errors and 1 fix
    // give "Found 3 errors and repaired 1 error."
    const std::string found = "Found " + Counted(codes.size(), "error") + " and repaired " + Counted(outcome.fixCount, "error") + ".";
    switch (HighestClass(codes)) {
        case TffRepairClass::rcUnsalvageable: return "Repair did not complete successfully. " + found;
        // Salvage results are added only here, because they come from a pack.
        case TffRepairClass::rcNeedsPack: return "Repair complete. " + found + " The table was packed." + SalvageText(outcome);
        default: return "Repair complete. " + found;
    }
}

}  // namespace

TffRepairClass HighestClass(const std::vector<int>& codes) {
    // Starts from the lowest class, which is also the result for an empty list. std::max compares
    // the enumerators' values, so their order in TffRepairClass must rise with severity.
    TffRepairClass highest = TffRepairClass::rcReportOnly;
    for (int code : codes) highest = std::max(highest, RepairClassOf(code));
    return highest;
}

// A run cut short by an exception must not read like a finished one.
std::string FailureText(const RunOutcome& outcome) {
    // Needs outcome.failure to be set, as it is dereferenced below without a test; VerdictText
    // checks it first. The counts cover only what was found before the run stopped.
    const std::size_t errors = outcome.errorCodes.size();
    if (outcome.kind == RunKind::Verify)
        return "Verification did not complete: " + *outcome.failure + kParagraph + "Found " + Counted(errors, "error") +
               " before it stopped.";
    return "Repair did not complete successfully: " + *outcome.failure + kParagraph + "Found " + Counted(errors, "error") +
           " and repaired " + Counted(outcome.fixCount, "error") + ".";
}

std::string VerdictText(const RunOutcome& outcome) {
    // Must come before the other texts: a run that stopped early may hold no error codes and would
    // otherwise read "No errors were found."
    if (outcome.failure) return FailureText(outcome);
    return outcome.kind == RunKind::Verify ? VerifyText(outcome) : RepairText(outcome);
}

int VerdictSeverity(const RunOutcome& outcome) {
    // Matches the 3 that RepairLog::ProcessFile returns when a run throws.
    if (outcome.failure) return 3;
    // Has to precede the switch: HighestClass gives rcReportOnly for an empty list, and the
    // default branch would then rate a file without errors as 2.
    if (outcome.errorCodes.empty()) return 0;
    switch (HighestClass(outcome.errorCodes)) {
        case TffRepairClass::rcFixInPlace: return 1;
        case TffRepairClass::rcUnsalvageable: return 3;
        default: return 2;
    }
}

}  // namespace vantrel::repair
