#include "base/common/ScopeGuard.h"
#include "base/ui/CustomButton.h"
#include "renderer/colorMapping/PostProcessData.h"
#include "renderer/frameBuffer/FrameBuffer.h"
#include "renderer/ui/ErrorWindow/ErrorWindow.h"
#include "renderer/ui/VfbWindow/DrawPane.h"
#include "renderer/ui/VfbWindow/VfbFrame.h"
#include "standalone/RenderRun.h"
#include "standalone/frameBuffers/StandaloneEnvironment.h"
#include "standalone/frameBuffers/WxFbWindow.h"
#include "standalone/parsers/Context.h"
#include "standalone/ui/BenchmarkResultDialog.h"
#include "standalone/ui/SplashScreen.h"
#include "tests/support/ExrImage.h"
#include "tests/support/FolderTree.h"
#include "tests/support/MapSettings.h"
#include "tests/support/ModalDialogs.h"
#include "tests/support/RecordingLogger.h"
#include "tests/support/StartedApplication.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/UiTesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include <wx/filedlg.h>
#include <wx/image.h>
#include <wx/menu.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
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

// The error window's text, after which its lines are removed; empty when it was never opened.
std::string takeErrorWindowText() {
    ErrorWindow* const errors = ErrorWindow::getInstance();
    if (!errors) {
        return std::string();
    }
    std::string const text(String::toNative(errors->clipboardText()).cStr());
    errors->removeAllLines();
    return text;
}

// A step that waits for the error window to show something and reads it into `shown`.
WindowScript::Step readErrorWindow(std::string& shown) {
    return [&shown](VfbFrame&) {
        shown = takeErrorWindowText();
        return !shown.empty();
    };
}

// A sphere under a white sky, a few pixels large; one pass ends the frame unless the pass limit
// is lifted.
class WindowedRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_WINDOWS();
        writeScene("");
        writePassLimit(1);
    }

    // The scene with the render elements of `elements` (scene XML).
    void writeScene(std::string const& elements) const {
        write("scene.scn",
              "<scene><confFile>scene.conf</confFile><environment>1 1 1</environment>"
              "<camera class='perspective'><origin>0 -5 0</origin><target>0 0 0</target><roll>0 0 1</roll>"
              "</camera>" +
                  elements +
                  "<geometryGroup><object class='sphere'><materialId>0</materialId></object>"
                  "<instance><transform>1 0 0 0 0 1 0 0 0 0 1 0</transform><material class='native'/></instance>"
                  "</geometryGroup></scene>");
    }

    void write(std::string const& name, std::string const& text) const { std::ofstream(mFolder.path() / name) << text; }
    void writePassLimit(int const passes) const {
        write("scene.conf", "int image.width = 24\nint image.height = 16\nint progressive.passLimit = " +
                                std::to_string(passes) + "\nint shading.primarySolver = 0\n");
    }
    String path(std::string const& name) const { return String::fromUtf8((mFolder.path() / name).string().c_str()); }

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

    bool outputSaved() const { return std::filesystem::exists(mFolder.path() / "out.png"); }

    Testing::TemporaryFolder const mFolder{"tessra-windowed-run"};
    int mStarts = 0;
    SharedPtr<Function<void(Pixel, bool)>> mStartCounter;
};

TEST_F(WindowedRunTest, FinishedRenderStaysUntilClosedAndSavesTheOutput) {
    runWindowed({renderEnded, closeWindow});
    EXPECT_TRUE(outputSaved());
    EXPECT_TRUE(StandaloneEnvironment::getInstance()->frameCompleted);
}

// Closing the window ends the frame unfinished, and the run saves its outputs as far as it got.
TEST_F(WindowedRunTest, ClosingTheWindowDuringAFrameCancelsIt) {
    writePassLimit(0);
    runWindowed({[](VfbFrame& frame) { return frame.rendering; }, closeWindow});
    EXPECT_FALSE(StandaloneEnvironment::getInstance()->frameCompleted) << "a closed frame counts as finished";
    EXPECT_TRUE(outputSaved());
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
    std::filesystem::remove(mFolder.path() / "out.png");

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

// The number of times `text` occurs in `output`.
int occurrences(std::string const& output, std::string const& text) {
    int count = 0;
    for (std::size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + 1)) {
        ++count;
    }
    return count;
}

