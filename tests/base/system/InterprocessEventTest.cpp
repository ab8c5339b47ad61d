#include "base/system/InterprocessEvent.h"

#include "base/common/ScopeGuard.h"
#include "tests/support/ExceptionMessage.h"
#include "tests/support/UmaskSetting.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <semaphore.h>
#include <stop_token>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace Tessra {
namespace {

// A name of this test process, removed from the system again when the test ends.
class EventName {
public:
    explicit EventName(std::string const& tag) : mName("tessraTest" + tag + std::to_string(getpid())) {
        sem_unlink(mName.c_str());
    }
    ~EventName() { sem_unlink(mName.c_str()); }
    String text() const { return String(mName.c_str()); }
    // The name as the system's semaphores take it: the event's own while no other user holds it.
    std::string const& plain() const { return mName; }

private:
    std::string mName;
};

using Mode = InterprocessEvent::CreateMode;

TEST(InterprocessEventTest, NameLengthIsOneToThirtyCharacters) {
    std::string const tooShortOrLong = "Could not create InterprocessEvent (name is too short or long).";
    EXPECT_EQ(Testing::messageOf([] { InterprocessEvent(String(""), Mode::CreateOrOpen); }), tooShortOrLong);
    EXPECT_EQ(Testing::messageOf([] { InterprocessEvent(String(std::string(31, 'n').c_str()), Mode::CreateOrOpen); }),
              tooShortOrLong);

    std::string const thirty = "tessraT" + std::to_string(getpid()) + std::string(30, 'x');
    std::string const name = thirty.substr(0, 30);
    EXPECT_NO_THROW(InterprocessEvent(String(name.c_str()), Mode::CreateOrOpen));
    sem_unlink(name.c_str());
}

TEST(InterprocessEventTest, ModesReportExistingAndMissingNames) {
    EventName const name("Modes");
    EXPECT_EQ(Testing::messageOf([&] { InterprocessEvent(name.text(), Mode::OpenExisting); }),
              "InterprocessEvent \"" + std::string(String::toNative(name.text()).cStr()) + "\" does not exist.");
    InterprocessEvent const created(name.text(), Mode::CreateNew);
    EXPECT_EQ(Testing::messageOf([&] { InterprocessEvent(name.text(), Mode::CreateNew); }),
              "InterprocessEvent \"" + std::string(String::toNative(name.text()).cStr()) + "\" already exists.");
    EXPECT_NO_THROW(InterprocessEvent(name.text(), Mode::OpenExisting));
}

TEST(InterprocessEventTest, EachSetLetsOneWaitThrough) {
    EventName const name("Count");
    InterprocessEvent event(name.text(), Mode::CreateOrOpen);
    event.set();
    event.set();
    EXPECT_TRUE(event.wait({}));
    EXPECT_TRUE(event.wait(100LL));

    auto const start = std::chrono::steady_clock::now();
    EXPECT_FALSE(event.wait(100LL));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(90));
    EXPECT_FALSE(event.wait(0LL));
}

TEST(InterprocessEventTest, CountOutlivesTheObjectThatSetIt) {
    EventName const name("Share");
    InterprocessEvent(name.text(), Mode::CreateOrOpen).set();
    InterprocessEvent event(name.text(), Mode::OpenExisting);
    EXPECT_TRUE(event.wait(0LL));
}

// The event is under the name given, where any program opens it with sem_open: a set made through
// one side is taken through the other.
TEST(InterprocessEventTest, TheEventIsTheSystemsSemaphoreOfTheName) {
    EventName const name("System");
    InterprocessEvent event(name.text(), Mode::CreateOrOpen);
    EXPECT_EQ(event.name(), name.text());
    sem_t* const outside = sem_open(name.plain().c_str(), 0);
    ASSERT_NE(outside, SEM_FAILED);
    event.set();
    EXPECT_EQ(sem_trywait(outside), 0);
    sem_post(outside);
    EXPECT_TRUE(event.wait(0LL));
    sem_close(outside);
}

// A program that makes the event first with sem_open, before any set, is one the event opens as
// its own: with the modes it may give it, and a count it already holds.
TEST(InterprocessEventTest, AnEventThatSemOpenMadeFirstIsOpened) {
    for (mode_t const mode : {mode_t(0600), mode_t(0644)}) {
        SCOPED_TRACE(mode);
        EventName const name("SemOpen");
        sem_t* const outside = [&] {
            Testing::UmaskSetting const umask(022);
            return sem_open(name.plain().c_str(), O_CREAT | O_EXCL, mode, 2u);
        }();
        ASSERT_NE(outside, SEM_FAILED);
        InterprocessEvent event(name.text(), Mode::OpenExisting);
        EXPECT_TRUE(event.wait(0LL));
        EXPECT_TRUE(event.wait(0LL));
        EXPECT_FALSE(event.wait(0LL));
        event.set();
        EXPECT_EQ(sem_trywait(outside), 0);
        sem_close(outside);
    }
}

