/*
 * Answers questions about the machine from the CPUID instruction, sysconf, uname and the text
 * files and links under /proc, /sys and /etc. The Detail functions do the decoding and take their
 * source as an argument (a query function, a folder, a text); the public functions bind them to
 * the real machine. A source that cannot be read yields an empty result or a fallback value, not
 * an exception raised here. No results are kept between calls, so each call reads its sources
 * again.
 */
#include "base/system/SystemInfo.h"

#include "base/io/FilePath.h"
#include "base/system/Unix.h"
#include "base/thread/ThreadUtils.h"

#include <algorithm>
#include <cpuid.h>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <limits.h>
#include <set>
#include <sstream>
#include <sys/utsname.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace Tessra {

namespace {

constexpr int MAX_CACHE_DESCRIPTORS = 128;
constexpr std::uint32_t SSE41_BIT = 1u << 19;
constexpr std::uint32_t RDRAND_BIT = 1u << 30;

template <typename T>
Array<T> toArray(std::vector<T> const& items) {
    Array<T> result(static_cast<int>(items.size()));
    std::copy(items.begin(), items.end(), result.data());
    return result;
}

// The first line of a small text file, without its line end; empty when it cannot be read.
Optional<std::string> readFirstLine(std::string const& path) {
    std::ifstream file(path);
    std::string line;
    if (!file || !std::getline(file, line)) {
        return NULL_OPTIONAL;
    }
    return line;
}

Optional<long> readNumber(std::string const& path) {
    Optional<std::string> const line = readFirstLine(path);
    if (!line.hasValue()) {
        return NULL_OPTIONAL;
    }
    char* end = nullptr;
    long const value = std::strtol(line.value().c_str(), &end, 10);
    // No digits were read. Text after a number is ignored, so "12 kB" gives 12.
    if (end == line.value().c_str()) {
        return NULL_OPTIONAL;
    }
    return value;
}

// The "model name" of the first processor in /proc/cpuinfo.
Optional<String> procCpuinfoModelName() {
    std::ifstream file("/proc/cpuinfo");
    std::string line;
    while (std::getline(file, line)) {
        // rfind from position 0 can match only at the start of the line, which makes it a prefix
        // test.
        if (line.rfind("model name", 0) != 0) {
            continue;
        }
        std::size_t const colon = line.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        String text = Unix::fromSystemText(line.c_str() + colon + 1);
        text.trim();
        if (!text.isEmpty()) {
            return text;
        }
    }
    return NULL_OPTIONAL;
}

// The value of one os-release assignment: quotes removed, backslash escapes resolved inside
// double quotes.
std::string unquoteOsReleaseValue(std::string const& raw) {
    if (raw.size() >= 2 && raw.front() == '\'' && raw.back() == '\'') {
        return raw.substr(1, raw.size() - 2);
    }
    if (raw.size() >= 2 && raw.front() == '"' && raw.back() == '"') {
        std::string value;
        for (std::size_t i = 1; i + 1 < raw.size(); ++i) {
            // A backslash directly before the closing quote has nothing to escape and is kept.
            // With raw = "a\$b", quotes included, the backslash at index 2 is skipped and the
            // value is a$b.
            if (raw[i] == '\\' && i + 2 < raw.size()) {
                ++i;
            }
            value += raw[i];
        }
        return value;
    }
    return raw;
}

} // namespace

