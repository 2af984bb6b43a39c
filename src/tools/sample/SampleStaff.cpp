/*
 * Draws the invented employees of the sample database from a single seeded generator. MakeStaff
 * calls MakeMember once per employee, sorts the result by hire day and only then hands out the
 * numbers. All draws share one SampleRandom, so adding, removing or reordering a draw, or changing
 * the length of a name table, alters the members that follow for the same seed.
 */
#include "SampleStaff.h"

#include "SampleCalendar.h"
#include "SamplePicture.h"
#include "SampleRandom.h"

#include <algorithm>
#include <cmath>

namespace vantrel::sample {
namespace {

constexpr const char* kFirstNames[] = {
    "Maria", "James", "Linda", "Robert", "Patricia", "Michael", "Jennifer", "David", "Susan", "Carlos",
    "Karen", "Daniel", "Nancy", "Kevin", "Lisa", "Brian", "Angela", "Thomas", "Sandra", "Jose",
    "Donna", "Steven", "Michelle", "Anthony", "Emily", "Mark", "Laura", "Paul", "Rosa", "Eric"};
constexpr const char* kLastNames[] = {
    "Smith", "Johnson", "Garcia", "Miller", "Davis", "Rodriguez", "Martinez", "Wilson", "Anderson",
    "Taylor", "Thomas", "Moore", "Jackson", "Martin", "Lee", "Perez", "Thompson", "White", "Harris",
    "Clark", "Lewis", "Robinson", "Walker", "Young", "Allen", "King", "Wright", "Lopez", "Hill", "Scott"};
constexpr const char* kDepartments[] = {"Front Desk", "Kitchen", "Warehouse", "Office", "Maintenance"};
constexpr const char* kRemarks[] = {
    "Prefers the early shift.", "Certified forklift driver.", "First aid trained.",
    "Speaks Spanish and English.", "Key holder for the back door.", "Part of the safety committee.",
    "Uses badge 2 after losing badge 1."};

constexpr std::uint32_t kBackgrounds[] = {0xDCE6F0, 0xE8F0DC, 0xF0E4DC, 0xE4DCF0, 0xF0F0DC};
constexpr std::uint32_t kSkins[] = {0xF2D0B1, 0xE0AC8A, 0xC68E65, 0x9C6B4A, 0x70492F};
constexpr std::uint32_t kHair[] = {0x2B1B10, 0x5A3A22, 0x8C6239, 0xC9A063, 0x3A3A3A, 0xA0A0A0};
// Indexed by department, not drawn, so colleagues wear the same colour; the table needs an entry
// for each of kDepartments.
constexpr std::uint32_t kShirts[] = {0x2E5A88, 0xA83232, 0x3C7A3C, 0x6B4C9A, 0xC07A20};

std::string NotesOf(const StaffMember& member, SampleRandom& random) {
    std::string text = "Hired " + DayText(member.hired) + " into " + member.department + ".";
    if (random.Percent(60)) text += "\r\n" + std::string(random.Pick(kRemarks));
    if (member.left) text += "\r\nLeft the company after " + DayText(*member.left) + ".";
    return text;
}

StaffMember MakeMember(SampleRandom& random, int firstDay, int lastDay) {
    StaffMember m;
    m.firstName = random.Pick(kFirstNames);
    m.lastName = random.Pick(kLastNames);
    const int department = random.Below(static_cast<int>(std::size(kDepartments)));
    m.department = kDepartments[department];
    // The lower bounds of 1 here and below keep Below from getting zero or a negative range when
    // the history is short.
    const int span = std::max(1, lastDay - firstDay);
    // With firstDay 1000 and lastDay 1365, three in four are hired on days -2000 to 970 and the
    // rest on days 1000 to 1334.
    m.hired = random.Percent(75) ? firstDay - random.Between(30, 3000) : firstDay + random.Below(std::max(1, span - 30));
    if (random.Percent(10)) {
        // For lastDay 1365, someone hired on day 1300 can leave on days 1360 to 1364; someone
        // hired on day 1310 stays, as 1370 is past the end.
        const int earliest = std::max(m.hired, firstDay) + 60;
        if (earliest < lastDay) m.left = random.Between(earliest, lastDay - 1);
    }
    m.payRate = 14.0 + random.Below(73) * 0.25;
    m.arrivalHabit = random.Between(-600, 600);
    m.departureHabit = random.Between(-300, 900);
    m.vacationWeek = random.Below(52);
    // Comes after the hire day, department and leave day are set, because NotesOf reads all three.
    if (random.Percent(70)) m.notes = NotesOf(m, random);
    if (random.Percent(80))
        m.picture = PortraitBitmap({random.Pick(kBackgrounds), random.Pick(kSkins), random.Pick(kHair), kShirts[department]});
    return m;
}

}  // namespace

std::vector<StaffMember> MakeStaff(int count, int firstDay, int lastDay, std::uint32_t seed) {
    SampleRandom random(seed);
    std::vector<StaffMember> staff;
    for (int i = 0; i < count; ++i) staff.push_back(MakeMember(random, firstDay, lastDay));
    // Stable, so members hired on the same day keep the order they were drawn in and get the same
    // numbers with every standard library.
    std::stable_sort(staff.begin(), staff.end(), [](const StaffMember& a, const StaffMember& b) { return a.hired < b.hired; });
    for (std::size_t i = 0; i < staff.size(); ++i) staff[i].number = 1001 + static_cast<int>(i);
    return staff;
}

}  // namespace vantrel::sample
