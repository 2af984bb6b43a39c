// The error catalogue and the verdict texts.
#include "repair/RepairVerdict.h"
#include "repair/ffrepcnst.h"

#include <gtest/gtest.h>

namespace vantrel::repair {
namespace {

// Goes through the codes one by one: each must have an error text, while a fix text may be empty
// and is only counted. Giving a code a fix, or taking one away, therefore changes the 18 below and
// the list beside it.
TEST(Catalogue, HoldsFortyFourErrorsWithTheirClassesAndFixes) {
    int withFix = 0;
    for (int code = kFirstErrorCode; code <= kLastErrorCode; ++code) {
        EXPECT_NE(std::string(ErrorFormat(code)), "") << code;
        // An empty string, not an exception, is how a code without a fix shows itself, so the
        // first character decides.
        if (*FixFormat(code) != '\0') ++withFix;
    }
    EXPECT_EQ(withFix, 18);  // 1, 2, 4, 11, 14, 15, 16, 30, 31, 34..40, 42, 43
    // 0 and 45 lie just outside the catalogue, and a lookup there must throw rather than hand back
    // an empty text.
    EXPECT_THROW(ErrorFormat(0), std::out_of_range);
    EXPECT_THROW(RepairClassOf(45), std::out_of_range);
    // A sample that touches each of the four classes named here. A fix text does not settle the
    // class: code 2 has one and is still report-only, and 14 has one and still needs a pack.
    const std::pair<int, TffRepairClass> classes[] = {
        {1, TffRepairClass::rcFixInPlace}, {2, TffRepairClass::rcReportOnly},  {5, TffRepairClass::rcReportOnly},
        {7, TffRepairClass::rcNeedsPack},  {14, TffRepairClass::rcNeedsPack},  {16, TffRepairClass::rcFixInPlace},
        {30, TffRepairClass::rcFixInPlace}, {40, TffRepairClass::rcNeedsPack}, {41, TffRepairClass::rcUnsalvageable},
        {42, TffRepairClass::rcFixInPlace}, {43, TffRepairClass::rcFixInPlace}, {44, TffRepairClass::rcNeedsPack}};
    for (const auto& [code, repairClass] : classes) EXPECT_EQ(RepairClassOf(code), repairClass) << code;
}

// Block numbers are printed as signed values, so 0xFFFFFFFF reads as -1.
TEST(Catalogue, FillsSignedNumbersTextsAndKeepsPercentSigns) {
    EXPECT_EQ(ErrorText(2, {AsValue(0xFFFFFFFFu)}), "Invalid block reference, Next Block points to block -1.");
    EXPECT_EQ(ErrorText(7, {std::string("Deleted BLOB head"), 0, 4128}), "Invalid Deleted BLOB head, value: 0:4128.");
    EXPECT_EQ(FixText(36, {std::string("Notes"), std::string("Id: 3"), 4, 9}),
              "BLOB reference set to null (field \"Notes\", key fields: [Id: 3], record 4 of data block 9).");
    // Codes 35 and 40 share one fix text; with no values given on either side, only the formats
    // are compared.
    EXPECT_EQ(FixText(35, {}), FixText(40, {}));
    // The doubled percent sign uses up no value, so the 7 goes to %d.
    EXPECT_EQ(FormatMessage("100%% of %d", {7}), "100% of 7");
    // A placeholder that has no value left becomes empty text and does not fail.
    EXPECT_EQ(FormatMessage("%d and %d", {7}), "7 and ");
}

// One finished run and what must be said of it. Codes may repeat and each one counts, so {30, 30}
// reads as two errors; fixes is separate because a run can find more than it repairs.
struct VerdictRow {
    RunKind kind;
    std::vector<int> codes;
    std::size_t fixes;
    bool limit;
    const char* text;
    int severity;
};

// In the verify rows the worst class sets the severity: {11} gives 1, {11, 22} gives 2 and {41,
// 11} gives 3, although 11 alone could be repaired. In the repair rows an error left unrepaired or
// a packed table gives 2, and 41 turns the text into a run that did not succeed.
const VerdictRow kVerdicts[] = {
    {RunKind::Verify, {}, 0, false, "Verification complete. No errors were found.", 0},
    {RunKind::Verify, {11}, 0, false,
     "Verification complete. Found 1 error.\r\n\r\nAll errors can be successfully repaired without packing the file.\r\n\r\n"
     "Allow this utility to repair the file.", 1},
    {RunKind::Verify, {41, 11}, 0, false,
     "Verification complete. Found 2 errors.\r\n\r\nThe file and its data cannot be salvaged.\r\n\r\n"
     "Restore this file from the last known good backup.", 3},
    {RunKind::Verify, {11, 22}, 0, false,
     "Verification complete. Found 2 errors.\r\n\r\nSome of the errors can be manually repaired but other errors require the "
     "file to be packed.\r\n\r\nAllow this utility to repair and restructure the file.", 2},
    {RunKind::Verify, {5}, 0, false,
     "Verification complete. Found 1 error.\r\n\r\nThe errors in the file require the file to be packed.\r\n\r\n"
     "Allow this utility to pack the file.", 2},
    {RunKind::Verify, {30, 30}, 0, true,
     "Verification complete. Found 2 errors.\r\n\r\nThe error limit was reached. There may be additional errors.\r\n\r\n"
     "All errors can be successfully repaired without packing the file.\r\n\r\nAllow this utility to repair the file.", 1},
    {RunKind::Repair, {}, 0, false, "Repair complete. No errors were found.", 0},
    {RunKind::Repair, {4}, 1, false, "Repair complete. Found 1 error and repaired 1 error.", 1},
    {RunKind::Repair, {2}, 0, false, "Repair complete. Found 1 error and repaired 0 errors.", 2},
    {RunKind::Repair, {27, 27, 4}, 1, false, "Repair complete. Found 3 errors and repaired 1 error. The table was packed.", 2},
    {RunKind::Repair, {7, 41}, 0, false, "Repair did not complete successfully. Found 2 errors and repaired 0 errors.", 3},
};

TEST(Verdict, FollowsTheHighestClassAndTheRunKind) {
    for (const auto& row : kVerdicts) {
        RunOutcome outcome;
        outcome.kind = row.kind;
        outcome.errorCodes = row.codes;
        outcome.fixCount = row.fixes;
        outcome.errorLimitReached = row.limit;
        EXPECT_EQ(VerdictText(outcome), row.text);
        EXPECT_EQ(VerdictSeverity(outcome), row.severity) << row.text;
    }
}

// A failure text outranks the classes: code 4 with its one fix would be severity 1, but here it is
// 3. The same outcome is then read as a verification, whose text leaves out the repaired count.
TEST(Verdict, SaysWhenTheRunDidNotComplete) {
    RunOutcome outcome;
    outcome.kind = RunKind::Repair;
    outcome.failure = "disk full";
    outcome.errorCodes = {4};
    outcome.fixCount = 1;
    EXPECT_EQ(VerdictText(outcome), "Repair did not complete successfully: disk full\r\n\r\nFound 1 error and repaired 1 error.");
    EXPECT_EQ(VerdictSeverity(outcome), 3);
    outcome.kind = RunKind::Verify;
    EXPECT_EQ(VerdictText(outcome), "Verification did not complete: disk full\r\n\r\nFound 1 error before it stopped.");
}

}  // namespace
}  // namespace vantrel::repair
