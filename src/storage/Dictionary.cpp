/*
 * Turns a table's field and index definitions into a record and key layout, and converts the
 * definitions to and from the bytes kept in the table file. The constructor first checks the
 * definitions, then derives offsets, widths and key parts from them; the second step relies on the
 * first, because it looks fields up without range checks. Serialize writes just the definitions
 * and a checksum, no layout. Deserialize therefore parses them, compares the checksum and goes
 * through the same constructor, so a stored dictionary meets the same rules as a new one.
 */
#include "Dictionary.h"

#include "Checksum.h"
#include "Endian.h"
#include "Format.h"
#include "StorageError.h"

#include <algorithm>
#include <cctype>

namespace vantrel::storage {
namespace {

constexpr std::uint8_t kDictionaryMagic[4] = {'V', 'T', 'D', 'D'};
constexpr std::uint16_t kDictionaryVersion = 1;

// Compares byte by byte through tolower, so the two lengths must match first: std::equal would
// otherwise read past the end of a shorter b. The casts matter because tolower is undefined for
// negative char values, which bytes of UTF-8 text can be.
bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

class Writer {
public:
    void U8(std::uint8_t v) { bytes_.push_back(v); }
    void U16(std::uint16_t v) { Little(v, 2); }
    void U32(std::uint32_t v) { Little(v, 4); }
    // The length prefix has 16 bits; the names written here passed Validate's limit of 255 bytes,
    // so the cast loses nothing.
    void Text(const std::string& text) {
        U16(static_cast<std::uint16_t>(text.size()));
        bytes_.insert(bytes_.end(), text.begin(), text.end());
    }
    std::vector<std::uint8_t>& bytes() { return bytes_; }

private:
    // Emits the low byte first, whatever the machine's byte order: 0x1234 with width 2 becomes 34
    // 12.
    void Little(std::uint32_t v, int width) {
        for (int i = 0; i < width; ++i) bytes_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    std::vector<std::uint8_t> bytes_;
};

// A forward cursor over bytes it does not own, so the buffer must outlive it. The reads all go
// through Take, which makes a short buffer raise an error instead of reading past its end.
class Reader {
public:
    Reader(const std::uint8_t* bytes, std::size_t size) : bytes_(bytes), size_(size) {}
    std::uint8_t U8() { return *Take(1); }
    std::uint16_t U16() { return LoadU16(Take(2)); }
    std::uint32_t U32() { return LoadU32(Take(4)); }
    std::string Text() {
        const std::uint16_t length = U16();
        const auto* p = Take(length);
        return std::string(reinterpret_cast<const char*>(p), length);
    }
    std::size_t position() const { return pos_; }

private:
    const std::uint8_t* Take(std::size_t n) {
        // pos_ never passes size_, so the subtraction cannot wrap. Comparing n with what remains
        // also avoids the overflow that pos_ + n could have.
        if (n > size_ - pos_) throw CorruptTableError("The data dictionary is cut short.");
        const auto* p = bytes_ + pos_;
        pos_ += n;
        return p;
    }
    const std::uint8_t* bytes_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

}  // namespace

bool IsBlobType(FieldType type) {
    const auto code = static_cast<std::uint8_t>(type);
    return code >= 18 && code <= 24;
}

// Codes 12 to 17 lie between the plain and the BLOB types and are refused, as is anything above
// 24.
bool IsKnownFieldType(std::uint8_t code) { return code <= 11 || (code >= 18 && code <= 24); }

const char* FieldTypeName(FieldType type) {
    switch (type) {
        case FieldType::Boolean: return "Boolean";
        case FieldType::Int8: return "Int8";
        case FieldType::Int16: return "Int16";
        case FieldType::Int32: return "Int32";
        case FieldType::Int64: return "Int64";
        case FieldType::AutoInc: return "AutoInc";
        case FieldType::Double: return "Double";
        case FieldType::Currency: return "Currency";
        case FieldType::Date: return "Date";
        case FieldType::Time: return "Time";
        case FieldType::DateTime: return "DateTime";
        case FieldType::Text: return "Text";
        case FieldType::Blob: return "BLOB";
        case FieldType::Memo: return "Memo";
        case FieldType::FormattedMemo: return "FormattedMemo";
        case FieldType::OleObject: return "OLEObject";
        case FieldType::Graphic: return "Graphic";
        case FieldType::DbaseOle: return "DBaseOLE";
        case FieldType::TypedBinary: return "TypedBinary";
    }
    // Reached for a value that matches no enumerator, which a cast from a raw byte can produce.
    return "Unknown";
}

std::uint32_t StoredWidth(const FieldDef& field) {
    switch (field.type) {
        case FieldType::Boolean:
        case FieldType::Int8: return 1;
        case FieldType::Int16: return 2;
        case FieldType::Int32:
        case FieldType::AutoInc:
        case FieldType::Date:
        case FieldType::Time: return 4;
        case FieldType::Int64:
        case FieldType::Double:
        case FieldType::Currency:
        case FieldType::DateTime: return 8;
        // The extra byte is the terminating zero: a size of 20 takes 21 bytes in the record.
        case FieldType::Text: return field.size + 1u;
        default: return 8;  // BLOB address
    }
}

// One byte for the null flag, then the value. Text drops its terminating zero here, so size 20
// gives 1 + 20 = 21, while an Int32 gives 1 + 4 = 5.
std::uint32_t KeyWidth(const FieldDef& field) {
    return 1 + (field.type == FieldType::Text ? field.size : StoredWidth(field));
}

Dictionary::Dictionary(std::vector<FieldDef> fields, std::vector<IndexDef> indexes, std::uint32_t blockSize)
    : fields_(std::move(fields)), indexes_(std::move(indexes)) {
    Validate(blockSize);
    ComputeLayout();
}

void Dictionary::Validate(std::uint32_t blockSize) const {
    if (fields_.empty()) throw StorageError("A table needs at least one field.");
    if (fields_.size() > kMaxFields) throw StorageError("A table may have at most 1024 fields.");
    if (indexes_.size() > kMaxIndexes) throw StorageError("A table may have at most 255 indexes.");
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        const auto& f = fields_[i];
        if (f.name.empty() || f.name.size() > 255) throw StorageError("Field " + std::to_string(i + 1) + " has no usable name.");
        if (!IsKnownFieldType(static_cast<std::uint8_t>(f.type)))
            throw StorageError("Field \"" + f.name + "\" has an unknown type.");
        if (f.type == FieldType::Text && (f.size == 0 || f.size > kMaxTextSize))
            throw StorageError("Text field \"" + f.name + "\" needs a size from 1 to 8192.");
        // Comparing with the earlier fields alone is enough to find each duplicate pair once, and
        // the error then names the later field.
        for (std::size_t j = 0; j < i; ++j)
            if (SameName(fields_[j].name, f.name)) throw StorageError("Field name \"" + f.name + "\" is used twice.");
    }
    // A page must hold at least four keys, or splitting it could not balance the tree.
    const auto maxKeyLength = static_cast<std::uint32_t>((blockSize - index::kEntries) / 4 - 12);
    for (std::size_t i = 0; i < indexes_.size(); ++i) {
        const auto& ix = indexes_[i];
        if (ix.name.empty() || ix.name.size() > 255) throw StorageError("Index " + std::to_string(i + 1) + " has no usable name.");
        // FindIndex answers 0 for this name, so a user index carrying it could never be found.
        if (SameName(ix.name, kSequentialIndexName)) throw StorageError("Index name \"" + ix.name + "\" is reserved.");
        for (std::size_t j = 0; j < i; ++j)
            if (SameName(indexes_[j].name, ix.name)) throw StorageError("Index name \"" + ix.name + "\" is used twice.");
        if (ix.fields.empty()) throw StorageError("Index \"" + ix.name + "\" has no fields.");
        std::uint32_t keyLength = 0;
        for (const auto& part : ix.fields) {
            // This check has to come before the lookups below, which use operator[] and would read
            // outside the vector.
            if (part.field >= fields_.size()) throw StorageError("Index \"" + ix.name + "\" names a field that does not exist.");
            if (IsBlobType(fields_[part.field].type))
                throw StorageError("Index \"" + ix.name + "\" cannot hold the BLOB field \"" + fields_[part.field].name + "\".");
            keyLength += KeyWidth(fields_[part.field]);
        }
        // With 4096-byte blocks the limit is (4096 - 36) / 4 - 12 = 1003 bytes. The 12 covers the
        // 8-byte reference and the 4-byte child number stored beside a key on an inner page. A
        // single text field of size 1002 just fits, since its null flag makes it 1003.
        if (keyLength > maxKeyLength)
            throw StorageError("The key of index \"" + ix.name + "\" is " + std::to_string(keyLength) +
                               " bytes; at most " + std::to_string(maxKeyLength) + " fit this block size.");
    }
}

// Packs the values in field order without padding, then appends the null flags. Int32, Text of
// size 10 and Boolean get offsets 0, 4 and 15; the flags start at 16, the record is 17 bytes and
// its slot 18. A lone Boolean has a 2-byte record, yet its slot is 9 bytes because of the 8-byte
// minimum.
void Dictionary::ComputeLayout() {
    offsets_.clear();
    std::uint32_t offset = 0;
    for (const auto& f : fields_) {
        offsets_.push_back(offset);
        offset += StoredWidth(f);
    }
    nullFlagsOffset_ = offset;
    // One bit per field, rounded up to whole bytes: 8 fields need 1 byte, 9 need 2.
    recordLength_ = offset + static_cast<std::uint32_t>((fields_.size() + 7) / 8);
    // A deleted slot holds the link to the next deleted slot in the bytes after its state byte.
    slotSize_ = 1 + std::max<std::uint32_t>(recordLength_, 8);
    keyLengths_.clear();
    keyParts_.clear();
    for (const auto& ix : indexes_) {
        std::uint32_t length = 0;
        std::vector<KeyPartLayout> parts;
        for (const auto& part : ix.fields) {
            const FieldDef& field = fields_[part.field];
            length += KeyWidth(field);
            // The null flag is bit field % 8 of byte field / 8. Field 10 uses the byte at
            // nullFlagsOffset_ + 1 with mask 4.
            parts.push_back({field.type, offsets_[part.field], nullFlagsOffset_ + part.field / 8u,
                             static_cast<std::uint8_t>(1u << (part.field % 8u)), StoredWidth(field), KeyWidth(field), field.size,
                             part.descending, part.caseInsensitive});
        }
        // The cast is lossless: even 65536-byte blocks limit a key to 16363 bytes in Validate.
        keyLengths_.push_back(static_cast<std::uint16_t>(length));
        keyParts_.push_back(std::move(parts));
    }
}

int Dictionary::FindField(const std::string& name) const {
    for (std::size_t i = 0; i < fields_.size(); ++i)
        if (SameName(fields_[i].name, name)) return static_cast<int>(i);
    return -1;
}

// Index 0 must be handled before calling index(i), where i - 1 would wrap and at() would throw.
std::string Dictionary::IndexName(std::size_t i) const { return i == 0 ? kSequentialIndexName : index(i).name; }

// Searches by position, so the result can be passed straight to KeyLength, AllowsDuplicates and
// the other methods that take an index number.
int Dictionary::FindIndex(const std::string& name) const {
    for (std::size_t i = 0; i < indexCount(); ++i)
        if (SameName(IndexName(i), name)) return static_cast<int>(i);
    return -1;
}

// Keys of index 0 are 8-byte reference numbers. The lengths of user indexes start at element 0,
// hence i - 1; a number past the end throws std::out_of_range.
std::uint16_t Dictionary::KeyLength(std::size_t i) const { return i == 0 ? 8 : keyLengths_.at(i - 1); }

// Index 0 cannot have duplicates, as its keys are record addresses and two records never share
// one.
bool Dictionary::AllowsDuplicates(std::size_t i) const { return i != 0 && !index(i).unique; }

std::uint32_t Dictionary::fieldWidth(std::size_t i) const { return StoredWidth(fields_.at(i)); }

bool Dictionary::hasBlobFields() const {
    return std::any_of(fields_.begin(), fields_.end(), [](const FieldDef& f) { return IsBlobType(f.type); });
}

// The order and widths here must mirror Deserialize exactly, and a change to either needs a new
// kDictionaryVersion. One field "Id" without indexes takes 22 bytes: 8 up to the field count, 8
// for the field, 2 for the index count and 4 for the checksum.
std::vector<std::uint8_t> Dictionary::Serialize() const {
    Writer w;
    for (auto b : kDictionaryMagic) w.U8(b);
    w.U16(kDictionaryVersion);
    w.U16(static_cast<std::uint16_t>(fields_.size()));
    for (const auto& f : fields_) {
        w.U8(static_cast<std::uint8_t>(f.type));
        w.U8(f.required ? 1 : 0);
        w.U16(f.size);
        w.Text(f.name);
    }
    w.U16(static_cast<std::uint16_t>(indexes_.size()));
    for (const auto& ix : indexes_) {
        w.Text(ix.name);
        w.U8(ix.unique ? 1 : 0);
        w.U16(static_cast<std::uint16_t>(ix.fields.size()));
        for (const auto& part : ix.fields) {
            w.U16(part.field);
            // Bit 0 means descending and bit 1 case-insensitive, so a part with both stores 3.
            w.U8(static_cast<std::uint8_t>((part.descending ? 1 : 0) | (part.caseInsensitive ? 2 : 0)));
        }
    }
    // The checksum is computed before U32 appends it, so it covers everything from the signature
    // on but not itself.
    w.U32(Crc32(w.bytes().data(), w.bytes().size()));
    // bytes() returns a reference to the writer's member, so without the move the whole vector
    // would be copied.
    return std::move(w.bytes());
}

Dictionary Dictionary::Deserialize(const std::uint8_t* bytes, std::size_t size, std::uint32_t blockSize) {
    Reader r(bytes, size);
    for (auto b : kDictionaryMagic)
        if (r.U8() != b) throw CorruptTableError("The data dictionary has no dictionary signature.");
    if (r.U16() != kDictionaryVersion) throw CorruptTableError("The data dictionary has an unknown version.");
    std::vector<FieldDef> fields(r.U16());
    for (auto& f : fields) {
        // The raw code is tested before the cast, so the message can show the number found in the
        // file.
        const std::uint8_t type = r.U8();
        if (!IsKnownFieldType(type)) throw CorruptTableError("The data dictionary names an unknown field type " + std::to_string(type) + ".");
        f.type = static_cast<FieldType>(type);
        f.required = (r.U8() & 1) != 0;
        f.size = r.U16();
        f.name = r.Text();
    }
    std::vector<IndexDef> indexes(r.U16());
    for (auto& ix : indexes) {
        ix.name = r.Text();
        ix.unique = (r.U8() & 1) != 0;
        ix.fields.resize(r.U16());
        for (auto& part : ix.fields) {
            part.field = r.U16();
            const std::uint8_t flags = r.U8();
            part.descending = (flags & 1) != 0;
            part.caseInsensitive = (flags & 2) != 0;
        }
    }
    // Names and lists vary in length, so the checksum's place is known only once everything before
    // it is parsed. The position is saved first because reading the checksum moves the cursor.
    // Bytes after the checksum are ignored.
    const std::size_t checked = r.position();
    if (r.U32() != Crc32(bytes, checked)) throw CorruptTableError("The data dictionary fails its checksum.");
    // Definitions can match their checksum and still break a rule, for example with a key too long
    // for blockSize. The constructor's StorageError is rethrown as CorruptTableError, so callers
    // see one error type for unusable dictionary contents.
    try {
        return Dictionary(std::move(fields), std::move(indexes), blockSize);
    } catch (const CorruptTableError&) {
        throw;
    } catch (const StorageError& error) {
        throw CorruptTableError(std::string("The data dictionary is not usable: ") + error.what());
    }
}

}  // namespace vantrel::storage
