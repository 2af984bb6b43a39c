// What the table commands take from the installation in the build without Qt (the Windows build
// of cmake/windows): the machine store and the build's defaults, read as the settings read them.
// That build has no backup library, so a repair there runs only with --no-backup.
#include "Command.h"

#include "platform/Registry.h"
#include "base/BuildDefaults.h"

#include <stdexcept>
#include <variant>

namespace vantrel::vtctl {

std::string InstallationScrambleKey() {
    const auto stored = platform::ReadRegistryValue(platform::RegistryRoot::LocalMachine, "Software\\Vantrel5\\", "ScrambleKey");
    const std::string* text = stored ? std::get_if<std::string>(&*stored) : nullptr;
    return text != nullptr && !text->empty() ? *text : build_defaults::kScrambleKey;
}

std::vector<std::string> BackUpTablesBeforeRepair(const std::vector<std::string>&) {
    throw std::runtime_error("this vtctl is built without the backup library; give --no-backup to repair without a backup");
}

std::string TablesInUseExplanation() { return "another program holds the tables open; they were not processed."; }

}  // namespace vantrel::vtctl
