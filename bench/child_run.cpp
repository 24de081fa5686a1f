/*
 * Forks and execs the child with the extra environment and output redirection, then reaps it with
 * wait4, whose resource usage gives the CPU time and peak memory. When threads are counted, the
 * wait polls every 2 ms and reads /proc in between. Wall time runs from just before the fork to
 * the reap.
 */
#include "bench/child_run.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/monotonic_clock.h"

namespace {

[[noreturn]] void exec_child(std::vector<char*>& argv, const ChildOptions& options) {
    for (const auto& e : options.env) putenv(const_cast<char*>(e.c_str()));
    if (!options.errors.empty()) {
        int null = open("/dev/null", O_WRONLY);
        int err = open(options.errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(null, 1);
        dup2(err, 2);
    }
    execvp(argv[0], argv.data());
    std::perror(argv[0]);
    // 127 is a nonzero status, so the parent's ok comes out false when the exec fails.
    _exit(127);
}

int threads_of(pid_t pid) {
    const std::string folder = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return 0;
    int threads = 0;
    while (dirent* entry = readdir(dir)) threads += entry->d_name[0] != '.';
    closedir(dir);
    return threads;
}

// Reaps the child, counting its threads meanwhile when asked. The pid, or -1.
pid_t reap(pid_t pid, bool count_threads, int* status, rusage* usage, int* most_threads) {
    if (!count_threads) return wait4(pid, status, 0, usage);
    for (;;) {
        // WNOHANG gives 0 while the child runs, so the loop samples threads until the pid or -1
        // comes back.
        const pid_t done = wait4(pid, status, WNOHANG, usage);
        if (done != 0) return done;
        const int threads = threads_of(pid);
        if (threads > *most_threads) *most_threads = threads;
        usleep(2000);
    }
}

}  // namespace

ChildRun run_child(const std::vector<std::string>& args, const ChildOptions& options) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ChildRun run;
    run.started = monotonic_seconds();
    pid_t pid = fork();
    if (pid == 0) exec_child(argv, options);
    int status = 0;
    rusage usage{};
    // On a failed fork or wait, run is returned with ok false and zero times.
    if (pid < 0 || reap(pid, options.count_threads, &status, &usage, &run.most_threads) < 0) {
        return run;
    }
    run.wall = monotonic_seconds() - run.started;
    // User plus system time: 1 s 600000 us and 0 s 500000 us give 1 + 1.1 = 2.1 s; the microsecond
    // sum may pass a million.
    run.cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
              double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    run.peak_kb = usage.ru_maxrss;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}
