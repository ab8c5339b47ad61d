#include "tests/support/ProgramRun.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/UiTesting.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <unistd.h>

namespace Tessra {
namespace {

using namespace std::chrono_literals;

// The parent of a process, from its /proc entry; 0 when it cannot be read.
pid_t parentOf(pid_t const pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // "pid (name) state ppid ...": the name may hold blanks, so read after its closing bracket.
    std::size_t const bracket = text.rfind(')');
    if (bracket == std::string::npos) {
        return 0;
    }
    char state = 0;
    long parent = 0;
    return std::sscanf(text.c_str() + bracket + 1, " %c %ld", &state, &parent) == 2 ? pid_t(parent) : 0;
}

// Other test programs share the display: their windows may go between listing and asking about
// them. The default handler would end this process on that BadWindow; the queries fail instead.
int ignoreXErrors(Display*, XErrorEvent*) {
    return 0;
}

// The display as another client sees it: finds top-level windows by title and owner and asks them
// to close as a window manager does, with the WM_DELETE_WINDOW message of the WM_PROTOCOLS protocol.
class OtherClient {
public:
    OtherClient() : mDisplay(XOpenDisplay(nullptr)) { XSetErrorHandler(ignoreXErrors); }
    ~OtherClient() {
        if (mDisplay) {
            XCloseDisplay(mDisplay);
        }
    }
    OtherClient(OtherClient const&) = delete;
    OtherClient& operator=(OtherClient const&) = delete;

    bool connected() const { return mDisplay != nullptr; }

    // A mapped top-level window whose title contains `text`, of a process that `owned` accepts.
    template <typename OwnerTest>
    std::optional<Window> findWindow(std::string const& text, OwnerTest owned) {
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        std::optional<Window> found;
        if (!XQueryTree(mDisplay, DefaultRootWindow(mDisplay), &root, &parent, &children, &count)) {
            return found;
        }
        for (unsigned int index = 0; index < count && !found; ++index) {
            XWindowAttributes attributes;
            if (XGetWindowAttributes(mDisplay, children[index], &attributes) && attributes.map_state == IsViewable &&
                title(children[index]).find(text) != std::string::npos &&
                owned(owner(children[index]))) {
                found = children[index];
            }
        }
        if (children) {
            XFree(children);
        }
        return found;
    }

    // The window's title in UTF-8.
    std::string title(Window const window) {
        std::string text;
        Atom type = 0;
        int format = 0;
        unsigned long items = 0;
        unsigned long remaining = 0;
        unsigned char* data = nullptr;
        Atom const name = XInternAtom(mDisplay, "_NET_WM_NAME", False);
        Atom const utf8 = XInternAtom(mDisplay, "UTF8_STRING", False);
        if (XGetWindowProperty(mDisplay, window, name, 0, MAX_PROPERTY_LONGS, False, utf8, &type, &format, &items,
                               &remaining, &data) == Success &&
            data) {
            text.assign(reinterpret_cast<char const*>(data), items);
            XFree(data);
        }
        return text;
    }

    // The process that owns the window, as its toolkit states it; 0 when it does not.
    pid_t owner(Window const window) {
        pid_t pid = 0;
        Atom type = 0;
        int format = 0;
        unsigned long items = 0;
        unsigned long remaining = 0;
        unsigned char* data = nullptr;
        Atom const property = XInternAtom(mDisplay, "_NET_WM_PID", False);
        if (XGetWindowProperty(mDisplay, window, property, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                               &remaining, &data) == Success &&
            data) {
            if (items == 1 && format == 32) {
                pid = pid_t(*reinterpret_cast<unsigned long const*>(data));
            }
            XFree(data);
        }
        return pid;
    }

    // Asks the window to close, as the close button of a window manager's frame does.
    void requestClose(Window const window) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(mDisplay, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = long(XInternAtom(mDisplay, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(mDisplay, window, False, NoEventMask, &event);
        XFlush(mDisplay);
    }

private:
    static constexpr long MAX_PROPERTY_LONGS = 1024;

    Display* mDisplay;
};

// Polls `done` every few milliseconds until it holds or `timeout` passes; returns done().
template <typename Condition>
bool pollUntil(Condition done, std::chrono::seconds const timeout) {
    auto const deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Loading and rendering the bundled scene's short configuration takes seconds; these bound a run
// that hangs, far above what a loaded machine needs.
constexpr auto WINDOW_TIMEOUT = 180s;
constexpr auto EXIT_TIMEOUT = 60s;

// The real program renders the bundled scene in its window; a user closes the window after the
// render through the window manager; the program saves "-o" and ends normally.
TEST(StandaloneWindowProgramTest, ClosingTheWindowFromOutsideEndsTheProgramWithItsOutput) {
    REQUIRE_WINDOWS();
    OtherClient display;
    ASSERT_TRUE(display.connected());
    Testing::TemporaryFolder const temporary("tessra-window-program");
    std::filesystem::path const& folder = temporary.path();
    std::filesystem::path const resources =
        std::filesystem::path(TESSRA_STANDALONE_PROGRAM).parent_path() / "resources";

    std::future<Testing::ProgramResult> run = std::async(std::launch::async, [&] {
        return Testing::runProgram(TESSRA_STANDALONE_PROGRAM,
                                   {(resources / "packed.data").string(), "-c", (resources / "short.conf").string(),
                                    "-o", (folder / "out.png").string()},
                                   folder.string());
    });
    std::optional<Window> window;
    bool const shown = pollUntil(
        [&] {
            window = display.findWindow("Tessra Virtual Frame Buffer (96\u00D754px, 1:1)",
                                        [](pid_t const owner) { return parentOf(owner) == ::getpid(); });
            return window.has_value() || run.wait_for(0s) == std::future_status::ready;
        },
        WINDOW_TIMEOUT);
    ASSERT_TRUE(shown && window) << "the frame-buffer window did not appear";
    pid_t const program = display.owner(*window);
    // The render session logs the end of the frame's render; closing later, or during the short
    // rest of the frame, saves "-o" alike.
    std::filesystem::path const log = folder / "TessraStandalone_log.txt";
    bool const rendered =
        pollUntil([&] { return Testing::readFile(log).find("Entire previous render::run took") != std::string::npos; },
                  WINDOW_TIMEOUT);
    EXPECT_TRUE(rendered) << Testing::readFile(log);

    display.requestClose(*window);
    bool const ended = run.wait_for(EXIT_TIMEOUT) == std::future_status::ready;
    if (!ended && program > 0) {
        ::kill(program, SIGKILL);
    }
    ASSERT_TRUE(ended) << "the program did not end when its window was closed";
    Testing::ProgramResult const result = run.get();
    EXPECT_EQ(result.exitCode, 0) << result.standardError;
    EXPECT_EQ(result.standardError.find("ERROR"), std::string::npos) << result.standardError;
    EXPECT_TRUE(std::filesystem::exists(folder / "out.png"));
    EXPECT_FALSE(display.findWindow("Tessra Virtual Frame Buffer", [&](pid_t const owner) { return owner == program; })
                     .has_value());
}

} // namespace
} // namespace Tessra
