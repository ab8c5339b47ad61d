#pragma once

#include "base/common/Array.h"
#include "base/common/Flags.h"
#include "base/common/Handle.h"
#include "base/io/FilePath.h"
#include "base/string/String.h"

#include <cstdint>

class wxWindow;

namespace Tessra {

// Flags of the save dialog.
enum class FileSelect : std::uint32_t {
    // Ask before an existing file is replaced.
    OVERWRITE_PROMPT = 1,
};
TESSRA_FLAGS_OPERATORS(FileSelect)

// The toolkit's own modal file and folder dialogs, and the opening of addresses, folders and files
// with the desktop's default applications. User-interface thread only; nothing here throws.
namespace Utils {

// Each dialog takes an optional parent (null is fine) and gives the chosen path as the toolkit
// returned it, or the empty path (an empty array) when the user cancelled. Without a display each
// returns that at once. Wildcards are in the toolkit's syntax ("PNG files|*.png|All files|*").

// A folder, starting at `startFolder`.
FilePath dirSelectDlg(Handle<wxWindow*> parent, String const& message, FilePath const& startFolder);
// A file to write: the dialog starts in the folder of `defaultPath` with its file name, and with
// the filter of its extension when `wildcard` is empty.
FilePath filenameSaveDlg(Handle<wxWindow*> parent, String const& wildcard, Flags<FileSelect> flags,
                         FilePath const& defaultPath);
// An existing file, as filenameSaveDlg starts.
FilePath filenameOpenDlg(Handle<wxWindow*> parent, String const& wildcard, FilePath const& defaultPath,
                         String const& message);
// Existing files, in the dialog's order.
Array<FilePath> multiFilenameOpenDlg(Handle<wxWindow*> parent, String const& wildcard, FilePath const& startFolder);

// Opening runs the desktop's opener ("xdg-open") with the address as its one argument, never
// through a command interpreter, waits for it and is true when it exits with status 0.

// Only http and https addresses are opened; anything else is false at once.
bool openInBrowser(String const& url);
// The folder or file, which must exist, as a percent-encoded "file://" address of its resolved path.
bool openFolderUi(FilePath const& folder);
bool openFileUi(FilePath const& file);
// Shows an existing file selected in the file manager (its ShowItems call on the session bus),
// else opens the file's folder. False for a file that does not exist.
bool openFileInFolder(FilePath const& file);

// Runs a program, command[0] (looked up on PATH), with the further elements as its arguments,
// waits for it and tells whether it exited with status 0.
using CommandRunner = bool (*)(Array<String> const& command);
// Replaces how the functions above run their programs; null restores the default. Returns the
// runner that was in place. Meant for tests.
CommandRunner setCommandRunner(CommandRunner runner);

} // namespace Utils

} // namespace Tessra
