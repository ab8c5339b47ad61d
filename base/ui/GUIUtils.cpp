#include "base/ui/GUIUtils.h"

#include "base/common/Optional.h"
#include "base/system/Process.h"
#include "base/ui/WxStartup.h"
#include "base/ui/WxUiUtils.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <wx/app.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>

namespace Tessra {
namespace Utils {

namespace {

// The parent of the latest dialog call; the single-file dialogs take theirs from here.
Handle<wxWindow*> gParentWindow;

constexpr char const* OPENER = "xdg-open";
constexpr char const* BUS_CALLER = "dbus-send";
// How long the file manager may take to answer ShowItems.
constexpr char const* BUS_REPLY_TIMEOUT = "--reply-timeout=5000";

bool runProcess(Array<String> const& command) {
    if (command.size() == 0) {
        return false;
    }
    Array<String> arguments(command.size() - 1);
    for (int i = 1; i < command.size(); ++i) {
        arguments[i - 1] = command[i];
    }
    Process process(FilePath(command[0]), arguments);
    return process.terminate() == 0;
}

std::atomic<CommandRunner> gRunner{&runProcess};

bool run(Array<String> const& command) {
    return gRunner.load()(command);
}

// Dialogs need windows; without a display the toolkit runs without them.
bool dialogsAvailable() {
    return displayOpened();
}

// Lets the events that the closed dialog left behind run before its answer is used.
void yieldAfterDialog() {
    if (wxAppConsole* const app = wxAppConsole::GetInstance()) {
        app->Yield(true);
    }
}

bool isUnreserved(unsigned char const c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// The UTF-8 bytes of `text` with every byte but the unreserved ones and those of `alsoKept`
// written as %XX.
String percentEncoded(String const& text, char const* const alsoKept) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    String::CharArray<char> const bytes = String::toNative(text);
    std::string encoded;
    for (char const* p = bytes.cStr(); *p; ++p) {
        unsigned char const c = static_cast<unsigned char>(*p);
        if (isUnreserved(c) || std::strchr(alsoKept, c)) {
            encoded += char(c);
        } else {
            encoded += '%';
            encoded += HEX[c >> 4];
            encoded += HEX[c & 15];
        }
    }
    return String(encoded.c_str());
}

// The "file://" address of an existing path: its resolved absolute form, percent-encoded, so that
// no character of the path means anything to the programs that read the address.
Optional<String> fileUrlOf(FilePath const& path) {
    FilePath const resolved = path.normalized();
    if (resolved.isEmpty()) {
        return NULL_OPTIONAL;
    }
    return String("file://") + percentEncoded(resolved.nativeStr(), "/");
}

bool launchUrl(String const& url) {
    return run(Array<String>{String(OPENER), url});
}

// A folder opens in the file manager, a file in its default application.
bool openPathUi(FilePath const& path) {
    Optional<String> const url = fileUrlOf(path);
    return url.hasValue() && launchUrl(url.value());
}

bool hasScheme(String const& url, char const* const scheme) {
    return url.getLowerCase().startsWith(String(scheme));
}

// The address of the user's session bus when one is known; never started on demand.
Optional<String> sessionBusAddress() {
    if (char const* const address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) {
        return String::fromNative(address);
    }
    char const* const runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) {
        return NULL_OPTIONAL;
    }
    FilePath const socket = FilePath(String::fromNative(runtime)) / String("bus");
    struct stat status = {};
    if (::stat(socket.platformStr().cStr(), &status) != 0 || !S_ISSOCK(status.st_mode)) {
        return NULL_OPTIONAL;
    }
    return String("unix:path=") + percentEncoded(socket.nativeStr(), "/*");
}

// Asks the file manager on the session bus to show the item at `url` selected.
bool showItemOnBus(String const& url) {
    Optional<String> const bus = sessionBusAddress();
    if (!bus.hasValue()) {
        return false;
    }
    return run(Array<String>{String(BUS_CALLER), String("--bus=") + bus.value(), String("--print-reply"),
                             String(BUS_REPLY_TIMEOUT), String("--dest=org.freedesktop.FileManager1"),
                             String("--type=method_call"), String("/org/freedesktop/FileManager1"),
                             String("org.freedesktop.FileManager1.ShowItems"), String("array:string:") + url,
                             String("string:")});
}

} // namespace

FilePath dirSelectDlg(Handle<wxWindow*> const parent, String const& message, FilePath const& startFolder) {
    gParentWindow = parent;
    if (!dialogsAvailable()) {
        return FilePath();
    }
    wxDirDialog dialog(parent.get(), toWxString(message), toWxString(startFolder.nativeStr()), wxDD_DEFAULT_STYLE,
                       wxDefaultPosition, wxDefaultSize, wxDirDialogNameStr);
    int const answer = dialog.ShowModal();
    yieldAfterDialog();
    return answer == wxID_OK ? FilePath(fromWxString(dialog.GetPath())) : FilePath();
}

namespace {

// The single-file dialog: the toolkit's file selector started from the parts of `defaultPath`.
FilePath selectFile(String const& message, String const& wildcard, long const style, FilePath const& defaultPath) {
    FilePath::Parts const parts = defaultPath.split(0);
    wxString const chosen =
        wxFileSelector(toWxString(message), toWxString(parts.directory), toWxString(parts.fileName),
                       toWxString(parts.extension), toWxString(wildcard), int(style), gParentWindow.get(), -1, -1);
    yieldAfterDialog();
    return FilePath(fromWxString(chosen));
}

} // namespace

FilePath filenameSaveDlg(Handle<wxWindow*> const parent, String const& wildcard, Flags<FileSelect> const flags,
                         FilePath const& defaultPath) {
    gParentWindow = parent;
    if (!dialogsAvailable()) {
        return FilePath();
    }
    long const style = wxFD_SAVE | (flags.has(FileSelect::OVERWRITE_PROMPT) ? wxFD_OVERWRITE_PROMPT : 0);
    return selectFile(String("Select file"), wildcard, style, defaultPath);
}

FilePath filenameOpenDlg(Handle<wxWindow*> const parent, String const& wildcard, FilePath const& defaultPath,
                         String const& message) {
    gParentWindow = parent;
    if (!dialogsAvailable()) {
        return FilePath();
    }
    return selectFile(message, wildcard, wxFD_OPEN | wxFD_FILE_MUST_EXIST, defaultPath);
}

Array<FilePath> multiFilenameOpenDlg(Handle<wxWindow*> const parent, String const& wildcard,
                                     FilePath const& startFolder) {
    gParentWindow = parent;
    Array<FilePath> result;
    if (!dialogsAvailable()) {
        return result;
    }
    auto* const dialog =
        new wxFileDialog(parent.get(), wxString("Select file(s)"), toWxString(startFolder.nativeStr()), wxEmptyString,
                         toWxString(wildcard), wxFD_OPEN | wxFD_FILE_MUST_EXIST | wxFD_MULTIPLE, wxDefaultPosition,
                         wxDefaultSize, wxFileDialogNameStr);
    if (dialog->ShowModal() == wxID_OK) {
        wxArrayString paths;
        dialog->GetPaths(paths);
        result.resize(int(paths.size()));
        for (int i = 0; i < result.size(); ++i) {
            result[i] = FilePath(fromWxString(paths[std::size_t(i)]));
        }
    }
    dialog->Destroy();
    yieldAfterDialog();
    return result;
}

bool openInBrowser(String const& url) {
    if (!hasScheme(url, "http://") && !hasScheme(url, "https://")) {
        return false;
    }
    return launchUrl(url);
}

bool openFolderUi(FilePath const& folder) {
    return openPathUi(folder);
}

bool openFileUi(FilePath const& file) {
    return openPathUi(file);
}

bool openFileInFolder(FilePath const& file) {
    Optional<String> const url = fileUrlOf(file);
    if (!url.hasValue()) {
        return false;
    }
    if (showItemOnBus(url.value())) {
        return true;
    }
    return openPathUi(FilePath(file.normalized().parentDirectory()));
}

CommandRunner setCommandRunner(CommandRunner const runner) {
    return gRunner.exchange(runner ? runner : &runProcess);
}

} // namespace Utils
} // namespace Tessra
