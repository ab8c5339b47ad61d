/*
 * Tests the history of stored renders from the bottom up: first the pure size and caption helpers,
 * then the thumbnail column in a bare frame, then the whole page in a running session. The page
 * tests store items through the page, click their thumbnails or drive the session, and then check
 * three places that must agree: the item list, the thumbnails with their ids, and what the compare
 * view points to. Some also look at the files in the history folder under a temporary working
 * directory. The fixture starts a new session for each test, so counts and ids begin afresh.
 */
#include "renderer/ui/VfbWindow/HistoryTab.h"

#include "base/ui/CustomButton.h"
#include "base/ui/CustomComboBox.h"
#include "renderer/stats/Stats.h"
#include "renderer/ui/VfbWindow/CompareView.h"
#include "renderer/ui/VfbWindow/HistoryWidgets.h"
#include "renderer/ui/VfbWindow/MyNotebook.h"
#include "renderer/ui/VfbWindow/RenderHistory.h"
#include "tests/renderer/ui/VfbSession.h"
#include "tests/support/FilmProbe.h"
#include "tests/support/FilmSamples.h"
#include "tests/support/SessionLibraries.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/UiTesting.h"

#include <gtest/gtest.h>
#include <wx/bmpbuttn.h>
#include <wx/image.h>

#include <filesystem>
#include <fstream>

