#include "base/system/InterprocessEvent.h"

#include "tests/support/ExceptionMessage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <semaphore.h>
#include <string>
#include <unistd.h>

namespace Tessra {
namespace {

// The name the system knows this user's event of `name` by.
std::string systemNameOf(std::string const& name) {
    return name + "." + std::to_string(getuid());
}

// A name of this test process, removed from the system again when the test ends.
class EventName {
public:
    explicit EventName(std::string const& tag) : mName("tessraTest" + tag + std::to_string(getpid())) {
        sem_unlink(systemName().c_str());
    }
    ~EventName() { sem_unlink(systemName().c_str()); }
    String text() const { return String(mName.c_str()); }
    std::string systemName() const { return systemNameOf(mName); }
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
    sem_unlink(systemNameOf(name).c_str());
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

// Another user's event of the same name, which only that user may open, holding sets nobody
// waited for: this user's event of the name is another one, made at once and with no count.
TEST(InterprocessEventTest, AnotherUsersEventOfTheSameNameIsAnotherEvent) {
    EventName const name("Other");
    sem_t* const foreign = sem_open(name.plain().c_str(), O_CREAT | O_EXCL, 0, 3u);
    ASSERT_NE(foreign, SEM_FAILED);
    sem_close(foreign);
    InterprocessEvent event(name.text(), Mode::CreateOrOpen);
    EXPECT_FALSE(event.wait(0LL));
    sem_unlink(name.plain().c_str());
}

} // namespace
} // namespace Tessra
