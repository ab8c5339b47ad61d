#include "renderer/ui/ErrorWindow/ErrorWindow.h"

#include "base/common/Exception.h"
#include "base/common/Function.h"
#include "base/string/ToStr.h"
#include "base/ui/CustomButton.h"
#include "base/ui/CustomComboBox.h"
#include "base/ui/CustomTextButton.h"
#include "base/ui/EmbeddedImages.h"
#include "base/ui/GUIUtils.h"
#include "base/ui/WindowImages.h"
#include "renderer/api/ICore.h"
#include "renderer/api/LogMessage.h"
#include "renderer/ui/ErrorWindow/ErrorRow.h"
#include "tests/support/CountingAction.h"
#include "tests/support/StartedLibrary.h"
#include "tests/support/UiTesting.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/dcmemory.h>
#include <wx/scrolwin.h>
#include <wx/statbmp.h>
#include <wx/textctrl.h>
#include <wx/weakref.h>

namespace Tessra {
namespace {

auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new Testing::StartedLibrary);

using Testing::CountingAction;
using Testing::PixelGrid;
using Testing::yieldUntil;

constexpr RgbBytes LINK{81, 167, 241};
constexpr RgbBytes BACKGROUND{68, 68, 68};
constexpr int NO_ID = LogMessage::NO_ID;

// The programs the launcher was asked to run, instead of running them.
std::vector<std::vector<std::string>> gLaunched;

bool recordLaunch(Array<String> const& command) {
    std::vector<std::string> words;
    for (int index = 0; index < command.size(); ++index) {
        words.push_back(String::toNative(command[index]).cStr());
    }
    gLaunched.push_back(words);
    return true;
}

LogMessage warning(int const id, String const& text, int const flags = 0) {
    LogMessage message(LogMessage::Type::Warning, id, text, String());
    message.setFlags(flags);
    return message;
}

std::string textOf(wxTextCtrl const& text) {
    return text.GetValue().utf8_string();
}

// The text on the clipboard, "<none>" when it holds no text.
std::string clipboardText() {
    std::string text = "<none>";
    if (wxTheClipboard->Open()) {
        wxTextDataObject data;
        if (wxTheClipboard->GetData(data)) {
            text = data.GetText().utf8_string();
        }
        wxTheClipboard->Close();
    }
    return text;
}

void putOnClipboard(char const* const text) {
    ASSERT_TRUE(wxTheClipboard->Open());
    wxTheClipboard->SetData(new wxTextDataObject(text));
    wxTheClipboard->Close();
}

wxPoint centreOf(wxWindow const& window) {
    wxSize const size = window.GetClientSize();
    return wxPoint(size.x / 2, size.y / 2);
}

// The first pixel column of a single-line row text whose hit test gives the character at
// `position`, that is that character's left edge; -1 when none does.
int columnOf(wxTextCtrl const& text, long const position) {
    int const y = text.GetCharHeight() / 2;
    for (int x = 0; x < text.GetClientSize().x; ++x) {
        long hit = -1;
        text.HitTest(wxPoint(x, y), &hit);
        if (hit == position) {
            return x;
        }
    }
    return -1;
}

// A point in the middle of the characters [start, end) of a single-line row text.
wxPoint middleOf(wxTextCtrl const& text, long const start, long const end) {
    return wxPoint((columnOf(text, start) + columnOf(text, end)) / 2, text.GetCharHeight() / 2);
}

// Every test starts with the window system of the error window enabled, the level and the ignored
// ids as at load, no help desk, the launcher recording and the window events counted.
class ErrorWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_WINDOWS();
        ErrorWindow::init();
        ErrorWindow::resetIgnoredMessageIds();
        ErrorWindow::setConfig({1, 1});
        ErrorWindow::setHelpDesk({});
        gLaunched.clear();
        previousRunner = Utils::setCommandRunner(&recordLaunch);
        ICore::setWindowEventCallback(makeWrapperFunctionPtr(
            [this](Handle<wxWindow*>, WindowEvent const event) { events.push_back(int(event)); }));
    }

    void TearDown() override {
        if (!Testing::displayExpected()) {
            return;
        }
        ErrorWindow::shutdown();
        Testing::yieldFor(5);
        ICore::setWindowEventCallback(nullptr);
        Utils::setCommandRunner(previousRunner);
        ErrorWindow::resetIgnoredMessageIds();
    }

    ErrorWindow& window() {
        ErrorWindow* const open = ErrorWindow::getInstance();
        EXPECT_NE(open, nullptr);
        return *open;
    }

    // Adds the message and waits until its window is on the screen and laid out.
    void add(LogMessage const& message) {
        ErrorWindow::addMessage(message);
        settle();
    }

    void settle() {
        ErrorWindow* const open = ErrorWindow::getInstance();
        if (open && open->IsShown()) {
            EXPECT_TRUE(yieldUntil([open] { return open->IsShownOnScreen(); }));
        }
        Testing::yieldFor(30);
    }

    void click(wxWindow& control, wxPoint const point) {
        driver.click(control, point);
        Testing::yieldFor(20);
    }

    int rows() { return window().getMessageCount(); }

    std::vector<int> events;
    Testing::UiDriver driver;
    Utils::CommandRunner previousRunner = nullptr;
};

