/*
 * Collects the addresses, key and label of the outside services from environment variables and an
 * optional text file. The file is read first into a table with one slot per setting; then each
 * setting takes its environment value or, failing that, its file value, and apply checks and
 * stores it. Faults in the results address or key are gathered apart from the other warnings, so
 * that one message at the end can say why submission is off. A refused value leaves its field as
 * it was. The stored key is later used by sign.
 */
#include "base/net/ServicesConfig.h"

#include "base/common/Md5.h"
#include "base/system/Resources.h"
#include "base/system/Unix.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace Tessra {

namespace {

// These values index SETTINGS as well as the per-setting arrays in the constructor. A new setting
// needs its entry at the same position in the table and a case in apply.
enum SettingIndex { RESULTS_URL, RESULTS_KEY, RESULTS_CAINFO, FOLLOWUP_URL, FORUM_URL, HELPDESK_URL, HELPDESK_LABEL };

struct SettingNames {
    char const* environment;
    char const* file;
};

// In the order of SettingIndex.
constexpr SettingNames SETTINGS[] = {
    {"TESSRA_RESULTS_URL", "results.url"},       {"TESSRA_RESULTS_KEY", "results.key"},
    {"TESSRA_RESULTS_CAINFO", "results.cainfo"}, {"TESSRA_RESULTS_FOLLOWUP_URL", "results.followup"},
    {"TESSRA_FORUM_URL", "forum.url"},           {"TESSRA_HELPDESK_URL", "helpdesk.url"},
    {"TESSRA_HELPDESK_LABEL", "helpdesk.label"},
};
constexpr int SETTING_COUNT = int(sizeof(SETTINGS) / sizeof(SETTINGS[0]));

constexpr int KEY_DIGITS = 40;
// Longest accepted address or label.
constexpr int MAX_VALUE_LENGTH = 2048;

// Accepts 0x21 to 0x7E, so a blank is refused too.
bool isPrintableAscii(wchar_t const c) {
    return c > L' ' && c < 0x7F;
}

bool hasOnlyPrintableAscii(String const& text) {
    for (int k = 0; k < text.length(); ++k) {
        if (!isPrintableAscii(text[k])) {
            return false;
        }
    }
    return true;
}

// An http or https address (only https when `httpsOnly`) with a host, no user part and nothing but
// printable ASCII.
bool isWebAddress(String const& url, bool const httpsOnly) {
    if (url.length() > MAX_VALUE_LENGTH || !hasOnlyPrintableAscii(url)) {
        return false;
    }
    String const lower = url.getLowerCase();
    // The length of the scheme found, or 0 when it is neither of the two; the host begins at this
    // offset.
    int const schemeLength = lower.startsWith(String("https://")) ? 8 : lower.startsWith(String("http://")) ? 7 : 0;
    if (schemeLength == 0 || (httpsOnly && schemeLength != 8)) {
        return false;
    }
    int const pathStart = url.find(String("/"), schemeLength);
    String const authority =
        url.getSubstr(schemeLength, pathStart == String::nPos ? String::nPos : pathStart - schemeLength);
    // A user part would let the address name another host than it seems to.
    return !authority.isEmpty() && authority.find(String("@")) == String::nPos && authority[0] != L':';
}

// Upper-case digits are refused rather than converted: sign hashes the key as text, so a change of
// case would change the signature.
bool isKey(String const& text) {
    if (text.length() != KEY_DIGITS) {
        return false;
    }
    for (int k = 0; k < text.length(); ++k) {
        wchar_t const c = text[k];
        if (!((c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f'))) {
            return false;
        }
    }
    return true;
}

// Unlike an address, a label may hold blanks and characters beyond ASCII; control characters, line
// breaks among them, are refused.
bool isLabel(String const& text) {
    if (text.isEmpty() || text.length() > MAX_VALUE_LENGTH) {
        return false;
    }
    for (int k = 0; k < text.length(); ++k) {
        if (text[k] < L' ' || text[k] == 0x7F) {
            return false;
        }
    }
    return true;
}

// Names only where the value came from, not the value itself, so a mistyped key does not end up in
// a message.
String warning(String const& source, char const* const problem) {
    return source + String(" ") + String(problem);
}

} // namespace

ServicesConfig ServicesConfig::load() {
    return ServicesConfig([](String const& name) { return Unix::getEnvironmentVariable(name); },
                          Resources().getResourcePath(String(FILE_NAME)));
}

ServicesConfig::ServicesConfig(Environment const& environment, FilePath const& file)
    : helpDeskLabel(DEFAULT_HELPDESK_LABEL) {
    // An empty slot means the file does not name the setting, which differs from a line that gives
    // it an empty value.
    Array<Optional<String>> fileValues(SETTING_COUNT);
    readFile(file, fileValues);
    Array<bool> given(SETTING_COUNT);
    Stack<String> submissionFaults;
    for (int index = 0; index < SETTING_COUNT; ++index) {
        Optional<String> const fromEnvironment = environment(String(SETTINGS[index].environment));
        // A variable that is set but empty counts as absent and lets the file's value through. One
        // with a bad value does not: it still hides the file's value and is then refused by apply.
        bool const inEnvironment = fromEnvironment.hasValue() && !fromEnvironment.value().isEmpty();
        given[index] = inEnvironment || fileValues[index].hasValue();
        if (inEnvironment) {
            apply(index, fromEnvironment.value(), String(SETTINGS[index].environment), submissionFaults);
        } else if (fileValues[index].hasValue()) {
            String const source = String(SETTINGS[index].file) + String(" in '") + file.genericStr() + String("'");
            apply(index, fileValues[index].value(), source, submissionFaults);
        }
    }
    explainSubmissionOff(given[RESULTS_URL], given[RESULTS_KEY], submissionFaults);
}

// Takes the faults by value to add the missing settings to its own copy. When neither address nor
// key was given, submission is simply not set up and nothing is reported. A bad address without
// any key gives two faults, joined by "; ".
void ServicesConfig::explainSubmissionOff(bool const addressGiven, bool const keyGiven, Stack<String> faults) {
    if (canSubmitResults() || (!addressGiven && !keyGiven)) {
        return;
    }
    if (!addressGiven) {
        faults.push(String("no results address is set (TESSRA_RESULTS_URL or results.url)"));
    }
    if (!keyGiven) {
        faults.push(String("no signing key is set (TESSRA_RESULTS_KEY or results.key)"));
    }
    String reason("Result submission is off: ");
    for (int index = 0; index < faults.size(); ++index) {
        reason += (index == 0 ? String() : String("; ")) + faults[index];
    }
    reason += String(". A submission needs an https:// address and a key of 40 lowercase hexadecimal digits.");
    submissionOffReason = reason;
    warnings.push(reason);
}

void ServicesConfig::readFile(FilePath const& file, Array<Optional<String>>& values) {
    // Opened without following a link, then examined through the open descriptor, so that what is
    // checked is what is read.
    int const fd = ::open(file.platformStr().cStr(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        // The file is optional, so its absence passes without a warning.
        if (errno != ENOENT) {
            warnings.push(String(FILE_NAME) + String(" cannot be opened as a plain file; ignored."));
        }
        return;
    }
    struct stat status = {};
    std::string text;
    // The open does not block, so a pipe can get this far; it is turned away here before anything
    // is read.
    bool fit = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    if (!fit) {
        warnings.push(String(FILE_NAME) + String(" is not a regular file; ignored."));
    } else if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        fit = false;
        warnings.push(String(FILE_NAME) + String(" may be written by others than its owner; ignored."));
    } else if (status.st_size > MAX_FILE_BYTES) {
        fit = false;
        warnings.push(String(FILE_NAME) + String(" is larger than 64 KiB; ignored."));
    } else {
        text.resize(std::size_t(status.st_size));
        std::size_t done = 0;
        // A read may deliver fewer bytes than asked for, so each round goes on behind the last.
        // The size measured above caps the total even if the file grows meanwhile, and the final
        // resize drops whatever was not filled.
        while (done < text.size()) {
            ssize_t const got = ::read(fd, text.data() + done, text.size() - done);
            if (got <= 0) {
                break;
            }
            done += std::size_t(got);
        }
        text.resize(done);
    }
    ::close(fd);
    if (!fit) {
        return;
    }
    // Zero bytes are ruled out first because the text is passed on below as a C string, which
    // would end at the first one.
    if (text.find('\0') != std::string::npos || !String::isUtf8(text.data(), int(text.size()))) {
        warnings.push(String(FILE_NAME) + String(" is not UTF-8 text; ignored."));
        return;
    }
    Stack<String> const lines = String::fromUtf8(text.c_str()).explode(String("\n"));
    for (int number = 1; number <= lines.size(); ++number) {
        String line = lines[number - 1];
        line.trim();
        if (line.isEmpty() || line[0] == L'#') {
            continue;
        }
        int const equals = line.find(String("="));
        String name = line.getSubstr(0, equals);
        name.trim();
        int index = 0;
        // Without an equals sign the inner test fails for every index, so such a line ends at
        // SETTING_COUNT just like an unknown name.
        while (index < SETTING_COUNT && !(equals != String::nPos && name == String(SETTINGS[index].file))) {
            ++index;
        }
        if (index == SETTING_COUNT) {
            // Only the line number: a mistyped line may hold the key.
            warnings.push(String(FILE_NAME) + String(" line ") + String(std::to_string(number).c_str()) +
                          String(" is not a known \"name = value\" line; ignored."));
            continue;
        }
        String value = line.getSubstr(equals + 1);
        value.trim();
        // When a name occurs twice, the later line replaces the earlier one.
        values[index] = value;
    }
}

// Checks one value and stores it. Faults that keep results from being submitted go to
// submissionFaults, those of the links and the label straight to warnings.
void ServicesConfig::apply(int const index, String const& value, String const& source,
                           Stack<String>& submissionFaults) {
    switch (index) {
    case RESULTS_URL:
        if (!isWebAddress(value, true)) {
            submissionFaults.push(warning(source, "is not an https:// address with a host"));
            return;
        }
        {
            int const pathStart = value.find(String("/"), 8);
            resultsHost = value.getSubstr(8, pathStart == String::nPos ? String::nPos : pathStart - 8);
            resultsPath = pathStart == String::nPos ? String("/") : value.getSubstr(pathStart);
        }
        return;
    case RESULTS_KEY:
        if (!isKey(value)) {
            submissionFaults.push(warning(source, "is not 40 lowercase hexadecimal digits"));
            return;
        }
        key = value.asciiStr();
        return;
    case RESULTS_CAINFO:
        // Stored without a check, so an unusable path shows up only when the file is needed.
        resultsCaFile = value;
        return;
    case FOLLOWUP_URL:
    case FORUM_URL:
    case HELPDESK_URL:
        if (!isWebAddress(value, false)) {
            warnings.push(warning(source, "is not an http or https address; the link is hidden."));
            return;
        }
        (index == FOLLOWUP_URL ? followUpUrl : index == FORUM_URL ? forumUrl : helpDeskUrl) = value;
        return;
    case HELPDESK_LABEL:
        if (!isLabel(value)) {
            warnings.push(warning(source, "is not a one-line text; the default label is used."));
            return;
        }
        helpDeskLabel = value;
        return;
    default:
        return;
    }
}

// Gives the MD5 digest, in hexadecimal, of the text followed directly by the key, or an empty
// string without a key. The order is part of the signature: hashing the key first would give
// another result. The text's length serves as the byte count, so the text must convert to one byte
// per code unit.
String ServicesConfig::sign(String const& text) const {
    if (key.empty()) {
        return String();
    }
    MD5 md5;
    md5.update(text.asciiStr(), unsigned(text.length()));
    md5.update(key.data(), unsigned(key.size()));
    md5.finalize();
    return String(md5.hexdigest().c_str());
}

} // namespace Tessra
