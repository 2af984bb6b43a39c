// A fresh, empty machine-state folder for one test: VANTREL_SANDBOX points at it while the
// object lives, and the folder is removed afterwards.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

namespace vantrel::testing {

namespace detail {
#ifdef _WIN32
// Windows has neither mkdtemp nor setenv (the Windows build of the platform tests).
inline std::filesystem::path MakeTemporaryFolder() {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto folder = std::filesystem::temp_directory_path() / ("vantrel-test-" + std::to_string(random()));
        // False means the name already exists, so the loop draws another number instead of sharing
        // a folder.
        if (std::filesystem::create_directory(folder)) return folder;
    }
    throw std::runtime_error("no fresh temporary folder");
}
inline void SetSandboxVariable(const std::string& value) { ::_putenv_s("VANTREL_SANDBOX", value.c_str()); }
#else
inline std::filesystem::path MakeTemporaryFolder() {
    // mkdtemp overwrites the six X's in place, so this must be a writable string; it then holds
    // the created folder's name.
    std::string pattern = (std::filesystem::temp_directory_path() / "vantrel-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return pattern;
}
inline void SetSandboxVariable(const std::string& value) {
    // Matches the Windows branch, where _putenv_s with an empty value removes the variable.
    if (value.empty()) ::unsetenv("VANTREL_SANDBOX");
    else ::setenv("VANTREL_SANDBOX", value.c_str(), 1);
}
#endif
}  // namespace detail

class TestSandbox {
public:
    TestSandbox() : root_(detail::MakeTemporaryFolder()) { detail::SetSandboxVariable(root_.string()); }
    ~TestSandbox() {
        // The variable is process-wide and is cleared, not restored, so sandboxes must not overlap
        // in one process.
        detail::SetSandboxVariable("");
        std::error_code ignored;
        // Restores the owner's access in case a test took it away, since remove_all must list and
        // change the root. Errors are dropped because a destructor must not throw.
        std::filesystem::permissions(root_, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(root_, ignored);
    }
    TestSandbox(const TestSandbox&) = delete;
    TestSandbox& operator=(const TestSandbox&) = delete;

    const std::filesystem::path& root() const { return root_; }

private:
    std::filesystem::path root_;
};

inline void WriteTextFile(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    // Replaces old content; the temporary stream closes at the semicolon, so a program started
    // next sees the text.
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string ReadTextFile(const std::filesystem::path& path) {
    // A missing file reads as empty text, so FirewallStandIns::Calls returns no calls before the
    // first one is logged.
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

}  // namespace vantrel::testing
