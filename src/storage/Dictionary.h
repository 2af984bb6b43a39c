// The data dictionary of a table: its fields, its indexes and the record layout they imply.
// Stored in the table file as the DICT stream (docs/table-format.md has the byte layout).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vantrel::storage {

// Field type codes as stored in the dictionary. BLOB kinds are 18 to 24.
enum class FieldType : std::uint8_t {
    Boolean = 0,
    Int8 = 1,
    Int16 = 2,
    Int32 = 3,
    Int64 = 4,
    AutoInc = 5,      // Int32 numbered by the table from LastAutoincValue
    Double = 6,
    Currency = 7,     // fixed point, 4 decimals, stored as Int64 x 10000
    Date = 8,         // day number (Int32)
    Time = 9,         // milliseconds since midnight (Int32)
    DateTime = 10,    // day number with the time as fraction (Double)
    Text = 11,        // `size` bytes of UTF-8 text, stored with a terminating zero
    Blob = 18,
    Memo = 19,
    FormattedMemo = 20,
    OleObject = 21,
    Graphic = 22,
    DbaseOle = 23,
    TypedBinary = 24,
};

bool IsBlobType(FieldType type);
bool IsKnownFieldType(std::uint8_t code);
const char* FieldTypeName(FieldType type);

struct FieldDef {
    std::string name;
    FieldType type = FieldType::Int32;
    std::uint16_t size = 0;  // text: maximum bytes; other types: ignored
    bool required = false;
};

struct IndexField {
    std::uint16_t field = 0;  // field number, from 0
    bool descending = false;
    bool caseInsensitive = false;  // text fields only
};

struct IndexDef {
    std::string name;
    std::vector<IndexField> fields;
    bool unique = false;
};

// One part of an index key with what encoding it needs from the record's layout, worked out
// once per dictionary so that encoding a key looks nothing up.
struct KeyPartLayout {
    FieldType type = FieldType::Int32;
    std::uint32_t offset = 0;       // of the value in the record
    std::uint32_t nullByte = 0;     // offset of the byte with its null flag
    std::uint8_t nullMask = 0;
    std::uint32_t storedWidth = 0;
    std::uint32_t keyWidth = 0;     // null flag included
    std::uint16_t size = 0;         // text: maximum bytes
    bool descending = false;
    bool caseInsensitive = false;
};

// A dictionary with its layout computed. Index 0 is always the sequential access index (keys are
// the records' reference numbers); the indexes given by the caller are 1 and up.
class Dictionary {
public:
    static constexpr std::size_t kMaxFields = 1024;
    static constexpr std::size_t kMaxIndexes = 255;  // besides the sequential access index
    static constexpr std::size_t kMaxTextSize = 8192;
    static constexpr const char* kSequentialIndexName = "Sequential Access Index";

    Dictionary() = default;
    // Raises StorageError when the definition is not usable (duplicate names, a BLOB in an index,
    // a key too long for the block size, ...).
    Dictionary(std::vector<FieldDef> fields, std::vector<IndexDef> indexes, std::uint32_t blockSize);

    const std::vector<FieldDef>& fields() const { return fields_; }
    std::size_t fieldCount() const { return fields_.size(); }
    const FieldDef& field(std::size_t i) const { return fields_.at(i); }
    // Field number by name (without regard to case); -1 when absent.
    int FindField(const std::string& name) const;

    // Number of indexes including the sequential access index.
    std::size_t indexCount() const { return indexes_.size() + 1; }
    // Index i >= 1; index 0 has no definition of its own.
    const IndexDef& index(std::size_t i) const { return indexes_.at(i - 1); }
    const std::vector<IndexDef>& userIndexes() const { return indexes_; }
    std::string IndexName(std::size_t i) const;
    int FindIndex(const std::string& name) const;  // -1 when absent
    std::uint16_t KeyLength(std::size_t i) const;
    // The parts of index i >= 1, laid out for encoding.
    const std::vector<KeyPartLayout>& keyParts(std::size_t i) const { return keyParts_[i - 1]; }
    bool AllowsDuplicates(std::size_t i) const;

    std::uint32_t recordLength() const { return recordLength_; }
    std::uint32_t slotSize() const { return slotSize_; }  // RecordLengthPlusTrailer
    std::uint32_t fieldOffset(std::size_t i) const { return offsets_.at(i); }
    std::uint32_t fieldWidth(std::size_t i) const;
    std::uint32_t nullFlagsOffset() const { return nullFlagsOffset_; }
    bool hasBlobFields() const;
    // The table keeps all its data in one file.
    std::uint32_t fileCount() const { return 1; }

    std::vector<std::uint8_t> Serialize() const;
    static Dictionary Deserialize(const std::uint8_t* bytes, std::size_t size, std::uint32_t blockSize);

private:
    void Validate(std::uint32_t blockSize) const;
    void ComputeLayout();

    std::vector<FieldDef> fields_;
    std::vector<IndexDef> indexes_;
    std::vector<std::uint32_t> offsets_;
    std::vector<std::uint16_t> keyLengths_;  // of indexes 1.., encoded key bytes
    std::vector<std::vector<KeyPartLayout>> keyParts_;  // of indexes 1..
    std::uint32_t nullFlagsOffset_ = 0;
    std::uint32_t recordLength_ = 0;
    std::uint32_t slotSize_ = 0;
};

// Width in bytes of a field's value in the record.
std::uint32_t StoredWidth(const FieldDef& field);
// Width of its encoded key in an index (null flag included).
std::uint32_t KeyWidth(const FieldDef& field);

}  // namespace vantrel::storage