TEST_F(ErrorWindowTest, CopyPutsTheListOnTheClipboardAsText) {
    ErrorWindow::setHelpDesk({"https://help.example.org/desk", "Help Desk"});
    LogMessage error(LogMessage::Type::Error, 12, "abc", "https://example.org/abc");
    error.setLink("Retry", makeSharedPtr<CountingAction>());
    add(error);
    add(warning(NO_ID, "x"));
    ASSERT_EQ(2, rows());
    Testing::saveArtifact(Testing::captureWindow(window()), "window");

    putOnClipboard("before");
    click(*window().copyButton(), centreOf(*window().copyButton()));
    // The action label, "Learn more »" and the address are not part of it.
    EXPECT_EQ("===== Error(12) =====\nabc\n\n===== Warning(2147483647) =====\nx\n\n", clipboardText());

    // "Clear log" empties the list between events 2 and 3 and keeps the window open; a copy then
    // puts the empty text.
    events.clear();
    click(*window().clearButton(), centreOf(*window().clearButton()));
    EXPECT_EQ(0, rows());
    EXPECT_EQ((std::vector<int>{2, 3}), events);
    putOnClipboard("before");
    click(*window().copyButton(), centreOf(*window().copyButton()));
    EXPECT_EQ("", clipboardText());

    // "Clear log" with no rows still sends both events.
    events.clear();
    click(*window().clearButton(), centreOf(*window().clearButton()));
    EXPECT_EQ((std::vector<int>{2, 3}), events);
    EXPECT_TRUE(window().IsShown());

    // The footer names the installation's help desk and opens its address.
    ASSERT_NE(nullptr, window().helpLink());
    EXPECT_EQ("Help Desk", window().helpLink()->GetLabel().utf8_string());
    click(*window().helpLink(), centreOf(*window().helpLink()));
    ASSERT_EQ(1u, gLaunched.size());
    EXPECT_EQ((std::vector<std::string>{"xdg-open", "https://help.example.org/desk"}), gLaunched[0]);
}

TEST_F(ErrorWindowTest, WithoutAHelpDeskThereIsNoFooter) {
    add(warning(1, "w"));
    EXPECT_EQ(nullptr, window().helpLink());
    ErrorWindow::shutdown();
    ErrorWindow::init();
    ErrorWindow::setHelpDesk({"https://help.example.org", ""});
    add(warning(1, "w"));
    EXPECT_EQ(nullptr, window().helpLink());
}

