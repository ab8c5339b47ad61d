// A program outside the renderer that uses one of its interprocess events as any program would,
// through sem_open of the event's name: it opens the event, making it when it is not there yet, and
// takes the count it is given without waiting. Exit 0 when it took that many sets, 1 when fewer were
// there (it prints how many it took), 2 when the name could not be opened.
//
//   event_counter <name> <count>

#include <semaphore.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>

namespace {

constexpr int USAGE_OR_OPEN_FAILED = 2;
constexpr mode_t OWNER_ONLY = 0600;

} // namespace

int main(int const count, char** const arguments) {
    if (count != 3) {
        std::fprintf(stderr, "usage: event_counter <name> <count>\n");
        return USAGE_OR_OPEN_FAILED;
    }
    std::string const name = std::string("/") + arguments[1];
    sem_t* const event = sem_open(name.c_str(), O_CREAT, OWNER_ONLY, 0u);
    if (event == SEM_FAILED) {
        std::fprintf(stderr, "event_counter: %s: %s\n", name.c_str(), std::strerror(errno));
        return USAGE_OR_OPEN_FAILED;
    }
    int const wanted = std::atoi(arguments[2]);
    int taken = 0;
    while (taken < wanted && sem_trywait(event) == 0) {
        ++taken;
    }
    sem_close(event);
    std::printf("taken %d of %s\n", taken, arguments[1]);
    return taken == wanted ? 0 : 1;
}
