// UTF-8 <-> UTF-16 for the wide Win32 calls, and an owner for registry keys and handles.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace vantrel::platform::win {

std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);

class UniqueHandle {
public:
    explicit UniqueHandle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
    ~UniqueHandle() {
        // Win32 marks failure in two ways, CreateFileW with INVALID_HANDLE_VALUE and CreateEventW
        // with null, so neither is closed and both count as empty.
        if (handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr) CloseHandle(handle_);
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    HANDLE get() const { return handle_; }
    explicit operator bool() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }

private:
    HANDLE handle_;
};

class UniqueRegKey {
public:
    UniqueRegKey() = default;
    ~UniqueRegKey() {
        if (key_ != nullptr) RegCloseKey(key_);
    }
    UniqueRegKey(const UniqueRegKey&) = delete;
    UniqueRegKey& operator=(const UniqueRegKey&) = delete;
    HKEY get() const { return key_; }
    // For calls such as RegOpenKeyExW that store a key through a pointer. Use it only while the
    // object is empty: a key already held would be overwritten without being closed.
    HKEY* out() { return &key_; }

private:
    HKEY key_ = nullptr;
};

}  // namespace vantrel::platform::win