TEST_F(ErrorWindowTest, RowShowsItsLinksAndFollowsThem) {
    auto const action = makeSharedPtr<CountingAction>();
    LogMessage message(LogMessage::Type::Error, 3, "Disk full", "https://example.org/disk");
    message.setLink("Retry", action);
    add(message);
    wxTextCtrl& text = *window().row(0).text;
    MyClientData const& record = window().rowRecord(0);
    EXPECT_EQ("Disk full   Retry \u00BB   Learn more \u00BB", textOf(text));
    EXPECT_EQ(12, record.actionStart);
    EXPECT_EQ(19, record.actionEnd);
    EXPECT_EQ(22, record.learnMoreStart);
    EXPECT_EQ(34, record.learnMoreEnd);

    // The links are underlined in the link colour; the text and the spaces between the links are
    // not. The underline is the pixel row with the longest run of one link-coloured pixel (the
    // colour over the background at some coverage, as an underline between two pixel rows is
    // drawn); its runs longer than a glyph are the two links, from the first character's left edge
    // to the edge after the last.
    wxBitmap const shot = Testing::captureWindow(text);
    Testing::saveArtifact(shot, "row");
    PixelGrid const pixels(shot);
    auto const linkColoured = [](RgbBytes const colour) {
        float const coverage = float(colour.b - BACKGROUND.b) / float(LINK.b - BACKGROUND.b);
        auto const near = [coverage](int const shown, int const background, int const link) {
            return std::abs(float(shown) - (float(background) + coverage * float(link - background))) <= 3.f;
        };
        return coverage > 0.2f && near(colour.r, BACKGROUND.r, LINK.r) && near(colour.g, BACKGROUND.g, LINK.g);
    };
    struct Run {
        int start;
        int end;
    };
    constexpr int DESCENDER_GAP = 4;
    auto const runsOf = [&](int const y, int const minimum, int const mergedGap) {
        std::vector<Run> runs;
        for (int x = 0; x < pixels.width();) {
            int end = x;
            while (end < pixels.width() && linkColoured(pixels.at(end, y)) && pixels.at(end, y) == pixels.at(x, y)) {
                ++end;
            }
            // A descender that crosses the underline splits it by a few pixels.
            if (end > x && mergedGap > 0 && !runs.empty() && x - runs.back().end <= mergedGap) {
                runs.back().end = end;
            } else if (end > x) {
                runs.push_back({x, end});
            }
            x = std::max(end, x + 1);
        }
        std::vector<Run> longer;
        for (Run const& run : runs) {
            if (run.end - run.start >= minimum) {
                longer.push_back(run);
            }
        }
        return longer;
    };
    constexpr int LONGER_THAN_A_GLYPH = 12;
    int underline = 0;
    int longest = 0;
    for (int y = 0; y < pixels.height(); ++y) {
        for (Run const& run : runsOf(y, 0, 0)) {
            if (run.end - run.start > longest) {
                longest = run.end - run.start;
                underline = y;
            }
        }
    }
    std::vector<Run> const runs = runsOf(underline, LONGER_THAN_A_GLYPH, DESCENDER_GAP);
    ASSERT_EQ(2u, runs.size()) << "underline row " << underline;
    long const edges[2][2] = {{record.actionStart, record.actionEnd}, {record.learnMoreStart, record.learnMoreEnd}};
    constexpr int EDGE_TOLERANCE = 3;
    for (int link = 0; link < 2; ++link) {
        EXPECT_NEAR(columnOf(text, edges[link][0]), runs[std::size_t(link)].start, EDGE_TOLERANCE) << "link " << link;
        int const endEdge = link == 0 ? columnOf(text, edges[link][1]) : columnOf(text, edges[link][1] - 1) + 1;
        if (link == 0) {
            EXPECT_NEAR(endEdge, runs[0].end, EDGE_TOLERANCE);
        } else {
            EXPECT_GT(runs[1].end, endEdge);
        }
    }

    // The cursor: the hand over a link, the I-beam between the links.
    driver.moveTo(text, middleOf(text, record.actionStart, record.actionEnd));
    EXPECT_TRUE(yieldUntil([&] { return window().rowRecord(0).cursorKind == wxCURSOR_HAND; }));
    driver.moveTo(text, middleOf(text, record.actionEnd, record.learnMoreStart));
    EXPECT_TRUE(yieldUntil([&] { return window().rowRecord(0).cursorKind == wxCURSOR_IBEAM; }));

    // A click between the links does nothing; on a link it follows it.
    click(text, middleOf(text, record.actionEnd, record.learnMoreStart));
    EXPECT_EQ(0, action->calls);
    EXPECT_TRUE(gLaunched.empty());
    click(text, middleOf(text, record.actionStart, record.actionEnd));
    EXPECT_EQ(1, action->calls);
    click(text, middleOf(text, record.learnMoreStart, record.learnMoreEnd));
    ASSERT_EQ(1u, gLaunched.size());
    EXPECT_EQ((std::vector<std::string>{"xdg-open", "https://example.org/disk"}), gLaunched[0]);
    EXPECT_EQ(1, action->calls);
}

