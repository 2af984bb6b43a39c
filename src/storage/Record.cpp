/*
 * Converts between typed field values, the bytes of a fixed-length record, and index keys that
 * sort by plain byte comparison. RecordBuffer turns a value into stored bytes in Set and back in
 * Get, and a null flag bit is tested before a field's bytes are interpreted. EncodeKey builds keys
 * from stored bytes, not from values. EncodeKeyPrefix first sends its values through a scratch
 * RecordBuffer, so a search prefix and a record's key both come out of EncodeKeyPart and match
 * byte for byte. A value that does not fit its field leaves through Mismatch as a StorageError.
 */
#include "Record.h"

#include "Endian.h"
#include "StorageError.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace vantrel::storage {
namespace {

// The cast to the signed type of the same width extends the sign: the single byte 0xFF gives -1,
// not 255. Widths other than 1, 2 and 4 read eight bytes.
std::int64_t LoadSigned(const std::uint8_t* p, std::uint32_t width) {
    switch (width) {
        case 1: return static_cast<std::int8_t>(p[0]);
        case 2: return static_cast<std::int16_t>(LoadU16(p));
        case 4: return static_cast<std::int32_t>(LoadU32(p));
        default: return static_cast<std::int64_t>(LoadU64(p));
    }
}

// Keeps the low bytes and drops the rest silently, so callers check the range first.
void StoreSigned(std::uint8_t* p, std::uint32_t width, std::int64_t v) {
    switch (width) {
        case 1: p[0] = static_cast<std::uint8_t>(v); break;
        case 2: StoreU16(p, static_cast<std::uint16_t>(v)); break;
        case 4: StoreU32(p, static_cast<std::uint32_t>(v)); break;
        default: StoreU64(p, static_cast<std::uint64_t>(v));
    }
}

[[noreturn]] void Mismatch(const FieldDef& field, const char* what) {
    throw StorageError(std::string("Field \"") + field.name + "\": " + what + ".");
}

std::int64_t AsInteger(const FieldDef& field, const FieldValue& value) {
    if (const auto* i = std::get_if<std::int64_t>(&value)) return *i;
    if (const auto* b = std::get_if<bool>(&value)) return *b ? 1 : 0;
    if (const auto* d = std::get_if<double>(&value)) {
        if (std::isfinite(*d) && std::trunc(*d) == *d && std::fabs(*d) < 9.2e18) return static_cast<std::int64_t>(*d);
        Mismatch(field, "the number is not a whole number");
    }
    Mismatch(field, "a number is expected");
}

// Booleans are refused here, unlike in AsInteger. Integers beyond 2^53 may be rounded to the
// nearest double.
double AsDouble(const FieldDef& field, const FieldValue& value) {
    if (const auto* d = std::get_if<double>(&value)) return *d;
    if (const auto* i = std::get_if<std::int64_t>(&value)) return static_cast<double>(*i);
    Mismatch(field, "a number is expected");
}

void CheckRange(const FieldDef& field, std::int64_t v, std::uint32_t width) {
    // Every int64 fits eight bytes, and the shift below would overflow for that width.
    if (width >= 8) return;
    // Width 1 gives a limit of 128, so -128 to 127 pass.
    const std::int64_t limit = std::int64_t{1} << (8 * width - 1);
    if (v < -limit || v >= limit) Mismatch(field, "the number is out of range");
}

// Big-endian with the sign bit flipped: memcmp order equals numeric order.
void EncodeSigned(std::uint8_t* out, std::int64_t v, std::uint32_t width) {
    // With width 2, -1 becomes 7F FF, 0 becomes 80 00 and 1 becomes 80 01. Sign bits above the
    // width are cut off by the byte casts below.
    const std::uint64_t bits = static_cast<std::uint64_t>(v) ^ (std::uint64_t{1} << (8 * width - 1));
    for (std::uint32_t i = 0; i < width; ++i) out[i] = static_cast<std::uint8_t>(bits >> (8 * (width - 1 - i)));
}

void EncodeDouble(std::uint8_t* out, double d) {
    if (d == 0) d = 0;  // -0 sorts with +0
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    // A negative number has all its bits inverted, so a larger magnitude sorts lower; any other
    // gets the top bit set, which puts it above the negatives. The keys of -2, -1 and 1 start with
    // 3F FF, 40 0F and BF F0.
    bits = (bits & (std::uint64_t{1} << 63)) ? ~bits : bits | (std::uint64_t{1} << 63);
    for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(bits >> (8 * (7 - i)));
}

// Key bytes of one field from its stored bytes (`stored` null means a null field).
void EncodeKeyPart(const KeyPartLayout& part, const std::uint8_t* stored, std::uint8_t* out) {
    const std::uint32_t width = part.keyWidth;
    // A null stays all zeros while a value starts with 1, so nulls sort before every value in
    // ascending order. The zeros also pad short texts, which puts "AB" before "ABC".
    std::memset(out, 0, width);
    if (stored != nullptr) {
        out[0] = 1;
        std::uint8_t* value = out + 1;
        switch (part.type) {
            case FieldType::Boolean: value[0] = stored[0] != 0 ? 1 : 0; break;
            case FieldType::Double:
            case FieldType::DateTime: EncodeDouble(value, LoadF64(stored)); break;
            case FieldType::Text:
                for (std::uint32_t i = 0; i < part.size && stored[i] != 0; ++i) {
                    const auto c = stored[i];
                    // Folds ASCII letters alone; bytes of other characters are compared as they
                    // are.
                    value[i] = part.caseInsensitive && c >= 'a' && c <= 'z' ? static_cast<std::uint8_t>(c - 32) : c;
                }
                break;
            default: EncodeSigned(value, LoadSigned(stored, part.storedWidth), part.storedWidth);
        }
    }
    // Inverting the whole part, marker byte included, reverses its order, so nulls come last in a
    // descending field.
    if (part.descending)
        for (std::uint32_t i = 0; i < width; ++i) out[i] = static_cast<std::uint8_t>(~out[i]);
}

}  // namespace

