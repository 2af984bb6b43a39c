// The five tables of the sample database as the time-clock product defines them: their field
// and index definitions, and the field numbers that the writers of the records use.
#pragma once

#include "storage/Dictionary.h"

#include <cstddef>
#include <cstdint>

namespace vantrel::sample {

// One record per shift worked. Index "Date" is the one the archive and the start-up check use.
namespace times {
inline constexpr const char* kName = "times";
enum Field : std::size_t { kId, kEmployee, kInDate, kInTime, kOutDate, kOutTime, kHours, kNote };
}  // namespace times

// The change log: one record per event, dated by "UpdDate" (index "Updated").
namespace changelog {
inline constexpr const char* kName = "log";
enum Field : std::size_t { kUpdDate, kUser, kAction, kDetail };
}  // namespace changelog

// Locations; the one whose "current" is true holds the cloud login of this installation.
namespace locations {
inline constexpr const char* kName = "loc";
enum Field : std::size_t { kNumber, kLocationName, kAddress, kCity, kPhone, kCurrent, kAuthName, kAuthPwd };
}  // namespace locations

// One record: the company and the next numbers to hand out.
namespace company {
inline constexpr const char* kName = "id";
enum Field : std::size_t { kCompanyId, kCompany, kNextEmployee, kNextTimeId, kCreated };
}  // namespace company

namespace employees {
inline constexpr const char* kName = "employees";
enum Field : std::size_t {
    kNumber, kFirstName, kLastName, kDepartment, kHireDate, kLeaveDate, kActive, kPayRate, kNotes, kPicture
};
}  // namespace employees

storage::Dictionary TimesDictionary(std::uint32_t blockSize);
storage::Dictionary LogDictionary(std::uint32_t blockSize);
storage::Dictionary LocationsDictionary(std::uint32_t blockSize);
storage::Dictionary CompanyDictionary(std::uint32_t blockSize);
storage::Dictionary EmployeesDictionary(std::uint32_t blockSize);

}  // namespace vantrel::sample