TEST_F(ErrorWindowTest, LearnMoreOpensOnlyWebAddresses) {
    add(LogMessage(LogMessage::Type::Warning, 1, "t", "file:///etc/passwd"));
    add(LogMessage(LogMessage::Type::Warning, 2, "t", "http://example.org/t"));
    for (int index = 0; index < 2; ++index) {
        wxTextCtrl& text = *window().row(index).text;
        MyClientData const& record = window().rowRecord(index);
        click(text, middleOf(text, record.learnMoreStart, record.learnMoreEnd));
    }
    ASSERT_EQ(1u, gLaunched.size());
    EXPECT_EQ((std::vector<std::string>{"xdg-open", "http://example.org/t"}), gLaunched[0]);
}

TEST_F(ErrorWindowTest, TheActionLinkNeedsBothLabelAndCallback) {
    struct Case {
        char const* label;
        bool callback;
        char const* url;
        char const* shown;
    };
    Case const cases[] = {
        {"Retry", false, "", "t   "},
        {"", true, "", "t   "},
        {"Retry", true, "", "t   Retry \u00BB   "},
        {"", false, "https://example.org", "t   Learn more \u00BB"},
    };
    for (Case const& each : cases) {
        LogMessage message(LogMessage::Type::Warning, 1, "t", each.url);
        SharedPtr<Function<void()>> callback;
        if (each.callback) {
            callback = makeSharedPtr<CountingAction>();
        }
        message.setLink(each.label, callback);
        add(message);
    }
    ASSERT_EQ(4, rows());
    for (int index = 0; index < 4; ++index) {
        EXPECT_EQ(cases[index].shown, textOf(*window().row(index).text)) << "case " << index;
    }
}

TEST_F(ErrorWindowTest, AnActionThatThrowsIsListedAsAnError) {
    LogMessage message(LogMessage::Type::Warning, 1, "t", "");
    message.setLink("Rebuild", makeWrapperFunctionPtr([] { throw Exception("out of disk"); }));
    add(message);
    wxTextCtrl& text = *window().row(0).text;
    MyClientData const& record = window().rowRecord(0);
    click(text, middleOf(text, record.actionStart, record.actionEnd));
    ASSERT_TRUE(yieldUntil([&] { return rows() == 2; }));
    EXPECT_EQ("The action \"Rebuild\" failed: out of disk   ", textOf(*window().row(1).text));
    EXPECT_EQ(LogMessage::Type::Error, window().rowRecord(1).message.type());
}

TEST_F(ErrorWindowTest, ARowRemovedByItsOwnLinkIsDestroyedAfterTheClick) {
    // The action dismisses its own row while its click is handled.
    LogMessage message(LogMessage::Type::Warning, 1, "t", "");
    message.setLink("Done", makeWrapperFunctionPtr([] {
                        ErrorWindow& open = *ErrorWindow::getInstance();
                        open.removeLine(open.row(0).text);
                    }));
    add(message);
    add(warning(2, "u"));
    wxWeakRef<wxWindow> const text = window().row(0).text;
    wxWeakRef<wxWindow> const dismiss = window().row(1).dismiss;
    MyClientData const& record = window().rowRecord(0);
    click(*text, middleOf(*window().row(0).text, record.actionStart, record.actionEnd));
    EXPECT_TRUE(yieldUntil([&] { return !text; }));
    // "Dismiss" removes its own row, the link itself included.
    click(*dismiss, centreOf(*dismiss));
    EXPECT_TRUE(yieldUntil([&] { return !dismiss; }));
    EXPECT_EQ(0, rows());
}

