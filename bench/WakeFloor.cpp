// The cheapest process that wakes once a second: it sleeps to each whole second and does
// nothing else. bench/cpu_vs_vnstat.sh runs it beside the two daemons, so the CPU time a
// once-a-second wake-up costs on the machine by itself can be told from what the sampler adds.
#include <time.h>

int main() {
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (;;) {
        ++next.tv_sec;
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) != 0) {
            // EINTR: sleep on to the same second
        }
    }
}
