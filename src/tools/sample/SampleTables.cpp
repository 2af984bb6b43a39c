/*
 * Builds the dictionaries of the five sample tables, each from a field list, an index list and the
 * caller's block size. The position of a field in its list is its field number, and the enums in
 * the header name those positions. Index segments refer to fields through these enums, so a field
 * that is inserted, removed or moved must change in both places, or indexes and record writers
 * address the wrong column.
 */
#include "SampleTables.h"

namespace vantrel::sample {

using storage::Dictionary;
using storage::FieldType;

// The three segments of index "Employee" put the shifts of one employee together, ordered by date
// and then by clock-in time; "Date" covers the shifts of all employees.
Dictionary TimesDictionary(std::uint32_t blockSize) {
    return Dictionary(
        {
            {"Id", FieldType::AutoInc, 0, true},
            {"Employee", FieldType::Int32, 0, true},
            {"In Date", FieldType::Date, 0, true},
            {"In Time", FieldType::Time, 0, false},
            {"Out Date", FieldType::Date, 0, false},
            {"Out Time", FieldType::Time, 0, false},
            {"Hours", FieldType::Double, 0, false},
            {"Note", FieldType::Text, 60, false},
        },
        {
            {"Id", {{times::kId, false, false}}, true},
            {"Date", {{times::kInDate, false, false}}, false},
            {"Employee", {{times::kEmployee, false, false}, {times::kInDate, false, false}, {times::kInTime, false, false}}, false},
        },
        blockSize);
}

Dictionary LogDictionary(std::uint32_t blockSize) {
    return Dictionary(
        {
            {"UpdDate", FieldType::DateTime, 0, true},
            {"User", FieldType::Text, 20, false},
            {"Action", FieldType::Text, 20, false},
            {"Detail", FieldType::Text, 120, false},
        },
        {{"Updated", {{changelog::kUpdDate, false, false}}, false}}, blockSize);
}

// The text segment of "Name" sets a flag that the numeric segment of "Number" leaves off; the name
// segments of the employees table do the same.
Dictionary LocationsDictionary(std::uint32_t blockSize) {
    return Dictionary(
        {
            {"Number", FieldType::Int32, 0, true},
            {"Name", FieldType::Text, 40, true},
            {"Address", FieldType::Text, 60, false},
            {"City", FieldType::Text, 30, false},
            {"Phone", FieldType::Text, 20, false},
            {"current", FieldType::Boolean, 0, false},
            {"AuthName", FieldType::Text, 40, false},
            {"AuthPwd", FieldType::Text, 100, false},
        },
        {
            {"Number", {{locations::kNumber, false, false}}, true},
            {"Name", {{locations::kLocationName, false, true}}, true},
        },
        blockSize);
}

// The index list is empty: with a single record there is nothing to look up or to sort.
Dictionary CompanyDictionary(std::uint32_t blockSize) {
    return Dictionary(
        {
            {"Company Id", FieldType::Int32, 0, true},
            {"Company", FieldType::Text, 40, false},
            {"Next Employee", FieldType::Int32, 0, false},
            {"Next Time Id", FieldType::Int32, 0, false},
            {"Created", FieldType::DateTime, 0, false},
        },
        {}, blockSize);
}

// First and last names are drawn independently from 30 each, so two employees can share a full
// name; "Number" is what tells them apart.
Dictionary EmployeesDictionary(std::uint32_t blockSize) {
    return Dictionary(
        {
            {"Number", FieldType::Int32, 0, true},
            {"First Name", FieldType::Text, 20, false},
            {"Last Name", FieldType::Text, 25, true},
            {"Department", FieldType::Text, 20, false},
            {"Hire Date", FieldType::Date, 0, false},
            {"Leave Date", FieldType::Date, 0, false},
            {"Active", FieldType::Boolean, 0, false},
            {"Pay Rate", FieldType::Currency, 0, false},
            {"Notes", FieldType::Memo, 0, false},
            {"Picture", FieldType::Graphic, 0, false},
        },
        {
            {"Number", {{employees::kNumber, false, false}}, true},
            {"Name", {{employees::kLastName, false, true}, {employees::kFirstName, false, true}}, false},
        },
        blockSize);
}

}  // namespace vantrel::sample
