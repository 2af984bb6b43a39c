/*
 * Simulates the working days of the staff and keeps the log that goes with them. Walk goes through
 * the days in order, asks ShiftOf for each member's shift, hands it to the caller to store, and
 * then lets LogDay write the day's entries using the Ids returned. All chance comes from one
 * seeded generator, so the order and number of draws decide the result, and an added draw changes
 * everything after it. Weekly totals build up in members until a Friday's export.
 */
#include "SampleHistory.h"

#include "SampleCalendar.h"
#include "SampleRandom.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vantrel::sample {
namespace {

constexpr int kHour = 3600;
// From 08:00 to 16:30 is 8.5 hours, which Hours turns into 8.00 after lunch.
constexpr int kShiftStart = 8 * kHour;
constexpr int kShiftEnd = 16 * kHour + 30 * 60;

constexpr const char* kLateNotes[] = {"Late: traffic", "Late: doctor appointment", "Late: car trouble"};
constexpr const char* kEarlyNotes[] = {"Left early: family matter", "Left early: appointment", "Left early: sick"};

std::string HoursText(double hours) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", hours);
    return text;
}

std::string ClockText(int second) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d", second / kHour, second / 60 % 60);
    return text;
}

}  // namespace

// Exactly six hours stay 6.00, while 21636 seconds, or 6.01 hours, lose the lunch and become 5.51.
double Shift::Hours() const {
    double hours = (outSecond - inSecond) / static_cast<double>(kHour);
    if (hours > 6) hours -= 0.5;
    return std::round(hours * 100) / 100;
}

// The staff list is held by reference and has to outlive this object.
WorkHistory::WorkHistory(const std::vector<StaffMember>& staff, int firstDay, int lastDay, std::uint32_t seed)
    : staff_(staff), firstDay_(firstDay), lastDay_(lastDay), seed_(seed), random_(seed) {}

void WorkHistory::Walk(const std::function<std::int64_t(const Shift&)>& store) {
    // Starting over from the seed with an empty log and zero totals makes a second walk repeat the
    // first.
    random_ = SampleRandom(seed_);
    log_.clear();
    weekHours_ = 0;
    weekEmployees_ = 0;
    for (int day = firstDay_; day <= lastDay_; ++day) {
        std::vector<Shift> shifts;
        std::vector<std::int64_t> ids;
        if (IsWorkday(day))
            for (const StaffMember& member : staff_)
                if (auto shift = ShiftOf(member, day)) {
                    // Stored before the move below empties the note. Both lists grow together, so
                    // ids[i] belongs to shifts[i].
                    ids.push_back(store(*shift));
                    shifts.push_back(std::move(*shift));
                }
        // Called on days off too, because hires, leaves and the export of a Friday holiday still
        // have to be logged.
        LogDay(day, shifts, ids);
    }
}

std::optional<Shift> WorkHistory::ShiftOf(const StaffMember& member, int day) {
    // Day 0 was a Saturday, so day / 7 changes on Saturdays and a vacation covers one whole Monday
    // to Friday, once in 52 weeks. Day 45000 is in week 6428, which gives 32.
    if (!member.WorksOn(day) || (day / 7) % 52 == member.vacationWeek) return std::nullopt;
    if (random_.Percent(3)) return std::nullopt;  // sick
    Shift shift;
    shift.employee = member.number;
    shift.day = day;
    shift.inSecond = kShiftStart + member.arrivalHabit + random_.Jitter(120);
    shift.outSecond = kShiftEnd + member.departureHabit + random_.Jitter(180);
    // One draw picks at most one event: below 4 late, 4 to 11 overtime, 12 to 14 early, 15 a
    // missed punch, and from 16 on an ordinary day.
    const int event = random_.Below(100);
    if (event < 4) {
        shift.inSecond += random_.Between(15, 50) * 60;
        shift.note = random_.Pick(kLateNotes);
    } else if (event < 12) {
        shift.outSecond += random_.Between(30, 120) * 60;
        shift.note = "Overtime approved";
    } else if (event < 15) {
        shift.outSecond -= random_.Between(60, 180) * 60;
        shift.note = random_.Pick(kEarlyNotes);
    } else if (event < 16) {
        shift.outSecond = kShiftEnd;
        shift.outEnteredBySupervisor = true;
        shift.note = "Missed punch; out time entered by supervisor";
    }
    return shift;
}

void WorkHistory::Add(int day, int second, const char* user, const char* action, std::string detail) {
    log_.push_back({day + second / 86400.0, user, action, std::move(detail)});
}

// Entries are not added in order of time: supervisor edits, from 17:30, come before the poll of
// 17:05. Log sorts them later.
void WorkHistory::LogDay(int day, const std::vector<Shift>& shifts, const std::vector<std::int64_t>& ids) {
    for (const StaffMember& member : staff_) {
        if (member.hired == day)
            Add(day, 8 * kHour + random_.Between(0, 1800), "admin", "Add employee",
                "Employee " + std::to_string(member.number) + " " + member.FullName() + ", " + member.department);
        if (member.left == day)
            Add(day, 17 * kHour + random_.Between(0, 1800), "admin", "Edit employee",
                "Employee " + std::to_string(member.number) + " " + member.FullName() + " left; marked inactive");
    }
    int punches = 0;
    for (std::size_t i = 0; i < shifts.size(); ++i) {
        const Shift& shift = shifts[i];
        punches += shift.outEnteredBySupervisor ? 1 : 2;
        weekHours_ += shift.Hours();
        if (shift.outEnteredBySupervisor)
            Add(day, 17 * kHour + 30 * 60 + random_.Between(0, 1800), "supervisor", "Edit time",
                "Time record " + std::to_string(ids[i]) + " of employee " + std::to_string(shift.employee) +
                    ": out time entered as " + ClockText(shift.outSecond));
    }
    // The highest number of shifts on a single day of the week: 20 on Monday and 22 on Tuesday
    // give 22.
    weekEmployees_ = std::max(weekEmployees_, static_cast<int>(shifts.size()));
    if (!shifts.empty())
        Add(day, 17 * kHour + 5 * 60 + random_.Between(0, 600), "clock", "Poll",
            "Clock 1: " + std::to_string(punches) + " punches collected");
    // A week without hours gets no export. Hours worked after the last Friday of the history are
    // not exported either.
    if (IsFriday(day) && weekHours_ > 0) {
        Add(day, 18 * kHour + random_.Between(0, 900), "payroll", "Export",
            "Week ending " + DayText(day) + ": " + std::to_string(weekEmployees_) + " employees, " + HoursText(weekHours_) + " hours");
        weekHours_ = 0;
        weekEmployees_ = 0;
    }
}

std::vector<LogEntry> WorkHistory::Log() const {
    std::vector<LogEntry> sorted = log_;
    // Stable, so entries with equal times keep the order in which they were added.
    std::stable_sort(sorted.begin(), sorted.end(), [](const LogEntry& a, const LogEntry& b) { return a.when < b.when; });
    return sorted;
}

}  // namespace vantrel::sample
