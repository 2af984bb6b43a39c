#include "ParallelDeflate.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace vantrel {
namespace {

// Large enough that the pieces' seams cost nothing measurable in size, small enough that the
// pieces in flight stay a few megabytes.
constexpr std::uint64_t kPieceBytes = 256 * 1024;
constexpr std::uint64_t kDictionaryBytes = 32 * 1024;  // Deflate's window
constexpr int kMaxWorkers = 4;
constexpr int kSlotsPerWorker = 2;  // a worker never waits for the reader while one piece is read

// One worker's raw Deflate stream (no zlib header: the ZIP entry holds bare Deflate data).
class DeflateStream {
public:
    explicit DeflateStream(int level) {
        if (deflateInit2(&stream_, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::runtime_error("Unable to start the compression.");
    }
    ~DeflateStream() { deflateEnd(&stream_); }
    DeflateStream(const DeflateStream&) = delete;
    DeflateStream& operator=(const DeflateStream&) = delete;
    z_stream* get() { return &stream_; }

private:
    z_stream stream_{};
};

std::string ReadError(const std::filesystem::path& file, const std::string& reason) {
    return "Unable to read " + file.string() + ": " + reason;
}

// The piece's Deflate data, primed with the window before it so that it compresses as well as one
// stream would. All but the last end with a sync flush: byte-aligned, not final, so the pieces
// joined are one valid stream.
std::vector<unsigned char> DeflatePiece(z_stream& stream, std::vector<unsigned char>& input, std::size_t dictionarySize,
                                        bool last, const std::filesystem::path& file) {
    const auto dictionary = static_cast<uInt>(dictionarySize);
    const auto length = static_cast<uInt>(input.size() - dictionarySize);
    if (deflateReset(&stream) != Z_OK ||
        (dictionary > 0 && deflateSetDictionary(&stream, input.data(), dictionary) != Z_OK))
        throw std::runtime_error("Unable to compress " + file.string() + ".");
    // The bound, plus room for the sync flush's empty block.
    std::vector<unsigned char> output(deflateBound(&stream, length) + 16);
    stream.next_in = input.data() + dictionary;
    stream.avail_in = length;
    std::size_t written = 0;
    for (;;) {
        stream.next_out = output.data() + written;
        stream.avail_out = static_cast<uInt>(output.size() - written);
        const int result = deflate(&stream, last ? Z_FINISH : Z_SYNC_FLUSH);
        written = output.size() - stream.avail_out;
        if (result == Z_STREAM_END || (!last && result == Z_OK && stream.avail_out > 0)) break;
        if (result != Z_OK && result != Z_BUF_ERROR)
            throw std::runtime_error("Unable to compress " + file.string() + ".");
        output.resize(output.size() * 2);
    }
    // Only what was written waits in the ring: a fraction of the bound's room.
    return std::vector<unsigned char>(output.begin(), output.begin() + static_cast<std::ptrdiff_t>(written));
}

}  // namespace

ParallelDeflate::ParallelDeflate(std::filesystem::path file, std::uint64_t size, int level, int workers)
    : file_(std::move(file)),
      size_(size),
      // An empty file still needs one piece: the stream's final block.
      pieces_(std::max<std::uint64_t>(1, (size + kPieceBytes - 1) / kPieceBytes)) {
    workers = std::max(1, workers);
    slots_.resize(static_cast<std::size_t>(workers * kSlotsPerWorker));
    try {
        for (int i = 0; i < workers; ++i) workers_.emplace_back([this, level] { Work(level); });
    } catch (...) {
        StopWorkers();
        throw;
    }
}

ParallelDeflate::~ParallelDeflate() { StopWorkers(); }

void ParallelDeflate::StopWorkers() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& worker : workers_)
        if (worker.joinable()) worker.join();
}

int ParallelDeflate::WorkersForThisMachine() {
    return std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, kMaxWorkers);
}

void ParallelDeflate::Work(int level) {
    try {
        DeflateStream stream(level);
        std::ifstream in(file_, std::ios::binary);
        if (!in) throw std::runtime_error(ReadError(file_, std::generic_category().message(errno)));
        std::vector<unsigned char> input;
        for (;;) {
            std::uint64_t index = 0;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                // A piece is started only once its slot in the ring is free again.
                changed_.wait(lock, [&] {
                    return stopping_ || !failure_.empty() || nextToStart_ >= pieces_ ||
                           nextToStart_ < nextToRead_ + slots_.size();
                });
                if (stopping_ || !failure_.empty() || nextToStart_ >= pieces_) return;
                index = nextToStart_++;
            }
            const std::uint64_t start = index * kPieceBytes;
            const std::uint64_t dictionary = std::min(start, kDictionaryBytes);
            const std::uint64_t length = std::min(kPieceBytes, size_ - start);
            input.resize(static_cast<std::size_t>(dictionary + length));
            in.seekg(static_cast<std::streamoff>(start - dictionary));
            in.read(reinterpret_cast<char*>(input.data()), static_cast<std::streamsize>(input.size()));
            if (static_cast<std::uint64_t>(in.gcount()) != input.size())
                throw std::runtime_error(ReadError(file_, "it ended before " + std::to_string(size_) + " bytes"));
            std::vector<unsigned char> bytes =
                DeflatePiece(*stream.get(), input, dictionary, index + 1 == pieces_, file_);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                Piece& slot = SlotOf(index);
                slot.index = index;
                slot.bytes = std::move(bytes);
                slot.ready = true;
            }
            changed_.notify_all();
        }
    } catch (const std::exception& error) {
        Fail(error.what());
    } catch (...) {
        Fail("Unable to compress " + file_.string() + ".");
    }
}

void ParallelDeflate::Fail(const std::string& reason) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (failure_.empty()) failure_ = reason;
    }
    changed_.notify_all();
}

std::size_t ParallelDeflate::Read(char* buffer, std::size_t capacity) {
    if (capacity == 0) return 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (nextToRead_ >= pieces_) return 0;
        if (!failure_.empty()) throw std::runtime_error(failure_);
        Piece& piece = SlotOf(nextToRead_);
        if (!piece.ready || piece.index != nextToRead_) {
            changed_.wait(lock);
            continue;
        }
        const std::size_t count = std::min(capacity, piece.bytes.size() - readOffset_);
        std::copy_n(piece.bytes.data() + readOffset_, count, buffer);
        readOffset_ += count;
        if (readOffset_ == piece.bytes.size()) {
            piece = Piece{};
            readOffset_ = 0;
            ++nextToRead_;
            inputDone_ = std::min(size_, nextToRead_ * kPieceBytes);
            lock.unlock();
            changed_.notify_all();
        }
        if (count > 0) return count;
        if (!lock.owns_lock()) lock.lock();
    }
}

}  // namespace vantrel
