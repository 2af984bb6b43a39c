// Errors of the table engine: a message that names the table file and what is wrong with it.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace vantrel::storage {

// A file name as messages show it: in double quotes.
inline std::string Quoted(const std::filesystem::path& path) {
    // Built in place: GCC 12 takes "\"" + text for overlapping copies at -O3 (-Wrestrict).
    std::string text = path.string();
    text.insert(text.begin(), '"');
    text.push_back('"');
    return text;
}

class StorageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The file is not a table or is damaged: reading it cannot go on.
class CorruptTableError : public StorageError {
public:
    using StorageError::StorageError;
};

// A unique index already holds the key.
class KeyViolationError : public StorageError {
public:
    using StorageError::StorageError;
};

}  // namespace vantrel::storage
