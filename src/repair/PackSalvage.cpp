/*
 * Collects, during a pack, a readable line for each record that was changed or refused, and fills
 * in required fields that are null. CompleteRequiredFields alters the record and its BLOBs in
 * place and returns the field names, while SalvageLog formats records as they stand when Kept or
 * SetAside is called. Lines and totals stay in memory until Save appends the lines to the side
 * file, so a log dropped before Save leaves no trace on disk.
 */
#include "PackSalvage.h"

#include "storage/StorageError.h"

#include <cstdio>
#include <fstream>

namespace vantrel::repair {
namespace {

std::string Hex(const std::vector<std::uint8_t>& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        text += kDigits[b >> 4];
        text += kDigits[b & 15];
    }
    return text;
}

// One line whatever the text holds: control characters and the backslash are escaped.
std::string Escaped(const std::string& text) {
    std::string out;
    for (const char character : text) {
        // Where char is signed, bytes from 128 up are negative and would pass the test for control
        // characters. The cast keeps them as they are.
        const auto c = static_cast<unsigned char>(character);
        if (c == '\\') out += "\\\\";
        else if (c < 32) {
            // Room for four characters and the terminator: a line feed becomes \x0a.
            char code[5];
            std::snprintf(code, sizeof code, "\\x%02x", c);
            out += code;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// "Name=value; ..." with BLOBs in hexadecimal, so that the line holds the whole record.
std::string RecordText(const storage::RecordBuffer& record, const storage::BlobValues& blobs) {
    const storage::Dictionary& dictionary = record.dictionary();
    std::string text;
    for (std::size_t i = 0; i < dictionary.fieldCount(); ++i) {
        if (i > 0) text += "; ";
        text += dictionary.field(i).name + "=";
        if (storage::IsBlobType(dictionary.field(i).type)) {
            const auto blob = blobs.find(i);
            // A BLOB missing from the map and one present without a value both read "<null>". An
            // empty BLOB reads "0x", so the two cases stay apart.
            text += blob == blobs.end() || !blob->second ? "<null>" : "0x" + Hex(*blob->second);
        } else {
            text += record.IsNull(i) ? "<null>" : Escaped(record.GetText(i));
        }
    }
    return text;
}

storage::FieldValue EmptyValueOf(storage::FieldType type) {
    switch (type) {
        case storage::FieldType::Text: return std::string();
        case storage::FieldType::Boolean: return false;
        case storage::FieldType::Double:
        case storage::FieldType::Currency:
        case storage::FieldType::Date:
        case storage::FieldType::Time:
        case storage::FieldType::DateTime: return 0.0;
        // Types not named above get an integer zero. BLOB and AutoInc fields do not reach this
        // function, because CompleteRequiredFields handles them first.
        default: return std::int64_t{0};
    }
}

}  // namespace

std::filesystem::path SalvageFilePath(const std::filesystem::path& table) {
    auto path = table;
    // Replaces the table's extension rather than adding to it: orders.ff2 gives
    // orders.salvage.txt.
    path.replace_extension(".salvage.txt");
    return path;
}

SalvageLog::SalvageLog(const std::filesystem::path& table) { totals_.sideFile = SalvageFilePath(table); }

// The lines are not cleared after writing, so a second call would append them again.
void SalvageLog::Save() {
    if (lines_.empty()) return;
    // Appending keeps the lines of earlier packs. Binary mode stops the platform from translating
    // the line ends written below.
    std::ofstream out(totals_.sideFile, std::ios::binary | std::ios::app);
    for (const std::string& line : lines_) out << line << "\r\n";
    // Forces buffered output to the file before the stream is tested, so that a failed write is
    // noticed here.
    out.flush();
    if (!out) throw storage::StorageError("Unable to write " + totals_.sideFile.string() + ".");
}

void SalvageLog::Kept(const std::string& what, const storage::RecordBuffer& record, const storage::BlobValues& blobs) {
    lines_.push_back("Kept, " + what + ": " + RecordText(record, blobs));
    ++totals_.completed;
}

void SalvageLog::SetAside(const std::string& why, const storage::RecordBuffer& record, const storage::BlobValues& blobs) {
    lines_.push_back("Set aside, " + why + ": " + RecordText(record, blobs));
    ++totals_.setAside;
}

std::string CompleteRequiredFields(storage::RecordBuffer& record, storage::BlobValues& blobs) {
    const storage::Dictionary& dictionary = record.dictionary();
    std::string completed;
    for (std::size_t i = 0; i < dictionary.fieldCount(); ++i) {
        const storage::FieldDef& field = dictionary.field(i);
        // The engine numbers an empty AutoInc field itself.
        if (!field.required || field.type == storage::FieldType::AutoInc) continue;
        if (storage::IsBlobType(field.type)) {
            // Indexing creates the entry if the map lacks one, so a missing BLOB and one without a
            // value are completed alike.
            auto& blob = blobs[i];
            if (blob) continue;
            blob = std::vector<std::uint8_t>();
        } else {
            if (!record.IsNull(i)) continue;
            record.Set(i, EmptyValueOf(field.type));
        }
        completed += (completed.empty() ? "" : ", ") + field.name;
    }
    return completed;
}

}  // namespace vantrel::repair
