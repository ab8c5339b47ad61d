/*
 * Owns the process-wide Embree device and the state around it: a scene counter, a memory tally
 * with a limit, and a logger per thread. initLib creates the device and installs the two
 * callbacks, so it must run before scenes are made. Embree then reports errors to errorHandler and
 * memory changes to memoryMonitor, while checkError turns an out-of-memory state into an
 * exception.
 */
#include "renderer/raytracing/embree/EmbreeDevice.h"

#include "base/common/Exception.h"
#include "base/system/Resources.h"
#include "renderer/api/LogMessage.h"
#include "renderer/api/Logger.h"

namespace Tessra::EmbreeDevice {

namespace {

RTCDevice gDevice = nullptr;
std::atomic<std::int32_t> gActiveScenes{0};
std::atomic<std::int64_t> gMemoryUsage{0};
// A negative limit means unlimited.
std::atomic<std::int64_t> gMemoryLimit{-1};
// Set per thread through ErrorLogScope; an error raised on a thread without a scope is not logged.
thread_local Abstract::Logger* tErrorLogger = nullptr;

char const* errorName(RTCError const code) {
    switch (code) {
    case RTC_ERROR_NONE:
        return "no error";
    case RTC_ERROR_UNKNOWN:
        return "unknown error";
    case RTC_ERROR_INVALID_ARGUMENT:
        return "invalid argument";
    case RTC_ERROR_INVALID_OPERATION:
        return "invalid operation";
    case RTC_ERROR_OUT_OF_MEMORY:
        return "out of memory";
    case RTC_ERROR_UNSUPPORTED_CPU:
        return "unsupported processor";
    case RTC_ERROR_CANCELLED:
        return "cancelled";
    }
    return "unknown error";
}

void errorHandler(void*, RTCError const code, char const* const message) {
    String const text = errorText(code, message);
    if (tErrorLogger) {
        tErrorLogger->log(LogMessage(LogMessage::Type::Warning, LogMessage::NO_ID, text, String()));
    }
}

bool memoryMonitor(void*, ssize_t const bytes, bool const post) {
    std::int64_t const limit = gMemoryLimit.load(std::memory_order_relaxed);
    // Adding before testing makes concurrent requests count each other. With limit 100 and usage
    // 90, a request for 20 gives 110, is taken back to 90 and refused.
    std::int64_t const before = gMemoryUsage.fetch_add(bytes);
    // Only growth announced beforehand can be refused; frees and reports made after the fact are
    // just counted.
    if (!post && bytes > 0 && limit >= 0 && before + bytes > limit) {
        // A refused allocation never happens, so it is not counted.
        gMemoryUsage.fetch_sub(bytes);
        return false;
    }
    return true;
}

} // namespace

void initLib() {
    if (gDevice) {
        return;
    }
    gDevice = rtcNewDevice(nullptr);
    if (!gDevice) {
        // No device exists to ask here, so the null argument fetches the creation error.
        throw Exception(String("EMBREE: the device could not be created: ") +
                        String(errorName(rtcGetDeviceError(nullptr))));
    }
    rtcSetDeviceErrorFunction(gDevice, errorHandler, nullptr);
    rtcSetDeviceMemoryMonitorFunction(gDevice, memoryMonitor, nullptr);
}

void cleanupLib() {
    if (gDevice) {
        rtcReleaseDevice(gDevice);
        // Clearing the pointer lets a later initLib create a new device.
        gDevice = nullptr;
    }
}

RTCDevice get() noexcept {
    return gDevice;
}

std::int32_t activeScenes() noexcept {
    return gActiveScenes.load();
}

void sceneCreated() noexcept {
    gActiveScenes.fetch_add(1);
}

void sceneDeleted() noexcept {
    gActiveScenes.fetch_sub(1);
}

std::int64_t memoryUsage() noexcept {
    return gMemoryUsage.load();
}

void setMemoryLimit(std::int64_t const bytes) noexcept {
    gMemoryLimit.store(bytes);
}

ErrorLogScope::ErrorLogScope(Abstract::Logger* const logger) noexcept : mPrevious(tErrorLogger) {
    tErrorLogger = logger;
}

ErrorLogScope::~ErrorLogScope() {
    // Restoring the previous logger lets scopes nest on a thread.
    tErrorLogger = mPrevious;
}

String errorText(RTCError const code, char const* const message) {
    String text = String("EMBREE: ") + String(errorName(code));
    if (message && *message) {
        text += String(": ") + String(message);
    }
    return text;
}

void checkError(char const* const what) {
    // Reading the error also resets it in Embree, so call this straight after the step that the
    // text names. Codes other than out of memory do not throw here.
    RTCError const code = rtcGetDeviceError(gDevice);
    if (code == RTC_ERROR_OUT_OF_MEMORY) {
        throw Exception(String("EMBREE: out of memory while ") + String(what) +
                        String("; the scene cannot be rendered with its geometry complete."));
    }
}

} // namespace Tessra::EmbreeDevice
