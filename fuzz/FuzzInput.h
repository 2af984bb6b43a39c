// The file a fuzz target hands its input to the engine in: one per fuzzing process, rewritten
// for every input, in a folder of its own that is removed when the process ends normally.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace vantrel::fuzz {

class InputFile {
public:
    InputFile() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vantrel-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        folder_ = pattern;
        path_ = folder_ / "input.ff2";
    }
    ~InputFile() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Everything the previous input left in the folder (a journal above all, which the next
    // open would roll back into this input) goes first.
    const std::filesystem::path& Write(const std::uint8_t* data, std::size_t size) {
        for (const auto& entry : std::filesystem::directory_iterator(folder_)) std::filesystem::remove(entry.path());
        std::ofstream file(path_, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!file.flush()) std::abort();
        return path_;
    }

private:
    std::filesystem::path folder_;
    std::filesystem::path path_;
};

}  // namespace vantrel::fuzz
