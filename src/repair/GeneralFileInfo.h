// What the checks of one run need to know about the whole file: the dictionary, the BLOB fields,
// the fields that identify a record in messages, and copies of the file header's sizes and
// counts taken when the run starts. Built by the file interface (CreateGeneralInfo); owned by
// whoever asked for it.
#pragma once

#include "BlockInterfaces.h"
#include "storage/Dictionary.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vantrel::repair {

class TffGeneralFileInfo {
public:
    TffGeneralFileInfo(storage::Dictionary dictionary, const IFileHeaderBlock& header);

    const storage::Dictionary& dictionary() const { return dictionary_; }
    // Fields of a BLOB type, in field order.
    const std::vector<std::size_t>& blobFields() const { return blobFields_; }
    const std::vector<std::string>& blobFieldNames() const { return blobFieldNames_; }
    // The fields that identify a record: those of the first unique index, else the first four.
    const std::vector<std::size_t>& keyFields() const { return keyFields_; }
    const std::vector<std::string>& keyFieldNames() const { return keyFieldNames_; }
    const std::string& keyDescription() const { return keyDescription_; }

    std::int32_t BlockSize = 0;
    std::uint32_t Log2BlockSize = 0;
    std::int32_t RecordLengthPlusTrailer = 0;
    std::int32_t RecordCount = 0;
    std::int32_t RecordsPerBlock = 0;

    // "Name: value; Name: value" of the key fields of a record (dictionary().recordLength()
    // bytes), "<null>" for a null field.
    std::string KeyText(const std::uint8_t* record) const;

private:
    void ChooseKeyFields();

    storage::Dictionary dictionary_;
    std::vector<std::size_t> blobFields_;
    std::vector<std::string> blobFieldNames_;
    std::vector<std::size_t> keyFields_;
    std::vector<std::string> keyFieldNames_;
    std::string keyDescription_;
};

}  // namespace vantrel::repair