TEST_F(ErrorWindowTest, ShowOnceListsAMessageOnlyWhileNoRowHasItsId) {
    add(warning(5, "twice"));
    add(warning(5, "twice"));
    EXPECT_EQ(2, rows());
    window().removeAllLines();

    events.clear();
    add(warning(5, "once", LogMessage::SHOW_ONCE));
    add(warning(5, "once", LogMessage::SHOW_ONCE));
    EXPECT_EQ(1, rows());
    // The dropped one still pairs its events.
    EXPECT_EQ((std::vector<int>{2, 3, 2, 3}), events);

    click(*window().row(0).dismiss, centreOf(*window().row(0).dismiss));
    EXPECT_EQ(0, rows());
    add(warning(5, "once", LogMessage::SHOW_ONCE));
    EXPECT_EQ(1, rows());

    window().Close();
    Testing::yieldFor(5);
    add(warning(5, "once", LogMessage::SHOW_ONCE));
    EXPECT_EQ(1, rows());
}

TEST_F(ErrorWindowTest, FiftyRowsAtMost) {
    for (int index = 0; index < ErrorWindow::Settings::MAX_MESSAGES; ++index) {
        ErrorWindow::addMessage(warning(index, "row " + toStr(index)));
    }
    settle();
    EXPECT_EQ(50, rows());

    events.clear();
    ErrorWindow::addMessage(warning(100, "dropped"));
    EXPECT_EQ(50, rows());
    EXPECT_TRUE(events.empty());

    // The newest row in view (an active window keeps its scroll position).
    window().listPanel()->Scroll(0, window().listPanel()->GetScrollRange(wxVERTICAL));
    Testing::yieldFor(10);
    click(*window().row(49).dismiss, centreOf(*window().row(49).dismiss));
    EXPECT_EQ(49, rows());
    add(warning(101, "listed"));
    ASSERT_EQ(50, rows());
    EXPECT_EQ("listed   ", textOf(*window().row(49).text));
}

TEST_F(ErrorWindowTest, IgnoreSimilarMessagesRemovesAndDropsTheirId) {
    add(warning(7, "a"));
    add(warning(8, "b"));
    add(warning(7, "c"));
    add(warning(7, "d"));
    events.clear();
    click(*window().row(2).ignore, centreOf(*window().row(2).ignore));
    ASSERT_EQ(1, rows());
    EXPECT_EQ("b   ", textOf(*window().row(0).text));
    EXPECT_EQ((std::vector<int>{2, 3, 2, 3, 2, 3}), events);
    add(warning(7, "e"));
    EXPECT_EQ(1, rows());

    // A message without an id: every later one without an id is dropped too.
    add(warning(NO_ID, "f"));
    add(warning(NO_ID, "g"));
    click(*window().row(1).ignore, centreOf(*window().row(1).ignore));
    add(warning(NO_ID, "h"));
    EXPECT_EQ(1, rows());

    // Ignored ids survive the window until they are reset. The new window made by an ignored
    // message stays hidden and empty; the next message that passes shows it.
    window().Close();
    Testing::yieldFor(5);
    events.clear();
    ErrorWindow::addMessage(warning(7, "i"));
    ASSERT_NE(nullptr, ErrorWindow::getInstance());
    EXPECT_FALSE(window().IsShown());
    EXPECT_EQ(0, rows());
    EXPECT_EQ((std::vector<int>{0}), events);
    ErrorWindow::resetIgnoredMessageIds();
    add(warning(7, "j"));
    EXPECT_TRUE(window().IsShown());
    EXPECT_EQ(1, rows());
}

TEST_F(ErrorWindowTest, PlaceSizeAndLevelOutliveTheWindow) {
    add(warning(1, "w"));
    window().SetSize(wxRect(100, 120, 700, 460));
    window().levelBox()->selectId(ErrorWindow::ERRORS_ONLY, true);
    Testing::yieldFor(5);
    EXPECT_EQ(ErrorWindow::ERRORS_ONLY, ErrorWindow::getConfig().showOption);
    wxRect const place = window().GetRect();
    events.clear();
    ErrorWindow::shutdown();
    Testing::yieldFor(5);
    EXPECT_EQ(nullptr, ErrorWindow::getInstance());
    EXPECT_EQ((std::vector<int>{1}), events);

    ErrorWindow::init();
    add(warning(1, "w"));
    EXPECT_EQ(place.GetPosition(), window().GetPosition());
    EXPECT_EQ(place.GetSize(), window().GetSize());
    EXPECT_EQ(ErrorWindow::ERRORS_ONLY, window().levelBox()->getSelectedId());

    // The open combo box keeps its level; getConfig follows setConfig at once.
    ErrorWindow::setConfig({1, ErrorWindow::ERRORS_AND_WARNINGS});
    EXPECT_EQ(ErrorWindow::ERRORS_AND_WARNINGS, ErrorWindow::getConfig().showOption);
    EXPECT_EQ(ErrorWindow::ERRORS_ONLY, window().levelBox()->getSelectedId());

    // Never smaller than 650 x 400.
    window().SetSize(wxSize(300, 200));
    window().Close();
    Testing::yieldFor(5);
    add(warning(1, "w"));
    EXPECT_GE(window().GetSize().x, 650);
    EXPECT_GE(window().GetSize().y, 400);
    EXPECT_EQ(ErrorWindow::ERRORS_AND_WARNINGS, window().levelBox()->getSelectedId());

    // Shutting down twice: the second finds no window and sends nothing.
    ErrorWindow::shutdown();
    Testing::yieldFor(5);
    events.clear();
    ErrorWindow::shutdown();
    EXPECT_TRUE(events.empty());
}

