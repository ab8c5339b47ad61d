#include "renderer/ui/ErrorWindow/ErrorWindow.h"
#include "renderer/ui/VfbWindow/VfbFrame.h"
#include "standalone/RenderRun.h"
#include "standalone/SplashScreen.h"
#include "standalone/frameBuffers/StandaloneEnvironment.h"
#include "standalone/frameBuffers/WxFbWindow.h"
#include "standalone/ui/BenchmarkResultDialog.h"
#include "tests/support/ModalDialogs.h"
#include "tests/support/RecordingLogger.h"
#include "tests/support/StartedApplication.h"
#include "tests/support/UiTesting.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>
#include <wx/filedlg.h>
#include <wx/image.h>
#include <wx/menu.h>
#include <wx/modalhook.h>
#include <wx/splash.h>
#include <wx/timer.h>

namespace Tessra {
namespace {

auto* const gApplication = ::testing::AddGlobalTestEnvironment(new Testing::StartedApplication);

// What a user does with the frame-buffer window while a run renders, step by step: each step waits
// for its condition on the shown window, then acts once. A timer drives it from whatever event
// loop runs, the render environment's own included.
class WindowScript : public wxTimer {
public:
    using Step = std::function<bool(VfbFrame&)>;

    static constexpr int POLL_MS = 10;

    explicit WindowScript(std::vector<Step> steps) : mSteps(std::move(steps)) { Start(POLL_MS); }
    ~WindowScript() override { Stop(); }

    bool finished() const { return mNext == mSteps.size(); }

    void Notify() override {
        if (mBusy || finished()) {
            return;
        }
        for (wxWindow* const window : wxTopLevelWindows) {
            auto* const frame = dynamic_cast<VfbFrame*>(window);
            if (frame && frame->IsShown()) {
                mBusy = true;
                if (mSteps[mNext](*frame)) {
                    ++mNext;
                }
                mBusy = false;
                return;
            }
        }
    }

private:
    std::vector<Step> mSteps;
    std::size_t mNext = 0;
    bool mBusy = false;
};

// Steps of a script.
bool renderEnded(VfbFrame& frame) {
    return !frame.rendering;
}

bool closeWindow(VfbFrame& frame) {
    auto* const event = new wxCloseEvent(wxEVT_CLOSE_WINDOW, frame.GetId());
    event->SetEventObject(&frame);
    event->SetCanVeto(true);
    frame.GetEventHandler()->QueueEvent(event);
    return true;
}

WindowScript::Step chooseMenu(int const id) {
    return [id](VfbFrame& frame) {
        wxCommandEvent event(wxEVT_MENU, id);
        event.SetEventObject(&frame);
        frame.GetEventHandler()->QueueEvent(event.Clone());
        return true;
    };
}

// A sphere under a white sky, a few pixels large; one pass ends the frame unless the pass limit
// is lifted.
class WindowedRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_WINDOWS();
        mFolder = std::filesystem::temp_directory_path() /
                  ("tessra-windowed-run-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(mFolder);
        std::filesystem::create_directories(mFolder);
        write("scene.scn",
              "<scene><confFile>scene.conf</confFile><environment>1 1 1</environment>"
              "<camera class='perspective'><origin>0 -5 0</origin><target>0 0 0</target><roll>0 0 1</roll>"
              "</camera><geometryGroup><object class='sphere'><materialId>0</materialId></object>"
              "<instance><transform>1 0 0 0 0 1 0 0 0 0 1 0</transform><material class='native'/></instance>"
              "</geometryGroup></scene>");
        writePassLimit(1);
    }
    void TearDown() override { std::filesystem::remove_all(mFolder); }

    void write(std::string const& name, std::string const& text) const { std::ofstream(mFolder / name) << text; }
    void writePassLimit(int const passes) const {
        write("scene.conf", "int image.width = 24\nint image.height = 16\nint progressive.passLimit = " +
                                std::to_string(passes) + "\nint shading.primarySolver = 0\n");
    }
    String path(std::string const& name) const { return String::fromUtf8((mFolder / name).string().c_str()); }

