// The POSIX side of console.h.
#include <pthread.h>
#include <signal.h>

#include <csignal>
#include <system_error>
#include <thread>

#include "cli/console.h"

namespace {

void watch(sigset_t signals, void (*on_interrupt)()) {
    for (;;) {
        int received = 0;
        if (sigwait(&signals, &received) == 0) on_interrupt();
    }
}

}  // namespace

void console_start() {}

std::vector<std::string> console_arguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

void console_write(std::FILE* stream, std::string_view utf8) {
    std::fwrite(utf8.data(), 1, utf8.size(), stream);
    std::fflush(stream);
}

void console_watch_interrupts(void (*on_interrupt)(), void (*)()) {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    // A file over the size limit is a failed write with its message, not a silent end.
    std::signal(SIGXFSZ, SIG_IGN);
    // Blocked before any thread starts, so every thread inherits the mask and only
    // the watcher receives them.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    try {
        std::thread(watch, signals, on_interrupt).detach();
    } catch (const std::system_error&) {
        pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
    }
}
