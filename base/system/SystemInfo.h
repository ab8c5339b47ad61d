#pragma once

#include "base/common/Array.h"
#include "base/common/Expected.h"
#include "base/common/Optional.h"
#include "base/string/String.h"

#include <cstdint>
#include <string>

namespace Tessra {

// One processor cache as CPUID leaf 4 describes it.
struct ProcessorCacheDescriptor {
    // 1 data, 2 instruction, 3 unified.
    std::int32_t type;
    std::int32_t level;
    // Ways of associativity; 0 for a fully associative cache.
    std::int32_t ways;
    bool writeBackInvalidateFlag;
    // Coherency line size in bytes.
    std::int32_t lineSize;
    // Associativity times sets; line partitions and line size are not factored in.
    std::int32_t waysTimesSets;
};

struct SystemProcessorInformation {
    std::int32_t packages;
    std::int32_t physicalCores;
    std::int32_t logicalCores;
};

// The cache of CPUID leaf 4, sub-leaf `index`; empty when the processor has no leaf 4 or the
// sub-leaf describes no cache.
Optional<ProcessorCacheDescriptor> readProcessorCacheDescriptor(int index);
// Every cache of the processor, sorted by level.
Array<ProcessorCacheDescriptor> readAllProcessorCacheDescriptors();

// Installed memory in bytes; 0 when the system does not report it.
std::uint64_t getPhysicalMemorySize();
// Processor packages, physical cores and the logical processors this process may run on. Values
// the system does not report fall back to one package and one core per logical processor.
SystemProcessorInformation getSystemProcessorInformation();

bool supportsSse41();
bool supportsRdRand();

// The host name; empty when the system does not report it.
String getComputerName();
// The processor's brand text; "Generic CPU" when the system does not report it.
String getCpuInfo();
// The executable file name of every running process whose executable can be read.
Array<String> listRunningProcesses();
// The operating system's name and version, such as "Debian GNU/Linux 12".
Expected<String, String> getOsInfoString();

namespace Detail {

// Registers EAX, EBX, ECX, EDX of one CPUID query.
struct CpuidRegisters {
    std::uint32_t eax;
    std::uint32_t ebx;
    std::uint32_t ecx;
    std::uint32_t edx;
};

using CpuidFunction = CpuidRegisters (*)(std::uint32_t leaf, std::uint32_t subLeaf);

CpuidRegisters cpuid(std::uint32_t leaf, std::uint32_t subLeaf);

// The cache descriptors as the given CPUID source reports them.
Optional<ProcessorCacheDescriptor> readProcessorCacheDescriptor(int index, CpuidFunction query);
Array<ProcessorCacheDescriptor> readAllProcessorCacheDescriptors(CpuidFunction query);

// Packages, physical cores (distinct package and core ids) and processors counted in a processor
// topology folder laid out as /sys/devices/system/cpu (cpuN/topology/physical_package_id and
// core_id); empty when no processor there reports both ids.
Optional<SystemProcessorInformation> readProcessorTopology(std::string const& cpuFolder);

// NAME + " " + VERSION_ID of an os-release text; NAME is "Linux" when the text has none.
String osNameFromOsRelease(std::string const& text);

} // namespace Detail
} // namespace Tessra
