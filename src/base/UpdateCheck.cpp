#include "UpdateCheck.h"

namespace vantrel {

// No update site is configured in this build yet: LatestVersion keeps its value, so no newer
// version is ever reported.
void CheckForUpdate(const QString&, bool) {}

}  // namespace vantrel
