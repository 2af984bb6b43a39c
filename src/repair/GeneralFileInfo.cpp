/*
 * Holds the facts about a table that the block checks share: sizes copied from the header, the
 * dictionary, the BLOB fields and the fields used to name a record in reports. The constructor
 * gathers them once, and KeyText then uses the chosen key fields to describe a record.
 */
#include "GeneralFileInfo.h"

#include "storage/Record.h"

#include <algorithm>
#include <exception>

namespace vantrel::repair {

TffGeneralFileInfo::TffGeneralFileInfo(storage::Dictionary dictionary, const IFileHeaderBlock& header)
    : BlockSize(header.BlockSize()),
      Log2BlockSize(header.Log2BlockSize()),
      RecordLengthPlusTrailer(header.RecordLengthPlusTrailer()),
      RecordCount(header.RecordCount()),
      RecordsPerBlock(header.RecordsPerBlock()),
      dictionary_(std::move(dictionary)) {
    for (std::size_t i = 0; i < dictionary_.fieldCount(); ++i) {
        if (!storage::IsBlobType(dictionary_.field(i).type)) continue;
        blobFields_.push_back(i);
        // Both lists grow together, so one position gives a BLOB field and its name.
        blobFieldNames_.push_back(dictionary_.field(i).name);
    }
    ChooseKeyFields();
}

void TffGeneralFileInfo::ChooseKeyFields() {
    // Takes the first index that forbids duplicates; index 0 is passed over.
    for (std::size_t i = 1; i < dictionary_.indexCount(); ++i) {
        if (dictionary_.AllowsDuplicates(i)) continue;
        for (const auto& part : dictionary_.index(i).fields) keyFields_.push_back(part.field);
        keyDescription_ = dictionary_.IndexName(i);
        break;
    }
    if (keyFields_.empty()) {
        // A table with only two fields uses both, and the text then says "fields 1 through 2".
        const std::size_t count = std::min<std::size_t>(4, dictionary_.fieldCount());
        for (std::size_t i = 0; i < count; ++i) keyFields_.push_back(i);
        keyDescription_ = "No unique index. Records identified using fields 1 through " + std::to_string(count) +
                          " of the table.";
    }
    for (std::size_t field : keyFields_) keyFieldNames_.push_back(dictionary_.field(field).name);
}

// Gives text such as "Id: 7; Name: <null>", in the order of the key fields.
std::string TffGeneralFileInfo::KeyText(const std::uint8_t* record) const {
    const storage::RecordBuffer buffer(dictionary_, record);
    std::string text;
    for (std::size_t i = 0; i < keyFields_.size(); ++i) {
        if (i > 0) text += "; ";
        std::string value = "<null>";
        try {
            if (!buffer.IsNull(keyFields_[i])) value = buffer.GetText(keyFields_[i]);
        } catch (const std::exception&) {
            value = "<unreadable>";  // a damaged value must not stop the report of the record
        }
        text += keyFieldNames_[i] + ": " + value;
    }
    return text;
}

}  // namespace vantrel::repair
