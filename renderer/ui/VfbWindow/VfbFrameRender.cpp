#include "renderer/ui/VfbWindow/VfbFrame.h"

#include "base/ui/CustomComboBox.h"
#include "base/ui/CustomDropdownButton.h"
#include "base/ui/WxUiUtils.h"
#include "renderer/frameBuffer/FrameBuffer.h"
#include "renderer/ui/VfbWindow/CompareView.h"
#include "renderer/ui/VfbWindow/DrawPane.h"
#include "renderer/ui/VfbWindow/MultiRegion.h"
#include "renderer/ui/VfbWindow/SidebarPages.h"
#include "renderer/ui/VfbWindow/VfbCallbacks.h"
#include "renderer/ui/VfbWindow/VfbCoreLink.h"

#include <wx/clipbrd.h>
#include <wx/image.h>
#include <wx/msgdlg.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace Tessra {

namespace {

// The readout of a copy: colour mapped, with the render stamp, top row first, with the splats.
Flags<GetRegionFlags> const COPY_FLAGS = GetRegionFlags::COLOR_MAPPED | GetRegionFlags::RENDER_STAMP |
                                         GetRegionFlags::FLIP_VERTICAL | GetRegionFlags::DENOISE_BLEND;

unsigned char toByte(float const value) {
    return static_cast<unsigned char>(std::nearbyint(std::clamp(value, 0.f, 1.f) * 255.f));
}

} // namespace

void VfbFrame::startRender(IFrameBuffer* const newFrameBuffer, Abstract::Settings* const settings,
                           Abstract::VfbCallbacks* const newCallbacks, bool const animate) {
    // Step 1: the host and the layout it asks for.
    callbacks = newCallbacks;
    bool const reduced = callbacks && callbacks->isBenchmarkMode();
    if (reduced != reducedLayout) {
        layout(reduced);
    }
    bool const viewFixed = callbacks && callbacks->isViewFixed();
    statsTab->startRender();
    drTab->refresh(true);

    // Step 2: the frame buffer and its regions; regions of the same image size carry over.
    frameBuffer = dynamic_cast<FrameBuffer*>(newFrameBuffer);
    Pixel const size = frameBuffer ? frameBuffer->getImageSize() : Pixel::ZERO;
    if (!regions || regions->imageSize != size) {
        regions = makeSharedPtr<MultiRegion>(size);
        regions->drawModeCallbacks.add(WeakPtr<Function<void(bool)>>(regionModeListener));
    }
    VfbCoreLink::setMultiregion(core, regions);
    updateStartStop(true);

    // Step 3: the channel selector: beauty, alpha, then the elements; the shown channel is kept
    // when it still exists.
    int const elements = frameBuffer ? frameBuffer->getNumElements() : 0;
    std::vector<String> labels;
    std::vector<int> ids;
    if (frameBuffer) {
        for (int channel = -1; channel >= -2; --channel) {
            labels.push_back(frameBuffer->getElementName(channel));
            ids.push_back(channel);
        }
        for (int i = 0; i < elements; ++i) {
            labels.push_back(frameBuffer->getElementName(i));
            ids.push_back(i);
        }
    }
    channelSelector->setData(labels.data(), ids.data(), int(ids.size()));
    if (displayedChannel >= 0) {
        displayedChannel = std::min(displayedChannel, elements - 1);
    }
    channelSelector->selectId(displayedChannel, false);

    // Step 4: the listeners, then the fit of a new image size to the screen.
    renderStartCallbacks(size, viewFixed);
    Pixel fitted;
    if (pane->startRender(environment().screenSize(), viewFixed, fitted)) {
        wxSize const client = GetClientSize();
        wxSize const paneSize = pane->GetSize();
        wxSize const minimum = GetMinClientSize();
        SetClientSize(std::max(client.GetWidth() - paneSize.GetWidth() + fitted.x, minimum.GetWidth()),
                      std::max(client.GetHeight() - paneSize.GetHeight() + fitted.y, minimum.GetHeight()));
    }
    postTab->startRender(frameBuffer, callbacks);
    historyTab->startRender(settings);
    rendering = true;

    // Step 5: the icon animation, backwards while the host fixes the view.
    if (animate) {
        iconStepForward = !viewFixed;
        iconTimer.Start(ICON_PERIOD_MS, false);
    }
}

