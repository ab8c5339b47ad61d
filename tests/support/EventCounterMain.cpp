// A program outside the renderer that uses one of its interprocess events as any program would,
// through sem_open of the event's name: it opens the event, making it when it is not there yet, and
// takes the count it is given. Without a mode it makes the event with mode 0600 and takes what is
// there without waiting; with a mode (octal, under the umask it is started with) it makes the event
// with that mode, as a waiter that starts before the renderer does, and waits for each set, for at
// most WAIT_LIMIT_SECONDS in all. Exit 0 when it took that many sets, 1 when fewer were there (it
// prints how many it took), 2 when the name could not be opened or the arguments are wrong.
//
//   event_counter <name> <count> [<mode>]

#include <semaphore.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>

namespace {

constexpr int USAGE_OR_OPEN_FAILED = 2;
constexpr mode_t OWNER_ONLY = 0600;
constexpr int OCTAL = 8;
// How long a waiter waits for all its sets before it reports the ones it took: the bound of a test
// whose run does not wake it, well within the tests' own time-out, not a measure of anything.
constexpr time_t WAIT_LIMIT_SECONDS = 120;

// Takes one set: at once, or by the deadline where there is one.
bool take(sem_t* const event, timespec const* const deadline) {
    if (!deadline) {
        return sem_trywait(event) == 0;
    }
    while (sem_timedwait(event, deadline) != 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

} // namespace

int main(int const count, char** const arguments) {
    if (count != 3 && count != 4) {
        std::fprintf(stderr, "usage: event_counter <name> <count> [<mode>]\n");
        return USAGE_OR_OPEN_FAILED;
    }
    bool const waits = count == 4;
    mode_t const mode = waits ? static_cast<mode_t>(std::strtoul(arguments[3], nullptr, OCTAL)) : OWNER_ONLY;
    std::string const name = std::string("/") + arguments[1];
    sem_t* const event = sem_open(name.c_str(), O_CREAT, mode, 0u);
    if (event == SEM_FAILED) {
        std::fprintf(stderr, "event_counter: %s: %s\n", name.c_str(), std::strerror(errno));
        return USAGE_OR_OPEN_FAILED;
    }
    timespec deadline{};
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += WAIT_LIMIT_SECONDS;
    int const wanted = std::atoi(arguments[2]);
    int taken = 0;
    while (taken < wanted && take(event, waits ? &deadline : nullptr)) {
        ++taken;
    }
    sem_close(event);
    std::printf("taken %d of %s\n", taken, arguments[1]);
    return taken == wanted ? 0 : 1;
}