namespace Tessra {
namespace {

using Tessra::Testing::FilmProbe;

// GoogleTest takes ownership of the environment. The variable exists so that the registration runs
// during static initialisation, before the tests start.
auto* const gLibraries = ::testing::AddGlobalTestEnvironment(new Testing::SessionLibraries);

// The expected steps follow the tighter side of a 160 x 90 box, rounded down and at least 1. For
// 800 x 600, 800 / 160 is 5 and 600 / 90 is 6.67, so the step is 6. The preview then rounds up to
// 134 x 100, while the thumbnail keeps the aspect ratio at 120 x 90 and is centred with (160 -
// 120) / 2 = 20 pixels on its left.
TEST(ThumbnailGeometryTest, StepSizeAndPlacement) {
    struct Case {
        Pixel image;
        int step;
        Pixel preview;
        Pixel thumbnail;
        int left;
    } const cases[] = {
        {Pixel(1920, 1080), 12, Pixel(160, 90), Pixel(160, 90), 0},
        {Pixel(800, 600), 6, Pixel(134, 100), Pixel(120, 90), 20},
        {Pixel(1000, 1000), 11, Pixel(91, 91), Pixel(90, 90), 35},
        {Pixel(1, 1), 1, Pixel(1, 1), Pixel(90, 90), 35},
        // Far too wide: the height truncates to 0.
        {Pixel(100000, 10), 625, Pixel(160, 1), Pixel(160, 0), 0},
    };
    for (Case const& c : cases) {
        ThumbnailGeometry const g = thumbnailGeometry(c.image);
        EXPECT_EQ(g.step, c.step) << c.image.x << "x" << c.image.y;
        // The preview reads every step-th pixel, the last partial step included.
        EXPECT_EQ(Pixel((c.image.x + g.step - 1) / g.step, (c.image.y + g.step - 1) / g.step), c.preview);
        EXPECT_EQ(g.size, c.thumbnail) << c.image.x << "x" << c.image.y;
        EXPECT_EQ(g.left, c.left) << c.image.x << "x" << c.image.y;
    }
}

// The cases sit on both sides of the limit: 98 still carries the word, 99 is the bare number. Zero
// takes the plural.
TEST(ThumbnailGeometryTest, PassTexts) {
    std::pair<std::uint64_t, char const*> const cases[] = {
        {1, "1 pass"}, {0, "0 passes"}, {98, "98 passes"}, {99, "99"}};
    for (auto const& [passes, text] : cases) {
        EXPECT_EQ(std::string(String::toNative(passText(passes)).cStr()), text);
    }
}

TEST(HistoryWidgetsTest, CaptionsColumnOrderAndIconClicks) {
    REQUIRE_WINDOWS();
    auto* const frame = new wxFrame(nullptr, wxID_ANY, "History", wxDefaultPosition, wxSize(260, 600));
    auto* const pane = new ScrolledPane(frame, wxID_ANY);
    std::vector<wxWindow*> removed;
    // One callback serves all three icon actions, so the list records every icon click and the
    // window each one was reported for.
    auto const action = makeWrapperFunctionPtr([&removed](wxWindow* const w) { removed.push_back(w); });
    auto const make = [&](int const id, wxString const& label) {
        auto* const b = new BitmapButton(pane, EnviroConfig(), id, label, wxBitmap(160, 90, 24), wxPoint(0, 0),
                                         wxSize(160, 90), wxBORDER_NONE, action, action, action);
        pane->add(b);
        return b;
    };
    BitmapButton* const first = make(103, "");
    wxString const longCaption = "14:03:59 | 12 passes and a great deal more text than fits";
    BitmapButton* const second = make(104, longCaption);
    BitmapButton* const third = make(105, "third");
    frame->Show();
    Testing::yieldUntil([frame] { return frame->IsShownOnScreen(); });
    // An empty caption is shown as a single space, while its tooltip stays really empty.
    EXPECT_EQ(first->captionText()->GetLabel(), " ");
    EXPECT_EQ(first->captionText()->getTooltip()->getText(), "");
    EXPECT_EQ(second->captionText()->getTooltip()->getText(), longCaption);
    // The caption gives up the width of three icons, so a long text is cut there and only the
    // tooltip has it in full.
    EXPECT_EQ(second->captionText()->GetSize().GetWidth(), 160 - 3 * BitmapButton::ICON_SIZE);
    // The column runs opposite to the order of adding: the last button added is at index 0.
    EXPECT_EQ(pane->column()->GetItem(std::size_t(0))->GetWindow(), third);
    EXPECT_EQ(pane->column()->GetItem(std::size_t(2))->GetWindow(), first);
    EXPECT_EQ(second->GetMinSize(), wxSize(164, 90 + 21));

    Testing::UiDriver driver;
    // Each click must report the thumbnail that holds the icon, not the icon itself, which is why
    // the same window is expected three times.
    for (CustomButton* const icon : {second->removeButton(), second->saveButton(), second->resumeButton()}) {
        driver.click(*icon, wxPoint(9, 9));
    }
    Testing::yieldUntil([&removed] { return removed.size() == 3; });
    EXPECT_EQ(removed, (std::vector<wxWindow*>{second, second, second}));
    Testing::saveArtifact(Testing::captureWindow(*pane), "HistoryColumn");
    // A top-level window is deleted later by the event loop, so the loop has to run once more
    // before the test ends.
    frame->Destroy();
    Testing::yieldFor(20);
}

// The window at 64 x 48 over a temporary working directory, the History page selected.
class HistoryTabTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_WINDOWS();
        session.settings.setValue<SettingId::SystemWorkingDirectory>(folder.filePath("").text());
        session.settings.setValue<SettingId::SystemVfbHistoryAutosave>(true);
        // Stands in for the question to the user: it counts how often it is asked and answers with
        // whatever the test has put in confirm.
        HistoryTab::environment().confirmDeleteAll = [this](wxWindow*) {
            ++confirmations;
            return confirm;
        };
        frame = &session.start();
        frame->sidebar->SetSelection(2);
        page = frame->historyTab;
        Testing::yieldFor(50);
    }

    void setPasses(std::uint64_t const passes) {
        auto* const stats = dynamic_cast<Stats*>(session.core.getStats());
        // Without the reset the new passes would be added to those already counted.
        stats->reset();
        stats->add(Statistic::PASSES, -1, passes);
    }

