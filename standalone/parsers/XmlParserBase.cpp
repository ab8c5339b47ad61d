#include "standalone/parsers/XmlParserBase.h"

#include "base/common/Exception.h"
#include "base/io/TextInputStream.h"
#include "renderer/api/LogMessage.h"
#include "renderer/api/Logger.h"

#include <utility>

namespace Tessra {

XmlParserBase::XmlParserBase(String const& parserName, FilePath const& file, Abstract::Logger* const logger,
                             SharedPtr<Io::Abstract::VirtualFileSystem> const& vfs)
    : mParserName(parserName), mFile(file), mLogger(logger), mVfs(vfs) {}

String XmlParserBase::readFile() const {
    String text;
    try {
        if (!mVfs) {
            throw Exception("No file system");
        }
        AutoPtr<Io::SeekableBinaryInputStream> source = mVfs->openForReading(mFile);
        Io::TextInputStream stream(AutoPtr<Io::BinaryInputStream>(std::move(source)), Io::TextEncoding::Detect);
        text = stream.readAll();
    } catch (Exception const&) {
        reportFatal("File does not exist/is not accessible");
    }
    return text;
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