namespace Detail {

CpuidRegisters cpuid(std::uint32_t const leaf, std::uint32_t const subLeaf) {
    CpuidRegisters registers{};
    // The count form also loads the sub-leaf into ECX, which leaf 4 reads as the index of the
    // cache.
    __cpuid_count(leaf, subLeaf, registers.eax, registers.ebx, registers.ecx, registers.edx);
    return registers;
}

Optional<ProcessorCacheDescriptor> readProcessorCacheDescriptor(int const index, CpuidFunction const query) {
    // Leaf 0 returns the highest basic leaf in EAX. A leaf above it holds no meaningful answer, so
    // leaf 4 is not asked for.
    if (query(0, 0).eax < 4) {
        return NULL_OPTIONAL;
    }
    CpuidRegisters const r = query(4, static_cast<std::uint32_t>(index));
    std::int32_t const type = static_cast<std::int32_t>(r.eax & 0x1F);
    // Type 0 marks the end of the list of caches; 1 to 3 are data, instruction and unified caches.
    if (type < 1 || type > 3) {
        return NULL_OPTIONAL;
    }
    bool const fullyAssociative = (r.eax & (1u << 9)) != 0;
    // The register fields hold their values minus one. Fields of 7 for ways, 63 for sets and 63
    // for line size mean 8 ways, 64 sets and 64 bytes: waysTimesSets is 512, and 512 lines of 64
    // bytes make 32 KiB.
    std::uint64_t const associativity = ((r.ebx >> 22) & 0x3FF) + 1;
    std::uint64_t const sets = static_cast<std::uint64_t>(r.ecx) + 1;
    ProcessorCacheDescriptor descriptor{};
    descriptor.type = type;
    descriptor.level = static_cast<std::int32_t>((r.eax >> 5) & 0x7);
    // 0 stands for fully associative; waysTimesSets below still uses the associativity read from
    // the register.
    descriptor.ways = fullyAssociative ? 0 : static_cast<std::int32_t>(associativity);
    descriptor.writeBackInvalidateFlag = (r.edx & 1) != 0;
    descriptor.lineSize = static_cast<std::int32_t>((r.ebx & 0xFFF) + 1);
    descriptor.waysTimesSets = static_cast<std::int32_t>(associativity * sets);
    return descriptor;
}

Array<ProcessorCacheDescriptor> readAllProcessorCacheDescriptors(CpuidFunction const query) {
    std::vector<ProcessorCacheDescriptor> descriptors;
    // The list normally ends at the first empty descriptor; the limit bounds the loop for a query
    // that never gives one.
    for (int index = 0; index < MAX_CACHE_DESCRIPTORS; ++index) {
        Optional<ProcessorCacheDescriptor> const descriptor = readProcessorCacheDescriptor(index, query);
        if (!descriptor.hasValue()) {
            break;
        }
        descriptors.push_back(descriptor.value());
    }
    // The sort is not stable: caches of the same level, such as the data and instruction caches of
    // level 1, may come in either order.
    std::sort(descriptors.begin(), descriptors.end(),
              [](ProcessorCacheDescriptor const& a, ProcessorCacheDescriptor const& b) { return a.level < b.level; });
    return toArray(descriptors);
}

Optional<SystemProcessorInformation> readProcessorTopology(std::string const& cpuFolder) {
    DIR* const folder = opendir(cpuFolder.c_str());
    if (!folder) {
        return NULL_OPTIONAL;
    }
    std::set<long> packages;
    // Core numbers can repeat in another package, so a core is identified by the pair. Two
    // packages with cores 0 to 3 and two threads per core give 16 processors but 8 pairs.
    std::set<std::pair<long, long>> cores;
    int processors = 0;
    while (dirent const* const entry = readdir(folder)) {
        std::string const name = entry->d_name;
        // Accepts "cpu0" and "cpu12" but not "cpufreq". The length test keeps out a bare "cpu",
        // for which all_of over no characters would be true.
        if (name.size() < 4 || name.compare(0, 3, "cpu") != 0 ||
            !std::all_of(name.begin() + 3, name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            continue;
        }
        std::string const topology = cpuFolder + "/" + name + "/topology/";
        Optional<long> const package = readNumber(topology + "physical_package_id");
        Optional<long> const core = readNumber(topology + "core_id");
        // A processor without both numbers is left out of all three counts.
        if (!package.hasValue() || !core.hasValue()) {
            continue;
        }
        packages.insert(package.value());
        cores.insert({package.value(), core.value()});
        ++processors;
    }
    closedir(folder);
    // A folder that lists no usable processor counts as unreadable, so the caller falls back
    // instead of reporting zeros.
    if (processors == 0) {
        return NULL_OPTIONAL;
    }
    return SystemProcessorInformation{static_cast<std::int32_t>(packages.size()),
                                      static_cast<std::int32_t>(cores.size()), processors};
}

String osNameFromOsRelease(std::string const& text) {
    std::string name = "Linux";
    std::string version;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::size_t const equals = line.find('=');
        if (equals == std::string::npos) {
            continue;
        }
        std::string const key = line.substr(0, equals);
        // The whole key must match, so PRETTY_NAME and VERSION are passed over. If a key occurs
        // twice, the later line wins. NAME="Some Linux" and VERSION_ID="12" give "Some Linux 12".
        if (key == "NAME") {
            name = unquoteOsReleaseValue(line.substr(equals + 1));
        } else if (key == "VERSION_ID") {
            version = unquoteOsReleaseValue(line.substr(equals + 1));
        }
    }
    return Unix::fromSystemText((name + " " + version).c_str());
}

} // namespace Detail

