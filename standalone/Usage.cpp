/*
 * Supplies the command-line help in two ways: fixed texts handed out as pointers, and reports
 * written to a stream the caller chooses. The settings list is built from the registered property
 * descriptors, one line each through settingLine, so a newly registered setting shows up without a
 * change here, whereas the fixed texts must be edited by hand. The code keeps no changing state,
 * and its calls need no particular order.
 */
#include "standalone/Usage.h"

#include "base/common/Exception.h"
#include "base/string/String.h"
#include "renderer/api/LibVersion.h"
#include "renderer/settings/PropertyDescriptor.h"

#include <locale>
#include <sstream>
#include <string>

namespace Tessra {

namespace {

// The adjacent literals join into one string, so each line needs its own \n. The first \n also
// ends the "Defines: " line that printUsage writes just before this text.
constexpr char const USAGE[] =
    "\n"
    "\n"
    "USAGE                                            \n"
    "********************************************************************************\n"
    " Tessra.exe -?\n"
    "    Prints this help.\n"
    "\n"
    " Tessra.exe -confHelp\n"
    "    Prints a detailed list of settings for the .conf files.\n"
    "\n"
    " Tessra.exe -mtlPreview\n"
    "    Starts the material editor preview mode. In this mode Tessra reads settings\n"
    "    and material config, and renders a preview for the material. This happens\n"
    "    in a loop until stdin is closed. 1 float, 2 ints, and string is read from \n"
    "    stdin before the material definition: \n"
    "        [quality] [resolutionX] [resolutionY] [filename]\n"
    "    Material definition is then read from stdin until \\0 is encountered. The \n"
    "    file is rendered and saved to the specified filenames. End of rendering is\n"
    "    signalized by writing '.' on standard output. This can be repeated multiple\n"
    "    times.\n"
    "\n"
    " Tessra.exe scene.scn [-c file.conf] [-o output.jpg] [-oAR output.exr] [-silent]\n"
    "    Standard rendering mode. Renders a single scene. \"scene.scn\" is the \n"
    "    XML-based decription of the scene. See the online documentation for \n"
    "    details.\n"
    "    -c Specifies path to a single additional configuration (.conf) file to be \n"
    "       parsed and used for rendering. Settings from this file will override any\n"
    "       previous settings (for example from the .scn file)\n"
    "    -o Specifies single output file. File format is automatically determined \n"
    "       from file extension. If \"A\" (alpha) is added, alpha will be saved in the\n"
    "       image. If \"R\" (raw) is added, no tone mapping will be applied. These two\n"
    "       can be combined: -oAR saves the image with alpha, but without tone \n"
    "       mapping  \n"
    "    -silent Runs with no frame buffer displayed and does not wait for user to\n"
    "            close the window after rendering.\n"
    "********************************************************************************\n"
    "\n";

// Kept in step by hand with the options that isDrOption accepts in the options reader. Unlike
// USAGE it has no empty line before or after it.
constexpr char const DR_HELP[] =
    "Distributed rendering options of the standard rendering mode:\n"
    "    -drSlaves <a,b,...> Renders with the slave servers at these addresses.\n"
    "    -drDiscover <network/prefix> Searches this network (e.g. 192.168.1.0/24) for\n"
    "       slave servers before the frame and keeps searching while it renders;\n"
    "       without a network, the networks of this machine's interfaces.\n"
    "    -drSaveFolder <dir> Keeps a copy of every result merged from a slave.\n"
    "    -drSlave <address> Renders as a slave of the slave server listening on this\n"
    "       loopback address (127.0.0.0/8); started by the slave server.\n";

// Goes by the type of the limit itself: one that is neither int nor float writes nothing, which is
// how a missing limit drops out of the line. A minimum of 1 adds ", min: 1".
void writeLimit(std::ostream& line, char const* label, Abstract::Settings::Property const& limit) {
    if (limit.type == PropertyType::INT) {
        line << ", " << label << ": " << limit.getInt();
    } else if (limit.type == PropertyType::FLOAT) {
        line << ", " << label << ": " << limit.getFloat();
    }
}

// The line of one setting, without its line end. A limit the setting doesn't have is left out.
std::string settingLine(PropertyDescriptor const& descriptor) {
    std::ostringstream line;
    // A new stream takes the global locale; the classic one keeps the decimal point and leaves out
    // digit grouping wherever the program runs.
    line.imbue(std::locale::classic());
    // Held in a variable because the pointers from cStr() below must stay valid while the line is
    // written.
    auto const name = String::toNative(descriptor.name);
    Abstract::Settings::Property const& value = descriptor.defaultValue;
    // Each case pads its type word to seven characters so that the names line up, and opens a
    // bracket that is closed after the switch. An int with default 4, minimum 1 and no maximum
    // ends in "(def: 4, min: 1)".
    switch (descriptor.type) {
    case PropertyType::INT:
        line << "int    " << name.cStr() << "  (def: " << value.getInt();
        writeLimit(line, "min", descriptor.minValue);
        writeLimit(line, "max", descriptor.maxValue);
        break;
    case PropertyType::FLOAT:
        line << "float  " << name.cStr() << "  (def: " << value.getFloat();
        writeLimit(line, "min", descriptor.minValue);
        writeLimit(line, "max", descriptor.maxValue);
        break;
    case PropertyType::BOOL:
        line << "bool   " << name.cStr() << "  (def: " << (value.getBool() ? "true" : "false");
        // The inner brackets are needed, since << binds more tightly than the conditional
        // operator.
        break;
    case PropertyType::VEC3: {
        // The value comes as four floats; only the first three belong to the setting.
        Float4 const vector = value.getVec3();
        line << "vec3   " << name.cStr() << "  (def: " << vector[0] << " " << vector[1] << " " << vector[2];
        break;
    }
    case PropertyType::STR:
        // The temporary strings live until the end of this statement, long enough for the stream
        // to copy the text.
        line << "string " << name.cStr() << "  (def: " << String::toNative(String(value)).cStr();
        break;
    default:
        // A property type added later needs its own case above, or its settings end up here.
        STOP;
    }
    line << ")";
    return line.str();
}

} // namespace

// The pointer refers to a constant array that lasts as long as the program, so callers must not
// free it.
char const* usageText() noexcept {
    return USAGE;
}

void printUsage(std::ostream& out) {
    out << std::endl;
    out << "Tessra Renderer - Standalone, version: " << coreLibVersion() << std::endl;
    // __DATE__ and __TIME__ give the moment this source file was compiled, so they stay the same
    // when only other files are rebuilt.
    out << "BUILD_DATE: " << __DATE__ " " __TIME__ << ", internal color space: " << "Wide RGB" << std::endl;
    // The text brings its own line ends, so the stream is only flushed.
    out << "Defines: " << USAGE << std::flush;
}

// Points to constant storage in the same way as usageText.
char const* drHelpText() noexcept {
    return DR_HELP;
}

void printSettingsList(std::ostream& out) {
    out << "Tessra Renderer Standalone - list of parameters:" << std::endl;
    int const count = PropertyDescriptor::descriptorsCount();
    for (int index = 0; index < count; ++index) {
        // getNth is dereferenced without a null test, so the index has to stay below the count
        // read above.
        out << settingLine(*PropertyDescriptor::getNth(index)) << std::endl;
    }
}

} // namespace Tessra
