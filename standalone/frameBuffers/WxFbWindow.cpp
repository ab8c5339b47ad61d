/*
 * Connects the render window's callbacks to the run. Closing and restarting become queued events
 * for the current WindowedPass, while stop and cancel go straight to the core. Saving asks for a
 * path, checks it against the files the scene was read from, and only then writes. Those actions,
 * like resuming, post-processing and algorithm changes, run inside guarded, which turns an
 * exception into an error message. A menu choice writes its settings into the run and then
 * restarts by the same route as the render button.
 */
#include "standalone/frameBuffers/WxFbWindow.h"

#include "base/common/Exception.h"
#include "base/image/ImageSaver.h"
#include "base/io/FileSystem.h"
#include "base/string/StringUtils.h"
#include "base/string/ToStr.h"
#include "base/ui/GUIUtils.h"
#include "base/ui/WxUiUtils.h"
#include "renderer/api/ICore.h"
#include "renderer/api/IScene.h"
#include "renderer/api/IStats.h"
#include "renderer/api/IWxVfb.h"
#include "renderer/api/LogMessage.h"
#include "renderer/api/Logger.h"
#include "renderer/api/Settings.h"
#include "renderer/colorMapping/PostProcessData.h"
#include "renderer/frameBuffer/FrameBuffer.h"
#include "renderer/frameBuffer/IFrameBuffer.h"
#include "standalone/SourceProtection.h"
#include "standalone/frameBuffers/RgbaBitmapIterator.h"
#include "standalone/frameBuffers/WindowedPass.h"
#include "standalone/parsers/Context.h"
#include "standalone/ui/AppEvents.h"

#include <cerrno>
#include <exception>
#include <new>
#include <vector>
#include <wx/frame.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>

