/*
 * Runs each table rebuild on its own thread and keeps a status per task number for callers that
 * poll. Start reserves the file and records the task, Run does the work on the thread, and Finish
 * writes the final status. The mutex guards the statuses and the thread list, and is not held
 * during the rebuild itself.
 */
#include "PackTasks.h"

#include "storage/TableOps.h"

namespace vantrel::db {

const char* TaskStateName(TaskState state) {
    switch (state) {
        case TaskState::Running: return "running";
        case TaskState::Completed: return "completed";
        case TaskState::Failed: return "failed";
        case TaskState::Unknown: return "unknown";
    }
    return "unknown";
}

PackTasks::~PackTasks() {
    // Joined without taking mutex_, because a thread that is still running needs it in Finish
    // before it can end.
    for (auto& [task, thread] : threads_) thread.join();
}

// A task's thread has nothing left to do once its status is final; joining it then takes no
// time, and keeps a long-running server from collecting threads.
void PackTasks::JoinFinishedThreads() {
    for (auto it = threads_.begin(); it != threads_.end();) {
        const auto status = statuses_.find(it->first);
        // A missing status counts as finished too, since Finish drops only statuses of tasks that
        // have ended.
        if (status != statuses_.end() && status->second.state == TaskState::Running) {
            ++it;
            continue;
        }
        it->second.join();
        it = threads_.erase(it);
    }
}

TaskId PackTasks::Start(const std::filesystem::path& path, std::size_t cacheLimitBytes) {
    if (!std::filesystem::exists(path)) throw EngineError(ErrorCode::NotFound, "Table " + path.string() + " does not exist.");
    // Reserved on the caller's thread, so that InUse reaches the caller directly and not as a
    // failed task.
    auto reservation = tables_.Reserve(path);
    std::lock_guard lock(mutex_);
    JoinFinishedThreads();
    const TaskId task = ++lastTask_;
    // The status is in place before the thread starts, and both happen under the lock, so the
    // thread's own updates come after it.
    statuses_[task] = {TaskState::Running, 0, {}};
    threads_.emplace(task, std::thread(&PackTasks::Run, this, task, path, std::move(reservation), cacheLimitBytes));
    return task;
}

void PackTasks::Run(TaskId task, std::filesystem::path path, std::unique_ptr<FileReservation> reservation,
                    std::size_t cacheLimitBytes) {
    storage::PackOptions options;
    options.cacheLimitBytes = cacheLimitBytes;
    options.progress = [this, task](std::uint64_t position, std::uint64_t) {
        std::lock_guard lock(mutex_);
        statuses_[task].percent = static_cast<std::uint32_t>(position);
    };
    TaskState state = TaskState::Completed;
    std::string message;
    try {
        storage::PackTable(path, options);
    } catch (const std::exception& error) {
        state = TaskState::Failed;
        message = "Pack of " + path.string() + " failed: " + error.what();
    }
    reservation.reset();  // the table is free again before anyone learns that the task ended
    Finish(task, state, message);
}

void PackTasks::Finish(TaskId task, TaskState state, const std::string& message) {
    std::lock_guard lock(mutex_);
    // A failed task keeps the percentage it had reached.
    statuses_[task] = {state, state == TaskState::Completed ? 100u : statuses_[task].percent, message};
    finished_.push_back(task);
    // When the 257th task finishes, the status of the one that finished first is forgotten and
    // reads as unknown from then on.
    if (finished_.size() > kFinishedTasksKept) {
        statuses_.erase(finished_.front());
        finished_.pop_front();
    }
}

TaskStatus PackTasks::StatusOf(TaskId task) const {
    std::lock_guard lock(mutex_);
    const auto found = statuses_.find(task);
    if (found == statuses_.end()) return {TaskState::Unknown, 0, "No task " + std::to_string(task) + " is known."};
    return found->second;
}

}  // namespace vantrel::db
