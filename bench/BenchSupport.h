#pragma once
// What the benchmark programs share.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "model/QvDocument.h"

using BenchClock = std::chrono::steady_clock;
inline double Seconds(BenchClock::time_point since)
{
    return std::chrono::duration<double>(BenchClock::now() - since).count();
}

// Loads the order-lines table of bench_qvd named on the command line and waits for its counts;
// false (after the usage line) without one.
inline bool LoadOrderLines(int argc, char** argv, lumo::TQvDocument& doc)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE (the order-lines table of bench_qvd)\n", argv[0]);
        return false;
    }
    doc.LoadData(argv[1], false);
    doc.DD().WaitForTasks();
    return true;
}

// The process's peak resident memory so far, in KB.
inline long PeakRssKb()
{
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}
