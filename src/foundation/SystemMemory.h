#pragma once
// What the machine can still give the program, for refusing a request before it is tried.
#include <cstdint>

namespace lumo {

// Bytes the kernel reports as available for new allocations (MemAvailable), or -1 when
// that cannot be read.
int64_t AvailableMemory();

} // namespace lumo
