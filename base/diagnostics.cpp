/*
 * Sends each diagnostic line to a function pointer held atomically. By default this is a writer to
 * standard error that takes a mutex, so lines from different threads do not interleave.
 */
#include "base/diagnostics.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace {

void to_standard_error(std::string_view line) {
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

std::atomic<DiagnosticSink> sink{to_standard_error};

}  // namespace

void set_diagnostic_sink(DiagnosticSink replacement) {
    sink.store(replacement != nullptr ? replacement : to_standard_error);
}

void diagnostic(std::string_view line) {
    sink.load()(line);
}
