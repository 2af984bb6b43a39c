// The working history of the sample staff: one shift per employee and workday (with the odd
// sick day, vacation week, late arrival, overtime and missed punch), and the change log that the
// product keeps meanwhile (clock polls, supervisor edits, weekly payroll exports, hires, leaves).
#pragma once

#include "SampleRandom.h"
#include "SampleStaff.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::sample {

struct Shift {
    int employee = 0;   // employee number
    int day = 0;        // day number; the shift ends on the same day
    int inSecond = 0;   // seconds since midnight
    int outSecond = 0;
    std::optional<std::string> note;
    bool outEnteredBySupervisor = false;  // the employee missed the punch out

    // Time between the punches less a half-hour lunch for shifts over six hours, to 0.01 hour.
    double Hours() const;
};

struct LogEntry {
    double when = 0;  // date-time: day number with the time as fraction
    std::string user;
    std::string action;
    std::string detail;
};

class WorkHistory {
public:
    WorkHistory(const std::vector<StaffMember>& staff, int firstDay, int lastDay, std::uint32_t seed);

    // Calls `store` for every shift, in order of day and employee number. `store` returns the
    // Id the shift's record got, which the log's entries about that shift name.
    void Walk(const std::function<std::int64_t(const Shift&)>& store);

    // The change log in order of time; complete after Walk.
    std::vector<LogEntry> Log() const;

private:
    std::optional<Shift> ShiftOf(const StaffMember& member, int day);
    void LogDay(int day, const std::vector<Shift>& shifts, const std::vector<std::int64_t>& ids);
    void Add(int day, int second, const char* user, const char* action, std::string detail);

    const std::vector<StaffMember>& staff_;
    int firstDay_;
    int lastDay_;
    std::uint32_t seed_;
    SampleRandom random_;
    std::vector<LogEntry> log_;
    double weekHours_ = 0;
    int weekEmployees_ = 0;
};

}  // namespace vantrel::sample
