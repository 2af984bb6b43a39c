// The catalogue of errors that the verification of a table file reports: for every code from 1
// to 44 its message, its repair class (what it takes to repair it) and the message reported once
// it has been repaired. Block checks, the repair engine and the verdict all read it; it holds no
// state, so anyone may call it at any time.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace vantrel::repair {

enum class TffRepairClass : std::uint8_t {
    rcReportOnly = 0,     // reported; neither repaired in place nor a reason to pack
    rcFixInPlace = 1,     // repaired in place, no pack needed
    rcNeedsPack = 2,      // repaired by packing the table
    rcUnsalvageable = 3,  // the table cannot be saved
};

// The codes by name, so that checks read as what they find.
namespace err {
inline constexpr int UnknownBlockType = 1;
inline constexpr int InvalidNextBlock = 2;
inline constexpr int InvalidDataDictBlock = 3;
inline constexpr int WrongThisBlock = 4;
inline constexpr int InvalidBlockSize = 5;
inline constexpr int NoDataDictionary = 6;
inline constexpr int InvalidRefNum = 7;
inline constexpr int NoFirstDataBlock = 8;
inline constexpr int FirstDataBlockNotData = 9;
inline constexpr int FirstFreeBlockActive = 10;
inline constexpr int WrongSequentialIndexFlag = 11;
inline constexpr int IndexHeaderNotIndex = 12;
inline constexpr int NoLastDataBlock = 13;
inline constexpr int LastDataBlockNotData = 14;
inline constexpr int WrongLog2BlockSize = 15;
inline constexpr int WrongUsedBlocks = 16;
inline constexpr int IndexRowCount = 17;
inline constexpr int IndexKeyLength = 18;
inline constexpr int IndexKeyCount = 19;
inline constexpr int NoRootPage = 20;
inline constexpr int RootPageNotIndex = 21;
inline constexpr int RowZeroNotRefs = 22;
inline constexpr int DuplicatesFlagMissing = 23;
inline constexpr int PrevPageNotIndex = 24;
inline constexpr int LeafKeyBlock = 25;  // kept for the numbering; no check reports it
inline constexpr int LeafKeyNotData = 26;
inline constexpr int LeafKeyInvalidRef = 27;
inline constexpr int InternalChildNotIndex = 28;
inline constexpr int InternalKeyInvalidRef = 29;
inline constexpr int DataBlockRecordCount = 30;
inline constexpr int DataBlockRecordLength = 31;
inline constexpr int NextDataBlockNotData = 32;
inline constexpr int PrevDataBlockNotData = 33;
inline constexpr int BlobDeleted = 34;
inline constexpr int BlobContentBlockSignature = 35;  // kept for the numbering; no check reports it
inline constexpr int BlobContentSignature = 36;
inline constexpr int BlobInvalidRef = 37;
inline constexpr int BlobInvalidLookupRef = 38;
inline constexpr int BlobInvalidContentRef = 39;
inline constexpr int BlobHeaderSignature = 40;
inline constexpr int PackFailed = 41;
inline constexpr int OrphanDataBlocks = 42;
inline constexpr int BrokenDataChain = 43;
inline constexpr int EngineRefusesTable = 44;
}  // namespace err

inline constexpr int kFirstErrorCode = 1;
inline constexpr int kLastErrorCode = 44;

// A value of a message: "%d" takes a 32-bit integer (a block number 0xFFFFFFFF shows as -1),
// "%s" a text. A RefNum is passed as two integers, high word first.
using MessageValue = std::variant<std::int32_t, std::string>;
using MessageValues = std::vector<MessageValue>;

// Each raises std::out_of_range for a code outside 1..44.
const char* ErrorFormat(int code);
TffRepairClass RepairClassOf(int code);
const char* FixFormat(int code);  // empty for errors without an in-place repair

// Fills "%d", "%s" and "%%" of `format` with `values` in order; a missing value fills nothing.
std::string FormatMessage(const char* format, const MessageValues& values);
std::string ErrorText(int code, const MessageValues& values);
std::string FixText(int code, const MessageValues& values);

// A block number or word as the signed 32-bit value the messages print.
inline MessageValue AsValue(std::uint32_t word) { return static_cast<std::int32_t>(word); }

}  // namespace vantrel::repair
