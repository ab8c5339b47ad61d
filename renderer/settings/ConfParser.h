#pragma once

#include "base/common/Flags.h"
#include "base/io/FilePath.h"
#include "base/io/OutputFile.h"
#include "base/io/TextInputStream.h"
#include "base/string/String.h"
#include "renderer/api/Logger.h"
#include "renderer/api/Settings.h"
#include "renderer/settings/PropertyDescriptor.h"

#include <cstdint>
#include <sstream>

namespace Tessra {

// Options of the reading operations of ConfParser.
enum class ConfParserFlag : std::uint32_t {
    // parseFile writes a default configuration file first when no regular file is at the path.
    CreateIfMissing = 0x400,
    // A line that cannot be read goes to the logger (when there is one) and is skipped; without
    // it the error ends the parse.
    LogErrors = 0x100000,
};
TESSRA_FLAGS_OPERATORS(ConfParserFlag)

// Reads and writes configuration files: text, one setting a line as
//     TYPE NAME = VALUE
// with the type word "int", "float", "bool", "vec3" or "string" (any case) and the dotted name of
// a registered setting (any case). Empty lines and lines starting with '#' are skipped. A value is
// read as far as it goes ("40px" for an int is 40); the text after it is ignored, and the logger,
// when there is one, gets a warning that names it. Values go to the host's settings object, which
// checks their types and limits; a refusal is reported as an error of the line. Enumerated
// settings are read by name or number, whatever the type word, and written by name.
//
// One parser serves one parse at a time on one thread; it keeps the state of the last parse.
class ConfParser {
public:
    ConfParser() = default;

    // Reads the file at the path into the settings. Throws the file-access exception when the file
    // cannot be read, and without LogErrors the error of the first line that cannot be read (the
    // lines before it stay set).
    void parseFile(FilePath const& path, Abstract::Settings* settings, Flags<ConfParserFlag> flags,
                   Abstract::Logger* logger);
    // As parseFile, from a text stream; messages name the file `source` ("Io::TextInputStream" when
    // the stream's origin is not given).
    void parseInputStream(Io::TextInputStream& stream, Abstract::Settings* settings, Flags<ConfParserFlag> flags,
                          Abstract::Logger* logger, FilePath const& source = FilePath(String("Io::TextInputStream")));
    // Reads one line into the settings; false when it could not be read. Errors are not reported.
    bool parseLine(String const& line, Abstract::Settings* settings);

    // Writes the persistent settings, in registry order, to a new file at the path; with
    // onlyChanged, only those that differ from their defaults and those that are always saved.
    // The values are read before the file is opened: when one cannot be read, an existing file is
    // left as it was. A file holding text outside ASCII starts with the UTF-8 byte-order mark, so
    // that it reads back as written.
    static void save(Abstract::Settings const* settings, FilePath const& path, bool onlyChanged);
    // As save, into a file already open for its writer: the temporary file of a replacement
    // (Io::StagedFiles), which is not to be staged once more.
    static void write(Abstract::Settings const* settings, Io::OutputFile file, bool onlyChanged);
    // Writes the header and the default of every persistent setting to a new file at the path,
    // encoded as save() does.
    static void createDefault(FilePath const& path);
    // "Config-<hash of the built-in setting names>.conf", a bare file name.
    static FilePath getDefaultConfFileName();

private:
    using Property = Abstract::Settings::Property;

    void parseLines(Io::TextInputStream& stream);
    void expandLine(String line);
    [[noreturn]] void fail(String const& message) const;
    // Tells the logger, when there is one, that the text after a value that was set is ignored.
    void warnIgnored(PropertyDescriptor const& descriptor, String const& ignored) const;
    // " in .conf file '<path>' (line <number>) : <message>.", a line break and the whole line.
    String located(String const& message) const;
    // The refusal of a value the setting cannot take: names the setting, its type and its limits.
    [[noreturn]] void failValue(PropertyDescriptor const& descriptor) const;
    // The value of a setting without serializer, read from the stream as the type word says.
    Property expandTypedValue(std::wistringstream& stream, PropertyDescriptor const& descriptor,
                              String const& type) const;
    template <typename T>
    T expandValue(std::wistringstream& stream, PropertyDescriptor const& descriptor) const;

    // One line of a configuration file, without its line end.
    static String lineText(PropertyDescriptor const& descriptor, Property const& value);
    // The lines that save() writes, the values read before any file is opened.
    static Stack<String> savedLines(Abstract::Settings const* settings, bool onlyChanged);

    std::int32_t mLineNumber = 0;
    Abstract::Settings* mSettings = nullptr;
    FilePath mPath;
    String mCurrentLine;
    Abstract::Logger* mLogger = nullptr;
    Flags<ConfParserFlag> mFlags;
};

} // namespace Tessra
