#pragma once
// Runs a client of a benchmark as a child process and measures it: wall time from fork
// to reaping, the child's CPU time and its peak memory.
#include <string>
#include <vector>

struct ChildRun {
    double started = 0;  // monotonic_seconds() at the fork
    double wall = 0, cpu = 0;
    long peak_kb = 0;
    int most_threads = 0;  // with count_threads: the most threads seen at once
    bool ok = false;       // exited with status 0
};

struct ChildOptions {
    std::vector<std::string> env;  // "NAME=value" added to the child's environment
    std::string errors;            // when set: stdout thrown away, stderr into this file
    // Counts the child's threads every 2 ms while it runs (the rows `ps -L` shows, read
    // from /proc/<pid>/task); the looking costs the wall time a little.
    bool count_threads = false;
};

ChildRun run_child(const std::vector<std::string>& args, const ChildOptions& options = {});
