// The program whose start the Alt+letter benchmark times: the first thing it
// does is write the CLOCK_MONOTONIC time at which it began, in nanoseconds,
// as 8 bytes, into the FIFO that VEXLIN_PROBE_STARTED_FIFO names; then it
// ends. Linked statically, so that nothing but the exec itself comes before.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

int main()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const int64_t nanoseconds = static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
    if (const char* fifo = std::getenv("VEXLIN_PROBE_STARTED_FIFO"); fifo != nullptr) {
        const int descriptor = ::open(fifo, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (descriptor >= 0) {
            [[maybe_unused]] const ssize_t written = ::write(descriptor, &nanoseconds, sizeof nanoseconds);
            ::close(descriptor);
        }
    }
    return 0;
}
