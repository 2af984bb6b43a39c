#include "RepairRun.h"

#include "backup/ZipFiles.h"
#include "base/FileHelpers.h"
#include "base/PathText.h"

#include <optional>
#include <utility>

namespace vantrel::monitor {
namespace {

using repair::TffRepairState;

// Runs `action` when the scope ends, also when it ends by an exception.
template <typename Action>
class AtScopeEnd {
public:
    explicit AtScopeEnd(Action action) : action_(std::move(action)) {}
    ~AtScopeEnd() { action_(); }
    AtScopeEnd(const AtScopeEnd&) = delete;
    AtScopeEnd& operator=(const AtScopeEnd&) = delete;

private:
    Action action_;
};

bool IsLogTable(const std::filesystem::path& file) {
    return FromPath(file.filename()).compare(QStringLiteral("LOG.FF2"), Qt::CaseInsensitive) == 0;
}

}  // namespace

QString VerifyNotIdleMessage() { return QStringLiteral("Verify can be performed only when this utility is Idle."); }

QString RepairNotIdleMessage() { return QStringLiteral("Repair can be performed only when this utility is Idle."); }

QString DeleteLogQuestion(std::uintmax_t size) {
    return QStringLiteral("The LOG file is abnormally large at ") + QString::number(size) +
           QStringLiteral(" bytes. We suggest you delete this file. No important information will be lost. ") +
           QStringLiteral("Delete the LOG.FF2 file ?");
}

RepairRun::RepairRun(RepairRunView& view, const SharedSettings& settings) : view_(view), settings_(settings) {}

std::vector<std::filesystem::path> RepairRun::TableFiles() const {
    return repair::TableFilesIn(ToPath(settings_.DataFolder));
}

void RepairRun::Verify() {
    if (!Idle()) return view_.ShowNotice(VerifyNotIdleMessage());
    RunAll(TffRepairState::rsVerifying);
}

void RepairRun::Repair() {
    if (!Idle()) return view_.ShowNotice(RepairNotIdleMessage());
    BackUpTables();
    RunAll(TffRepairState::rsRepairing);
}

// The tables as they are before any repair: all of the data folder in one new ZIP.
void RepairRun::BackUpTables() {
    ZipFiles(settings_.DataFolder + QStringLiteral("*.ff2"), NewBackupZipPath(settings_));
}

// The start buttons stay disabled from the first repaint the run allows until it has ended.
void RepairRun::RunAll(TffRepairState state) {
    state_ = state;
    view_.SetStartButtonsEnabled(false);
    AtScopeEnd backToIdle([this] {
        state_ = TffRepairState::rsIdle;
        view_.SetStartButtonsEnabled(true);
    });
    view_.HandlePendingEvents();
    ProcessAllFiles();
    view_.HandlePendingEvents();
}

void RepairRun::ProcessAllFiles() {
    repair::RepairLog log([this](const std::string& line) { view_.LogLine(QString::fromStdString(line)); });
    log.OnProgress = [this](std::uint64_t position, std::uint64_t total) { view_.EngineProgress(position, total); };
    log.OnComplete = [this] { view_.EngineComplete(); };
    AtScopeEnd finish([&log] { log.Finish(); });
    for (const auto& file : TableFiles()) {
        if (!DeletedOversizedLog(file)) ProcessFile(log, file);
    }
}

// A file that cannot be opened, or whose run fails, gets its verdict line in the log and its
// message in a box; the files after it are processed all the same.
void RepairRun::ProcessFile(repair::RepairLog& log, const std::filesystem::path& file) {
    std::optional<QString> failure;
    log.OnFailure = [&failure](const std::string& message) { failure = QString::fromStdString(message); };
    {
        view_.SetBusyCursor(true);
        AtScopeEnd restoreCursor([this] { view_.SetBusyCursor(false); });
        log.ProcessFile(file, state_ == TffRepairState::rsRepairing ? repair::RunKind::Repair : repair::RunKind::Verify);
    }
    log.OnFailure = nullptr;
    if (failure) view_.ShowError(*failure);
}

// The change log of the time clock can grow far beyond what it is worth keeping; the operator
// may drop it instead of having it checked. True when it was deleted and is not to be processed.
bool RepairRun::DeletedOversizedLog(const std::filesystem::path& file) {
    if (!IsLogTable(file)) return false;
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error || size <= kLogFileSizeLimit) return false;
    if (!view_.ConfirmYes(DeleteLogQuestion(size))) return false;
    const int code = EraseFile(FromPath(file));
    if (code == 0) {
        view_.LogLine(QStringLiteral("LOG file deleted."));
        return true;
    }
    view_.LogLine(QStringLiteral("LOG file could not be deleted: ") + EraseErrorText(code));
    return false;
}

}  // namespace vantrel::monitor
