// The process-wide list of file interfaces. The format-2 interface is registered the first time
// the list is used. FindInterface hands out a fresh interface of the first registered kind that
// can handle a file, so that two runs never share an open file. Single-threaded use only.
#pragma once

#include "ffFileInt.h"

#include <filesystem>
#include <memory>
#include <string>
#include <typeindex>

namespace vantrel::repair {

// Adds `instance` after calling its Initialize; an instance whose Initialize raises is dropped
// and the failure is not passed on. Returns whether it was registered.
bool RegisterInterface(std::unique_ptr<TffFileInterface> instance, const std::string& description);

template <typename Interface>
bool RegisterInterface(const std::string& description) {
    return RegisterInterface(std::make_unique<Interface>(), description);
}

// Removes every registered instance of the class, last first.
void UnregisterInterface(std::type_index interfaceClass);

template <typename Interface>
void UnregisterInterface() {
    UnregisterInterface(std::type_index(typeid(Interface)));
}

// A new interface for the file, or null when no registered interface handles it. Raises when
// the file is too short to be a table.
std::unique_ptr<TffFileInterface> FindInterface(const std::filesystem::path& fileName);

std::size_t RegisteredInterfaceCount();

}  // namespace vantrel::repair