    void click(int const index, int const button) {
        Testing::UiDriver driver;
        driver.click(*page->thumbnail(index)->imageButton(), wxPoint(20, 20), button);
        Testing::yieldFor(100);
    }

    // A new render start at another image size.
    void restart(Pixel const size) {
        // The order matters: the running render ends, the settings take the new size, the frame
        // buffer is set up from those settings, and only then does the next render start.
        session.core.getWxVfb()->renderFinished();
        session.settings.setValue<SettingId::ImageWidth>(size.x);
        session.settings.setValue<SettingId::ImageHeight>(size.y);
        session.frameBuffer->initFb(&session.settings, Stack<SharedPtr<IRenderElement>>());
        session.start();
    }

    // The red share of the thumbnail image's pixel.
    RgbBytes pixelOf(int const index, wxPoint const point) const {
        // Reads the bitmap held by the button, not the screen, so a mark or veil is found only if
        // it was drawn into that bitmap. Points are in thumbnail pixels.
        wxImage const image = page->thumbnail(index)->imageButton()->GetBitmapLabel().ConvertToImage();
        return RgbBytes{image.GetRed(point.x, point.y), image.GetGreen(point.x, point.y),
                        image.GetBlue(point.x, point.y)};
    }

    // Declared before the session and therefore destroyed after it, so the working directory
    // outlives everything that uses it.
    Testing::TemporaryFolder folder{"tessra-history-tab"};
    Testing::VfbSession session{Pixel(64, 48)};
    VfbFrame* frame = nullptr;
    HistoryTab* page = nullptr;
    int confirmations = 0;
    bool confirm = true;
};

TEST_F(HistoryTabTest, StoredThumbnailsStackNewestFirstAndRenumberOnRemoval) {
    Testing::UiDriver driver;
    wxWindow* const storeButton = page->FindWindow(HistoryTab::ID_STORE);
    ASSERT_NE(storeButton, nullptr);
    for (int i = 0; i < 3; ++i) {
        driver.click(*storeButton, wxPoint(20, 10));
        // The click is handled by the event loop, so each store is awaited before the next click.
        Testing::yieldUntil([this, i] { return page->history().count() == i + 1; });
    }
    ASSERT_EQ(page->thumbnailCount(), 3);
    // The thumbnail of a 64 x 48 render: 120 x 90.
    EXPECT_EQ(page->thumbnail(0)->imageButton()->GetBitmapLabel().GetSize(), wxSize(120, 90));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(page->thumbnail(i)->imageButton()->GetId(), 103 + i);
    }
    // Copied before the removal, as the item is no longer in the list afterwards.
    FilePath const middle = page->history().item(1)->getFilePath();
    page->removeItem(page->thumbnail(1));
    ASSERT_EQ(page->thumbnailCount(), 2);
    auto* const top = dynamic_cast<BitmapButton*>(frame->historyTab->thumbnail(1));
    ASSERT_NE(top, nullptr);
    // The former third thumbnail had id 105. It moves to index 1 and must take 103 + 1, so ids
    // stay in step with the indices.
    EXPECT_EQ(top->imageButton()->GetId(), 104);
    EXPECT_EQ(page->thumbnail(0)->imageButton()->GetId(), 103);
    EXPECT_FALSE(std::filesystem::exists(String::toNative(middle.genericStr()).cStr()));
    Testing::saveArtifact(Testing::captureWindow(*page), "HistoryTabTwoItems");
}