    // A windowed run of the scene that saves "-o out.png", with `script` acting on the window.
    void runWindowed(std::vector<WindowScript::Step> script, bool const benchmark = false,
                     Optional<FilePath> const& splash = Optional<FilePath>()) {
        StandaloneParams params;
        params.splashImage = splash;
        params.scene = FilePath(path("scene.scn"));
        params.benchmark = benchmark;
        params.statsFile = FilePath(path("stats.xml"));
        params.logFolder = FilePath(path(""));
        params.environment = StandaloneEnvironment::getInstance();
        params.arguments = Array<String>{path("scene.scn"), String("-o"), path("out.png")};
        WindowScript const user(std::move(script));
        runRender(params);
        EXPECT_TRUE(user.finished()) << "the run ended before the script did";
    }

    // A step that starts counting the window's render starts; the first one has happened already.
    WindowScript::Step countStarts() {
        return [this](VfbFrame& frame) {
            mStarts = 1;
            mStartCounter = makeWrapperFunctionPtr([this](Pixel, bool) { ++mStarts; });
            frame.renderStartCallbacks.add(WeakPtr<Function<void(Pixel, bool)>>(mStartCounter));
            return true;
        };
    }
    WindowScript::Step startsReach(int const count) {
        return [this, count](VfbFrame&) { return mStarts >= count; };
    }

    bool outputSaved() const { return std::filesystem::exists(mFolder / "out.png"); }

    std::filesystem::path mFolder;
    int mStarts = 0;
    SharedPtr<Function<void(Pixel, bool)>> mStartCounter;
};

TEST_F(WindowedRunTest, FinishedRenderStaysUntilClosedAndSavesTheOutput) {
    runWindowed({renderEnded, closeWindow});
    EXPECT_TRUE(outputSaved());
    EXPECT_TRUE(StandaloneEnvironment::getInstance()->frameCompleted);
}

TEST_F(WindowedRunTest, ClosingTheWindowDuringAFrameCancelsIt) {
    writePassLimit(0);
    runWindowed({[](VfbFrame& frame) { return frame.rendering; }, closeWindow});
    EXPECT_FALSE(StandaloneEnvironment::getInstance()->frameCompleted) << "a closed frame counts as finished";
}

TEST_F(WindowedRunTest, StopKeepsTheOutputAndCancelDropsIt) {
    writePassLimit(0);
    auto press = [](bool const cancel) {
        return [cancel](VfbFrame& frame) {
            frame.callbacks->stopRender(cancel);
            return true;
        };
    };
    // Cancel, then Stop again: the later Stop writes the outputs after all.
    runWindowed({[](VfbFrame& frame) { return frame.rendering; }, press(true), renderEnded, press(false), closeWindow});
    EXPECT_TRUE(outputSaved());
    std::filesystem::remove(mFolder / "out.png");

    runWindowed({[](VfbFrame& frame) { return frame.rendering; }, press(true), renderEnded, closeWindow});
    EXPECT_FALSE(outputSaved());
}

TEST_F(WindowedRunTest, RenderRequestRendersAgainInTheSameRun) {
    runWindowed({renderEnded, countStarts(),
                 [](VfbFrame& frame) {
                     frame.callbacks->startRender(false);
                     return true;
                 },
                 startsReach(2), renderEnded, closeWindow});
    EXPECT_EQ(mStarts, 2);
    EXPECT_TRUE(outputSaved());
}

TEST_F(WindowedRunTest, MenuBarOffersTheAlgorithmsAndNoAlgorithmChangesNothing) {
    std::vector<std::string> titles;
    int radioItems = 0;
    std::string checked;
    runWindowed({renderEnded,
                 [&](VfbFrame& frame) {
                     wxMenuBar* const bar = frame.GetMenuBar();
                     for (std::size_t menu = 0; bar && menu < bar->GetMenuCount(); ++menu) {
                         titles.push_back(bar->GetMenuLabelText(menu).ToStdString());
                     }
                     if (titles.size() == 2) {
                         for (wxMenuItem const* const item : bar->GetMenu(0)->GetMenuItems()) {
                             radioItems += item->IsRadio() ? 1 : 0;
                             if (item->IsChecked()) {
                                 checked = item->GetItemLabelText().ToStdString();
                             }
                         }
                     }
                     return true;
                 },
                 countStarts(), chooseMenu(WxFbWindow::NO_ALGORITHM_ID),
                 [](VfbFrame& frame) {
                     ::Tessra::Testing::yieldFor(100);
                     return !frame.rendering;
                 },
                 closeWindow});
    EXPECT_EQ(titles, (std::vector<std::string>{"Change GI algorithm", "About"}));
    EXPECT_EQ(radioItems, 16);
    EXPECT_EQ(checked, "---");
    EXPECT_EQ(mStarts, 1) << "\"---\" restarted the render";
}

TEST_F(WindowedRunTest, AlgorithmChoiceRestartsTheRenderWithItsSettings) {
    ::testing::internal::CaptureStdout();
    runWindowed({renderEnded, countStarts(), chooseMenu(114), startsReach(2), renderEnded, closeWindow});
    std::string const output = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find("----- RESETTING, new algo ID: 114"), std::string::npos) << output;
    EXPECT_EQ(mStarts, 2);
    EXPECT_TRUE(outputSaved());
}

