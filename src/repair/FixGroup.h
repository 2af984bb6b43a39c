// One group of a block's checks that may repair something: the block's update begins before the
// first change and ends once, when the group finishes or is left by an exception. A fix is
// reported only after the update has reached the file, so that no report claims a repair
// that a failed write took back.
#pragma once

#include "ffFileInt.h"

#include <utility>
#include <vector>

namespace vantrel::repair {

class FixGroup {
public:
    explicit FixGroup(TffFileBlock& block) : block_(block) {}
    FixGroup(const FixGroup&) = delete;
    FixGroup& operator=(const FixGroup&) = delete;
    ~FixGroup() {
        try {
            Finish();
        } catch (...) {
            // Leaving by an exception already: the first failure is the one that counts.
        }
    }

    // Makes `change` inside the block's update; its fix is reported when the group finishes.
    template <typename Change>
    void Fix(int code, MessageValues values, Change change) {
        if (!updating_) {
            block_.BeginUpdate();
            updating_ = true;
        }
        change();
        fixes_.emplace_back(code, std::move(values));
    }

    void Finish() {
        if (!updating_) return;
        updating_ = false;
        auto fixes = std::move(fixes_);
        fixes_.clear();
        block_.EndUpdate();
        for (const auto& [code, values] : fixes) block_.ReportFix(code, values);
    }

private:
    TffFileBlock& block_;
    bool updating_ = false;
    std::vector<std::pair<int, MessageValues>> fixes_;
};

}  // namespace vantrel::repair
