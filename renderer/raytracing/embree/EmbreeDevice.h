#pragma once

#include "base/string/String.h"

#include <embree3/rtcore.h>

#include <atomic>
#include <cstdint>

namespace Tessra {

namespace Abstract {
class Logger;
}

// The one Embree device of the process and the counters kept about it.
namespace EmbreeDevice {

// Makes the device with the error and memory callbacks; called once at library start.
void initLib();
// Releases the device; called once at library stop.
void cleanupLib();

// The device made by initLib; null outside initLib ... cleanupLib.
RTCDevice get() noexcept;

// Number of live Embree scenes.
std::int32_t activeScenes() noexcept;
void sceneCreated() noexcept;
void sceneDeleted() noexcept;

// Bytes that Embree reports as allocated minus released.
std::int64_t memoryUsage() noexcept;

// Allocations that would raise the memory usage above the limit are refused, which makes the
// Embree call fail with an out-of-memory error. No limit by default (a negative limit).
void setMemoryLimit(std::int64_t bytes) noexcept;

// While an object of this type lives, Embree errors raised on its thread are logged as warnings
// through the logger (null: only the debug print).
class ErrorLogScope {
public:
    explicit ErrorLogScope(Abstract::Logger* logger) noexcept;
    ~ErrorLogScope();
    ErrorLogScope(ErrorLogScope const&) = delete;
    ErrorLogScope& operator=(ErrorLogScope const&) = delete;

private:
    Abstract::Logger* mPrevious;
};

// The text logged for an Embree error.
String errorText(RTCError code, char const* message);

// Reads and clears the device's error code of the calling thread; throws Tessra::Exception when it
// reports that Embree ran out of memory while doing `what`. Other errors were already logged by the
// error callback.
void checkError(char const* what);

} // namespace EmbreeDevice

} // namespace Tessra
