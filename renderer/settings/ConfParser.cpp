#include "renderer/settings/ConfParser.h"

#include "base/common/Exception.h"
#include "base/io/FileSystem.h"
#include "base/string/StringUtils.h"
#include "base/string/ToStr.h"
#include "renderer/api/LogMessage.h"

#include <iterator>
#include <locale>
#include <string>

namespace Tessra {

namespace {

std::wstring toWide(String const& text) {
    return std::wstring(text.wideStr(), static_cast<std::size_t>(text.length()));
}

String fromWide(std::wstring const& text) {
    return String(text.c_str());
}

// What is left of the stream: the text after the equals sign or after a value.
String remainder(std::wistringstream& stream) {
    return fromWide(std::wstring{std::istreambuf_iterator<wchar_t>(stream), std::istreambuf_iterator<wchar_t>()});
}

// The text after a value, trimmed: empty when nothing but blanks follows the value.
String textAfter(std::wistringstream& stream) {
    String rest = remainder(stream);
    rest.trim();
    return rest;
}

// The text after the number at the start of an enumerated setting's value, read as the serializer
// reads the number; empty when the value does not start with a number (it is a name).
String textAfterNumber(String const& value) {
    std::wistringstream stream(toWide(value));
    stream.imbue(std::locale::classic());
    int number = 0;
    stream >> number;
    return stream.fail() ? String() : textAfter(stream);
}

} // namespace

void ConfParser::parseFile(FilePath const& path, Abstract::Settings* const settings, Flags<ConfParserFlag> const flags,
                           Abstract::Logger* const logger) {
    mPath = path;
    mSettings = settings;
    mFlags = flags;
    mLogger = logger;
    if (flags.has(ConfParserFlag::CreateIfMissing) && !Io::fileExists(path)) {
        createDefault(path);
    }
    Io::TextInputStream stream(path);
    parseLines(stream);
}

void ConfParser::parseInputStream(Io::TextInputStream& stream, Abstract::Settings* const settings,
                                  Flags<ConfParserFlag> const flags, Abstract::Logger* const logger,
                                  FilePath const& source) {
    mSettings = settings;
    mPath = source;
    mLogger = logger;
    mFlags = flags;
    parseLines(stream);
}

bool ConfParser::parseLine(String const& line, Abstract::Settings* const settings) {
    mLineNumber = 0;
    mCurrentLine = line;
    mFlags = Flags<ConfParserFlag>();
    mSettings = settings;
    mLogger = nullptr;
    try {
        expandLine(line);
    } catch (Exception const&) {
        return false;
    }
    return true;
}

void ConfParser::parseLines(Io::TextInputStream& stream) {
    mLineNumber = 0;
    for (Optional<String> line = stream.readLine(); line.hasValue(); line = stream.readLine()) {
        ++mLineNumber;
        try {
            expandLine(line.value());
        } catch (Exception const& error) {
            if (!mFlags.has(ConfParserFlag::LogErrors)) {
                throw;
            }
            if (mLogger != nullptr) {
                mLogger->log(
                    LogMessage(LogMessage::Type::Error, LogMessage::ID_CONF_LINE_ERROR, error.getMessage(), String()));
            }
        }
    }
}

void ConfParser::expandLine(String line) {
    mCurrentLine = line;
    line.trim();
    if (line.isEmpty() || line[0] == L'#') {
        return;
    }

    std::wistringstream stream(toWide(line));
    stream.imbue(std::locale::classic());
    std::wstring typeWord;
    std::wstring name;
    wchar_t equals = L'\0';
    stream >> typeWord >> name >> equals;
    String const type = fromWide(typeWord).getLowerCase();
    if (stream.fail() || equals != L'=') {
        fail("Missing '='");
    }

    PropertyDescriptor const* const descriptor = PropertyDescriptor::get(fromWide(name));
    if (descriptor == nullptr) {
        fail("Unknown property");
    }

    // The text after the value is ignored; the user is told of it.
    Property value;
    String ignored;
    if (descriptor->serializer) {
        String const rest = remainder(stream);
        value = descriptor->serializer->fromString(rest);
        if (value.type == PropertyType::NONE) {
            fail("Unknown type: " + type);
        }
        ignored = textAfterNumber(rest);
    } else {
        value = expandTypedValue(stream, *descriptor, type);
        ignored = textAfter(stream);
    }
    // The host refuses a value of the wrong type or outside the setting's limits; its message gets
    // the file and line here, and the setting keeps the value it had.
    try {
        mSettings->set(descriptor->id, value);
    } catch (Exception const& refusal) {
        fail(refusal.getMessage());
    }
    if (!ignored.isEmpty()) {
        warnIgnored(*descriptor, ignored);
    }
}

ConfParser::Property ConfParser::expandTypedValue(std::wistringstream& stream, PropertyDescriptor const& descriptor,
                                                  String const& type) const {
    Property value;
    if (type == String("int")) {
        value = Property::makeInt(expandValue<int>(stream, descriptor));
    } else if (type == String("float")) {
        value = Property::makeFloat(expandValue<float>(stream, descriptor));
    } else if (type == String("bool")) {
        std::wstring word;
        stream >> word;
        if (stream.fail()) {
            fail("incomplete line");
        }
        String truth = fromWide(word);
        truth.trim();
        if (truth == String("true")) {
            value = Property::makeBool(true);
        } else if (truth == String("false")) {
            value = Property::makeBool(false);
        } else {
            fail("boolean needs to be 'true' or 'false'");
        }
    } else if (type == String("vec3")) {
        float const x = expandValue<float>(stream, descriptor);
        float const y = expandValue<float>(stream, descriptor);
        float const z = expandValue<float>(stream, descriptor);
        value = Property::makeVec3(x, y, z);
    } else if (type == String("string")) {
        try {
            value = Property::makeStr(Str::readExportedString(stream));
        } catch (Exception const& error) {
            fail(error.getMessage());
        }
    } else {
        fail("Unknown type: " + type);
    }
    return value;
}

template <typename T>
T ConfParser::expandValue(std::wistringstream& stream, PropertyDescriptor const& descriptor) const {
    // Formatted extraction: the number ends at the first character that cannot continue it, so
    // "20.5" for an int is 20 and ".5" is ignored (the caller warns of it).
    T value{};
    stream >> value;
    if (stream.fail()) {
        failValue(descriptor);
    }
    return value;
}

void ConfParser::failValue(PropertyDescriptor const& descriptor) const {
    String const limits = descriptor.limitsText();
    fail("invalid value declaration for " + descriptor.name + "; required: " + Detail::enumToString(descriptor.type) +
         (limits.isEmpty() ? String() : ", " + limits));
}

void ConfParser::warnIgnored(PropertyDescriptor const& descriptor, String const& ignored) const {
    if (mLogger != nullptr) {
        mLogger->log(LogMessage(
            LogMessage::Type::Warning,
            "Warning" + located("the text '" + ignored + "' after the value of " + descriptor.name + " is ignored")));
    }
}

void ConfParser::fail(String const& message) const {
    throw Exception("Error" + located(message));
}

String ConfParser::located(String const& message) const {
    return " in .conf file '" + mPath.genericStr() + "' (line " + toStr(mLineNumber) + ") : " + message +
           ".\n Whole line : " + mCurrentLine;
}

} // namespace Tessra
