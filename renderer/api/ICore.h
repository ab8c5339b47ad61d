#pragma once

#include "base/common/Array.h"
#include "base/common/Function.h"
#include "base/common/Handle.h"
#include "base/common/Object.h"
#include "base/common/SharedPtr.h"
#include "base/io/FilePath.h"
#include "base/string/String.h"
#include "renderer/api/IMaterialSet.h"

#include <cstdint>

class wxWindow;

namespace Tessra {

class IDistributedRender;
class IFrameBuffer;
class IRenderElement;
class IScene;
class IStats;
class IWxVfb;
class LogMessage;
class RenderElementData;
class Scheduler;

namespace Abstract {
class Logger;
class Settings;
} // namespace Abstract

// The host application that starts the core library.
enum class ApplicationId : std::int32_t {
    STANDALONE = 2,
    // A host that loads the core as a plug-in; the library starts no service for it.
    PLUGIN = 3,
};

// What the host's window-event callback is told about the core's own windows.
enum class WindowEvent : std::int32_t {
    WINDOW_CREATED = 0,
    WINDOW_CLOSED = 1,
    // The error window begins and ends a change of its content.
    CONTENT_CHANGE_BEGIN = 2,
    CONTENT_CHANGE_END = 3,
};

// The host interface of the rendering core. The static operations start and stop the library and
// make and delete core instances; an instance makes scenes and frame buffers and runs render
// sessions on them.
class ICore : public Polymorphic {
public:
    // The host's texts about a render session, copied when the session begins; the render report
    // and the render stamp read them. All texts are empty by default.
    struct AdditionalInfo {
        FilePath sceneFile;
        String frame;
        String camera;
        FilePath outputFile;
        // An XML text whose elements the render report copies.
        String hostData;
    };

    // The error window's display level as the host stores it.
    struct ErrorWindowConfig {
        // Non-zero when showOption holds a level.
        std::uint8_t hasShowOption = 1;
        // 0 errors only, 1 errors and warnings.
        std::uint8_t showOption = 1;
    };
    static_assert(sizeof(ErrorWindowConfig) == 2);

    // A host's request for a material-preview scene.
    struct MtlSceneConfig {
        // 1: a sphere carries the materials; any other value: no object.
        std::int32_t previewObject = 1;
        // The sphere's radius in scene units; the set scales with it.
        float sceneScale = 100.0f;
        float quality = 1.0f;
        // Scale of both light rectangles about their centres; the emission is divided by its square.
        float lightScale = 1.0f;
        float lightIntensity = 1.0f;
        // The previewed object's material sets, one per material id in id order.
        Array<IMaterialSet> materials;
        // The backdrop shows the grey checker instead of plain grey.
        bool checkerBackground = true;
    };

    using MainWindowHandleProvider = Function<Handle<wxWindow*>()>;
    using WindowEventCallback = Function<void(Handle<wxWindow*>, WindowEvent)>;

    // Starts every library-wide service the core uses; call before anything else of the library.
    static void initLib(ApplicationId id);
    // Stops what initLib started; call after the last core instance is destroyed. Without a
    // preceding initLib it does nothing.
    static void shutdownLib();

    // The caller owns the instance and returns it through destroyInstance.
    static ICore* createInstance(String const& name);
    // Deletes the instance; null is ignored.
    static void destroyInstance(ICore* core);

    // "1.0 DailyBuild Dec 13 2026".
    static String getLibVersion();
    // Whether the library was built for a plug-in host; false in this build.
    static bool isPluginVersion();

    // Installs (or, with an empty pointer, removes) the provider of the window under which the
    // core parents its windows.
    static void setMainWindowHandleProvider(SharedPtr<MainWindowHandleProvider> const& provider);
    // Installs (or removes) the callback told when a core window is created, closed or changed.
    static void setWindowEventCallback(SharedPtr<WindowEventCallback> const& callback);

    virtual IStats* getStats() = 0;
    // The core's frame-buffer window object; it lives as long as the core.
    virtual IWxVfb* getWxVfb() = 0;
    virtual Scheduler* getScheduler() = 0;
    // The core's distributed-rendering object; it lives as long as the core.
    virtual IDistributedRender* getDr() = 0;

    // The caller owns the scene and returns it through destroyScene.
    virtual IScene* createScene() = 0;
    virtual void destroyScene(IScene* scene) = 0;
    // The caller owns the frame buffer and returns it through destroyFb.
    virtual IFrameBuffer* createFb() = 0;
    virtual void destroyFb(IFrameBuffer* fb) = 0;
    virtual SharedPtr<IRenderElement> createRenderElement(RenderElementData const& data) = 0;

    // The render session: beginSession, renderFrame once or more, endSession. The scene, settings,
    // frame buffer and logger stay the host's and must outlive the session.
    virtual void beginSession(IScene* scene, Abstract::Settings* settings, IFrameBuffer* fb, Abstract::Logger* logger,
                              AdditionalInfo const& info) = 0;
    virtual void renderFrame() = 0;

    // The run state of the open session; without a session the commands do nothing and the
    // queries are false. A cancel is never weakened to a stop.
    virtual void cancelRender() = 0;
    virtual void stopRender() = 0;
    virtual bool wasCancelled() const = 0;
    virtual bool wasCancelledOrStopped() const = 0;
    virtual void resetCancelStopStatus() = 0;
    // True while renderFrame runs.
    virtual bool isRendering() const = 0;

    virtual void endSession() = 0;
    virtual void sanityCheck(IScene* scene) const = 0;
    virtual void sanityCheck(Abstract::Settings* settings) const = 0;

    // Turns the scene (made by createScene) and the settings into the material-preview studio
    // set-up; call before beginSession.
    virtual void setupMtlPreviewScene(MtlSceneConfig const& config, IScene* scene,
                                      Abstract::Settings* settings) const = 0;

    // The process-wide error window, shared by every core.
    virtual void showLogMessage(LogMessage const& message) = 0;
    virtual void setErrorWindowConfig(ErrorWindowConfig const& config) = 0;
    virtual ErrorWindowConfig getErrorWindowConfig() const = 0;
    virtual void resetErrorWindowIgnoredMessageIds() = 0;
};

} // namespace Tessra
