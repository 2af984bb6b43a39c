/*
 * Holds a registry store in memory and converts it from and to text. Parse cuts the text into
 * lines, remembers the last key header and passes each readable value to Set, so a name that
 * occurs twice under a key, in whatever ASCII case, ends as one entry with the later value. Find,
 * Set and Remove reach their key through FindKey, which normalises the name and then scans the
 * list. Serialize writes entries in stored order, using the escapes and prefixes that the parsing
 * helpers accept.
 */
#include "RegistryFile.h"

#include "AsciiCase.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>

namespace vantrel::platform {
namespace {

std::string_view Trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// Reads a quoted string at the start of `text`; on success `text` is left after the closing quote.
std::optional<std::string> TakeQuoted(std::string_view& text) {
    if (text.empty() || text.front() != '"') return std::nullopt;
    std::string result;
    for (std::size_t i = 1; i < text.size(); ++i) {
        char c = text[i];
        if (c == '"') {
            text.remove_prefix(i + 1);
            return result;
        }
        if (c == '\\') {
            // A backslash at the very end has nothing to escape, so the string counts as unclosed.
            if (++i == text.size()) return std::nullopt;
            switch (text[i]) {
                case 'n': c = '\n'; break;
                case 'r': c = '\r'; break;
                case '\\': c = '\\'; break;
                case '"': c = '"'; break;
                default: return std::nullopt;
            }
        }
        result.push_back(c);
    }
    return std::nullopt;
}

std::optional<std::uint32_t> ParseDword(std::string_view digits) {
    // Eight hex digits are the most that fit 32 bits; shorter forms pass, so dword:2 reads as 2.
    if (digits.empty() || digits.size() > 8) return std::nullopt;
    std::uint32_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    // The end check refuses trailing characters: 12g stops at the g and is rejected, not read as
    // 0x12.
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

// An empty list gives an empty value, which is what FormatValue writes for no bytes. One trailing
// comma is accepted, but an empty item between commas rejects the whole list.
std::optional<std::vector<std::uint8_t>> ParseHex(std::string_view list) {
    std::vector<std::uint8_t> bytes;
    while (!list.empty()) {
        const auto comma = list.find(',');
        const auto item = Trim(list.substr(0, comma));
        std::uint8_t byte = 0;
        auto [end, error] = std::from_chars(item.data(), item.data() + item.size(), byte, 16);
        if (item.empty() || item.size() > 2 || error != std::errc() || end != item.data() + item.size())
            return std::nullopt;
        bytes.push_back(byte);
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return bytes;
}

std::optional<RegistryValue> ParseValue(std::string_view text) {
    if (!text.empty() && text.front() == '"') {
        auto quoted = TakeQuoted(text);
        // Only blanks may follow the closing quote; anything else rejects the value.
        if (!quoted || !Trim(text).empty()) return std::nullopt;
        return RegistryValue(*quoted);
    }
    if (text.rfind("dword:", 0) == 0) {
        if (auto value = ParseDword(text.substr(6))) return RegistryValue(*value);
        return std::nullopt;
    }
    if (text.rfind("hex:", 0) == 0) {
        if (auto bytes = ParseHex(text.substr(4))) return RegistryValue(std::move(*bytes));
        return std::nullopt;
    }
    return std::nullopt;
}

// Expects a trimmed line, because the name's quote must be the first character. TakeQuoted moves
// `line` past the name, leaving for example =dword:00000002, which gives the number 2.
std::optional<NamedRegistryValue> ParseValueLine(std::string_view line) {
    auto name = TakeQuoted(line);
    line = Trim(line);
    if (!name || line.empty() || line.front() != '=') return std::nullopt;
    auto value = ParseValue(Trim(line.substr(1)));
    if (!value) return std::nullopt;
    return NamedRegistryValue{std::move(*name), std::move(*value)};
}

std::string Quote(std::string_view text) {
    std::string result = "\"";
    for (char c : text) {
        switch (c) {
            case '\\': result += "\\\\"; break;
            case '"': result += "\\\""; break;
            // A raw line feed would split the value in two when Parse cuts the text into lines.
            case '\n': result += "\\n"; break;
            case '\r': result += "\\r"; break;
            default: result.push_back(c);
        }
    }
    return result + "\"";
}

std::string FormatValue(const RegistryValue& value) {
    if (const auto* text = std::get_if<std::string>(&value)) return Quote(*text);
    if (const auto* dword = std::get_if<std::uint32_t>(&value)) {
        char buffer[16];
        // The prefix, eight digits and the closing zero take 15 bytes of the 16.
        std::snprintf(buffer, sizeof buffer, "dword:%08x", static_cast<unsigned>(*dword));
        return buffer;
    }
    std::string result = "hex:";
    const auto& bytes = std::get<std::vector<std::uint8_t>>(value);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        char buffer[4];
        std::snprintf(buffer, sizeof buffer, "%02x", static_cast<unsigned>(bytes[i]));
        if (i > 0) result += ',';
        result += buffer;
    }
    return result;
}

}  // namespace

std::string NormalizeRegistryKey(std::string_view key) {
    // Blanks go first, so that backslashes behind them are found. Case and inner backslashes are
    // kept.
    key = Trim(key);
    while (!key.empty() && key.front() == '\\') key.remove_prefix(1);
    while (!key.empty() && key.back() == '\\') key.remove_suffix(1);
    return std::string(key);
}

RegistryFile RegistryFile::Parse(std::string_view text) {
    RegistryFile file;
    // Tested on the whole text, since a zero byte inside a quoted string would otherwise be read
    // as an ordinary character.
    file.damaged_ = text.find('\0') != std::string_view::npos;
    std::optional<std::string> currentKey;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const auto line = Trim(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line.front() == ';' || line.front() == '#') continue;
        // A lone [ fails the second test, so the line has at least two characters and the
        // subtraction below cannot wrap.
        if (line.front() == '[' && line.back() == ']') {
            // The header alone stores nothing; the key comes into being with its first value in
            // Set.
            currentKey = NormalizeRegistryKey(line.substr(1, line.size() - 2));
            continue;
        }
        auto value = currentKey ? ParseValueLine(line) : std::nullopt;
        if (value) file.Set(*currentKey, *value);
        else file.damaged_ = true;
    }
    return file;
}

// Comments from a parsed text are not kept, so only this fixed heading is written.
std::string RegistryFile::Serialize() const {
    std::string text = "; Vantrel registry store. Written by the programs; edit only while they are stopped.\n";
    for (const auto& key : keys_) {
        text += "\n[" + key.key + "]\n";
        for (const auto& [name, value] : key.values) text += Quote(name) + "=" + FormatValue(value) + "\n";
    }
    return text;
}

// The pointer refers to the stored value itself, so a later Set or Remove can change it or leave
// it dangling.
const RegistryValue* RegistryFile::Find(std::string_view key, std::string_view name) const {
    const auto* entry = FindKey(key);
    if (entry == nullptr) return nullptr;
    for (const auto& [valueName, value] : entry->values)
        if (EqualsIgnoringAsciiCase(valueName, name)) return &value;
    return nullptr;
}

void RegistryFile::Set(std::string_view key, const NamedRegistryValue& value) {
    auto* entry = FindKey(key);
    if (entry == nullptr) entry = &keys_.emplace_back(RegistryKeyValues{NormalizeRegistryKey(key), {}});
    for (auto& existing : entry->values) {
        if (EqualsIgnoringAsciiCase(existing.first, value.first)) {
            // Only the value is replaced; the name keeps its first spelling and its place.
            existing.second = value.second;
            return;
        }
    }
    entry->values.push_back(value);
}

// Removing the last value leaves the key in the list, and Serialize still writes its header.
bool RegistryFile::Remove(std::string_view key, std::string_view name) {
    auto* entry = FindKey(key);
    if (entry == nullptr) return false;
    auto& values = entry->values;
    const auto found = std::find_if(values.begin(), values.end(),
                                    [&](const NamedRegistryValue& value) { return EqualsIgnoringAsciiCase(value.first, name); });
    if (found == values.end()) return false;
    values.erase(found);
    return true;
}

RegistryKeyValues* RegistryFile::FindKey(std::string_view key) {
    const auto normalized = NormalizeRegistryKey(key);
    for (auto& entry : keys_)
        if (EqualsIgnoringAsciiCase(entry.key, normalized)) return &entry;
    return nullptr;
}

const RegistryKeyValues* RegistryFile::FindKey(std::string_view key) const {
    // The cast only reuses the search above, which changes nothing in the object.
    return const_cast<RegistryFile*>(this)->FindKey(key);
}

}  // namespace vantrel::platform
