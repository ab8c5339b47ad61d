#include "standalone/parsers/XmlParserBase.h"

#include "base/common/Exception.h"
#include "base/common/Optional.h"
#include "base/io/ArrayInputStream.h"
#include "base/io/TextInputStream.h"
#include "base/string/ToStr.h"
#include "base/xml/XmlEncoding.h"
#include "renderer/api/LogMessage.h"
#include "renderer/api/Logger.h"

#include <cstdint>
#include <utility>

namespace Tessra {

namespace {

// Scenes and libraries are text: a file past this size is a mistake (a device, a wrong path), and
// its text would not fit the reader's indices.
constexpr std::int64_t MAX_XML_FILE_BYTES = std::int64_t(1) << 30;

// The bytes of the stream from its start to its end; nothing when there are more than
// MAX_XML_FILE_BYTES. Throws the stream's exceptions.
Optional<Io::ArrayInputStream<>::Bytes> readAllBytes(Io::SeekableBinaryInputStream& source) {
    source.seekg(0, Io::SeekOrigin::End);
    std::int64_t const size = source.tellg();
    source.seekg(0, Io::SeekOrigin::Begin);
    if (size > MAX_XML_FILE_BYTES) {
        return {};
    }
    Io::ArrayInputStream<>::Bytes bytes;
    bytes.resize(size, false);
    if (size > 0 && source.read(bytes.data(), size) != size) {
        throw Exception(String("The file ended before its size"));
    }
    return bytes;
}

} // namespace

XmlParserBase::XmlParserBase(String const& parserName, FilePath const& file, Abstract::Logger* const logger,
                             SharedPtr<Io::Abstract::VirtualFileSystem> const& vfs)
    : mParserName(parserName), mFile(file), mLogger(logger), mVfs(vfs) {}

String XmlParserBase::readFile() const {
    Optional<Io::ArrayInputStream<>::Bytes> bytes;
    try {
        if (!mVfs) {
            throw Exception("No file system");
        }
        AutoPtr<Io::SeekableBinaryInputStream> const source = mVfs->openForReading(mFile);
        bytes = readAllBytes(*source);
    } catch (Exception const& error) {
        // A file that is there but cannot be read (a folder, a device) says why.
        if (mVfs && mVfs->fileExists(mFile)) {
            reportFatal("File cannot be read: " + error.getMessage());
        }
        reportFatal("File does not exist/is not accessible");
    }
    if (!bytes.hasValue()) {
        reportFatal("The file is larger than the " + toStr(int(MAX_XML_FILE_BYTES >> 20)) +
                    " MB an XML file may have");
    }
    if (bytes.value().size() == 0) {
        return String();
    }
    Io::TextEncoding const encoding = xmlFileEncoding(bytes.value().data(), std::size_t(bytes.value().size()));
    Io::TextInputStream stream(makeAutoPtr<Io::ArrayInputStream<>>(std::move(bytes.value())), encoding);
    return stream.readAll();
}

String XmlParserBase::diagnostic(bool const fatal, String const& message) const {
    String text(fatal ? "Fatal error in " : "Warning in ");
    text += mParserName;
    text += String(" file: '");
    text += mFile.genericStr();
    text += String("': ");
    text += message;
    return text;
}

void XmlParserBase::reportProblem(bool const fatal, String const& message) const {
    if (fatal) {
        reportFatal(message);
    }
    if (mLogger != nullptr) {
        mLogger->log(LogMessage(LogMessage::Type::Warning, LogMessage::NO_ID, diagnostic(false, message), String()));
    }
}

void XmlParserBase::reportFatal(String const& message) const {
    throw Exception(diagnostic(true, message));
}

} // namespace Tessra
