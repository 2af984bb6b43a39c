// What the benchmarks that time whole programs share: their "--name N" options and the peak
// memory of a process read from /proc.
#pragma once

#include <cstdint>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>

namespace vantrel::bench {

// Reads "--name N" pairs into the integers `options` names; every value must be at least 1.
inline void ParsePositiveOptions(int argc, char** argv, const std::map<std::string, int*>& options) {
    for (int i = 1; i < argc; i += 2) {
        const std::string name = argv[i];
        if (i + 1 >= argc) throw std::invalid_argument("missing value of " + name);
        const int value = std::stoi(argv[i + 1]);
        if (value < 1) throw std::invalid_argument(name + " must be at least 1");
        const auto option = options.find(name);
        if (option == options.end()) throw std::invalid_argument("unknown option " + name);
        *option->second = value;
    }
}

// Peak resident size (VmHWM) in KiB of the process `pid` ("self" for this one); 0 when /proc
// does not tell.
inline std::uint64_t PeakResidentKbOf(const std::string& pid) {
    std::ifstream status("/proc/" + pid + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6));
    return 0;
}

}  // namespace vantrel::bench
