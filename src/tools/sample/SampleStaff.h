// The made-up employees of the sample database: names, departments, hire and leave days, pay,
// their habits at the clock, and the notes and picture of their employee record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::sample {

struct StaffMember {
    int number = 0;                // employee number, from 1001 in order of hiring
    std::string firstName;
    std::string lastName;
    std::string department;
    int hired = 0;                 // day number of the first workday
    std::optional<int> left;       // day number of the last workday, for those who left
    double payRate = 0;            // per hour
    int arrivalHabit = 0;          // seconds before (-) or after the start of the shift
    int departureHabit = 0;        // seconds around the end of the shift
    int vacationWeek = 0;          // 0..51: the week of each year spent on vacation
    std::optional<std::string> notes;
    std::optional<std::vector<std::uint8_t>> picture;

    std::string FullName() const { return firstName + " " + lastName; }
    bool WorksOn(int day) const { return day >= hired && (!left || day <= *left); }
};

// `count` employees for a history from `firstDay` to `lastDay`: most were hired before it
// began, some during it, and a few left before its end.
std::vector<StaffMember> MakeStaff(int count, int firstDay, int lastDay, std::uint32_t seed);

}  // namespace vantrel::sample