// The "Change GI algorithm" entry "VCM (BDPT mode)".
constexpr int VCM_BDPT_MENU_ID = 101;

TEST_F(WindowedRunTest, FailedFrameStaysShownUntilClosedThenFailsTheRun) {
    // The VCM engine is not built yet: the restarted frame fails, the window stays, and closing it
    // ends the run with the frame's error and without the output image.
    std::string shown;
    auto readErrorWindow = [&](VfbFrame&) {
        ErrorWindow* const errors = ErrorWindow::getInstance();
        if (errors) {
            shown = std::string(String::toNative(errors->clipboardText()).cStr());
            errors->removeAllLines();
        }
        return errors != nullptr;
    };
    try {
        runWindowed(
            {renderEnded, countStarts(), chooseMenu(VCM_BDPT_MENU_ID), startsReach(2), renderEnded, readErrorWindow,
             closeWindow});
        ADD_FAILURE() << "the failed frame did not fail the run";
    } catch (std::exception const& error) {
        EXPECT_NE(std::string(error.what()).find("not available"), std::string::npos) << error.what();
    }
    EXPECT_FALSE(outputSaved());
    EXPECT_NE(shown.find("not available"), std::string::npos) << shown;
}

TEST_F(WindowedRunTest, LoggedErrorsOfAWindowedRunReachTheErrorWindow) {
    write("bad.conf", "int image.width = wide\n");
    std::string shown;
    StandaloneParams params;
    params.scene = FilePath(path("scene.scn"));
    params.logFolder = FilePath(path(""));
    params.environment = StandaloneEnvironment::getInstance();
    params.arguments = Array<String>{path("scene.scn"), String("-c"), path("bad.conf")};
    WindowScript const user({renderEnded,
                             [&](VfbFrame&) {
                                 ErrorWindow* const errors = ErrorWindow::getInstance();
                                 if (errors) {
                                     shown = std::string(String::toNative(errors->clipboardText()).cStr());
                                     errors->removeAllLines();
                                 }
                                 return errors != nullptr;
                             },
                             closeWindow});
    runRender(params);
    EXPECT_NE(shown.find("===== Error"), std::string::npos) << shown;
}

TEST_F(WindowedRunTest, BenchmarkShowsTheResultDialogOnceAfterAFinishedFrame) {
    int dialogs = 0;
    Testing::actOnModal<BenchmarkResultDialog>([&](BenchmarkResultDialog& dialog) {
        ++dialogs;
        dialog.EndModal(wxID_CANCEL);
    });
    std::string title;
    int menus = -1;
    runWindowed({renderEnded, [&](VfbFrame&) { return dialogs == 1; },
                 [&](VfbFrame& frame) {
                     title = std::string(frame.GetTitle().utf8_str());
                     menus = frame.GetMenuBar() ? int(frame.GetMenuBar()->GetMenuCount()) : 0;
                     return true;
                 },
                 closeWindow},
                true);
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(title.rfind(WxFbWindow::BENCHMARK_TITLE, 0), 0u) << title;
    EXPECT_EQ(menus, 0);
}

// Whether a splash screen is on the screen.
bool splashShown() {
    for (wxWindow* const window : wxTopLevelWindows) {
        if (dynamic_cast<wxSplashScreen*>(window) && window->IsShown()) {
            return true;
        }
    }
    return false;
}

