/*
 * Reports shell printing as unavailable, fails print requests and returns an empty Notepad path.
 */
#include "../ShellVerbs.h"

namespace vantrel::platform {

bool HasShellPrint() { return false; }
bool ShellPrint(const std::filesystem::path&) { return false; }
std::filesystem::path NotepadPath() { return {}; }

}  // namespace vantrel::platform
