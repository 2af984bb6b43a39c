/*
 * Finds the message, repair class and fix message of a numbered error in one constant table and
 * fills the placeholders of those messages. The lookups go through EntryOf, which checks the code
 * and turns it into a table index; ErrorText and FixText then hand the format they get to
 * FormatMessage. The table is constexpr and its texts are literals, so the returned pointers stay
 * valid for the whole run and must not be freed.
 */
#include "ffrepcnst.h"

#include <array>
#include <stdexcept>

namespace vantrel::repair {
namespace {

// A row without a fix message holds an empty string, not a null pointer, so FormatMessage can walk
// it without a test.
struct CatalogueEntry {
    TffRepairClass repairClass;
    const char* error;
    const char* fix;
};

constexpr auto R = TffRepairClass::rcReportOnly;
constexpr auto F = TffRepairClass::rcFixInPlace;
constexpr auto P = TffRepairClass::rcNeedsPack;
constexpr auto U = TffRepairClass::rcUnsalvageable;

// The one fix of every BLOB error: the record keeps everything but the damaged BLOB.
constexpr const char* kBlobNulled = "BLOB reference set to null (field \"%s\", key fields: [%s], record %d of data block %d).";

// The position is the code: index 0 is code 1, so a row inserted or removed in the middle shifts
// the codes after it away from the constants in err. Too many rows fail to compile, but too few do
// not: the rest would get null texts and class 0. Placeholders must stay in the order in which
// values are passed. In rows 34 to 40 the error takes six values (field, two RefNum words, key
// fields, record, data block) and kBlobNulled four, without the RefNum, so each needs its own
// list.
constexpr std::array<CatalogueEntry, kLastErrorCode> kCatalogue = {{
    {F, "Unknown block type: %d.", "Block %d marked as a free block"},
    {R, "Invalid block reference, Next Block points to block %d.", "NextBlock set to value %d."},
    {R, "Invalid block reference, DataDict points to block %d.", ""},
    {F, "Invalid internal block number. Should be %d but is set to %d.", "ThisBlock set to value %d."},
    {R, "Invalid block size: %d.", ""},
    {R, "File header DataDictBlockNum does not point to a data dictionary.", ""},
    {P, "Invalid %s, value: %d:%d.", ""},
    {P, "Record count is %d but FirstDataBlock does not point to a data block.", ""},
    {P, "Invalid block reference, FirstDataBlock points to non-data block %d.", ""},
    {P, "Invalid block reference, FirstFreeBlock points to active block %d.", ""},
    {F, "Invalid sequential access index flag in file header, value: %d.", "Sequential index flag set to value %d."},
    {P, "Invalid block reference, IndexHeaderBlockNum points to non-index block %d.", ""},
    {P, "Record count is %d but LastDataBlock does not point to a data block.", ""},
    {P, "Invalid block reference, LastDataBlock points to non-data block %d", "Last Data Block set to value %d."},
    {F, "Invalid Log2 block size. For block size %d, expected %d but actual value is %d.", "Log 2 block size set to value %d."},
    {F, "Invalid Used Blocks count. Calculated as %d but actual value is %d.", "Used block count set to value %d."},
    {P, "Index header contains %d rows but there are %d indices in the dictionary.", ""},
    {P, "Index header row %d specifies key length of %d but dictionary specifies key length of %d", ""},
    {P, "Index header row %d specifies the index contains %d keys but there are %d records in the table.", ""},
    {P, "No root page specified for row %d of index header", ""},
    {P, "Root page reference in row %d of index header does not point to an index block", ""},
    {P, "Row 0 of index header does not have \"keys are reference numbers\" flag set", ""},
    {P, "Dictionary indicates index %d allows duplicate keys but the row %d in the index header does not have this flag set", ""},
    {P, "Index block previous page reference points to non-index block %d", ""},
    {P, "Key %d of leaf index block %d (index %d) references block %d", ""},
    {P, "Key %d of leaf index block %d (index %d) points to data block %d but that block is not a data block.  The refNum for that key is %d:%d. %s", ""},
    {P, "Key %d of leaf index block %d (index %d) points to data block %d. The RefNum (%d:%d) is invalid for that data block.", ""},
    {P, "Key %d of internal index block %d (index %d) points to index block %d but that block is not an index block.  The refNum for that key is %d:%d. %s", ""},
    {P, "Key %d of internal index block %d (index %d) points to data block %d. The RefNum (%d:%d) is invalid for that data block.", ""},
    {F, "Header of data block %d says record count is %d but it is listed as %d records per block in the file header", "Record count in data block %d set to %d."},
    {F, "Header of data block %d says record length is %d but it is listed as %d in the data dictionary", "Record length in data block %d set to %d."},
    {P, "Header of data block %d points to next data block %d but that block is not a data block", ""},
    {P, "Header of data block %d points to previous data block %d but that block is not a data block", ""},
    {P, "The BLOB is marked as deleted (BLOB field \"%s\", BLOB refnum %d:%d, key fields: %s, record %d of data block %d)", kBlobNulled},
    {P, "A content block has an invalid signature (BLOB field \"%s\", BLOB refnum %d:%d, key fields: [%s], record %d of data block %d)", kBlobNulled},
    {P, "A content segment has an invalid signature (BLOB field \"%s\", BLOB refnum %d:%d, key fields: [%s], record %d of data block %d)", kBlobNulled},
    {P, "Invalid BLOB reference number (BLOB field \"%s\", BLOB refnum %d:%d, key fields: [%s], record %d (base 0) of data block %d)", kBlobNulled},
    {P, "Invalid BLOB lookup segment reference number (BLOB field \"%s\", BLOB refnum %d:%d, key fields: [%s], record %d (base 0) of data block %d)", kBlobNulled},
    {P, "Invalid BLOB content segment reference number (BLOB field \"%s\", BLOB refnum %d:%d, key fields: [%s], record %d (base 0) of data block %d)", kBlobNulled},
    {P, "Invalid BLOB header signature (BLOB field \"%s\", BLOB refnum %d:%d, key fields: [%s], record %d (base 0) of data block %d)", kBlobNulled},
    {U, "Could not pack table: %s", ""},
    {F, "There are data blocks that are not part of the used data block chain", "Orphaned data blocks added to used block chain."},
    {F, "There are breaks in the chain of used data blocks", "Used data block chain repaired."},
    {P, "The table engine refuses the file: %s", ""},
}};

// The range test has to come first, because the array's operator[] checks nothing and code 0 would
// turn into a huge unsigned index. Code 44 reads index 43, the last row.
const CatalogueEntry& EntryOf(int code) {
    if (code < kFirstErrorCode || code > kLastErrorCode)
        throw std::out_of_range("There is no error with code " + std::to_string(code) + ".");
    return kCatalogue[static_cast<std::size_t>(code - 1)];
}

// The type held in the value decides how it prints, not the placeholder letter: a string passed
// for "%d" goes in as it stands. Integers print signed, so AsValue(0xFFFFFFFF) shows as "-1".
std::string ValueText(const MessageValue& value) {
    if (const auto* number = std::get_if<std::int32_t>(&value)) return std::to_string(*number);
    return std::get<std::string>(value);
}

}  // namespace

const char* ErrorFormat(int code) { return EntryOf(code).error; }
TffRepairClass RepairClassOf(int code) { return EntryOf(code).repairClass; }
// A fix text does not imply class F: the BLOB codes 34 to 40 need a pack and still have one.
const char* FixFormat(int code) { return EntryOf(code).fix; }

// Makes one pass from left to right, taking the next value at each "%d" or "%s". With code 4 and
// the values 7 and 9 the result is "Invalid internal block number. Should be 7 but is set to 9."
std::string FormatMessage(const char* format, const MessageValues& values) {
    std::string text;
    std::size_t next = 0;
    for (const char* p = format; *p != '\0'; ++p) {
        // A percent sign before any other character is copied as it is. At the end of the format
        // p[1] is the terminating zero, so the test does not read past the string.
        if (*p != '%' || (p[1] != 'd' && p[1] != 's' && p[1] != '%')) {
            text += *p;
            continue;
        }
        // Moves on to the letter after the percent sign; the loop's own step then leaves it
        // behind.
        ++p;
        // "%%" uses up no value. Inserted text is not scanned again, so a percent sign inside a
        // field name stays as it is. Surplus values are ignored.
        if (*p == '%') text += '%';
        else if (next < values.size()) text += ValueText(values[next++]);
    }
    return text;
}

// An invalid code raises in EntryOf before any formatting starts. For a code whose fix message is
// empty, FixText returns an empty string whatever values it gets.
std::string ErrorText(int code, const MessageValues& values) { return FormatMessage(ErrorFormat(code), values); }
std::string FixText(int code, const MessageValues& values) { return FormatMessage(FixFormat(code), values); }

}  // namespace vantrel::repair