Optional<ProcessorCacheDescriptor> readProcessorCacheDescriptor(int const index) {
    return Detail::readProcessorCacheDescriptor(index, &Detail::cpuid);
}

Array<ProcessorCacheDescriptor> readAllProcessorCacheDescriptors() {
    return Detail::readAllProcessorCacheDescriptors(&Detail::cpuid);
}

std::uint64_t getPhysicalMemorySize() {
    long const pages = sysconf(_SC_PHYS_PAGES);
    long const pageSize = sysconf(_SC_PAGE_SIZE);
    // sysconf returns -1 on failure, which the casts below would turn into a huge size.
    if (pages <= 0 || pageSize <= 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

SystemProcessorInformation getSystemProcessorInformation() {
    std::int32_t const logical = Utils::getLogicalProcessorCount();
    Optional<SystemProcessorInformation> const topology = Detail::readProcessorTopology("/sys/devices/system/cpu");
    // Without topology, one package is assumed and each logical processor counts as a core, with
    // at least one core.
    if (!topology.hasValue()) {
        return SystemProcessorInformation{1, std::max(logical, 1), logical};
    }
    // The logical count comes from Utils in both cases; the processor count found in the folder is
    // not used.
    return SystemProcessorInformation{topology.value().packages, topology.value().physicalCores, logical};
}

bool supportsSse41() {
    return (Detail::cpuid(1, 0).ecx & SSE41_BIT) != 0;
}

bool supportsRdRand() {
    return (Detail::cpuid(1, 0).ecx & RDRAND_BIT) != 0;
}

String getComputerName() {
    Optional<String> name = Unix::getSystemInformationString("kern.hostname", 0);
    return name.hasValue() ? name.value() : String();
}

String getCpuInfo() {
    if (Optional<String> brand = Unix::getSystemInformationString("machdep.cpu.brand_string", 0); brand.hasValue()) {
        brand.value().trim();
        // A brand that is blank after trimming counts as missing, and the search goes on to
        // /proc/cpuinfo.
        if (!brand.value().isEmpty()) {
            return brand.value();
        }
    }
    if (Optional<String> model = procCpuinfoModelName(); model.hasValue()) {
        return model.value();
    }
    return String("Generic CPU");
}

Array<String> listRunningProcesses() {
    std::vector<long> ids;
    if (DIR* const proc = opendir("/proc")) {
        while (dirent const* const entry = readdir(proc)) {
            char* end = nullptr;
            long const id = std::strtol(entry->d_name, &end, 10);
            // The entire name must be a positive number: "123" is a process folder, "self" and
            // "12a" are not.
            if (end != entry->d_name && *end == '\0' && id > 0) {
                ids.push_back(id);
            }
        }
        closedir(proc);
    }
    // The numbers are sorted as numbers, so the result follows ascending process number: 9 comes
    // before 10.
    std::sort(ids.begin(), ids.end());
    std::vector<String> names;
    for (long const id : ids) {
        char path[PATH_MAX] = {};
        std::string const link = "/proc/" + std::to_string(id) + "/exe";
        ssize_t const length = readlink(link.c_str(), path, sizeof(path) - 1);
        // The link cannot be read for a kernel thread, a process that has ended since the listing
        // or one this user may not inspect; these are skipped. Processes running the same program
        // each add their name, so names can repeat.
        if (length <= 0) {
            continue;
        }
        // readlink writes no terminating null, so the length goes along with the text.
        names.push_back(FilePath(Unix::fromSystemText(path, static_cast<std::size_t>(length))).fileName());
    }
    return toArray(names);
}

Expected<String, String> getOsInfoString() {
    for (char const* const path : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream file(path);
        // The first file that opens decides, even if it holds neither key; the second is then not
        // tried, nor is uname.
        if (file) {
            std::string const text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            return Detail::osNameFromOsRelease(text);
        }
    }
    utsname system{};
    if (uname(&system) == 0) {
        return Unix::fromSystemText(system.sysname) + String(" ") + Unix::fromSystemText(system.release);
    }
    return String("Linux");
}

} // namespace Tessra
