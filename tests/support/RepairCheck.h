// The repair engine's look at a file the table engine wrote: a sound file gives no error.
#pragma once

#include "repair/ffrepair.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace vantrel::testing {

inline void ExpectVerifiesClean(const std::filesystem::path& path) {
    repair::TffRepairEngine engine;
    engine.OnReportError = [&](repair::ICommonBlock*, int code, const std::string& text) {
        ADD_FAILURE() << path << ": error " << code << ": " << text;
    };
    engine.Open(path);
    engine.Verify();
}

}  // namespace vantrel::testing
