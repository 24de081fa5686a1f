/*
 * Writes a download's body into a temporary file, counting bytes both per sink and across the
 * process. open() creates the temporary file, beside the target or inside a folder for sinks made
 * by new_in_folder; area() with commit(), or append(), then feed it through a stdio buffer.
 * finish() closes it and either renames it over the target or keeps it under kept_path().
 * discard(), also run by the destructor, closes the file and removes the temporary file still
 * recorded in temporary_.
 */
#include "http/file_sink.h"

#include <atomic>
#include <new>

#include "base/files.h"
#include "base/temporary_files.h"
#include "http/http_client.h"

namespace {

// Shared by every sink in the process; relaxed adds and loads suffice because no other data is
// published through this counter.
std::atomic<int64_t> bytes_total{0};

}  // namespace

int64_t file_sink_bytes_total() {
    return bytes_total.load(std::memory_order_relaxed);
}

FileSink::FileSink(std::string target_path, std::size_t read_size)
    : target_(std::move(target_path)), read_size_(read_size) {}

FileSink* FileSink::new_in_folder(std::string folder, std::size_t read_size) {
    auto* sink = new (std::nothrow) FileSink(std::move(folder), read_size);
    // Set only after a successful allocation; with nothrow new a failed allocation hands null to
    // the caller instead of throwing.
    if (sink != nullptr) sink->in_folder_ = true;
    return sink;
}

FileSink::~FileSink() {
    discard();
}

bool FileSink::open(ExchangeError* error) {
    // A folder of that name would only show when the temporary file is renamed.
    if (!in_folder_ && folder_exists(target_.c_str())) {
        *error = ExchangeError::of(SinkFailure::CannotCreate, kCannotOpenFileText);
        return false;
    }
    // temporary_ receives the new file's path, which the rename in finish() and the removal in
    // discard() both need.
    file_ = in_folder_ ? temporary_file_create(target_, &temporary_)
                       : temporary_file_beside(target_, &temporary_);
    if (file_ == nullptr) {
        // Cleared so that discard() removes nothing for a file that was never created.
        temporary_.clear();
        *error = ExchangeError::of(SinkFailure::CannotCreate, kCannotOpenFileText);
        return false;
    }
    // Pieces as large as a read go to the file in one write; smaller ones (TLS records,
    // chunks) are gathered up to that size first.
    std::setvbuf(file_, nullptr, _IOFBF, read_size_);
    return true;
}

char* FileSink::area(std::size_t* want, ExchangeError* error) {
    // Clamp: a caller asking 64 KiB of a sink whose read_size is 16 KiB gets 16 KiB back in *want.
    if (*want > read_size_) *want = read_size_;
    // Allocated on the first call only and reused by every later area().
    if (buffer_ == nullptr) buffer_.reset(new (std::nothrow) char[read_size_]);
    if (buffer_ == nullptr)
        *error = ExchangeError::of(SinkFailure::OutOfMemory,
                                   out_of_memory_text(static_cast<long long>(read_size_)));
    return buffer_.get();
}

bool FileSink::commit(std::size_t count, ExchangeError* error) {
    return append(buffer_.get(), count, error);
}

bool FileSink::append(const char* data, std::size_t count, ExchangeError* error) {
    if (count == 0) return true;
    if (file_ == nullptr || std::fwrite(data, 1, count, file_) != count) {
        *error = ExchangeError::of(SinkFailure::CannotWrite, kCannotWriteFileText);
        return false;
    }
    written_ += static_cast<int64_t>(count);
    bytes_total.fetch_add(static_cast<int64_t>(count), std::memory_order_relaxed);
    return true;
}

bool FileSink::finish(ExchangeError* error) {
    std::FILE* file = file_;
    // file_ is cleared before fclose so that discard(), called on failure, never closes the same
    // FILE a second time.
    file_ = nullptr;
    if (file == nullptr || std::fclose(file) != 0) {
        *error = ExchangeError::of(SinkFailure::CannotWrite, kCannotWriteFileText);
        discard();
        return false;
    }
    if (in_folder_) {
        // The file stays in the folder; clearing temporary_ keeps discard() and the destructor
        // from removing it.
        kept_ = std::move(temporary_);
        temporary_.clear();
        return true;
    }
    if (!file_rename(temporary_.c_str(), target_.c_str())) {
        *error = ExchangeError::of(SinkFailure::CannotCreate, kCannotOpenFileText);
        discard();
        return false;
    }
    // After the rename the temporary path no longer names a file, so it is forgotten rather than
    // removed, and clearing it keeps discard() away from the renamed target.
    temporary_file_forget(temporary_);
    temporary_.clear();
    return true;
}

void FileSink::discard() {
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
    if (!temporary_.empty()) temporary_file_remove(temporary_);
    temporary_.clear();
}
