// Holds the machine's warm free memory, so that the next program's first touches land on pages
// the host has taken back (as on a new machine). Touches 32 MB chunks until one costs more than
// LIMIT ms per MB (default 1.2) or MAX MB are held, prints what it holds, then waits to be killed.
//
//   hold_warm_memory MAX [LIMIT]
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

static double Now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s MAX_MB [LIMIT_MS_PER_MB]\n", argv[0]);
        return 2;
    }
    const size_t most = (size_t)atol(argv[1]) << 20, chunk = (size_t)32 << 20;
    const double limit = argc > 2 ? atof(argv[2]) : 1.2;
    size_t held = 0;
    double rate = 0;
    while (held < most) {
        char* p = mmap(NULL, chunk, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            break;
        madvise(p, chunk, MADV_NOHUGEPAGE); // page by page, as the guest hands them out
        const double t0 = Now();
        for (size_t i = 0; i < chunk; i += 4096)
            p[i] = 1;
        held += chunk;
        rate = (Now() - t0) / 32;
        if (rate > limit)
            break;
    }
    printf("held %zu MB, last chunk %.2f ms per MB\n", held >> 20, rate);
    fflush(stdout);
    pause();
    return 0;
}
