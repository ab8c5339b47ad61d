/*
 * Turns the argument list into the parameters of one run, in separate passes over the same list.
 * readStandaloneOptions makes the main pass: it marks which arguments are taken, stores values,
 * reads on after an error, then checks which options may be combined and warns about leftovers.
 * readOutputRequests and readConfFiles scan the list again for the options that the main pass only
 * tests for a missing value. The passes recognise options through the same two tests, isOption and
 * isOutputOption, so they agree on spelling, and no state is kept between calls.
 */
#include "standalone/StandaloneOptions.h"

#include "base/common/Exception.h"
#include "base/string/ToStr.h"
#include "renderer/distributed/DistributedRender.h"

#include <arpa/inet.h>
#include <string>

namespace Tessra {

namespace {

// Shifts only A to Z, so the result does not depend on the locale: 'S' (83) becomes 83 - 65 + 97 =
// 115, 's'. Other characters come back unchanged.
wchar_t foldAscii(wchar_t const c) noexcept {
    return c >= L'A' && c <= L'Z' ? wchar_t(c - L'A' + L'a') : c;
}

// Reads an iteration count the way a wide stream reads an int: leading blanks skipped, reading
// stops at the first character that cannot continue the number ("3x" is 3).
bool readIterationCount(String const& text, int& count) {
    int value = 0;
    if (!fromStr<int>(text, value) || value < 1) {
        return false;
    }
    // Written only on success, so after "0" or "-2" the caller's count keeps its earlier value.
    count = value;
    return true;
}

// "-o" with any of its letters ("-oa", "-OAR"): the same test the output requests use.
bool isOutputOption(String const& argument) {
    return argument.getLowerCase().startsWith(String("-o"));
}

// Relies on resize keeping the items already stored; the new one goes into the last slot. Each
// call grows the array by one, which suits lists as short as a command line.
template <typename T>
void append(Array<T>& items, T const& item) {
    items.resize(items.size() + 1);
    items[items.size() - 1] = item;
}

// One line naming every argument that no option took, e.g. a misspelt option or a second scene.
void warnOfIgnoredArguments(Array<String> const& arguments, Array<bool> const& used, bool const afterError,
                            std::ostream& errors) {
    std::string ignored;
    for (int index = 0; index < arguments.size(); ++index) {
        if (!used[index]) {
            // The first name opens with a quote alone and later ones with a comma, giving 'x',
            // 'y'.
            ignored += (ignored.empty() ? "'" : ", '") + std::string(String::toNative(arguments[index]).cStr()) + "'";
        }
    }
    if (!ignored.empty()) {
        // Errors are written without a line end, so after one the warning first starts a new line.
        errors << (afterError ? "\n" : "") << "Warning: ignoring the argument(s) " << ignored
               << ", which no option takes" << std::endl;
    }
}

// The addresses of "-drSlaves a,b,c": every one non-empty.
bool readAddressList(String const& text, Array<String>& addresses) {
    // Collected apart from the result, so a refused list leaves the caller's addresses as they
    // were.
    Array<String> list;
    // Splitting bytes is sound in UTF-8: a comma byte cannot be part of a longer character.
    std::string const bytes(String::toNative(text).cStr());
    std::size_t start = 0;
    // The bound includes the end of the text so that an empty last entry is seen. "a,b" gives "a"
    // (0 to 1) and "b" (2 to 3), then start is 4 and the loop ends; "a," comes back with start 2,
    // equal to the size, and is refused, as is an empty text.
    while (start <= bytes.size()) {
        // Without a further comma find returns npos, which min turns into the end of the text.
        std::size_t const end = std::min(bytes.find(',', start), bytes.size());
        if (end == start) {
            return false;
        }
        append(list, String::fromUtf8(bytes.substr(start, end - start).c_str()));
        start = end + 1;
    }
    // Replaces the list, so a repeated "-drSlaves" overrides the earlier one.
    addresses = list;
    return true;
}

// Lets the renderer's own setter judge the text, on an object that is then thrown away, so the
// accepted syntax is defined in one place. An empty text is refused here because an empty
// drDiscover already means the networks of this machine.
bool isDiscoveryNetwork(String const& text) {
    try {
        DistributedRender probe(nullptr);
        probe.setDiscoveryNetwork(text);
        return !text.isEmpty();
    } catch (Exception const&) {
        return false;
    }
}

// "-drSlave" names an address of the loopback network 127.0.0.0/8.
bool isLoopbackAddress(String const& text) {
    constexpr std::uint32_t LOOPBACK_NETWORK = 0x7F000000u;
    constexpr std::uint32_t LOOPBACK_MASK = 0xFF000000u;
    in_addr parsed = {};
    return ::inet_pton(AF_INET, String::toNative(text).cStr(), &parsed) == 1 &&
           (ntohl(parsed.s_addr) & LOOPBACK_MASK) == LOOPBACK_NETWORK;
}

// "-drDiscover" takes a network when one follows; without (last, or before another option) it
// searches the networks of this machine.
bool discoversWithoutNetwork(Array<String> const& arguments, int const index) {
    return isOption(arguments[index], "-drDiscover") &&
           (index + 1 == arguments.size() || arguments[index + 1].startsWith(String("-")));
}

// An option added here also needs its branch in readDrOption, which takes whatever it does not
// recognise for "-drSlave".
bool isDrOption(String const& argument) {
    return isOption(argument, "-drSlaves") || isOption(argument, "-drDiscover") ||
           isOption(argument, "-drSaveFolder") || isOption(argument, "-drSlave");
}

// Reads the value of one distributed-rendering option; false when it is invalid.
bool readDrOption(String const& argument, String const& value, StandaloneParams& params) {
    if (isOption(argument, "-drSlaves")) {
        return readAddressList(value, params.drSlaves);
    }
    if (isOption(argument, "-drDiscover")) {
        // Stored before it is checked; the caller turns a false result into an error for the whole
        // run.
        params.drDiscover = value;
        return isDiscoveryNetwork(value);
    }
    if (isOption(argument, "-drSaveFolder")) {
        params.drSaveFolder = FilePath(value);
        return !value.isEmpty();
    }
    params.drSlave = value;
    return isLoopbackAddress(value);
}

} // namespace

// The end of the option is tested before its character is compared, so a longer argument cannot
// read past it. The final test refuses a shorter one: "-drSlave" against "-drSlaves" leaves an 's'
// over.
bool isOption(String const& argument, char const* const option) {
    int index = 0;
    for (; index < argument.length(); ++index) {
        if (option[index] == '\0' || foldAscii(argument[index]) != foldAscii(wchar_t(option[index]))) {
            return false;
        }
    }
    return option[index] == '\0';
}

StandaloneOptions readStandaloneOptions(Array<String> const& arguments, std::ostream& errors) {
    StandaloneOptions options;
    options.params.arguments = arguments;
    // Only the first argument can be the scene; otherwise the default path of the parameters
    // stays.
    if (arguments.size() > 0 && !arguments[0].startsWith(String("-"))) {
        options.params.scene = FilePath(arguments[0]);
    }
    // Which arguments some option or the scene takes; the others are ignored with one warning.
    Array<bool> used(arguments.size());
    for (int index = 0; index < arguments.size(); ++index) {
        used[index] = index == 0 && !arguments[0].startsWith(String("-"));
    }
    for (int index = 0; index < arguments.size(); ++index) {
        String const& argument = arguments[index];
        bool const hasValue = index + 1 < arguments.size();
        // A "-drDiscover" without a network takes no value, so the option after it is not marked
        // as its value.
        bool const takesValue = (isOption(argument, "-splash") || isOption(argument, "-loop") ||
                                 isOption(argument, "-c") || isOutputOption(argument) || isDrOption(argument)) &&
                                !discoversWithoutNetwork(arguments, index);
        // isDrOption is asked again for that bare "-drDiscover", which is taken although
        // takesValue is false.
        if (takesValue || isDrOption(argument) || isOption(argument, "-silent") || isOption(argument, "-bench")) {
            used[index] = true;
        }
        if (takesValue && hasValue) {
            used[index + 1] = true;
        }
        if (isOption(argument, "-silent")) {
            options.params.silent = true;
        } else if (isOption(argument, "-bench")) {
            options.params.benchmark = true;
        } else if (isOption(argument, "-splash")) {
            if (!hasValue) {
                errors << "ERROR: No value provided for -splash argument";
                options.result = 1;
            } else {
                options.params.splashImage = FilePath(arguments[index + 1]);
            }
        } else if (isOption(argument, "-loop")) {
            if (!hasValue) {
                errors << "ERROR: No value provided for -loop argument";
                options.result = 1;
            } else if (!readIterationCount(arguments[index + 1], options.iterations)) {
                errors << "ERROR: Invalid value provided for -loop argument";
                options.result = 1;
            }
        } else if (isDrOption(argument)) {
            // Keeps the first such option as the user typed it, for the "-bench" message below.
            if (options.params.drOption.isEmpty()) {
                options.params.drOption = arguments[index];
            }
            // Tested before the missing value, since "-drDiscover" as the last argument is valid.
            // It stores an empty string, which differs from storing nothing: discovery is on.
            if (discoversWithoutNetwork(arguments, index)) {
                options.params.drDiscover = String();
            } else if (!hasValue) {
                errors << "ERROR: No value provided for " << String::toNative(argument).cStr() << " argument";
                options.result = 1;
            } else if (!readDrOption(argument, arguments[index + 1], options.params)) {
                errors << "ERROR: Invalid value provided for " << String::toNative(argument).cStr() << " argument";
                options.result = 1;
            }
        } else if ((isOption(argument, "-c") || isOutputOption(argument)) && !hasValue) {
            // The value itself is read later, by readConfFiles or readOutputRequests, whose loops
            // skip an option in last place.
            errors << "ERROR: No value provided for " << String::toNative(argument).cStr() << " argument";
            options.result = 1;
        }
    }
    // A benchmark measures this machine alone; a slave renders for one master only.
    bool const master = options.params.drSlaves.size() > 0 || options.params.drDiscover.hasValue() ||
                        options.params.drSaveFolder.hasValue();
    if (options.params.benchmark && !options.params.drOption.isEmpty()) {
        errors << "ERROR: -bench cannot be combined with " << String::toNative(options.params.drOption).cStr();
        options.result = 1;
    } else if (options.params.drSlave.hasValue() && master) {
        errors << "ERROR: -drSlave cannot be combined with the master's options";
        options.result = 1;
    }
    // Copies of the slaves' results need slaves.
    if (options.result == 0 && options.params.drSaveFolder.hasValue() && options.params.drSlaves.size() == 0 &&
        !options.params.drDiscover.hasValue()) {
        // Reached only with result 0, so no unfinished error line stands before this text.
        errors << "Warning: -drSaveFolder is ignored without -drSlaves or -drDiscover" << std::endl;
    }
    warnOfIgnoredArguments(arguments, used, options.result != 0, errors);
    return options;
}

Array<OutputRequest> readOutputRequests(Array<String> const& arguments) {
    Array<OutputRequest> requests;
    // Stopping one short of the end guarantees that the path at index + 1 exists; an empty list
    // gives no requests.
    for (int index = 0; index + 1 < arguments.size(); ++index) {
        if (!isOutputOption(arguments[index])) {
            continue;
        }
        String const lower = arguments[index].getLowerCase();
        OutputRequest request;
        request.path = FilePath(arguments[index + 1]);
        // Searching the whole word works because "-o" itself holds neither letter. "-oAR" becomes
        // "-oar": 'r' turns colour mapping off and 'a' turns alpha on.
        request.colorMapped = lower.find(String("r")) == String::nPos;
        request.withAlpha = lower.find(String("a")) != String::nPos;
        append(requests, request);
    }
    return requests;
}

// Repeated options are all kept, duplicates included.
Array<FilePath> readConfFiles(Array<String> const& arguments) {
    Array<FilePath> files;
    for (int index = 0; index + 1 < arguments.size(); ++index) {
        if (isOption(arguments[index], "-c")) {
            append(files, FilePath(arguments[index + 1]));
        }
    }
    return files;
}

} // namespace Tessra