// The "Change GI algorithm" entry "Instant radiosity (unbiased)".
constexpr int VPL_UNBIASED_MENU_ID = 111;

TEST_F(WindowedRunTest, AlgorithmChoiceRestartsTheRenderWithItsSettingsInTheSameSession) {
    ::testing::internal::CaptureStdout();
    runWindowed({renderEnded, countStarts(), chooseMenu(VPL_UNBIASED_MENU_ID), startsReach(2), renderEnded, closeWindow});
    std::string const output = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(occurrences(output, "----- RESETTING, new algo ID: 111"), 1) << output;
    EXPECT_EQ(mStarts, 2);
    EXPECT_TRUE(outputSaved());
    // The session's start and its end, which writes the statistics, log once each.
    EXPECT_EQ(occurrences(output, "====RENDER STARTED===="), 1) << output;
    EXPECT_EQ(occurrences(output, "Unique Primitives"), 1) << output;
}

// The "Change GI algorithm" entries of the VCM engine, "VCM (BDPT mode)" and "VCM (VCM mode)",
// render the scene again; batches of 10,000 light paths keep the photons few.
TEST_F(WindowedRunTest, VcmAlgorithmChoicesRender) {
    write("scene.conf", "int image.width = 24\nint image.height = 16\nint progressive.passLimit = 1\n"
                        "int shading.primarySolver = 0\nint gi.photons.emitted = 10000\n");
    for (int const id : {101, 102}) {
        runWindowed({renderEnded, countStarts(), chooseMenu(id), startsReach(2), renderEnded, closeWindow});
        EXPECT_EQ(mStarts, 2) << id;
        EXPECT_TRUE(outputSaved()) << id;
        std::filesystem::remove(mFolder.path() / "out.png");
    }
}

TEST_F(WindowedRunTest, FailedFrameStaysShownUntilClosedThenFailsTheRun) {
    // An emission map on a sphere makes no light: the frame fails, naming the material, the window stays, and closing it
    // ends the run with the frame's error and without the output image.
    write("scene.scn",
          "<scene><confFile>scene.conf</confFile><environment>1 1 1</environment>"
          "<camera class='perspective'><origin>0 -5 0</origin><target>0 0 0</target><roll>0 0 1</roll>"
          "</camera><geometryGroup><object class='sphere'><materialId>0</materialId></object>"
          "<instance><transform>1 0 0 0 0 1 0 0 0 0 1 0</transform><material class='native'><emission><color>"
          "<map class='checker'><size>2</size></map></color></emission></material></instance>"
          "</geometryGroup></scene>");
    std::string const failure = "The material 'Material' maps its emission colour on a sphere";
    std::string shown;
    try {
        runWindowed({renderEnded, readErrorWindow(shown), closeWindow});
        ADD_FAILURE() << "the failed frame did not fail the run";
    } catch (std::exception const& error) {
        EXPECT_NE(std::string(error.what()).find(failure), std::string::npos) << error.what();
    }
    EXPECT_FALSE(outputSaved());
    EXPECT_NE(shown.find(failure), std::string::npos) << shown;
}

