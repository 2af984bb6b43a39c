/*
 * Gives a message dialog its fixed facts: caption and icon by type, and name, caption and result
 * by button. The three button facts come from one row of kButtonFacts, found by the enum's value.
 * The buttons for Enter and Escape are chosen by FirstPresent, which walks a preference list
 * against the buttons the dialog has.
 */
#include "DialogButtons.h"

#include <QGuiApplication>

namespace vantrel::monitor {

namespace {

struct ButtonFacts {
    const char* name;
    const char* caption;
    int result;
};

// Indexed by DialogButton.
constexpr std::array<ButtonFacts, kAllDialogButtons.size()> kButtonFacts{{
    {"Yes", "&Yes", dialog_result::kYes},
    {"No", "&No", dialog_result::kNo},
    {"OK", "OK", dialog_result::kOK},
    {"Cancel", "Cancel", dialog_result::kCancel},
    {"Abort", "&Abort", dialog_result::kAbort},
    {"Retry", "&Retry", dialog_result::kRetry},
    {"Ignore", "&Ignore", dialog_result::kIgnore},
    {"All", "&All", dialog_result::kAll},
    {"NoToAll", "N&o to All", dialog_result::kNoToAll},
    {"YesToAll", "Yes to &All", dialog_result::kYesToAll},
    {"Help", "&Help", dialog_result::kNone},
}};

// The enum's value is the index, so the rows must keep the order of DialogButton: NoToAll has the
// value 8 and finds the ninth row. A value past the table makes at() throw.
const ButtonFacts& FactsOf(DialogButton button) { return kButtonFacts.at(static_cast<std::size_t>(button)); }

std::optional<DialogButton> FirstPresent(DialogButtons buttons, std::initializer_list<DialogButton> preference) {
    // The order of the preference list decides, not the order in which the set was written.
    for (DialogButton button : preference)
        if (buttons.Has(button)) return button;
    return std::nullopt;
}

}  // namespace

// The set is a bit mask, so a button given twice counts once.
int DialogButtons::Count() const {
    int count = 0;
    for (DialogButton button : kAllDialogButtons)
        if (Has(button)) ++count;
    return count;
}

QString DialogCaption(DialogType type) {
    switch (type) {
    case DialogType::Warning: return QStringLiteral("Warning");
    case DialogType::Error: return QStringLiteral("Error");
    case DialogType::Information: return QStringLiteral("Information");
    case DialogType::Confirmation: return QStringLiteral("Confirm");
    case DialogType::Custom: break;
    }
    // Reached by Custom. The switch has no default, so that a compiler can warn when a new type
    // lacks its case.
    return QGuiApplication::applicationDisplayName();
}

DialogIcon DialogIconOf(DialogType type) {
    switch (type) {
    case DialogType::Warning: return DialogIcon::Exclamation;
    case DialogType::Error: return DialogIcon::StopSign;
    case DialogType::Information: return DialogIcon::Information;
    case DialogType::Confirmation: return DialogIcon::QuestionMark;
    case DialogType::Custom: break;
    }
    return DialogIcon::None;
}

QString ButtonName(DialogButton button) { return QString::fromLatin1(FactsOf(button).name); }
QString ButtonCaption(DialogButton button) { return QString::fromLatin1(FactsOf(button).caption); }
int ButtonResult(DialogButton button) { return FactsOf(button).result; }

std::optional<DialogButton> DefaultButtonOf(DialogButtons buttons) {
    return FirstPresent(buttons, {DialogButton::OK, DialogButton::Yes, DialogButton::Retry});
}

// With Yes and No, Escape answers No while Enter answers Yes; with OK alone, both answer OK.
std::optional<DialogButton> CancelButtonOf(DialogButtons buttons) {
    return FirstPresent(buttons, {DialogButton::Cancel, DialogButton::No, DialogButton::OK});
}

}  // namespace vantrel::monitor
