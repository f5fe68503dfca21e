// The CPU time of running processes, to the nanosecond: the process CPU clock of each PID
// (clock_getcpuclockid), which sums every thread the process ever had, those already ended too.
// /proc/PID/stat gives the same sum in 10 ms ticks only, and the threads' schedstat lines lose
// the threads that ended; a daemon that wakes for some microseconds a second needs neither.
//
//   bench_cpu_clock PID...    one line per PID: its CPU time in nanoseconds, or - when it is gone
#include <sys/types.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        const long pid = std::strtol(argv[i], nullptr, 10);
        clockid_t clock{};
        timespec t{};
        if (pid <= 0 || clock_getcpuclockid(static_cast<pid_t>(pid), &clock) != 0 || clock_gettime(clock, &t) != 0) {
            std::puts("-");
            status = 1;
            continue;
        }
        std::printf("%lld\n", static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec);
    }
    return status;
}
