// The account the services run under. On Linux, when root installs the product, the services
// run under a system account of their own ("vantrel" by default) instead of root: the service
// database and the product's folders belong to that account, and the service manager starts a
// service under the owner of the service's folder. Windows services keep the local system
// account, so there the functions below do nothing.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vantrel::platform {

// Whether this process can give the services an account of their own (Linux, as root).
bool CanUseServiceAccount();

// Makes sure the account exists: a system account without a login and without a home folder of
// its own, created when missing. Returns the reason of a failure, empty on success.
std::string EnsureServiceAccount(const std::string& account);

// The folders of machine state that the services write: the machine settings store and the
// service database.
std::vector<std::filesystem::path> MachineStateFolders();

// Hands `folder` to the account: it becomes the owner and group of the folder and of every
// regular file and folder in it (of the whole tree when `wholeTree`, else the folder and its
// files); folders become 0750, files lose every bit but the owner's and the group's read bit
// (0644 becomes 0640, the access key's 0600 stays). Symbolic links are never followed nor
// changed. With `countOnly`, changes nothing.
struct HandOverResult {
    int entriesToChange = 0;           // entries whose owner or mode differed
    std::vector<std::string> errors;   // one line per entry that could not be changed
};
HandOverResult HandToAccount(const std::filesystem::path& folder, const std::string& account, bool wholeTree,
                             bool countOnly = false);

}  // namespace vantrel::platform
