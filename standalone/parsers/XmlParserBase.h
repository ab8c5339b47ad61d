#pragma once

#include "base/common/SharedPtr.h"
#include "base/io/FilePath.h"
#include "base/io/Vfs.h"
#include "base/string/String.h"

namespace Tessra {

namespace Abstract {
class Logger;
} // namespace Abstract

// What every reader of the application's input files shares: its name for diagnostics, the file
// it reads (a path inside its virtual file system), the logger for warnings and the file system
// that opens the file and every file the file names.
class XmlParserBase {
public:
    XmlParserBase(String const& parserName, FilePath const& file, Abstract::Logger* logger,
                  SharedPtr<Io::Abstract::VirtualFileSystem> const& vfs);

    // The whole text of the file in the encoding xmlFileEncoding finds. A file that is missing is the
    // fatal problem "File does not exist/is not accessible"; one that is there but cannot be read
    // (a folder, a device) or is larger than an XML file may be says so.
    String readFile() const;

    // "Fatal error in " or "Warning in " + parser name + " file: '" + generic path + "': " + message.
    // A fatal problem throws Exception with that text; a warning goes to the logger (when there is
    // one) and parsing goes on. Safe to call from several threads when the logger is.
    void reportProblem(bool fatal, String const& message) const;
    [[noreturn]] void reportFatal(String const& message) const;

    String const& parserName() const noexcept { return mParserName; }
    FilePath const& file() const noexcept { return mFile; }
    Abstract::Logger* logger() const noexcept { return mLogger; }
    SharedPtr<Io::Abstract::VirtualFileSystem> const& vfs() const noexcept { return mVfs; }

private:
    String diagnostic(bool fatal, String const& message) const;

    String mParserName;
    FilePath mFile;
    Abstract::Logger* mLogger;
    SharedPtr<Io::Abstract::VirtualFileSystem> mVfs;
};

} // namespace Tessra