namespace Tessra {

namespace {

// Pairs of label and pattern separated by bars, the form wxWidgets file dialogs expect; a new
// format needs both halves.
constexpr char const* IMAGE_WILDCARD =
    "EXR (*.exr)|*.exr|PNG (*.png)|*.png|JPEG (*.jpg)|*.jpg|BMP (*.bmp)|*.bmp|TGA (*.tga)|*.tga|TIFF (*.tiff)|*.tiff";
constexpr char const* EXR_WILDCARD = "Tessra EXR (*.exr)|*.exr";

// The five value controls of the Post page.
constexpr std::uint32_t POST_VALUE_CONTROLS = 0x7C0;

// Every readout of a saved image: all cores, colour-mapped with the render stamp, alpha, flipped
// for the file and with the denoised blend.
Flags<GetRegionFlags> const SAVE_READOUT = GetRegionFlags::PARALLEL | GetRegionFlags::COLOR_MAPPED |
                                           GetRegionFlags::RENDER_STAMP | GetRegionFlags::ALPHA |
                                           GetRegionFlags::FLIP_VERTICAL | GetRegionFlags::DENOISE_BLEND;

// One assignment to the run's settings, made when its menu entry is chosen.
struct SettingWrite {
    SettingId id;
    Abstract::Settings::Property value;
};

// One radio item and the settings it writes. An initializer_list only refers to its elements, so
// entries belong in a constant with static lifetime like ALGORITHMS; a list taken from a local
// would dangle.
struct Algorithm {
    int id;
    char const* label;
    std::initializer_list<SettingWrite> writes;
};

using Property = Abstract::Settings::Property;

// The GI-algorithm menu in menu order; "---", the first, is checked when the window opens.
Algorithm const ALGORITHMS[] = {
    {WxFbWindow::NO_ALGORITHM_ID, "---", {}},
    {101, "VCM (BDPT mode)", {{SettingId::ShadingRenderEngine, Property::makeInt(3)}, {SettingId::GiVcmMode, Property::makeInt(4)}}},
    {102, "VCM (VCM mode)", {{SettingId::ShadingRenderEngine, Property::makeInt(3)}, {SettingId::GiVcmMode, Property::makeInt(5)}}},
    {103, "VCM (BDPPM mode)", {{SettingId::ShadingRenderEngine, Property::makeInt(3)}, {SettingId::GiVcmMode, Property::makeInt(3)}}},
    {104, "VCM (PT-MIS mode)", {{SettingId::ShadingRenderEngine, Property::makeInt(3)}, {SettingId::GiVcmMode, Property::makeInt(0)}}},
    {105, "VCM (PPM mode)", {{SettingId::ShadingRenderEngine, Property::makeInt(3)}, {SettingId::GiVcmMode, Property::makeInt(2)}}},
    {106, "VCM (LT mode)", {{SettingId::ShadingRenderEngine, Property::makeInt(3)}, {SettingId::GiVcmMode, Property::makeInt(1)}}},
    {107, "Path tracing + MIS", {{SettingId::ShadingRenderEngine, Property::makeInt(2)}, {SettingId::ShadingPrimarySolver, Property::makeInt(1)}, {SettingId::ShadingSecondarySolver, Property::makeInt(1)}}},
    {108, "Path tracing + cache", {{SettingId::ShadingRenderEngine, Property::makeInt(2)}, {SettingId::ShadingPrimarySolver, Property::makeInt(1)}, {SettingId::ShadingSecondarySolver, Property::makeInt(4)}}},
    {109, "Light tracing", {{SettingId::ShadingRenderEngine, Property::makeInt(1)}}},
    {111, "Instant radiosity (unbiased)", {{SettingId::ShadingRenderEngine, Property::makeInt(4)}, {SettingId::GiVplClamping, Property::makeFloat(0.0f)}}},
    {112, "Instant radiosity (small bias)", {{SettingId::ShadingRenderEngine, Property::makeInt(4)}, {SettingId::GiVplClamping, Property::makeFloat(50.0f)}}},
    {113, "Instant radiosity (large bias)", {{SettingId::ShadingRenderEngine, Property::makeInt(4)}, {SettingId::GiVplClamping, Property::makeFloat(5.0f)}}},
    {110, "Progressive Photon mapping", {{SettingId::ShadingRenderEngine, Property::makeInt(5)}}},
    {114, "Path tracing", {{SettingId::ShadingRenderEngine, Property::makeInt(0)}}},
    {115, "Photon mapping + FG", {{SettingId::ShadingRenderEngine, Property::makeInt(2)}, {SettingId::ShadingPrimarySolver, Property::makeInt(1)}, {SettingId::ShadingSecondarySolver, Property::makeInt(2)}}},
};

// Writes one channel of the frame buffer as an image file in the format of its extension.
void writeChannel(IFrameBuffer const& frameBuffer, int const channel, FilePath const& path) {
    try {
        // Channel -1 is the main image and 0 upwards are the render elements, as saveAllImages
        // counts them.
        Bitmap<Rgb, false> const region = frameBuffer.getRegion(channel, SAVE_READOUT, Bucket());
        // The iterator only points at the readout, so region has to live until the image is
        // written.
        RgbaBitmapIterator<false> iterator(region);
        Tessra::saveImage(path, iterator, false, ImageFormat::FROM_FILE_NAME);
    } catch (std::bad_alloc const&) {
        // The readout's copy of the image: the failure names the file as every other does.
        throw Exception::fileAccess(path, ENOMEM);
    }
}

} // namespace

// One shared object, made on the first call and returned by mutable reference, so the path chooser
// can be replaced. Whatever stands there must return an empty path for a cancelled choice, because
// the save methods take that as the sign to do nothing.
WxFbWindow::Environment& WxFbWindow::environment() {
    static Environment environment{[](wxWindow* const parent, String const& wildcard) {
        return Utils::filenameSaveDlg(Handle<wxWindow*>(parent), wildcard, FileSelect::OVERWRITE_PROMPT, FilePath());
    }};
    return environment;
}

WxFbWindow::WxFbWindow(Context& context) : mVfb(context.core->getWxVfb()), mContext(&context) {}

// Runs an action for a window callback and shows its failure instead of passing it on. The action
// stops where it threw and nothing is rolled back: if saveAllImages fails on its third image, the
// first two files stay written.
template <typename Action>
void WxFbWindow::guarded(Action&& action) noexcept {
    try {
        action();
    } catch (std::exception const& error) {
        showError(String::fromUtf8(error.what()));
    } catch (...) {
        showError(String("Unknown failure"));
    }
}

void WxFbWindow::showError(String const& text) noexcept {
    try {
        mContext->core->showLogMessage(LogMessage(LogMessage::Type::Error, text));
    } catch (...) {
        // The error window itself failed; the window stays usable all the same.
    }
}

void WxFbWindow::renderStarted() {
    mFrame = mVfb->renderStarted(mContext->frameBuffer, mContext->settings, this, mContext->skin, true);
    // The benchmark result dialog takes its parent from here, and the save dialogs use mFrame, so
    // both are renewed at the start of every frame.
    mContext->vfbWindow = mFrame;
    // Gives the window's controls the values now in the settings, which include those the user set
    // during an earlier frame. The mask 0x7C0 has bits 6 to 10 set, one for each of the five
    // controls.
    mVfb->postProcessingChanged(mContext->settings->getPostProcessData(), String(),
                                Flags<PostProcessingTabControl>(POST_VALUE_CONTROLS));
    if (isBenchmarkMode()) {
        mVfb->setTitleBarText(String(BENCHMARK_TITLE));
    }
}

void WxFbWindow::refresh() {
    mVfb->refresh(false);
}

void WxFbWindow::renderFinished() {
    mVfb->renderFinished();
}

void WxFbWindow::onVfbClosed() {
    // Only queues the event: WindowedPass::onClosed then cancels the frame and ends the loop that
    // is running.
    queueAppEvent(vfbClosedEventType);
}

void WxFbWindow::startRender(bool) {
    // "Render" and "Start IR" restart alike.
    WindowedPass::queueStartRender();
}

void WxFbWindow::stopRender(bool const cancel) {
    // Cancelling gives up the run's outputs, stopping keeps them. The flag is set before the core
    // is told, so it already holds when the frame ends.
    mContext->saveOutputs = !cancel;
    if (cancel) {
        mContext->core->cancelRender();
    } else {
        mContext->core->stopRender();
    }
}

void WxFbWindow::resumeFromFile(FilePath const& exrPath) {
    // The History page has cleared the live frame buffer: merge the snapshot back so that the
    // image is not lost.
    guarded([&] {
        // An empty result means that the snapshot could not be merged; it becomes an exception
        // here so that guarded reports it with the path.
        if (!mContext->frameBuffer->accumulateFromExr(exrPath).hasValue()) {
            throw Exception(String("Cannot resume from ") + exrPath.nativeStr());
        }
        mVfb->refresh(true);
    });
}

void WxFbWindow::onPostProcessingChanged(PostProcessData const& data) {
    guarded([&] {
        Abstract::Settings& settings = *mContext->settings;
        // The window's values go into the settings first and the frame buffer is fed from there,
        // so the two agree and the next renderStarted shows the same values again. Setting only
        // the frame buffer would lose them at that point.
        settings.setProperty(SettingId::ColorMapHighlightCompression, Property::makeFloat(data.highlightCompression));
        settings.setProperty(SettingId::ColorMapSimpleExposure, Property::makeFloat(data.simpleExposure));
        settings.setProperty(SettingId::ColorMapColorTemp, Property::makeFloat(data.colorTemp));
        settings.setProperty(SettingId::ColorMapContrast, Property::makeFloat(data.contrast));
        settings.setProperty(SettingId::ColorMapIso, Property::makeFloat(data.iso));
        settings.setProperty(SettingId::DenoiseBlendAmount, Property::makeFloat(data.denoiseBlendAmount));
        // Built from every setting, so that values set elsewhere (gamma, tint) stay in effect.
        mContext->frameBuffer->setPostProcessData(settings.getPostProcessData());
        mVfb->refresh(false);
    });
}

// Saves one channel of the buffer the caller passes, which need not be the run's own. The path is
// judged before the pixels are read out, so a refused name costs neither the readout nor a file.
void WxFbWindow::saveImage(FrameBuffer const* const frameBuffer, int const channel) {
    guarded([&] {
        FilePath const path = environment().chooseSavePath(mFrame, String(IMAGE_WILDCARD));
        if (path.nativeStr().isEmpty()) {
            return;
        }
        refuseWritingOverSources(String("The image"), path, *mContext->scene->getFilesRead());
        writeChannel(*frameBuffer, channel, path);
    });
}

void WxFbWindow::saveAllImages() {
    guarded([&] {
        FilePath const path = environment().chooseSavePath(mFrame, String(IMAGE_WILDCARD));
        if (path.nativeStr().isEmpty()) {
            return;
        }
        // The chosen name is taken apart so that each element's name can go before the extension:
        // base "shot" and extension "png" give "shot.png" for the main image and
        // "shot_normals.png" for an element named "normals".
        FilePath const folder(path.parentDirectory());
        String const base = path.fileName(1);
        String const extension = path.extension();
        Stack<SharedPtr<IRenderElement>> const& elements = mContext->renderElements;
        std::vector<FilePath> files;
        // Starts at -1 for the main image, which gets no suffix. Element names are escaped because
        // they become part of a file name.
        for (int element = -1; element < elements.size(); ++element) {
            String const suffix =
                element < 0 ? String() : String("_") + Str::escapeFilename(elements[element]->getName());
            String name = base + suffix;
            // Without an extension no dot is added, so the name does not end in one.
            if (!extension.isEmpty()) {
                name += String(".") + extension;
            }
            files.push_back(folder / name);
        }
        // Every image is checked before the first is written, so that a refused one costs no file.
        for (FilePath const& file : files) {
            refuseWritingOverSources(String("The image"), file, *mContext->scene->getFilesRead());
        }
        for (int element = -1; element < elements.size(); ++element) {
            // The list was filled in the same order, starting at -1, so the index is shifted by
            // one: with two elements, channels -1, 0 and 1 go to files 0, 1 and 2.
            writeChannel(*mContext->frameBuffer, element, files[std::size_t(element + 1)]);
        }
    });
}

void WxFbWindow::dumpExr() {
    guarded([&] {
        FilePath const chosen = environment().chooseSavePath(mFrame, String(EXR_WILDCARD));
        if (chosen.nativeStr().isEmpty()) {
            return;
        }
        // The name's render-stamp codes are expanded once, here: the name judged is the name written.
        FilePath const path = mContext->frameBuffer->dumpPathFor(chosen);
        refuseWritingOverSources(String("The EXR dump"), path, *mContext->scene->getFilesRead());
        // The dialog asked about the name as typed.
        if (path != chosen && Io::fileExists(path) && !confirmReplace(path)) {
            return;
        }
        mContext->frameBuffer->writeExrDump(path, mContext->core->getStats()->exportExrStats(), Bucket());
    });
}

// No is the default button, so pressing Enter keeps the existing file, and any result other than
// Yes counts as a refusal.
bool WxFbWindow::confirmReplace(FilePath const& path) const {
    wxMessageDialog question(
        mFrame, toWxString(String("'") + path.nativeStr() + String("' already exists. Do you want to replace it?")),
        "Dump EXR", wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION);
    return question.ShowModal() == wxID_YES;
}

// A benchmark gets an empty bar, not a null pointer, so the algorithm cannot be changed from the
// menu while it is measured. The menus pass to the bar when they are appended, which is why
// nothing is deleted here.
wxMenuBar* WxFbWindow::createMenuBar() {
    auto* const bar = new wxMenuBar;
    if (isBenchmarkMode()) {
        return bar;
    }
    auto* const algorithms = new wxMenu;
    for (Algorithm const& algorithm : ALGORITHMS) {
        // Neighbouring radio items form one group in wxWidgets, with the first one checked. A
        // separator or plain item between them would split the group and allow two checked
        // algorithms.
        algorithms->AppendRadioItem(algorithm.id, algorithm.label, wxString());
    }
    auto* const about = new wxMenu;
    about->Append(ABOUT_ID, "About Tessra renderer");
    bar->Append(algorithms, "Change GI algorithm");
    bar->Append(about, "About");
    return bar;
}

void WxFbWindow::onMenuCommand(int const id, bool) {
    // The "---" entry stands for no choice: it writes no setting and starts no render.
    if (id == NO_ALGORITHM_ID) {
        return;
    }
    if (id == ABOUT_ID) {
        wxMessageBox(toWxString(String("Tessra renderer ") + ICore::getLibVersion()), "About Tessra renderer",
                     wxOK | wxCENTRE, nullptr);
        return;
    }
    // Within the bounds an id is expected to have a row in ALGORITHMS; 101 to 115 all do, although
    // 110 is listed after 113. An id without a row would change no setting yet still be logged and
    // restart the render, so a new algorithm needs both a row and bounds that include it.
    if (id < FIRST_ALGORITHM_ID || id > LAST_ALGORITHM_ID) {
        wxLogWarning("Ignored the unknown menu command %d", id);
        return;
    }
    guarded([&] { applyAlgorithm(id); });
}

void WxFbWindow::applyAlgorithm(int const id) {
    for (Algorithm const& algorithm : ALGORITHMS) {
        if (algorithm.id != id) {
            continue;
        }
        // Only the settings listed for the entry change; others keep what an earlier choice wrote.
        // Choosing 101 and then 109 sets the render engine to 3 and then 1, while GiVcmMode stays
        // at 4. An entry that depends on a setting therefore has to list it, as 111 to 113 each do
        // with GiVplClamping.
        for (SettingWrite const& write : algorithm.writes) {
            mContext->settings->setProperty(write.id, write.value);
        }
    }
    mContext->logger->log(LogMessage(LogMessage::Type::Notice, LogMessage::NO_ID,
                                     String("----- RESETTING, new algo ID: ") + toStr(id), String()));
    // As "Render": the environment cancels the frame, if it still runs, and renders again with the
    // new settings. A frame that has already ended is re-rendered too.
    WindowedPass::queueStartRender();
}

bool WxFbWindow::isBenchmarkMode() {
    return mContext->benchmark.enabled;
}

} // namespace Tessra
