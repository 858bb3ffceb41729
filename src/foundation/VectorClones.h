#pragma once
// Marks a function to be built a second time for x86-64-v3 processors (AVX2: eight lanes,
// gathers, shifts by a register), the build to run picked at load. Not under the sanitizers:
// the choosing runs before their run-time is set up.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_ADDRESS__) && \
    !defined(__SANITIZE_THREAD__)
#define LUMO_ALSO_FOR_X86_64_V3 __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define LUMO_ALSO_FOR_X86_64_V3
#endif