// A waiter that makes the event again and again (sem_unlink, sem_open, sem_close), as a program that
// starts before each run may: the opens of the name meet files that have sem_open's temporary name
// besides the event's, and files that left the name just after they were opened. Each open takes
// the event under the name, or says that the name kept changing; none refuses a file as no event.
TEST(InterprocessEventTest, AnEventMadeAgainAndAgainIsNeverTakenForNoEvent) {
    constexpr int OPENS = 3000;
    EventName const name("Remade");
    std::vector<std::string> refusals;
    {
        std::jthread const remaking([&name](std::stop_token const& stop) {
            while (!stop.stop_requested()) {
                sem_unlink(name.plain().c_str());
                sem_t* const made = sem_open(name.plain().c_str(), O_CREAT, 0600, 0u);
                if (made != SEM_FAILED) {
                    sem_close(made);
                }
            }
        });
        for (int open = 0; open < OPENS; ++open) {
            std::string const message =
                Testing::messageOf([&name] { InterprocessEvent(name.text(), Mode::CreateOrOpen).set(); });
            if (message != "<no exception>" && message.find("kept changing while it was opened") == std::string::npos) {
                refusals.push_back(message);
            }
        }
    }
    EXPECT_TRUE(refusals.empty()) << refusals.size() << " refusals, the first: " << refusals.front();
}

// A name of this test process of the form of sem_open's temporary ones ("sem." and six letters or
// digits, the prefix left out): `first`, then the process number in five digits of base 36.
std::string temporaryFormName(char const first) {
    constexpr int BASE = 36;
    constexpr int DIGITS = 5;
    std::string name(1, first);
    for (int digit = 0, rest = static_cast<int>(getpid()); digit < DIGITS; ++digit, rest /= BASE) {
        name += "0123456789abcdefghijklmnopqrstuvwxyz"[rest % BASE];
    }
    return name;
}

// A second name is one of sem_open's temporary names ("sem." and six letters or digits) only when it
// is not the event's own: an event named so, whose file has another name too, is refused as a file
// of two names.
TEST(InterprocessEventTest, AnEventNamedLikeSemOpensTemporaryIsNoTemporaryOfItself) {
    std::string const name = temporaryFormName('T');
    std::string const path = "/dev/shm/sem." + name;
    std::string const other = "/dev/shm/tessraTestOtherName" + std::to_string(getpid());
    sem_t* const made = sem_open(name.c_str(), O_CREAT | O_EXCL, 0600, 0u);
    ASSERT_NE(made, SEM_FAILED);
    sem_close(made);
    auto const removing = ScopeGuard([&] {
        ::unlink(other.c_str());
        sem_unlink(name.c_str());
    });
    ASSERT_EQ(::link(path.c_str(), other.c_str()), 0);
    EXPECT_EQ(Testing::messageOf([&name] { InterprocessEvent(String(name.c_str()), Mode::OpenExisting); }),
              "Could not create InterprocessEvent \"" + name + "\": '" + path +
                  "' is no event (a file of 2 names, also '" + other + "')");
}

// Removes `path` once this process holds `opened` open, as a waiter's sem_open removes its temporary
// name right after it links the new file under the event's name: here while the event is opened.
void removeOnceOpened(std::stop_token const& stop, std::string const& opened, std::string const& path) {
    while (!stop.stop_requested()) {
        std::error_code error;
        for (auto const& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
            std::error_code unreadable;
            if (std::filesystem::read_symlink(entry.path(), unreadable) == opened) {
                ::unlink(path.c_str());
                return;
            }
        }
    }
}

// Another program's semaphore whose own name has the form of sem_open's temporary one
// (sem_open("/R…") makes "sem.R…", six letters or digits), hard-linked under the event's name: a
// second name that stays is refused, naming it, and the other program's semaphore is not posted;
// one that goes while the event is opened, as sem_open's temporary name does, leaves the event.
TEST(InterprocessEventTest, ASecondNameOfSemOpensTemporaryFormIsUsedOnlyWhenItGoes) {
    struct Case {
        char const* name;
        bool goes;
        unsigned postsSeen;
    };
    Case const cases[] = {{"a second name that stays", false, 0}, {"a second name that goes", true, 1}};
    for (Case const& test : cases) {
        SCOPED_TRACE(test.name);
        EventName const name("Linked");
        std::string const other = temporaryFormName('R');
        std::string const otherPath = "/dev/shm/sem." + other;
        std::string const path = "/dev/shm/sem." + name.plain();
        sem_t* const otherProgram = sem_open(other.c_str(), O_CREAT | O_EXCL, 0600, 0u);
        ASSERT_NE(otherProgram, SEM_FAILED);
        auto const removing = ScopeGuard([&] {
            sem_close(otherProgram);
            sem_unlink(other.c_str());
        });
        ASSERT_EQ(::link(otherPath.c_str(), path.c_str()), 0);
        std::string message;
        {
            std::jthread const goingName = test.goes ? std::jthread(removeOnceOpened, path, otherPath) : std::jthread();
            message = Testing::messageOf([&name] { InterprocessEvent(name.text(), Mode::OpenExisting).set(); });
        }
        EXPECT_EQ(message, test.goes ? "<no exception>"
                                     : "Could not create InterprocessEvent \"" + name.plain() + "\": '" + path +
                                           "' is no event (a file of 2 names, also '" + otherPath + "')");
        int posts = -1;
        sem_getvalue(otherProgram, &posts);
        EXPECT_EQ(posts, static_cast<int>(test.postsSeen));
    }
}

// A name with a '/' would reach another folder than the system's own of events.
TEST(InterprocessEventTest, ANameHoldsNoSlash) {
    EXPECT_EQ(Testing::messageOf([] { InterprocessEvent(String("../x"), Mode::CreateOrOpen); }),
              "Could not create InterprocessEvent \"../x\" (a name holds no '/').");
}
} // namespace
} // namespace Tessra
