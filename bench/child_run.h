#pragma once
// Runs a client of a benchmark as a child process and measures it: wall time from fork
// to reaping, the child's CPU time and its peak memory.
#include <string>
#include <vector>

struct ChildRun {
    double wall = 0, cpu = 0;
    long peak_kb = 0;
    bool ok = false;  // exited with status 0
};

struct ChildOptions {
    std::vector<std::string> env;  // "NAME=value" added to the child's environment
    std::string errors;            // when set: stdout thrown away, stderr into this file
};

ChildRun run_child(const std::vector<std::string>& args, const ChildOptions& options = {});