TEST_F(ErrorWindowTest, ErrorsAndWarningsShowTheirIcons) {
    add(LogMessage(LogMessage::Type::Error, 1, "e", ""));
    add(LogMessage(LogMessage::Type::Notice, 2, "n", ""));
    add(LogMessage(LogMessage::Type::Warning, 3, "w", ""));
    // The icon as the row should show it: the embedded image over the skin's background.
    auto const expected = [](unsigned int const* const data, int const size) {
        wxBitmap const icon = _wxConvertMemoryToBitmap(data, size, wxBITMAP_TYPE_ANY);
        wxBitmap composed(icon.GetWidth(), icon.GetHeight(), 24);
        wxMemoryDC dc(composed);
        dc.SetBackground(wxBrush(wxColour(BACKGROUND.r, BACKGROUND.g, BACKGROUND.b)));
        dc.Clear();
        dc.DrawBitmap(icon, 0, 0, true);
        dc.SelectObject(wxNullBitmap);
        return PixelGrid(composed);
    };
    PixelGrid const error = expected(EICON_ERROR, EICON_ERROR_SIZE);
    PixelGrid const warningIcon = expected(EICON_WARNING, EICON_WARNING_SIZE);
    auto const differences = [](PixelGrid const& shown, PixelGrid const& icon) {
        int count = 0;
        for (int y = 0; y < icon.height(); ++y) {
            for (int x = 0; x < icon.width(); ++x) {
                RgbBytes const a = shown.at(x, y);
                RgbBytes const b = icon.at(x, y);
                count += std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) > 6;
            }
        }
        return count;
    };
    int const kinds[] = {0, 1, 1};
    for (int index = 0; index < 3; ++index) {
        PixelGrid const shown(Testing::captureWindow(*window().row(index).icon));
        ASSERT_GE(shown.width(), error.width());
        ASSERT_GE(shown.height(), error.height());
        PixelGrid const& right = kinds[index] == 0 ? error : warningIcon;
        PixelGrid const& wrong = kinds[index] == 0 ? warningIcon : error;
        EXPECT_EQ(0, differences(shown, right)) << "row " << index;
        EXPECT_GT(differences(shown, wrong), 20) << "row " << index;
    }
}

// Before init and after shutdown (and in a process without a display) there is no window: each
// message goes to standard error as the windowless core writes it; ignored ids still count.
TEST(ErrorWindowConsoleTest, WithoutWindowsMessagesGoToStandardError) {
    ErrorWindow::shutdown();
    ::testing::internal::CaptureStderr();
    ErrorWindow::addMessage(LogMessage(LogMessage::Type::Error, 4, "Broken", "https://example.org/broken"));
    ErrorWindow::ignoreMessageId(4);
    ErrorWindow::addMessage(LogMessage(LogMessage::Type::Error, 4, "Broken", ""));
    ErrorWindow::addMessage(LogMessage(LogMessage::Type::Notice, "Note"));
    ErrorWindow::resetIgnoredMessageIds();
    EXPECT_EQ("Error: Broken (https://example.org/broken)\nWarning: Note\n", ::testing::internal::GetCapturedStderr());
    EXPECT_EQ(nullptr, ErrorWindow::getInstance());
}

} // namespace
} // namespace Tessra
