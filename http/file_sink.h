#pragma once
// The body written into a file. It goes into a temporary file beside the target (same
// folder) and is renamed over the target only by finish(): a failed or redirected
// download leaves no partial file, and an earlier file of the target's name untouched.
// Paths are GBK; every file operation goes through base/files.h.
#include <cstdio>
#include <memory>
#include <string>

#include "http/body_sink.h"

// Body bytes written into files by every download of the process so far, counted as
// they arrive (a progress display measures the speed of all transfers from it). Any thread.
int64_t file_sink_bytes_total();

class FileSink final : public BodySink {
public:
    // read_size: the largest area() handed out.
    FileSink(std::string target_path, std::size_t read_size);
    // The body written where it is, into a new temporary file in `folder`
    // (base/temporary_files.h) that finish() leaves there, recorded: kept_path() names it.
    static FileSink* new_in_folder(std::string folder, std::size_t read_size);
    ~FileSink() override;

    // CannotCreateFile "fopen() failed" when the target is a folder or the temporary file
    // cannot be created.
    bool open(ExchangeError* error) override;
    bool expect(int64_t, ExchangeError*) override { return true; }
    char* area(std::size_t* want, ExchangeError* error) override;
    bool commit(std::size_t count, ExchangeError* error) override;
    // CannotWriteFile "fwrite() fail" unless every byte was written.
    bool append(const char* data, std::size_t count, ExchangeError* error) override;
    // Closes the file (CannotWriteFile "fwrite() fail" when its last bytes cannot be written) and
    // renames it over the target (CannotCreateFile "fopen() failed" when that fails).
    bool finish(ExchangeError* error) override;
    void discard() override;
    int64_t size() const override { return written_; }

    // The temporary file's path while it exists; empty otherwise.
    const std::string& temporary_path() const { return temporary_; }
    // After finish() of a sink made by new_in_folder: the temporary file holding the body.
    const std::string& kept_path() const { return kept_; }

private:
    std::string target_;
    std::size_t read_size_;
    std::unique_ptr<char[]> buffer_;
    std::string temporary_;
    std::string kept_;
    bool in_folder_ = false;  // target_ is the folder of a file written where it is
    std::FILE* file_ = nullptr;
    int64_t written_ = 0;
};
