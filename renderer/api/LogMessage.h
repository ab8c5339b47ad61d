#pragma once

#include "base/common/Function.h"
#include "base/common/SharedPtr.h"
#include "base/string/String.h"

#include <cstdint>

namespace Tessra {

// One report to the user: progress and pass texts, statistics, warnings and errors. Built on the
// stack by its sender and handed by reference to the host's logger or to the error window, which
// keeps a copy when it needs one.
class LogMessage {
public:
    enum class Type : std::int32_t {
        // Internal diagnostics: steps of a frame's preparation, structure build figures.
        Debug = 14,
        // Statistics and timings.
        Info = 15,
        // Render pass and export progress texts.
        Progress = 16,
        // Session banners and recoverable conditions reported for information.
        Notice = 20,
        // Problems that do not stop the render.
        Warning = 30,
        // Failures.
        Error = 40,
    };

    // The identity of a message for the error window's ignore list.
    static constexpr int NO_ID = 0x7FFFFFFF;
    static constexpr int ID_RADIANCE_CACHE_FILE = -1;
    static constexpr int ID_CONF_LINE_ERROR = -2;
    static constexpr int ID_SCENE_BOX_TOO_LARGE = -3;
    static constexpr int ID_UNSUPPORTED_MAP_EXPORT = -5;
    static constexpr int ID_UNSUPPORTED_MATERIAL_EXPORT = -6;
    static constexpr int ID_DISPLACEMENT_OUT_OF_MEMORY = -7;
    static constexpr int ID_DR_RESULT_NOT_MERGED = -8;
    static constexpr int ID_TOO_FEW_PASSES_FOR_DENOISER = -10;
    static constexpr int ID_WX_ASSERTION = -11;
    // The render report could not be written: the frame went on, but the run has failed.
    static constexpr int ID_RENDER_REPORT_NOT_WRITTEN = -12;
    // The session's first banner, SESSION_START: a host that starts each run's log with it itself
    // knows it by this id.
    static constexpr int ID_SESSION_START = -13;
    static constexpr char const* SESSION_START = "====RENDER STARTED====";
    // A GI cache that the settings save could not be saved after the frame: the run has failed.
    static constexpr int ID_GI_CACHE_NOT_SAVED = -14;

    // Bit of flags(): the error window shows a message with this id at most once per run.
    static constexpr int SHOW_ONCE = 1;

    // `details`: a web address with more information, or empty.
    LogMessage(Type type, int id, String const& text, String const& details);
    // A message without an id or details.
    LogMessage(Type type, String const& text);

    Type type() const noexcept { return mType; }
    int id() const noexcept { return mId; }
    String const& text() const noexcept { return mText; }
    String const& details() const noexcept { return mDetails; }
    String const& linkText() const noexcept { return mLinkText; }
    SharedPtr<Function<void()>> const& linkAction() const noexcept { return mLinkAction; }
    int flags() const noexcept { return mFlags; }

    // An action link labelled `text` that runs `action` when the user follows it.
    void setLink(String const& text, SharedPtr<Function<void()>> const& action);
    void setFlags(int flags) noexcept { mFlags = flags; }

private:
    Type mType;
    int mId;
    String mText;
    String mDetails;
    String mLinkText;
    SharedPtr<Function<void()>> mLinkAction;
    int mFlags = 0;
};

} // namespace Tessra
