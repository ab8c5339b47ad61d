#include "renderer/ui/ErrorWindow/ErrorWindow.h"

#include "base/string/ToStr.h"
#include "renderer/api/LogMessage.h"
#include "renderer/ui/ErrorWindow/ErrorRow.h"
#include "tests/support/StartedLibrary.h"
#include "tests/support/UiTesting.h"

#include <atomic>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace Tessra {
namespace {

auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new Testing::StartedLibrary);

constexpr int THREADS = 8;
constexpr int MESSAGES_PER_THREAD = 100;

// Message ids tell the sending thread and the message's place in its sequence.
int idOf(int const thread, int const index) {
    return thread * 1000 + index;
}

class ErrorWindowConcurrencyTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_WINDOWS();
        ErrorWindow::init();
        ErrorWindow::resetIgnoredMessageIds();
    }

    void TearDown() override {
        if (Testing::displayExpected()) {
            ErrorWindow::shutdown();
            Testing::yieldFor(5);
        }
    }
};

TEST_F(ErrorWindowConcurrencyTest, MessagesFromManyThreadsAreListedOnTheUiThread) {
    std::atomic<int> finished{0};
    std::vector<std::thread> senders;
    for (int thread = 0; thread < THREADS; ++thread) {
        senders.emplace_back([thread, &finished] {
            for (int index = 0; index < MESSAGES_PER_THREAD; ++index) {
                ErrorWindow::addMessage(LogMessage(LogMessage::Type::Warning, idOf(thread, index),
                                                   toStr(thread) + "/" + toStr(index), String()));
                // Readers of the shared state meanwhile.
                ErrorWindow::getConfig();
            }
            ++finished;
        });
    }
    // The UI thread runs its loop while the messages arrive, and lists them.
    EXPECT_TRUE(Testing::yieldUntil([&] { return finished == THREADS; }, 20000));
    for (std::thread& sender : senders) {
        sender.join();
    }
    ErrorWindow* const window = ErrorWindow::getInstance();
    ASSERT_NE(nullptr, window);
    EXPECT_TRUE(Testing::yieldUntil([&] { return window->getMessageCount() == ErrorWindow::Settings::MAX_MESSAGES; }));
    Testing::yieldFor(20);
    ASSERT_EQ(ErrorWindow::Settings::MAX_MESSAGES, window->getMessageCount());

    // The 50 rows are the first 50 messages queued: none doubled, and of each thread a gapless
    // start of its sequence, in order.
    std::map<int, std::vector<int>> listed;
    std::set<int> ids;
    for (int row = 0; row < window->getMessageCount(); ++row) {
        int const id = window->rowRecord(row).message.id();
        EXPECT_TRUE(ids.insert(id).second) << "doubled " << id;
        listed[id / 1000].push_back(id % 1000);
    }
    for (auto const& [thread, indices] : listed) {
        for (int index = 0; index < int(indices.size()); ++index) {
            EXPECT_EQ(index, indices[std::size_t(index)]) << "thread " << thread;
        }
    }
}

TEST_F(ErrorWindowConcurrencyTest, MessagesQueuedAtShutdownGoToStandardError) {
    std::thread([] { ErrorWindow::addMessage(LogMessage(LogMessage::Type::Error, 1, "late", String())); }).join();
    ::testing::internal::CaptureStderr();
    ErrorWindow::shutdown();
    // The request to list it finds nothing left.
    Testing::yieldFor(10);
    EXPECT_EQ("Error: late\n", ::testing::internal::GetCapturedStderr());
    EXPECT_EQ(nullptr, ErrorWindow::getInstance());
}

} // namespace
} // namespace Tessra
