/*
 * Checks that application events queued from any thread wait for the event loop and are then
 * handled in order on the main thread. The wxWidgets application exists only inside the test that
 * creates it.
 */
#include "standalone/ui/AppEvents.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/init.h>

#include <thread>
#include <vector>

namespace Tessra {
namespace {

TEST(AppEventsTest, TheThreeTypesAreDistinctAndRiseInOrder) {
    EXPECT_LT(vfbClosedEventType, renderFinishedEventType);
    EXPECT_LT(renderFinishedEventType, startRenderEventType);
}

TEST(AppEventsTest, EventsQueuedFromAnyThreadAreHandledOnTheMainThread) {
    // Creates the application object and shuts wxWidgets down again at the end of this test. The
    // next test needs that, as it expects no application.
    wxInitializer const initializer;
    ASSERT_TRUE(initializer.IsOk());
    wxAppConsole* const app = wxAppConsole::GetInstance();
    ASSERT_NE(app, nullptr);

    std::thread::id const mainThread = std::this_thread::get_id();
    std::vector<wxEventType> handled;
    bool allOnMainThread = true;
    auto const handler = [&](wxCommandEvent& event) {
        handled.push_back(event.GetEventType());
        allOnMainThread = allOnMainThread && std::this_thread::get_id() == mainThread;
        EXPECT_EQ(event.GetId(), 0);
    };
    for (wxEventType const type : {vfbClosedEventType, renderFinishedEventType, startRenderEventType}) {
        app->Bind(wxEventTypeTag<wxCommandEvent>(type), handler);
    }

    std::thread renderThread([] { queueAppEvent(renderFinishedEventType); });
    // Joining first fixes the order: the render thread's event is in the queue before the main
    // thread adds its own.
    renderThread.join();
    queueAppEvent(startRenderEventType);
    EXPECT_TRUE(handled.empty()) << "queued events wait for the event loop";

    // No event loop runs here, so the queue is emptied by hand.
    app->ProcessPendingEvents();
    EXPECT_EQ(handled, (std::vector<wxEventType>{renderFinishedEventType, startRenderEventType}));
    EXPECT_TRUE(allOnMainThread);
}

TEST(AppEventsTest, WithoutAnApplicationNothingIsQueued) {
    ASSERT_EQ(wxAppConsole::GetInstance(), nullptr);
    // The test passes if this call returns without touching an application.
    queueAppEvent(vfbClosedEventType);
}

} // namespace
} // namespace Tessra
