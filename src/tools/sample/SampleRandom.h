// The seeded source of every made-up value of the sample database. std::mt19937's output is
// fixed by the C++ standard while the standard distributions are not, so the draws below are
// made from the raw output: the same seed gives the same sample with every compiler.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>

namespace vantrel::sample {

class SampleRandom {
public:
    explicit SampleRandom(std::uint32_t seed) : engine_(seed) {}

    // 0 .. n-1 (n > 0).
    int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint32_t>(n)); }
    // low .. high, both included.
    int Between(int low, int high) { return low + Below(high - low + 1); }
    bool Percent(int chance) { return Below(100) < chance; }
    // A bell-shaped spread around 0, at most 3 x `spread` either way.
    int Jitter(int spread) { return Between(-spread, spread) + Between(-spread, spread) + Between(-spread, spread); }

    template <typename T, std::size_t N>
    const T& Pick(const T (&items)[N]) {
        return items[Below(static_cast<int>(N))];
    }

private:
    std::uint32_t Next() { return static_cast<std::uint32_t>(engine_()); }

    std::mt19937 engine_;
};

}  // namespace vantrel::sample
