// Table rebuilds that run in the background and are followed by task number. A task ends as
// completed, or failed with the reason; a number never given (or long forgotten) is unknown, so
// a caller that polls always comes to an end.
#pragma once

#include "EngineTypes.h"
#include "OpenTables.h"

#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace vantrel::db {

class PackTasks {
public:
    explicit PackTasks(OpenTables& tables) : tables_(tables) {}
    // Waits for running tasks.
    ~PackTasks();
    PackTasks(const PackTasks&) = delete;
    PackTasks& operator=(const PackTasks&) = delete;

    // Reserves the file now (raising InUse when a cursor has it) and rebuilds it on a thread.
    TaskId Start(const std::filesystem::path& path, std::size_t cacheLimitBytes);
    TaskStatus StatusOf(TaskId task) const;

private:
    static constexpr std::size_t kFinishedTasksKept = 256;

    void Run(TaskId task, std::filesystem::path path, std::unique_ptr<FileReservation> reservation,
             std::size_t cacheLimitBytes);
    void Finish(TaskId task, TaskState state, const std::string& message);
    void JoinFinishedThreads();  // under mutex_

    OpenTables& tables_;
    mutable std::mutex mutex_;
    TaskId lastTask_ = 0;
    std::map<TaskId, TaskStatus> statuses_;
    std::deque<TaskId> finished_;
    std::map<TaskId, std::thread> threads_;
};

}  // namespace vantrel::db
