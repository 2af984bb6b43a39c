// Dictionaries and records shared by the storage tests.
#pragma once

#include "storage/Dictionary.h"
#include "storage/Record.h"

namespace vantrel::testing {

using namespace vantrel::storage;

// An employee-like table: id (unique), name (case-insensitive, duplicates), hired date,
// wage, active flag, a memo and a picture.
inline Dictionary PeopleDictionary(std::uint32_t blockSize = 4096) {
    std::vector<FieldDef> fields = {
        {"Id", FieldType::Int32, 0, true},
        {"Name", FieldType::Text, 30, false},
        {"Hired", FieldType::Date, 0, false},
        {"Wage", FieldType::Currency, 0, false},
        {"Active", FieldType::Boolean, 0, false},
        {"Notes", FieldType::Memo, 0, false},
        {"Picture", FieldType::Graphic, 0, false},
    };
    std::vector<IndexDef> indexes = {
        {"ById", {{0, false, false}}, true},
        {"ByName", {{1, false, true}, {2, true, false}}, false},
    };
    return Dictionary(std::move(fields), std::move(indexes), blockSize);
}

inline RecordBuffer Person(const Dictionary& dictionary, std::int64_t id, const std::string& name, double hired = 44000) {
    RecordBuffer record(dictionary);
    record.Set(0, id);
    record.Set(1, name);
    record.Set(2, hired);
    record.Set(3, 12.5);
    record.Set(4, true);
    return record;
}

}  // namespace vantrel::testing
