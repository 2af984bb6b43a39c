/*
 * Creates a system account for services through useradd and hands folders over to it by changing
 * owner, group and mode. Both halves look the account up by name in the password database, and
 * creation looks again afterwards to confirm that it worked. The hand-over puts its entries
 * through one shared check, so a count-only pass and a real pass pick them by the same rule.
 * Failures come back to the caller as text.
 */
#include "../ServiceAccount.h"

#include "../ChildProcess.h"
#include "../Sandbox.h"
#include "../SystemError.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>

namespace vantrel::platform {
namespace {

namespace fs = std::filesystem;

struct Account {
    uid_t uid = 0;
    gid_t gid = 0;
};

std::optional<Account> FindAccount(const std::string& name) {
    struct passwd entry{};
    struct passwd* found = nullptr;
    std::string buffer(16384, '\0');
    // A name that is not found gives return value 0 with a null result, so both tests are needed.
    // A failed lookup and an absent account look the same to callers.
    if (::getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        return std::nullopt;
    return Account{found->pw_uid, found->pw_gid};
}

// A name that useradd takes as a name and never as an option: what Debian's adduser accepts.
bool IsPlainAccountName(const std::string& name) {
    if (name.empty() || name.size() > 32) return false;
    if (!(std::islower(static_cast<unsigned char>(name[0])) || name[0] == '_')) return false;
    for (const char c : name)
        if (!(std::islower(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) || c == '_' ||
              c == '-'))
            return false;
    return true;
}

std::string FirstExisting(std::initializer_list<const char*> candidates) {
    for (const char* candidate : candidates)
        if (::access(candidate, X_OK) == 0) return candidate;
    return {};
}

// The mode an entry should have; false when it is left alone. Files keep the owner's bits and
// at most the group's read bit, so a private file (the access key) stays private.
bool WantedMode(const struct stat& status, mode_t& mode) {
    if (S_ISDIR(status.st_mode)) {
        mode = 0750;
        return true;
    }
    if (!S_ISREG(status.st_mode)) return false;
    // 0755 becomes 0740 and 0644 becomes 0640, while 0600 stays as it is; set-id and sticky bits
    // are dropped too.
    mode = status.st_mode & 0740;
    return true;
}

void HandOne(const fs::path& path, const Account& account, bool countOnly, HandOverResult& result) {
    struct stat status{};
    // Looks at the entry itself, so a link is seen as a link and WantedMode leaves it alone. An
    // entry that cannot be examined is skipped without an error.
    if (::lstat(path.c_str(), &status) != 0) return;
    mode_t mode = 0;
    if (!WantedMode(status, mode)) return;
    // An entry already in its final state is not counted, so a repeated run counts only what still
    // differs.
    if (status.st_uid == account.uid && status.st_gid == account.gid && (status.st_mode & 07777) == mode) return;
    ++result.entriesToChange;
    if (countOnly) return;
    // A failed owner change skips chmod; one error is recorded and the caller's walk goes on.
    if (::lchown(path.c_str(), account.uid, account.gid) != 0 || ::chmod(path.c_str(), mode) != 0)
        result.errors.push_back("Unable to hand " + path.string() + " to the service account: " + SystemErrorText(errno));
}

}  // namespace

bool CanUseServiceAccount() { return ::geteuid() == 0; }

std::string EnsureServiceAccount(const std::string& account) {
    if (!IsPlainAccountName(account))
        return "\"" + account + "\" cannot be an account name (lower-case letters, digits, '_' and '-').";
    // An existing account counts as success, so calling this again changes nothing.
    if (FindAccount(account)) return {};
    const std::string useradd = FirstExisting({"/usr/sbin/useradd", "/sbin/useradd"});
    if (useradd.empty()) return "useradd was not found, so the account \"" + account + "\" cannot be created.";
    const std::string shell = FirstExisting({"/usr/sbin/nologin", "/sbin/nologin"});
    try {
        ChildProcess process = ChildProcess::Start(
            useradd, {"--system", "--user-group", "--no-create-home", "--home-dir", "/nonexistent", "--shell",
                      shell.empty() ? "/bin/false" : shell, account});
        const ChildExit exit = process.Wait();
        // Exit code 0 alone is not enough: the account must also be found afterwards.
        if (exit.killed || exit.exitCode != 0 || !FindAccount(account))
            return "useradd could not create the account \"" + account + "\": " + process.Output();
    } catch (const SystemError& error) {
        return error.what();
    }
    return {};
}

std::vector<fs::path> MachineStateFolders() {
    if (auto sandbox = SandboxFolder()) return {*sandbox / "registry", *sandbox / "services"};
    return {"/var/lib/vantrel5"};
}

HandOverResult HandToAccount(const fs::path& folder, const std::string& name, bool wholeTree, bool countOnly) {
    HandOverResult result;
    const auto account = FindAccount(name);
    if (!account) {
        result.errors.push_back("The account \"" + name + "\" does not exist.");
        return result;
    }
    struct stat status{};
    // A missing folder, or a link in its place, yields an empty result without an error.
    if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return result;
    HandOne(folder, *account, countOnly, result);
    std::error_code error;
    if (wholeTree) {
        // The iterator does not follow links to folders unless asked to.
        for (fs::recursive_directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error))
            HandOne(entry->path(), *account, countOnly, result);
    } else {
        // Takes only the folder's own regular files; is_regular_file follows links, hence the
        // separate is_symlink test.
        for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error))
            if (entry->is_regular_file(error) && !entry->is_symlink(error))
                HandOne(entry->path(), *account, countOnly, result);
    }
    if (error) result.errors.push_back("Unable to read " + folder.string() + ": " + error.message());
    return result;
}

}  // namespace vantrel::platform
