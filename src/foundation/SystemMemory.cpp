/*
 * Scans /proc/meminfo line by line until the MemAvailable entry parses, then turns its kilobytes
 * into bytes; a missing file or entry gives -1.
 */
#include "foundation/SystemMemory.h"

#include <cstdio>
#include <cstring>

namespace lumo {

int64_t AvailableMemory()
{
    std::FILE* f = std::fopen("/proc/meminfo", "r");
    if (!f)
        return -1;
    char line[256];
    long long kb = -1;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "MemAvailable: %lld kB", &kb) == 1)
            break;
    std::fclose(f);
    return kb < 0 ? -1 : int64_t(kb) * 1024;
}

} // namespace lumo
