#pragma once

#include "base/common/AutoPtr.h"
#include "base/common/Function.h"
#include "base/common/SharedPtr.h"
#include "base/math/Bitmap.h"
#include "base/math/Pixel.h"
#include "base/math/RgbBytes.h"
#include "base/ui/EnviroConfig.h"
#include "base/thread/CallbackList.h"
#include "renderer/ui/VfbWindow/MyTabControl.h"

#include <cstdint>
#include <functional>

class wxBitmap;
class wxBoxSizer;
class wxMouseEvent;

namespace Tessra {

class BitmapButton;
class CompareView;
class FrameBuffer;
class IStats;
class RenderHistory;
class ScrolledPane;
class VfbFrame;
class Viewable;

namespace Abstract {
class Settings;
class VfbCallbacks;
} // namespace Abstract

// Where a thumbnail of a render of a given size comes from and goes: the preview step, the
// thumbnail size (at most 160 x 90) and its left edge in a 160-pixel row.
struct ThumbnailGeometry {
    int step;
    Pixel size;
    int left;
};
ThumbnailGeometry thumbnailGeometry(Pixel imageSize);
// "1 pass", "0 passes", "98 passes", and the bare number from 99 on.
String passText(std::uint64_t passes);

// "History": saved renders of the live frame buffer as thumbnails, the newest on top, stored on
// request or at render stop ("system.vfbHistoryAutosave"), compared as side A (left click) or B
// (right click), saved, removed and resumed. User-interface thread only.
class HistoryTab : public MyTabControl {
public:
    enum WindowId : int { ID_CLEAR_AB = 100, ID_DELETE_ALL = 101, ID_STORE = 102, ID_FIRST_THUMBNAIL = 103 };
    static constexpr int THUMBNAIL_WIDTH = 160;
    static constexpr int THUMBNAIL_HEIGHT = 90;

    // What the page asks of the user, replaceable by tests.
    struct Environment {
        // The "Delete All" confirmation: true for OK.
        std::function<bool(wxWindow* parent)> confirmDeleteAll;
    };
    static Environment& environment();

    // `stats` (not owned) outlives the page; `callbacks` is the address of the frame's host pointer.
    HistoryTab(VfbFrame* frame, EnviroConfig const& skin, Abstract::VfbCallbacks* const* callbacks, IStats* stats);
    ~HistoryTab() override;

    // Render start: the automatic add, the size cap and the working directory from the settings.
    void startRender(Abstract::Settings* settings);
    // Render stop: stores the live frame buffer when it has passes and the automatic add is on.
    void automaticAdd(FrameBuffer* frameBuffer);
    // "Store Current VFB".
    void store();
    // "Delete All" after the confirmation; nothing on an empty store.
    void deleteAll();
    // Scrolls the thumbnails by a wheel rotation.
    void scrollThumbnails(int rotation);

    // The thumbnail of store item `index`, null when there is none.
    BitmapButton* thumbnail(int index) const;
    int thumbnailCount() const;
    RenderHistory& history() const { return *renderHistory; }

    void removeItem(wxWindow* button);
    void saveItemToDisk(wxWindow* button);
    void resumeFromItem(wxWindow* button);
    // Redraws item `index`'s thumbnail against the current render size: A/B marks and the veil.
    void updateThumbnail(int index, Pixel currentSize);
    void checkMatchingSize(Pixel currentSize);

    // Told of every thumbnail window the page makes.
    CallbackList<void(wxWindow*)> thumbnailCreated;

private:
    void onLeftUp(wxMouseEvent& event);
    void onRightUp(wxMouseEvent& event);
    void addSnapshot(FrameBuffer* frameBuffer);
    Bitmap<RgbBytes, false> addThumbnail(FrameBuffer const* frameBuffer);
    void onItemRemoved(int index);
    template <typename Action>
    void forItem(wxWindow* button, Action&& action);
    bool isCompared(Viewable const* viewable) const;

    bool autoAdd = true;
    int maxSizeMb = 512;
    VfbFrame* frame;
    IStats* stats;
    wxBoxSizer* mainSizer = nullptr;
    ScrolledPane* pane = nullptr;
    SharedPtr<CompareView> compareView;
    AutoPtr<RenderHistory> renderHistory;
    SharedPtr<Function<void(Viewable*, Pixel)>> compareListener;
    SharedPtr<Function<void(int)>> removalListener;
    SharedPtr<Function<void(Pixel, bool)>> renderStartListener;
    EnviroConfig skin;
    Abstract::VfbCallbacks* const* callbacks;
};

// A 24-bit wxBitmap of a thumbnail image whose first row is the bottom row.
wxBitmap createWxBitmap(Bitmap<RgbBytes, false> const& image);

} // namespace Tessra