TEST_F(HistoryTabTest, ClicksCompareAndMarkTheThumbnails) {
    page->store();
    page->store();
    click(1, wxMOUSE_BTN_LEFT);
    EXPECT_EQ(frame->compareView->A, page->history().item(1).get());
    click(0, wxMOUSE_BTN_RIGHT);
    EXPECT_EQ(frame->compareView->B, page->history().item(0).get());
    // Red letters: "A" near the top-left corner of item 1, "B" near the top-right of item 0.
    auto const hasRed = [this](int const index, int const x0) {
        // Searches a 20 x 20 square at the top edge. The thumbnail is 120 wide, so x0 = 100 covers
        // its last 20 columns. The thresholds leave room for blended edges of the letter.
        for (int y = 0; y < 20; ++y) {
            for (int x = x0; x < x0 + 20; ++x) {
                RgbBytes const c = pixelOf(index, wxPoint(x, y));
                if (c.r > 150 && c.g < 80 && c.b < 80) {
                    return true;
                }
            }
        }
        return false;
    };
    EXPECT_TRUE(hasRed(1, 0));
    EXPECT_FALSE(hasRed(1, 100));
    EXPECT_TRUE(hasRed(0, 100));
    EXPECT_FALSE(hasRed(0, 0));
    Testing::saveArtifact(Testing::captureWindow(*page), "HistoryTabCompared");

    Testing::UiDriver driver;
    driver.click(*page->FindWindow(HistoryTab::ID_CLEAR_AB), wxPoint(20, 10));
    Testing::yieldFor(100);
    // Clearing puts both back on the main image and also redraws the thumbnails without their
    // letters.
    EXPECT_EQ(frame->compareView->A, frame->compareView->main.get());
    EXPECT_EQ(frame->compareView->B, frame->compareView->main.get());
    EXPECT_FALSE(hasRed(1, 0));
    EXPECT_FALSE(hasRed(0, 100));
}

TEST_F(HistoryTabTest, ANewRenderSizeVeilsOtherSizesAndEndsTheirComparison) {
    page->store();
    click(0, wxMOUSE_BTN_LEFT);
    ASSERT_EQ(frame->compareView->A, page->history().item(0).get());
    // Half the size at the same aspect ratio: the image size itself must match, not just its
    // shape. The brightness limit of 170 checked below holds even over black, where a 70 % white
    // veil gives about 178.
    restart(Pixel(32, 24));
    BitmapButton* const thumbnail = page->thumbnail(0);
    EXPECT_FALSE(thumbnail->selectable);
    EXPECT_FALSE(thumbnail->resumeButton()->getState().has(TovelBorderState::ENABLED));
    EXPECT_EQ(frame->compareView->A, frame->compareView->main.get());
    // The veil: white at 70 % over the thumbnail's corner.
    EXPECT_GT(pixelOf(0, wxPoint(2, 88)).g, 170);
    Testing::saveArtifact(Testing::captureWindow(*page), "HistoryTabSizeMismatch");
    // A click on a veiled thumbnail must leave the comparison as it is.
    click(0, wxMOUSE_BTN_LEFT);
    EXPECT_EQ(frame->compareView->A, frame->compareView->main.get());

    // Going back to the stored size makes the same button usable again; it is not replaced by a
    // new one.
    restart(Pixel(64, 48));
    EXPECT_TRUE(thumbnail->selectable);
    EXPECT_TRUE(thumbnail->resumeButton()->getState().has(TovelBorderState::ENABLED));
}

TEST_F(HistoryTabTest, DeleteAllAsksOnlyWithItemsAndRemovesEverything) {
    page->deleteAll();
    EXPECT_EQ(confirmations, 0);
    page->store();
    page->store();
    click(0, wxMOUSE_BTN_LEFT);
    // A refusal counts as a question but removes nothing. With the accepted one after it, that
    // makes two.
    confirm = false;
    page->deleteAll();
    EXPECT_EQ(page->history().count(), 2);
    confirm = true;
    page->deleteAll();
    EXPECT_EQ(confirmations, 2);
    EXPECT_EQ(page->history().count(), 0);
    EXPECT_EQ(page->thumbnailCount(), 0);
    // The compared item is gone, so the view must be back on the main image and not on a deleted
    // item.
    EXPECT_EQ(frame->compareView->A, frame->compareView->main.get());
    EXPECT_TRUE(std::filesystem::is_empty(folder.path() / "history"));
}

