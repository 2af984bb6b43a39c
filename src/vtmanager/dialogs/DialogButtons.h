// The kinds and buttons of the server monitor's message dialogs: the caption and icon of each
// dialog type, each button's name, caption and result, and which button answers Enter and which
// answers Escape. Plain data and functions, so the rules are testable without a window.
#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>

namespace vantrel::monitor {

enum class DialogType { Warning = 0, Error = 1, Information = 2, Confirmation = 3, Custom = 4 };

// In the order the buttons are laid out from left to right.
enum class DialogButton { Yes, No, OK, Cancel, Abort, Retry, Ignore, All, NoToAll, YesToAll, Help };
inline constexpr std::array kAllDialogButtons{
    DialogButton::Yes,   DialogButton::No,     DialogButton::OK,  DialogButton::Cancel,
    DialogButton::Abort, DialogButton::Retry,  DialogButton::Ignore, DialogButton::All,
    DialogButton::NoToAll, DialogButton::YesToAll, DialogButton::Help};

// The value a dialog's modal loop returns for each way it was closed.
namespace dialog_result {
inline constexpr int kNone = 0;  // the Help button: it does not close the dialog
inline constexpr int kOK = 1;
inline constexpr int kCancel = 2;  // also the close box and the time-out
inline constexpr int kAbort = 3;
inline constexpr int kRetry = 4;
inline constexpr int kIgnore = 5;
inline constexpr int kYes = 6;
inline constexpr int kNo = 7;
inline constexpr int kAll = 8;
inline constexpr int kNoToAll = 9;
inline constexpr int kYesToAll = 10;
}  // namespace dialog_result

// A set of buttons: DialogButtons{DialogButton::Yes, DialogButton::No}.
class DialogButtons {
public:
    constexpr DialogButtons() = default;
    constexpr DialogButtons(std::initializer_list<DialogButton> buttons) {
        for (DialogButton button : buttons) bits_ |= Bit(button);
    }
    constexpr bool Has(DialogButton button) const { return (bits_ & Bit(button)) != 0; }
    int Count() const;

private:
    static constexpr std::uint32_t Bit(DialogButton button) { return 1u << static_cast<unsigned>(button); }
    std::uint32_t bits_ = 0;
};

enum class DialogIcon { None, Exclamation, StopSign, Information, QuestionMark };

// The caption of a dialog type; the custom type takes the application's display name.
QString DialogCaption(DialogType type);
DialogIcon DialogIconOf(DialogType type);

QString ButtonName(DialogButton button);     // the object name, "NoToAll"
QString ButtonCaption(DialogButton button);  // with its mnemonic, "N&o to All"
int ButtonResult(DialogButton button);

// Enter: OK, else Yes, else Retry. Escape: Cancel, else No, else OK. None when the set lacks all.
std::optional<DialogButton> DefaultButtonOf(DialogButtons buttons);
std::optional<DialogButton> CancelButtonOf(DialogButtons buttons);

}  // namespace vantrel::monitor
