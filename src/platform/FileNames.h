// The one rule for a file name that comes from outside (a name in an FTP listing, a table name)
// and is about to become part of a path in a folder of ours. It follows the stricter of the two
// systems, so that a name accepted on Linux means the same file on Windows.
#pragma once

#include <string_view>

namespace vantrel::platform {

// True for a plain file name (UTF-8): not empty, at most 255 bytes, not "." or "..", no
// separator of either system ('/', '\\'), no drive or stream (':'), no control character (NUL
// included), none of the characters Windows forbids in names (* ? " < > |), no trailing dot or
// blank, and no reserved device name (CON, PRN, AUX, NUL, COM0-9, LPT0-9, CONIN$, CONOUT$, any
// case) before the first dot, whatever follows it ("con.zip", "CON.x", "Nul .txt").
bool IsPlainFileName(std::string_view name);

}  // namespace vantrel::platform