TEST_F(HistoryTabTest, TheAutomaticAddNeedsPassesTheSettingAndAFreeView) {
    // Each stop changes one condition: no passes, then passes with a fixed view, then passes with
    // a free view, which is the only one that adds an item.
    setPasses(0);
    frame->stopRender();
    EXPECT_EQ(page->history().count(), 0);
    setPasses(3);
    session.host.viewFixed = true;
    frame->stopRender();
    EXPECT_EQ(page->history().count(), 0);
    session.host.viewFixed = false;
    frame->stopRender();
    ASSERT_EQ(page->history().count(), 1);
    EXPECT_NE(std::string(page->thumbnail(0)->captionText()->GetLabel().ToStdString()).find("| 3 passes"),
              std::string::npos);
    session.settings.setValue<SettingId::SystemVfbHistoryAutosave>(false);
    // Passes the changed settings to the page before the next stop.
    page->startRender(&session.settings);
    frame->stopRender();
    EXPECT_EQ(page->history().count(), 1);
}

TEST_F(HistoryTabTest, TrimmingAComparedItemEndsTheComparisonFirst) {
    page->store();
    page->store();
    click(0, wxMOUSE_BTN_LEFT);
    click(1, wxMOUSE_BTN_RIGHT);
    ASSERT_EQ(frame->compareView->A, page->history().item(0).get());
    // A 1 MB cap and a newer file of just over 1 MB: trimming takes both items (and the padding).
    session.settings.setValue<SettingId::SystemVfbHistoryMaxSizeMb>(1);
    // Hands the new size cap to the page before the store that has to apply it.
    page->startRender(&session.settings);
    // The stream is a temporary, so the file is closed and at full size on disk when this
    // statement ends, before the store looks at the folder.
    std::ofstream(folder.path() / "history" / "9000-10_00_pass1.exr", std::ios::binary)
        << std::string(std::size_t(RenderHistory::BYTES_PER_MB + 1), 'x');
    page->store();
    // Only the item just stored is left, and its thumbnail starts again at id 103.
    ASSERT_EQ(page->history().count(), 1);
    EXPECT_EQ(page->thumbnailCount(), 1);
    EXPECT_EQ(frame->compareView->A, frame->compareView->main.get());
    EXPECT_EQ(frame->compareView->B, frame->compareView->main.get());
    EXPECT_EQ(page->thumbnail(0)->imageButton()->GetId(), 103);
    // The pane still paints what the compare view shows.
    Testing::saveArtifact(Testing::VfbSession::paint(*frame->pane), "HistoryTabAfterTrim");
}

TEST_F(HistoryTabTest, ResumeClearsTheLiveImageAndHandsTheFileToTheHost) {
    page->store();
    Testing::FilmSamples(*session.frameBuffer).set(Pixel(3, 3), Testing::FilmSamples::Beauty{Rgb(1.f)}, 1.f, 1.f);
    // Proves that the sample reached the frame buffer; otherwise the zero expected after the
    // resume would show nothing.
    ASSERT_EQ(FilmProbe::channel(*session.frameBuffer, 0)(3, 3).r, 1.f);
    // Drops the calls made so far, so that the counts below cover only the resume and the save.
    session.host.calls.clear();
    page->resumeFromItem(page->thumbnail(0));
    EXPECT_EQ(FilmProbe::channel(*session.frameBuffer, 0)(3, 3).r, 0.f);
    EXPECT_EQ(session.host.count("resumeFromFile"), 1);
    page->saveItemToDisk(page->thumbnail(0));
    EXPECT_EQ(session.host.count("saveImage(-1)"), 1);
    // Neither resuming from the item nor saving it leaves the item loaded.
    EXPECT_FALSE(page->history().item(0)->isLoaded());
}

} // namespace
} // namespace Tessra