// Zeroed flag bytes would mean "not null", so each field's flag has to be set. The buffer keeps a
// pointer to the dictionary, which must outlive it.
RecordBuffer::RecordBuffer(const Dictionary& dictionary) : dictionary_(&dictionary), bytes_(dictionary.recordLength(), 0) {
    for (std::size_t i = 0; i < dictionary.fieldCount(); ++i) SetNull(i);
}

// Copies recordLength() bytes, null flags included; the caller must supply at least that many.
RecordBuffer::RecordBuffer(const Dictionary& dictionary, const std::uint8_t* bytes)
    : dictionary_(&dictionary), bytes_(bytes, bytes + dictionary.recordLength()) {}

bool RecordBuffer::IsNull(std::size_t field) const {
    // Field 10 has its flag in the second flag byte, at bit 2.
    const auto offset = dictionary_->nullFlagsOffset() + field / 8;
    return (bytes_.at(offset) >> (field % 8)) & 1;
}

// Clears the value as well as setting the flag, so no old bytes stay behind in a null field.
void RecordBuffer::SetNull(std::size_t field) {
    bytes_.at(dictionary_->nullFlagsOffset() + field / 8) |= static_cast<std::uint8_t>(1u << (field % 8));
    std::memset(bytes_.data() + dictionary_->fieldOffset(field), 0, dictionary_->fieldWidth(field));
}

// Touches the flag alone; callers store the value first.
void RecordBuffer::MarkNotNull(std::size_t field) {
    bytes_.at(dictionary_->nullFlagsOffset() + field / 8) &= static_cast<std::uint8_t>(~(1u << (field % 8)));
}

FieldValue RecordBuffer::Get(std::size_t field) const {
    if (IsNull(field)) return std::monostate{};
    const auto& def = dictionary_->field(field);
    const std::uint8_t* p = bytes_.data() + dictionary_->fieldOffset(field);
    switch (def.type) {
        case FieldType::Boolean: return p[0] != 0;
        case FieldType::Double:
        case FieldType::DateTime: return LoadF64(p);
        case FieldType::Currency: return static_cast<double>(LoadSigned(p, 8)) / 10000.0;
        case FieldType::Date: return static_cast<double>(LoadSigned(p, 4));
        case FieldType::Time: return static_cast<double>(LoadSigned(p, 4)) / 86400000.0;
        case FieldType::Text: {
            // Text ends at its first zero byte. If there is none within size + 1 bytes, the length
            // falls back to the field size.
            const auto* end = static_cast<const std::uint8_t*>(std::memchr(p, 0, def.size + 1u));
            return std::string(reinterpret_cast<const char*>(p), end != nullptr ? static_cast<std::size_t>(end - p) : def.size);
        }
        default: return LoadSigned(p, StoredWidth(def));  // integers; BLOB fields give their address
    }
}

