// Windows services run under the local system account, as they were created; the product's
// folders keep the access rights they inherit.
#include "../ServiceAccount.h"

namespace vantrel::platform {

bool CanUseServiceAccount() { return false; }

std::string EnsureServiceAccount(const std::string&) { return "Service accounts are not used on this system."; }

std::vector<std::filesystem::path> MachineStateFolders() { return {}; }

HandOverResult HandToAccount(const std::filesystem::path&, const std::string&, bool, bool) { return {}; }

}  // namespace vantrel::platform
