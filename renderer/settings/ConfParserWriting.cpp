/*
 * Turns settings into configuration text and writes it to a file. savedLines and createDefault
 * walk the descriptor registry in registration order, keep the persistent settings and have
 * lineText format each one; writeText then puts out the optional byte-order mark, the header and
 * the lines. save and createDefault replace the file at a path, while write fills a file that the
 * caller has opened. The registry must be filled beforehand, since an empty one gives no setting
 * lines.
 */
#include "base/common/Exception.h"
#include "base/common/Stack.h"
#include "base/io/FileReplacement.h"
#include "base/io/FileWriter.h"
#include "base/string/FloatText.h"
#include "base/string/StringUtils.h"
#include "base/string/ToStr.h"
#include "renderer/settings/ConfParser.h"

#include <utility>

namespace Tessra {

namespace {

// Each row carries its own line end, and the text is plain ASCII, so writeText need not scan the
// header for the byte-order mark.
char const* const DEFAULT_FILE_HEADER = "#####################################################\r\n"
                                        "# Default Tessra auto-generated initial config file #\r\n"
                                        "#                                                   #\r\n"
                                        "# format:                                           #\r\n"
                                        "# type name   =   value                             #\r\n"
                                        "#####################################################\r\n";

// The type word right-aligned in six characters.
String typeWord(PropertyType const type) {
    switch (type) {
    case PropertyType::INT:
        return "   int";
    case PropertyType::FLOAT:
        return " float";
    case PropertyType::BOOL:
        return "  bool";
    case PropertyType::VEC3:
        return "  Vec3";
    case PropertyType::STR:
        return "string";
    default:
        STOP;
    }
}

// The descriptor's type, not the value's own, picks the getter. lineText comes here only for
// settings without a serializer.
String valueText(PropertyType const type, Abstract::Settings::Property const& value) {
    switch (type) {
    case PropertyType::INT:
        return toStr(value.getInt());
    case PropertyType::FLOAT:
        return floatText(value.getFloat());
    case PropertyType::BOOL:
        return value.getBool() ? "true" : "false";
    case PropertyType::VEC3: {
        // The vector arrives in four lanes; only the first three are written, separated by single
        // blanks.
        Float4 const vector = value.getVec3();
        return floatText(vector[0]) + " " + floatText(vector[1]) + " " + floatText(vector[2]);
    }
    case PropertyType::STR:
        return Str::getExportString(value);
    default:
        STOP;
    }
}

// True when the value equals the descriptor's default; the default must be of the value's type.
bool isDefault(PropertyDescriptor const& descriptor, Abstract::Settings::Property const& value) {
    switch (value.type) {
    case PropertyType::INT:
    case PropertyType::FLOAT:
    case PropertyType::BOOL:
    case PropertyType::VEC3:
    case PropertyType::STR:
        descriptor.defaultValue.checkAccess(value.type);
        return value == descriptor.defaultValue;
    default:
        STOP;
    }
}

// True when some line holds a character outside ASCII.
bool holdsNonAscii(Stack<String> const& lines) {
    for (String const& line : lines) {
        for (int index = 0; index < line.length(); ++index) {
            // The test below zero matters where the character type is signed, as codes past its
            // positive range then read as negative.
            if (line[index] < 0 || line[index] > 0x7F) {
                return true;
            }
        }
    }
    return false;
}

// Writes the header and the lines into the file. The text is UTF-8; the byte-order mark, written
// only when some character is outside ASCII, lets the reader decode it as such.
void writeText(Io::OutputFile file, char const* const header, Stack<String> const& lines) {
    FileWriter writer(std::move(file), 0);
    // The mark must be the first bytes of the file, so all lines are scanned before anything is
    // written.
    if (holdsNonAscii(lines)) {
        writer << "\xEF\xBB\xBF";
    }
    writer << header;
    for (String const& line : lines) {
        writer << line << EOL;
    }
    // Closed before returning, so that under replaceWithText the content is finished when the
    // callback ends.
    writer.close();
}

// As writeText, to a new file that replaces the one at the path only once its content is complete
// on disk: a failed write keeps the old.
void replaceWithText(FilePath const& path, char const* const header, Stack<String> const& lines) {
    // The header and the lines are captured by reference, so the callback must not be kept beyond
    // this call.
    Io::replaceFile(path, [&](Io::OutputFile file) { writeText(std::move(file), header, lines); });
}

} // namespace

// An int setting named a.b with the value 5 becomes "   int a.b      = 5". A serializer takes
// precedence over valueText, so an enumerated setting is written by name although its type word
// stays int.
String ConfParser::lineText(PropertyDescriptor const& descriptor, Property const& value) {
    String line = typeWord(descriptor.type) + " " + descriptor.name + "      = ";
    line += descriptor.serializer ? descriptor.serializer->toString(value) : valueText(descriptor.type, value);
    return line;
}

void ConfParser::save(Abstract::Settings const* const settings, FilePath const& path, bool const onlyChanged) {
    replaceWithText(path, "", savedLines(settings, onlyChanged));
}

// Takes over the file and writes straight into it, without the replacement step of save.
void ConfParser::write(Abstract::Settings const* const settings, Io::OutputFile file, bool const onlyChanged) {
    writeText(std::move(file), "", savedLines(settings, onlyChanged));
}

// Settings must not be null once a persistent descriptor is registered. A descriptor registered
// twice yields two lines.
Stack<String> ConfParser::savedLines(Abstract::Settings const* const settings, bool const onlyChanged) {
    Stack<String> lines;
    int const count = PropertyDescriptor::descriptorsCount();
    for (int index = 0; index < count; ++index) {
        // Dereferenced without a test because the index stays below the count, where getNth finds
        // an entry.
        PropertyDescriptor const& descriptor = *PropertyDescriptor::getNth(index);
        if (!descriptor.flags.has(PropertyFlag::Persistent)) {
            continue;
        }
        Property const value = settings->get(descriptor.id);
        // The order matters: the comparison, with its type check, runs only if it can lead to a
        // skip. With onlyChanged false, every persistent setting is written.
        if (onlyChanged && !descriptor.flags.has(PropertyFlag::AlwaysSaved) && isDefault(descriptor, value)) {
            continue;
        }
        lines.push(lineText(descriptor, value));
    }
    return lines;
}

// Needs no settings object: the values come from the descriptors, and AlwaysSaved plays no part
// because nothing is skipped for being at its default.
void ConfParser::createDefault(FilePath const& path) {
    Stack<String> lines;
    int const count = PropertyDescriptor::descriptorsCount();
    for (int index = 0; index < count; ++index) {
        PropertyDescriptor const& descriptor = *PropertyDescriptor::getNth(index);
        if (descriptor.flags.has(PropertyFlag::Persistent)) {
            lines.push(lineText(descriptor, descriptor.defaultValue));
        }
    }
    replaceWithText(path, DEFAULT_FILE_HEADER, lines);
}

// The name follows the set of built-in setting names, so adding or renaming one leads to a
// different file. Before PropertyDescriptor::init() the hash is 0 and the result is Config-0.conf.
FilePath ConfParser::getDefaultConfFileName() {
    return FilePath(String("Config-") + toStr(PropertyDescriptor::descriptorsHash()) + ".conf");
}

} // namespace Tessra