// Each case converts and checks before it writes, and the null flag is cleared last, so a value
// that raises leaves the record as it was.
void RecordBuffer::Set(std::size_t field, const FieldValue& value) {
    // Qualified because the member IsNull hides the free function of that name.
    if (storage::IsNull(value)) {
        SetNull(field);
        return;
    }
    const auto& def = dictionary_->field(field);
    std::uint8_t* p = bytes_.data() + dictionary_->fieldOffset(field);
    const std::uint32_t width = StoredWidth(def);
    switch (def.type) {
        case FieldType::Boolean: p[0] = AsInteger(def, value) != 0 ? 1 : 0; break;
        case FieldType::Double:
        case FieldType::DateTime: StoreF64(p, AsDouble(def, value)); break;
        case FieldType::Currency: {
            // Stored as a whole number of ten-thousandths: 12.34567 becomes 123457 and reads back
            // as 12.3457.
            const double scaled = std::round(AsDouble(def, value) * 10000.0);
            if (!std::isfinite(scaled) || std::fabs(scaled) >= 9.2e18) Mismatch(def, "the amount is out of range");
            StoreSigned(p, 8, static_cast<std::int64_t>(scaled));
            break;
        }
        case FieldType::Date: {
            const double day = std::floor(AsDouble(def, value));
            // Written as a negated comparison so that NaN, which fails every comparison, is
            // refused too. The bound stays below 2^31.
            if (!(std::fabs(day) < 2.1e9)) Mismatch(def, "the date is out of range");
            StoreSigned(p, 4, static_cast<std::int64_t>(day));
            break;
        }
        case FieldType::Time: {
            const double fraction = AsDouble(def, value);
            // The day part is dropped, also for negative numbers: -0.25 gives 0.75, or 64800000
            // ms. A time just before midnight can round up to 86400000, which the remainder below
            // wraps to 0.
            const double ms = std::round((fraction - std::floor(fraction)) * 86400000.0);
            StoreSigned(p, 4, static_cast<std::int64_t>(ms) % 86400000);
            break;
        }
        case FieldType::Text: {
            const auto* text = std::get_if<std::string>(&value);
            if (text == nullptr) Mismatch(def, "a text is expected");
            if (text->size() > def.size) Mismatch(def, "the text is longer than the field");
            // Get and EncodeKeyPart both stop at the first zero byte, so anything after it would
            // be lost.
            if (text->find('\0') != std::string::npos) Mismatch(def, "the text holds a zero character");
            // Clears the rest of a longer text stored here before.
            std::memset(p, 0, width);
            std::memcpy(p, text->data(), text->size());
            break;
        }
        default: {
            if (IsBlobType(def.type)) Mismatch(def, "BLOB fields are written through the table");
            const std::int64_t v = AsInteger(def, value);
            CheckRange(def, v, width);
            StoreSigned(p, width, v);
        }
    }
    MarkNotNull(field);
}

// Reads the eight bytes without checking the field type, so the caller must pass a BLOB field.
RefNum RecordBuffer::GetBlobRef(std::size_t field) const {
    if (IsNull(field)) return kNoRef;
    return LoadU64(bytes_.data() + dictionary_->fieldOffset(field));
}

void RecordBuffer::SetBlobRef(std::size_t field, RefNum ref) {
    if (IsNoRef(ref)) {
        SetNull(field);
        return;
    }
    StoreU64(bytes_.data() + dictionary_->fieldOffset(field), ref);
    MarkNotNull(field);
}

// Numbers are written with up to 15 significant digits, so 0.1 gives "0.1". Dates and times come
// out as day numbers, not as calendar text.
std::string RecordBuffer::GetText(std::size_t field) const {
    const FieldValue value = Get(field);
    if (const auto* text = std::get_if<std::string>(&value)) return *text;
    if (const auto* b = std::get_if<bool>(&value)) return *b ? "True" : "False";
    if (const auto* i = std::get_if<std::int64_t>(&value)) return std::to_string(*i);
    if (const auto* d = std::get_if<double>(&value)) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.15g", *d);
        return buffer;
    }
    return {};
}

// Text is not parsed: it gives 0, as null does.
double RecordBuffer::GetNumber(std::size_t field) const {
    const FieldValue value = Get(field);
    if (const auto* d = std::get_if<double>(&value)) return *d;
    if (const auto* i = std::get_if<std::int64_t>(&value)) return static_cast<double>(*i);
    if (const auto* b = std::get_if<bool>(&value)) return *b ? 1 : 0;
    return 0;
}

bool RecordBuffer::GetBoolean(std::size_t field) const {
    const FieldValue value = Get(field);
    if (const auto* b = std::get_if<bool>(&value)) return *b;
    return GetNumber(field) != 0;
}

// Parts are joined in index order, so a later field decides only when the earlier ones are equal.
// Index 0 leaves `key` untouched.
void EncodeKey(const Dictionary& dictionary, std::size_t index, const std::uint8_t* record, std::uint8_t* key) {
    if (index == 0) return;
    for (const KeyPartLayout& part : dictionary.keyParts(index)) {
        const bool isNull = (record[part.nullByte] & part.nullMask) != 0;
        EncodeKeyPart(part, isNull ? nullptr : record + part.offset, key);
        key += part.keyWidth;
    }
}

std::vector<std::uint8_t> EncodeKeyPrefix(const Dictionary& dictionary, std::size_t index,
                                          const std::vector<FieldValue>& values) {
    const auto& parts = dictionary.index(index).fields;
    if (values.size() > parts.size()) throw StorageError("More values than the index \"" + dictionary.index(index).name + "\" has fields.");
    // Going through Set applies the same rounding and checks as storing a record, so a value too
    // long or out of range raises here instead of seeking a key no record can have.
    RecordBuffer record(dictionary);
    std::vector<std::uint8_t> key;
    for (std::size_t i = 0; i < values.size(); ++i) {
        record.Set(parts[i].field, values[i]);
        const KeyPartLayout& layout = dictionary.keyParts(index)[i];
        std::vector<std::uint8_t> part(layout.keyWidth);
        EncodeKeyPart(layout, record.IsNull(parts[i].field) ? nullptr : record.bytes().data() + layout.offset, part.data());
        key.insert(key.end(), part.begin(), part.end());
    }
    return key;
}

}  // namespace vantrel::storage
