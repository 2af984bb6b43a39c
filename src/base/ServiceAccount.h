// The services' own account (Linux): when root installs the product, the database server and
// the monitor service run under the account that the ServiceAccount setting names instead of
// root, and the files they work with belong to it.
#pragma once

#include "Settings.h"

namespace vantrel {

// Creates the account when missing and hands it the machine's state (settings store and service
// database), the application data folder and the data folders. When anything has to change, the
// services are stopped first, so that the caller's next start runs them under the account. Does
// nothing when the setting is empty or this process cannot change owners (not root, Windows).
// Logs what it changed and every failure.
void PutServicesUnderAccount(const SharedSettings& s);

}  // namespace vantrel
