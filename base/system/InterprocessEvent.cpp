#include "base/system/InterprocessEvent.h"

#include "base/common/Exception.h"

#include <cerrno>
#include <ctime>
#include <string>
#include <unistd.h>

namespace Tessra {
namespace {

constexpr int MAX_NAME_LENGTH = 30;
// How often the name may change under a run that opens or creates it before the run gives up:
// another process that removes the name, or makes the event anew under it, each time it is used.
constexpr int MAX_ATTEMPTS = 8;

// What a name gave.
enum class Outcome { Opened, Created, Missing, OtherUsers };

// Opens the event under `path`, or makes it where the mode allows and the name is free. A name
// taken between the look and the making, and a file that left the name after it was opened, send
// the run to the name again.
Outcome settle(Detail::EventFile& file, std::string const& path, InterprocessEvent::CreateMode const mode) {
    int replaced = 0;
    int taken = 0;
    for (int attempt = 0; attempt < MAX_ATTEMPTS; ++attempt) {
        switch (file.open(path)) {
        case Detail::EventFile::Found::Event:
            return Outcome::Opened;
        case Detail::EventFile::Found::OtherUsers:
            return Outcome::OtherUsers;
        case Detail::EventFile::Found::Replaced:
            ++replaced;
            continue;
        case Detail::EventFile::Found::Nothing:
            break;
        }
        if (mode == InterprocessEvent::CreateMode::OpenExisting) {
            return Outcome::Missing;
        }
        if (file.create(path)) {
            return Outcome::Created;
        }
        ++taken;
    }
    throw Exception(String::fromUtf8(("'" + path + "' kept changing while it was opened: in " +
                                      std::to_string(MAX_ATTEMPTS) + " tries, " + std::to_string(replaced) +
                                      " times the file opened was removed from the name or replaced, " +
                                      std::to_string(taken) + " times the name was taken as the event was made")
                                         .c_str()));
}

timespec deadlineAfter(long long const timeoutMs) {
    timespec deadline{};
    clock_gettime(CLOCK_REALTIME, &deadline);
    long long const ms = timeoutMs > 0 ? timeoutMs : 0;
    deadline.tv_sec += static_cast<time_t>(ms / 1000);
    deadline.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    return deadline;
}

} // namespace

InterprocessEvent::InterprocessEvent(String const& name, CreateMode const mode) : mName(name) {
    std::string const given(String::toNative(name).cStr());
    if (name.length() == 0 || name.length() > MAX_NAME_LENGTH) {
        throw Exception("Could not create InterprocessEvent (name is too short or long).");
    }
    if (given.find('/') != std::string::npos) {
        throw Exception("Could not create InterprocessEvent " + name.quoted() + " (a name holds no '/').");
    }
    Outcome outcome = Outcome::Missing;
    try {
        // The name given is the event's, as the programs that wait for it know it. Only where another
        // user holds it does this user's event go under a name of the user's own. Any user may make
        // that name too: where other users hold both, no event of this user can be had.
        std::string const plainPath = Detail::EventFile::pathOf(given);
        outcome = settle(mFile, plainPath, mode);
        if (outcome == Outcome::OtherUsers) {
            std::string const own = given + "." + std::to_string(::getuid());
            mName = String::fromUtf8(own.c_str());
            std::string const ownPath = Detail::EventFile::pathOf(own);
            outcome = settle(mFile, ownPath, mode);
            if (outcome == Outcome::OtherUsers) {
                throw Exception(
                    String::fromUtf8(("'" + ownPath + "' is another user's, as is '" + plainPath + "'").c_str()));
            }
        }
    } catch (Exception const& error) {
        throw Exception("Could not create InterprocessEvent " + name.quoted() + ": " + error.getMessage());
    }
    if (mode == CreateMode::CreateNew && outcome == Outcome::Opened) {
        throw Exception("InterprocessEvent " + name.quoted() + " already exists.");
    }
    if (outcome == Outcome::Missing) {
        throw Exception("InterprocessEvent " + name.quoted() + " does not exist.");
    }
}

void InterprocessEvent::set() {
    sem_post(mFile.semaphore());
}

bool InterprocessEvent::wait(Optional<long long> const timeoutMs) {
    if (!timeoutMs) {
        while (sem_wait(mFile.semaphore()) != 0) {
            if (errno != EINTR) {
                return false;
            }
        }
        return true;
    }
    // An absolute deadline keeps interrupted waits from stretching the time-out.
    timespec const deadline = deadlineAfter(*timeoutMs);
    while (sem_timedwait(mFile.semaphore(), &deadline) != 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

} // namespace Tessra
