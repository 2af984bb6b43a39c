/*
 * Composes the message at construction and keeps the raw code beside it.
 */
#include "SystemError.h"

namespace vantrel::platform {

SystemError::SystemError(const std::string& operation, int code)
    : std::runtime_error(operation + " " + SystemErrorText(code)), code_(code) {}

}  // namespace vantrel::platform
