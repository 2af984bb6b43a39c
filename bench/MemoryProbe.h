// Peak memory of engine work on a large table. Each phase runs in a fresh process of this
// program, so that the process's peak resident size (VmHWM) is that phase's alone.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace vantrel::bench {

// Phases: "build" (a new table of `records` punches, inserted in one transaction), "open" (open
// and count, the baseline), "scan" (every record in "Date" order, every field read), "pack".
struct MemoryPhase {
    std::string name;
    std::filesystem::path table;
    std::size_t records = 0;
    std::uint32_t blockSize = 4096;
    std::size_t cacheBytes = 20u << 20;
};

struct MemoryResult {
    bool ok = false;
    std::uint64_t peakKb = 0;
    double seconds = 0;
    std::uint64_t records = 0;
};

// Peak resident size of this process so far, in KiB (0 where /proc is missing).
std::uint64_t PeakResidentKb();

// Runs the phase in a child process of this program.
MemoryResult RunMemoryPhase(const MemoryPhase& phase);

// In a child started by RunMemoryPhase: runs the phase it names and returns the exit code;
// nullopt when this process is not such a child.
std::optional<int> RunMemoryChildIfAsked(int argc, char** argv);

}  // namespace vantrel::bench