TEST_F(WindowedRunTest, LoggedErrorsOfAWindowedRunReachTheErrorWindow) {
    write("bad.conf", "int image.width = wide\n");
    std::string shown;
    StandaloneParams params;
    params.scene = FilePath(path("scene.scn"));
    params.logFolder = FilePath(path(""));
    params.environment = StandaloneEnvironment::getInstance();
    params.arguments = Array<String>{path("scene.scn"), String("-c"), path("bad.conf")};
    WindowScript const user({renderEnded, readErrorWindow(shown), closeWindow});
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

// A benchmark run whose services configuration gives an http address keeps "Submit results" off,
// and says why: in the button's tooltip, and in the run's log once, however many frames show the
// dialog.
TEST_F(WindowedRunTest, BenchmarkSaysOnceInTheLogWhySubmissionIsOff) {
    // No services.conf of this machine is read: the resources folder is the test's own.
    setenv("TESSRA_RESOURCES_DIR", mFolder.path().c_str(), 1);
    setenv("TESSRA_RESULTS_URL", "http://results.example/automatic", 1);
    setenv("TESSRA_RESULTS_KEY", "00112233445566778899aabbccddeeff00112233", 1);
    auto const unset = ScopeGuard([] {
        for (char const* const name : {"TESSRA_RESOURCES_DIR", "TESSRA_RESULTS_URL", "TESSRA_RESULTS_KEY"}) {
            unsetenv(name);
        }
    });
    std::string const reason = "Result submission is off: TESSRA_RESULTS_URL is not an https:// address with a "
                               "host. A submission needs an https:// address and a key of 40 lowercase "
                               "hexadecimal digits.";
    int dialogs = 0;
    std::vector<std::string> tips;
    std::function<void(BenchmarkResultDialog&)> answer = [&](BenchmarkResultDialog& dialog) {
        ++dialogs;
        CustomButton const& submit = *dialog.getSubmitButton();
        tips.push_back(submit.getTooltip() ? std::string(submit.getTooltip()->getText().utf8_str()) : "<no tip>");
        EXPECT_FALSE(submit.getState().has(TovelBorderState::ENABLED));
        if (dialogs == 1) {
            Testing::actOnModal<BenchmarkResultDialog>(answer);
        }
        dialog.EndModal(wxID_CANCEL);
    };
    Testing::actOnModal<BenchmarkResultDialog>(answer);
    // Two frames of one run, each ending with the dialog.
    runWindowed({renderEnded, [&](VfbFrame&) { return dialogs == 1; }, countStarts(),
                 [](VfbFrame& frame) {
                     frame.callbacks->startRender(false);
                     return true;
                 },
                 startsReach(2), renderEnded, [&](VfbFrame&) { return dialogs == 2; }, closeWindow},
                true);
    EXPECT_EQ(tips, (std::vector<std::string>{reason, reason}));
    std::string const log = Testing::readFile(mFolder.path() / "TessraStandalone_log.txt");
    EXPECT_NE(log.find(reason), std::string::npos) << log;
    EXPECT_EQ(log.find(reason), log.rfind(reason)) << log;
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
// A file of the bundled scene's resources beside the programs.
String resource(char const* const name) {
    std::filesystem::path const resources = std::filesystem::path(TESSRA_BENCHMARK_PROGRAM).parent_path() / "resources";
    return String::fromUtf8((resources / name).string().c_str());
}

// The root-mean-square difference of two images of the same size, channels in [0, 1].
double rmse(wxImage const& a, wxImage const& b) {
    double sum = 0.0;
    for (int y = 0; y < a.GetHeight(); ++y) {
        for (int x = 0; x < a.GetWidth(); ++x) {
            for (double const difference : {double(a.GetRed(x, y)) - b.GetRed(x, y),
                                            double(a.GetGreen(x, y)) - b.GetGreen(x, y),
                                            double(a.GetBlue(x, y)) - b.GetBlue(x, y)}) {
                sum += difference * difference;
            }
        }
    }
    constexpr double BYTE_MAX = 255.0;
    return std::sqrt(sum / (3.0 * a.GetWidth() * a.GetHeight())) / BYTE_MAX;
}

// The image part of the pane as the screen shows it; an empty image when it is not wholly in view.
wxImage shownImage(VfbFrame& frame) {
    Pixel const size = frame.pane->getCurrentSize();
    Pixel const offset = frame.pane->imageOffset;
    wxImage const pane = Testing::captureWindow(*frame.pane).ConvertToImage();
    if (offset.x < 0 || offset.y < 0 || offset.x + size.x > pane.GetWidth() || offset.y + size.y > pane.GetHeight()) {
        return wxImage();
    }
    return pane.GetSubImage(wxRect(offset.x, offset.y, size.x, size.y));
}

// The bundled scene from its pack file with its short configuration and "-o", as the benchmark
// program runs it: the reduced window titled with the short configuration's image size at 1:1, the
// result dialog after the render, and the pane showing what "-o" saved.
TEST_F(WindowedRunTest, BundledSceneRendersInTheBenchmarkWindowAndShowsTheSavedImage) {
    // Loading the pack takes seconds, on a loaded machine a minute or more.
    constexpr int DIALOG_TIMEOUT_MS = 180000;
    int dialogs = 0;
    Testing::actOnModal<BenchmarkResultDialog>(
        [&](BenchmarkResultDialog& dialog) {
            ++dialogs;
            dialog.EndModal(wxID_CANCEL);
        },
        DIALOG_TIMEOUT_MS);
    std::string title;
    wxImage shown;
    StandaloneParams params;
    params.scene = FilePath(resource("packed.data"));
    params.benchmark = true;
    params.statsFile = FilePath(path("stats.xml"));
    params.logFolder = FilePath(path(""));
    params.environment = StandaloneEnvironment::getInstance();
    params.arguments =
        Array<String>{resource("packed.data"), String("-c"), resource("short.conf"), String("-o"), path("out.png")};
    WindowScript const user({renderEnded, [&](VfbFrame&) { return dialogs == 1; },
                             [&](VfbFrame& frame) {
                                 title = std::string(frame.GetTitle().utf8_str());
                                 shown = shownImage(frame);
                                 return true;
                             },
                             closeWindow});
    runRender(params);
    EXPECT_EQ(title, "Tessra 1.3 Benchmark (96\u00D754px, 1:1)");
    EXPECT_EQ(dialogs, 1);
    EXPECT_TRUE(StandaloneEnvironment::getInstance()->frameCompleted);
    wxImage const saved(path("out.png").asciiStr(), wxBITMAP_TYPE_PNG);
    ASSERT_TRUE(saved.IsOk());
    ASSERT_TRUE(shown.IsOk()) << "the image is not wholly in the pane";
    ASSERT_EQ(shown.GetSize(), saved.GetSize());
    EXPECT_LT(rmse(shown, saved), 0.02);
}

// The bundled scene at its full 960 × 540 on a 1280 × 1024 screen is shown halved; the window is
// closed as soon as it shows, which cancels the frame.
TEST_F(WindowedRunTest, BundledSceneAtFullSizeIsShownAtHalfSizeOnA1280By1024Screen) {
    struct ScreenOf1280By1024 {
        std::function<Pixel()> const screen = VfbFrame::environment().screenSize;
        ScreenOf1280By1024() { VfbFrame::environment().screenSize = [] { return Pixel(1280, 1024); }; }
        ~ScreenOf1280By1024() { VfbFrame::environment().screenSize = screen; }
    } const screen;
    std::string title;
    StandaloneParams params;
    params.scene = FilePath(resource("packed.data"));
    params.benchmark = true;
    params.statsFile = FilePath(path("stats.xml"));
    params.logFolder = FilePath(path(""));
    params.environment = StandaloneEnvironment::getInstance();
    params.arguments = Array<String>{resource("packed.data")};
    WindowScript const user({[&](VfbFrame& frame) {
                                 title = std::string(frame.GetTitle().utf8_str());
                                 return true;
                             },
                             closeWindow});
    runRender(params);
    EXPECT_EQ(title, "Tessra 1.3 Benchmark (960\u00D7540px, 1:2)");
    EXPECT_FALSE(StandaloneEnvironment::getInstance()->frameCompleted);
}

TEST_F(WindowedRunTest, SplashIsOnTheScreenUntilDestroyedAndAMissingPictureShowsNone) {
    wxImage(600, 300).SaveFile(path("splash.png").asciiStr(), wxBITMAP_TYPE_PNG);
    Testing::RecordingLogger logger;
    {
        // Saved as PNG under a JPEG name: any image type loads.
        std::filesystem::rename(mFolder.path() / "splash.png", mFolder.path() / "splash.jpg");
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
struct CancelFileDialogs : Testing::AnsweredDialogs<wxFileDialog> {
    CancelFileDialogs()
        : AnsweredDialogs(wxID_CANCEL, [](wxFileDialog& files) {
              return Note(files.GetMessage().utf8_str(), files.GetWildcard().utf8_str());
          }) {}
};

TEST_F(WindowedRunTest, StartWithoutArgumentsAsksForTheScene) {
    CancelFileDialogs const answer;
    EXPECT_EQ(askForScene().size(), 0);
    using Seen = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(answer.seen, (Seen{{"Select Tessra scene to render...", "Tessra XML Scene (*.scn)|*.scn"}}));
}


// Save, Save All and Dump EXR save where the chooser says, as a file dialog would answer.
class ChosenSavePaths {
public:
    ChosenSavePaths() : mDefault(WxFbWindow::environment().chooseSavePath) {}
    ~ChosenSavePaths() { WxFbWindow::environment().chooseSavePath = mDefault; }
    ChosenSavePaths(ChosenSavePaths const&) = delete;
    ChosenSavePaths& operator=(ChosenSavePaths const&) = delete;

    // The next dialogs answer `path`; an empty one is Cancel. Notes each dialog's filter.
    void answer(String const& path) {
        WxFbWindow::environment().chooseSavePath = [this, path](wxWindow*, String const& wildcard) {
            filters.emplace_back(String::toNative(wildcard).cStr());
            return FilePath(path);
        };
    }

    std::vector<std::string> filters;

private:
    std::function<FilePath(wxWindow*, String const&)> const mDefault;
};

// The files of a folder by name.
std::vector<std::string> filesOf(std::filesystem::path const& folder) {
    std::vector<std::string> names;
    for (auto const& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

wxSize imageSize(std::filesystem::path const& file) {
    wxImage const image(file.string(), wxBITMAP_TYPE_ANY);
    return image.IsOk() ? image.GetSize() : wxSize();
}

TEST_F(WindowedRunTest, SaveWritesTheGivenFrameBufferAndSaveAllAndDumpExrTheLiveOne) {
    writeScene("<renderElement class='normals' instanceName='Alpha'>Geometry</renderElement>"
               "<renderElement class='ZDEPTH' instanceName='Mask:1'><minimalT>1</minimalT><maximalT>10</maximalT>"
               "</renderElement>");
    std::filesystem::create_directory(mFolder.path() / "saved");
    auto const saved = [&](std::string const& name) { return path("saved/" + name); };
    ChosenSavePaths chooser;
    std::string shown;
    runWindowed({renderEnded,
                 [&](VfbFrame& frame) {
                     chooser.answer(saved("shot.png"));
                     frame.callbacks->saveAllImages();
                     chooser.answer(saved("dump.exr"));
                     frame.callbacks->dumpExr();
                     // A frame buffer of another size than the live one, as a compared render is.
                     Testing::MapSettings small;
                     small.setValue<SettingId::ImageWidth>(8);
                     small.setValue<SettingId::ImageHeight>(4);
                     IFrameBuffer* const other = frame.core->createFb();
                     other->initFb(&small, Stack<SharedPtr<IRenderElement>>());
                     chooser.answer(saved("given.png"));
                     frame.callbacks->saveImage(static_cast<FrameBuffer*>(other), -1);
                     frame.core->destroyFb(other);
                     chooser.answer(String());
                     frame.callbacks->saveAllImages();
                     // A folder that does not exist: the failure shows, the window stays.
                     chooser.answer(path("none/lost.png"));
                     frame.callbacks->saveImage(frame.frameBuffer, -1);
                     return true;
                 },
                 readErrorWindow(shown), closeWindow});
    EXPECT_EQ(filesOf(mFolder.path() / "saved"),
              (std::vector<std::string>{"dump.exr", "given.png", "shot.png", "shot_Alpha.png", "shot_Mask_1.png"}));
    EXPECT_EQ(imageSize(mFolder.path() / "saved/shot.png"), wxSize(24, 16));
    EXPECT_EQ(imageSize(mFolder.path() / "saved/shot_Mask_1.png"), wxSize(24, 16));
    EXPECT_EQ(imageSize(mFolder.path() / "saved/given.png"), wxSize(8, 4)) << "Save read the live frame buffer";
    Testing::ExrImage const dump = Testing::readExrImage((mFolder.path() / "saved/dump.exr").string());
    EXPECT_EQ(dump.width(), 24);
    EXPECT_EQ(dump.height(), 16);
    EXPECT_NE(shown.find("lost.png"), std::string::npos) << shown;
    EXPECT_TRUE(outputSaved()) << "the window did not stay usable after the failed save";
    ASSERT_EQ(chooser.filters.size(), 5u);
    EXPECT_EQ(chooser.filters[1], "Tessra EXR (*.exr)|*.exr");
    EXPECT_EQ(chooser.filters[0].rfind("EXR (*.exr)|*.exr|PNG (*.png)|*.png", 0), 0u) << chooser.filters[0];

    // Without render elements, Save All writes the one image.
    writeScene("");
    std::filesystem::remove_all(mFolder.path() / "saved");
    std::filesystem::create_directory(mFolder.path() / "saved");
    runWindowed({renderEnded,
                 [&](VfbFrame& frame) {
                     chooser.answer(saved("single.png"));
                     frame.callbacks->saveAllImages();
                     return true;
                 },
                 closeWindow});
    EXPECT_EQ(filesOf(mFolder.path() / "saved"), std::vector<std::string>{"single.png"});
}

// Save, Save All and Dump EXR never replace a file the scene was read from, by its path or through
// a hard link: each is refused in the error window, naming the file, and writes nothing; Save All
// checks every image before it writes the first.
TEST_F(WindowedRunTest, SavesAndDumpsNeverReplaceAFileTheSceneRead) {
    writeScene("<renderElement class='normals' instanceName='Alpha'>Geometry</renderElement>");
    std::filesystem::create_hard_link(mFolder.path() / "scene.conf", mFolder.path() / "twin.exr");
    std::filesystem::create_hard_link(mFolder.path() / "scene.conf", mFolder.path() / "shot_Alpha.png");
    std::map<std::string, std::string> const before = Testing::treeOf(mFolder.path());
    ChosenSavePaths chooser;
    std::string shown;
    runWindowed({renderEnded,
                 [&](VfbFrame& frame) {
                     chooser.answer(path("scene.scn"));
                     frame.callbacks->saveImage(frame.frameBuffer, -1);
                     chooser.answer(path("shot.png"));
                     frame.callbacks->saveAllImages();
                     chooser.answer(path("twin.exr"));
                     frame.callbacks->dumpExr();
                     return true;
                 },
                 readErrorWindow(shown), closeWindow});
    std::string const sources = mFolder.path().string() + "/";
    for (std::string const refusal :
         {"The image '" + sources + "scene.scn' would replace '" + sources + "scene.scn'",
          "The image '" + sources + "shot_Alpha.png' would replace '" + sources + "scene.conf'",
          "The EXR dump '" + sources + "twin.exr' would replace '" + sources + "scene.conf'"}) {
        EXPECT_NE(shown.find(refusal + ", which the scene was read from"), std::string::npos) << shown;
    }
    std::map<std::string, std::string> after = Testing::treeOf(mFolder.path());
    // The run's own output, its image and its element's.
    EXPECT_EQ(after.erase("out.png"), 1u);
    EXPECT_EQ(after.erase("outAlpha.png"), 1u);
    EXPECT_EQ(after, before);
}

// Dump EXR judges the name it writes, its render-stamp codes expanded ("%pp" is the passes, 1 here):
// a source by that name is refused, an existing file by that name is asked about, and a failure
// names the file written and the system's cause.
TEST_F(WindowedRunTest, DumpExrJudgesTheNameAsItsStampCodesExpandIt) {
    writeScene("<confFile>pass1.conf</confFile>");
    write("pass1.conf", "int image.width = 24\n");
    write("old1.exr", "an earlier dump");
    ChosenSavePaths chooser;
    std::string shown;
    using Questions = Testing::AnsweredDialogs<wxMessageDialog>;
    auto const describe = [](wxMessageDialog& question) {
        return Questions::Note(question.GetTitle().utf8_str(), question.GetMessage().utf8_str());
    };
    std::vector<Questions::Note> declined;
    std::vector<Questions::Note> accepted;
    std::string keptOnNo;
    runWindowed({renderEnded,
                 [&](VfbFrame& frame) {
                     chooser.answer(path("pass%pp.conf"));
                     frame.callbacks->dumpExr();
                     chooser.answer(path("none/lost%pp.exr"));
                     frame.callbacks->dumpExr();
                     chooser.answer(path("new%pp.exr"));
                     frame.callbacks->dumpExr();
                     chooser.answer(path("old%pp.exr"));
                     {
                         Questions const no(wxID_NO, describe);
                         frame.callbacks->dumpExr();
                         declined = no.seen;
                     }
                     keptOnNo = Testing::readFile(mFolder.path() / "old1.exr");
                     return true;
                 },
                 readErrorWindow(shown),
                 [&](VfbFrame& frame) {
                     Questions const yes(wxID_YES, describe);
                     frame.callbacks->dumpExr();
                     accepted = yes.seen;
                     return true;
                 },
                 closeWindow});
    std::string const folder = mFolder.path().string() + "/";
    EXPECT_NE(shown.find("The EXR dump '" + folder + "pass1.conf' would replace '" + folder +
                         "pass1.conf', which the scene was read from"),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find("'" + folder + "none/lost1.exr': No such file or directory"), std::string::npos) << shown;
    EXPECT_EQ(Testing::readFile(mFolder.path() / "pass1.conf"), "int image.width = 24\n");
    Questions::Note const question{"Dump EXR", "'" + folder + "old1.exr' already exists. Do you want to replace it?"};
    EXPECT_EQ(declined, std::vector<Questions::Note>{question});
    EXPECT_EQ(keptOnNo, "an earlier dump");
    EXPECT_EQ(accepted, std::vector<Questions::Note>{question});
    EXPECT_EQ(Testing::readExrImage((mFolder.path() / "new1.exr").string()).width(), 24);
    EXPECT_EQ(Testing::readExrImage((mFolder.path() / "old1.exr").string()).width(), 24);
    EXPECT_FALSE(std::filesystem::exists(mFolder.path() / "new%pp.exr"));
}

// The sum of every channel of every unmapped pixel of the live image.
double imageSum(IFrameBuffer const& frameBuffer) {
    Bitmap<Rgb, false> const image = frameBuffer.getRegion(-1, Flags<GetRegionFlags>(), Bucket());
    double sum = 0.0;
    for (std::int64_t index = 0; index < image.pixelCount(); ++index) {
        sum += double(image[index].r) + double(image[index].g) + double(image[index].b);
    }
    return sum;
}

TEST_F(WindowedRunTest, ResumingFromASnapshotMergesItIntoTheClearedImageAndRendersNothing) {
    ChosenSavePaths chooser;
    double rendered = 0.0;
    double cleared = -1.0;
    double resumed = 0.0;
    std::string shown;
    runWindowed({renderEnded, countStarts(),
                 [&](VfbFrame& frame) {
                     rendered = imageSum(*frame.frameBuffer);
                     chooser.answer(path("snapshot.exr"));
                     frame.callbacks->dumpExr();
                     // As the History page does before it asks for the resume.
                     frame.frameBuffer->clearFb(Bucket(Pixel(0, 0), frame.frameBuffer->getImageSize()), false);
                     cleared = imageSum(*frame.frameBuffer);
                     frame.callbacks->resumeFromFile(FilePath(path("snapshot.exr")));
                     resumed = imageSum(*frame.frameBuffer);
                     frame.callbacks->resumeFromFile(FilePath(path("missing.exr")));
                     return true;
                 },
                 readErrorWindow(shown),
                 [](VfbFrame& frame) {
                     Testing::yieldFor(200);
                     return !frame.rendering;
                 },
                 closeWindow});
    EXPECT_GT(rendered, 0.0);
    EXPECT_EQ(cleared, 0.0);
    EXPECT_NEAR(resumed, rendered, rendered * 1e-4);
    EXPECT_NE(shown.find("missing.exr"), std::string::npos) << shown;
    EXPECT_EQ(mStarts, 1) << "resuming started a render";
}

TEST_F(WindowedRunTest, ASecondRenderRequestQueuedInTheSamePassRestartsOnce) {
    runWindowed({renderEnded, countStarts(),
                 [](VfbFrame& frame) {
                     frame.callbacks->startRender(false);
                     frame.callbacks->startRender(true);
                     return true;
                 },
                 startsReach(2), renderEnded,
                 [](VfbFrame& frame) {
                     Testing::yieldFor(300);
                     return !frame.rendering;
                 },
                 closeWindow});
    EXPECT_EQ(mStarts, 2);
}

// The application's frame-buffer window without a window open: what its operations write and show.
class WxFbWindowTest : public ::testing::Test {
protected:
    // Notes the order of every setting written.
    class RecordingSettings : public Testing::MapSettings {
    public:
        void set(int const id, Property const& value) override {
            MapSettings::set(id, value);
            written.push_back(SettingId(id));
        }
        std::vector<SettingId> written;
    };

    void SetUp() override {
        REQUIRE_WINDOWS();
        mContext.core = ICore::createInstance(String());
        mContext.frameBuffer = mContext.core->createFb();
        mContext.settings = &mSettings;
        mContext.logger = &mLogger;
        mContext.frameBuffer->initFb(&mSettings, mContext.renderElements);
        mWindow = std::make_unique<WxFbWindow>(mContext);
        takeErrorWindowText();
    }
    void TearDown() override {
        mWindow.reset();
        if (mContext.core) {
            mContext.core->destroyFb(mContext.frameBuffer);
            ICore::destroyInstance(mContext.core);
        }
    }

    Context mContext;
    RecordingSettings mSettings;
    Testing::RecordingLogger mLogger;
    std::unique_ptr<WxFbWindow> mWindow;
};

TEST_F(WxFbWindowTest, PostChangeWritesItsSixSettingsInOrderAndKeepsTheGammaSetElsewhere) {
    // A "-c" file's gamma, which the Post page does not show.
    mSettings.setValue<SettingId::ColorMapGamma>(1.8f);
    mSettings.written.clear();
    PostProcessData data;
    data.gamma = 2.2f;
    data.highlightCompression = 3.f;
    data.simpleExposure = 1.5f;
    data.colorTemp = 5000.f;
    data.contrast = 1.2f;
    data.iso = 200.f;
    data.denoiseBlendAmount = 0.5f;
    mWindow->onPostProcessingChanged(data);
    EXPECT_EQ(mSettings.written,
              (std::vector<SettingId>{SettingId::ColorMapHighlightCompression, SettingId::ColorMapSimpleExposure,
                                      SettingId::ColorMapColorTemp, SettingId::ColorMapContrast,
                                      SettingId::ColorMapIso, SettingId::DenoiseBlendAmount}));
    PostProcessData const applied = mContext.frameBuffer->getPostProcessData();
    EXPECT_EQ(applied.gamma, 1.8f);
    EXPECT_EQ(applied.simpleExposure, 1.5f);
    EXPECT_EQ(applied.denoiseBlendAmount, 0.5f);
    EXPECT_EQ(takeErrorWindowText(), "");

    // A value the settings refuse shows in the error window; the next change applies.
    data.highlightCompression = 0.f;
    mWindow->onPostProcessingChanged(data);
    EXPECT_TRUE(Testing::yieldUntil([&] { return !takeErrorWindowText().empty(); }));
    data.highlightCompression = 2.f;
    mWindow->onPostProcessingChanged(data);
    EXPECT_EQ(mContext.frameBuffer->getPostProcessData().highlightCompression, 2.f);
}

TEST_F(WxFbWindowTest, AlgorithmEntriesWriteTheirSettingsAndOthersWriteNothing) {
    mWindow->onMenuCommand(111, true);
    EXPECT_EQ(mSettings.written, (std::vector<SettingId>{SettingId::ShadingRenderEngine, SettingId::GiVplClamping}));
    EXPECT_EQ(int(mSettings.value<SettingId::ShadingRenderEngine>()), 4);
    EXPECT_EQ(mSettings.value<SettingId::GiVplClamping>(), 0.f);
    EXPECT_EQ(mLogger.texts(), std::vector<String>{String("----- RESETTING, new algo ID: 111")});

    mSettings.written.clear();
    for (int const id : {WxFbWindow::NO_ALGORITHM_ID, 100, 118, 0}) {
        mWindow->onMenuCommand(id, true);
    }
    EXPECT_TRUE(mSettings.written.empty());
    EXPECT_EQ(mLogger.texts().size(), 1u);
}

// Answers every message box with OK before it shows, noting its title and message.
struct MessageBoxes : Testing::AnsweredDialogs<wxMessageDialog> {
    MessageBoxes()
        : AnsweredDialogs(wxID_OK, [](wxMessageDialog& box) {
              return Note(box.GetTitle().utf8_str(), box.GetMessage().utf8_str());
          }) {}
};

TEST_F(WxFbWindowTest, AboutNamesTheProductAndTheLibraryVersion) {
    MessageBoxes const boxes;
    mWindow->onMenuCommand(WxFbWindow::ABOUT_ID, true);
    using Seen = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(boxes.seen, (Seen{{"About Tessra renderer",
                                 "Tessra renderer " + std::string(String::toNative(ICore::getLibVersion()).cStr())}}));
    EXPECT_TRUE(mSettings.written.empty());
}

} // namespace
} // namespace Tessra
