// The Deflate stream of one file, compressed in pieces on worker threads so that a ZIP of large
// table files takes every core instead of one. ZipFiles hands the stream to libzip as an entry's
// compressed data; any ZIP reader inflates it like any other (each piece starts with the 32 KiB
// before it as its dictionary and ends on a byte boundary with an empty stored block, the last
// one with the final block). Memory stays bounded: at most a few pieces are in flight, whatever
// the file's size. Owned by one thread; the workers are its own.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vantrel {

class ParallelDeflate {
public:
    // Starts deflating `size` bytes of `file` at `level` (zlib's 1 to 9) on `workers` threads (at
    // least one).
    ParallelDeflate(std::filesystem::path file, std::uint64_t size, int level, int workers);
    ~ParallelDeflate();  // stops the workers and waits for them
    ParallelDeflate(const ParallelDeflate&) = delete;
    ParallelDeflate& operator=(const ParallelDeflate&) = delete;

    // Copies the next bytes of the stream into `buffer`, waiting for the piece that holds them;
    // 0 at the end of the stream. Raises std::runtime_error when a worker failed (the file could
    // not be read, or held fewer bytes than `size`).
    std::size_t Read(char* buffer, std::size_t capacity);

    // The bytes of the file whose compressed form Read has handed out completely.
    std::uint64_t InputDone() const { return inputDone_; }

    // The workers worth starting on this machine.
    static int WorkersForThisMachine();

private:
    struct Piece {
        std::uint64_t index = 0;
        bool ready = false;
        std::vector<unsigned char> bytes;
    };

    void Work(int level);
    void StopWorkers();
    void Fail(const std::string& reason);  // the first failure is the one Read raises
    Piece& SlotOf(std::uint64_t index) { return slots_[index % slots_.size()]; }

    const std::filesystem::path file_;
    const std::uint64_t size_;
    const std::uint64_t pieces_;
    std::vector<Piece> slots_;  // a ring: piece i lies in slot i % size while in flight

    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t nextToStart_ = 0;  // the next piece a worker takes
    std::uint64_t nextToRead_ = 0;   // the piece Read hands out
    std::size_t readOffset_ = 0;     // within that piece
    std::uint64_t inputDone_ = 0;
    bool stopping_ = false;
    std::string failure_;  // the first worker's error; empty while all is well
    std::vector<std::thread> workers_;
};

}  // namespace vantrel