// The bundled scene from its pack file with its short configuration, as the benchmark program runs
// it: the reduced window titled with the short configuration's image size at 1:1, and the result
// dialog after the render.
TEST_F(WindowedRunTest, BundledSceneRendersInTheBenchmarkWindow) {
    std::filesystem::path const resources = std::filesystem::path(TESSRA_BENCHMARK_PROGRAM).parent_path() / "resources";
    auto const resource = [&](char const* name) { return String::fromUtf8((resources / name).string().c_str()); };
    int dialogs = 0;
    Testing::actOnModal<BenchmarkResultDialog>([&](BenchmarkResultDialog& dialog) {
        ++dialogs;
        dialog.EndModal(wxID_CANCEL);
    });
    std::string title;
    StandaloneParams params;
    params.scene = FilePath(resource("packed.data"));
    params.benchmark = true;
    params.statsFile = FilePath(path("stats.xml"));
    params.logFolder = FilePath(path(""));
    params.environment = StandaloneEnvironment::getInstance();
    params.arguments = Array<String>{resource("packed.data"), String("-c"), resource("short.conf")};
    WindowScript const user({renderEnded, [&](VfbFrame&) { return dialogs == 1; },
                             [&](VfbFrame& frame) {
                                 title = std::string(frame.GetTitle().utf8_str());
                                 return true;
                             },
                             closeWindow});
    runRender(params);
    EXPECT_EQ(title, "Tessra 1.3 Benchmark (96\u00D754px, 1:1)");
    EXPECT_EQ(dialogs, 1);
    EXPECT_TRUE(StandaloneEnvironment::getInstance()->frameCompleted);
}

TEST_F(WindowedRunTest, SplashIsOnTheScreenUntilDestroyedAndAMissingPictureShowsNone) {
    wxImage(600, 300).SaveFile(path("splash.png").asciiStr(), wxBITMAP_TYPE_PNG);
    Testing::RecordingLogger logger;
    {
        // Saved as PNG under a JPEG name: any image type loads.
        std::filesystem::rename(mFolder / "splash.png", mFolder / "splash.jpg");
        SplashScreen const splash(FilePath(path("splash.jpg")), logger);
        ASSERT_NE(splash.window(), nullptr);
        EXPECT_TRUE(splash.window()->IsShownOnScreen());
        EXPECT_EQ(splash.window()->GetSize(), wxSize(600, 300));
    }
    Testing::yieldFor(50);
    EXPECT_FALSE(splashShown());
    EXPECT_TRUE(logger.messages().empty());

    SplashScreen const missing(FilePath(path("none.jpg")), logger);
    EXPECT_EQ(missing.window(), nullptr);
    ASSERT_EQ(logger.types(), std::vector<LogMessage::Type>{LogMessage::Type::Warning});
}

TEST_F(WindowedRunTest, SplashIsGoneBeforeTheWindowAppearsAndAMissingOneLeavesTheRunGoing) {
    wxImage(600, 300).SaveFile(path("splash.jpg").asciiStr(), wxBITMAP_TYPE_JPEG);
    bool splashWithWindow = true;
    runWindowed({[&](VfbFrame&) {
                     splashWithWindow = splashShown();
                     return true;
                 },
                 renderEnded, closeWindow},
                false, FilePath(path("splash.jpg")));
    EXPECT_FALSE(splashWithWindow);

    runWindowed({renderEnded, closeWindow}, false, FilePath(path("missing.jpg")));
    EXPECT_TRUE(outputSaved());
}

// Answers every file dialog with Cancel before it shows, noting its title and filter.
class CancelFileDialogs : public wxModalDialogHook {
public:
    CancelFileDialogs() { Register(); }
    ~CancelFileDialogs() override { Unregister(); }

    std::vector<std::pair<std::string, std::string>> seen;

protected:
    int Enter(wxDialog* const dialog) override {
        auto* const files = dynamic_cast<wxFileDialog*>(dialog);
        if (!files) {
            return wxID_NONE;
        }
        seen.emplace_back(std::string(files->GetMessage().utf8_str()), std::string(files->GetWildcard().utf8_str()));
        return wxID_CANCEL;
    }
    void Exit(wxDialog*) override {}
};

TEST_F(WindowedRunTest, StartWithoutArgumentsAsksForTheScene) {
    CancelFileDialogs const answer;
    EXPECT_EQ(askForScene().size(), 0);
    using Seen = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(answer.seen, (Seen{{"Select Tessra scene to render...", "Tessra XML Scene (*.scn)|*.scn"}}));
}

} // namespace
} // namespace Tessra
