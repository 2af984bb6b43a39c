// libFuzzer target over the repair engine: each input becomes a table file that is verified,
// repaired and verified again. Damage must be reported as findings, never as a crash, a hang, a
// sanitizer report or an exception other than the engine's StorageError; and a repair that did
// not end in an unsalvageable verdict must leave no error that an in-place repair fixes.
#include "FuzzInput.h"
#include "repair/ffrepair.h"
#include "storage/StorageError.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

using namespace vantrel::repair;

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "table_repair_fuzz: %s\n", what.c_str());
    std::abort();
}

// One run; false when the file cannot be opened as a table (a right answer to a damaged file).
bool RunOnce(const std::filesystem::path& path, RunKind kind, RunOutcome& outcome) {
    TffRepairEngine engine;
    engine.ErrorLimit = 2000;
    // A block whose repair raised: no check of a damaged block may fail that way.
    engine.OnMessage = [](const std::string& text) {
        if (text != "The file is read-only: it is verified, not repaired.") Fail("a block repair raised: " + text);
    };
    try {
        engine.Open(path);
    } catch (const vantrel::storage::StorageError&) {
        return false;
    }
    try {
        if (kind == RunKind::Repair) engine.Repair();
        else engine.Verify();
    } catch (const vantrel::storage::StorageError&) {
        // The file could not be read further: the verdict says so.
    }
    outcome = engine.Outcome();
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static vantrel::fuzz::InputFile input;
    const std::filesystem::path& path = input.Write(data, size);
    RunOutcome first;
    if (!RunOnce(path, RunKind::Verify, first)) return 0;
    RunOutcome repaired;
    if (!RunOnce(path, RunKind::Repair, repaired)) Fail("a repaired table can no longer be opened");
    if (repaired.failure || HighestClass(repaired.errorCodes) == TffRepairClass::rcUnsalvageable) return 0;
    RunOutcome second;
    if (!RunOnce(path, RunKind::Verify, second)) Fail("a repaired table can no longer be opened");
    for (int code : second.errorCodes)
        if (RepairClassOf(code) == TffRepairClass::rcFixInPlace)
            Fail("error " + std::to_string(code) + " is still there after a repair");
    return 0;
}