void VfbFrame::stopRender() {
    statsTab->refresh();
    rendering = false;
    VfbCoreLink::setMultiregion(core, SharedPtr<Abstract::ImportanceModifier>());
    updateStartStop(false);
    if (!(callbacks && callbacks->isViewFixed())) {
        historyTab->automaticAdd(frameBuffer);
    }
}

void VfbFrame::updateStartStop(bool const running) {
    stopButton->Enable(running);
    renderButton->Enable(!running);
    regionButton->setToggled(false);
    if (regions) {
        regions->drawingMode = MultiRegion::DrawingMode::OFF;
    }
}

void VfbFrame::updateContent(bool const now) {
    Refresh(true);
    if (now) {
        Update();
    }
}

void VfbFrame::setRefreshTime(long long const milliseconds) {
    statsTab->setRefreshTime(milliseconds);
}

void VfbFrame::detach() {
    iconTimer.Stop();
    rendering = false;
    if (pane) {
        pane->destroyProbe();
    }
    callbacks = nullptr;
    frameBuffer = nullptr;
    compareView->A = nullptr;
    compareView->B = nullptr;
    compareView->main.reset();
    // The session that holds the regions goes with the core.
    core = nullptr;
}

void VfbFrame::copyToClipboard() {
    Viewable const* const a = compareView->A;
    Viewable const* const b = compareView->B;
    if (!frameBuffer || (!a && !b)) {
        return;
    }
    wxClipboard* const clipboard = wxClipboard::Get();
    if (!clipboard->Open()) {
        wxMessageDialog(this, "Cannot copy to clipboard!\nReport this please.", "Tessra warning",
                        wxOK | wxICON_ERROR | wxSTAY_ON_TOP)
            .ShowModal();
        return;
    }
    // Step 1: the displayed channel as on screen: A left of the split, B from it on.
    Pixel const size = frameBuffer->getImageSize();
    wxImage image(size.x, size.y, true);
    Viewable const* const first = a ? a : b;
    Bucket const bucket(Pixel::ZERO, first->shown()->getImageSize());
    Bitmap<Rgb, false> pixels;
    if (a == b || !a || !b) {
        pixels = first->getRegion(displayedChannel, COPY_FLAGS, bucket);
    } else if (compareView->split > 0) {
        pixels = a->getRegion(displayedChannel, COPY_FLAGS, bucket);
        Bitmap<Rgb, false> const right = b->getRegion(displayedChannel, COPY_FLAGS, bucket);
        int const width = std::min(pixels.width(), right.width());
        for (int y = 0; y < std::min(pixels.height(), right.height()); ++y) {
            for (int x = compareView->split; x < width; ++x) {
                pixels(x, y) = right(x, y);
            }
        }
    } else {
        pixels = b->getRegion(displayedChannel, COPY_FLAGS, bucket);
    }

    // Step 2: 8-bit values; alpha is not copied.
    int const width = std::min(size.x, pixels.width());
    int const height = std::min(size.y, pixels.height());
    for (int x = 0; x < width; ++x) {
        for (int y = 0; y < height; ++y) {
            Rgb const& p = pixels(x, y);
            image.SetRGB(x, y, toByte(p.r), toByte(p.g), toByte(p.b));
        }
    }
    // Step 3: a top-left pixel whose red equals its blue has its red moved by one step, as copies
    // of this window always had.
    if (size.x > 0 && size.y > 0 && image.GetRed(0, 0) == image.GetBlue(0, 0)) {
        unsigned char const red = image.GetRed(0, 0);
        image.SetRGB(0, 0, red == 0 ? 1 : red - 1, image.GetGreen(0, 0), image.GetBlue(0, 0));
    }
    clipboard->SetData(new wxBitmapDataObject(wxBitmap(image)));
    clipboard->Flush();
    clipboard->Close();
}

} // namespace Tessra
