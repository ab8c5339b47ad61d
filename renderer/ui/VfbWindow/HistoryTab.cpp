/*
 * Keeps a list of saved renders as a column of thumbnail buttons that can be compared, saved,
 * resumed or deleted. The store numbers items from the oldest up while the column shows the newest
 * on top, so an item's button sits at position count - 1 - index, and the button's window ID
 * carries the index. A snapshot builds its button first and then its stored item; a removal comes
 * back through the store's announcement, which takes the button away and renumbers the rest.
 * Clicks put items on side A or B of the shared compare view, whose changes return here to redraw
 * the marks. An item must leave the compare view before the store frees it.
 */
#include "renderer/ui/VfbWindow/HistoryTab.h"

#include "base/ui/CustomButton.h"
#include "renderer/api/IStats.h"
#include "renderer/api/LogMessage.h"
#include "renderer/api/Settings.h"
#include "renderer/frameBuffer/FontBitmaps.h"
#include "renderer/frameBuffer/FrameBuffer.h"
#include "renderer/ui/ErrorWindow/ErrorWindow.h"
#include "renderer/ui/VfbWindow/CompareView.h"
#include "renderer/ui/VfbWindow/HistoryWidgets.h"
#include "renderer/ui/VfbWindow/RenderHistory.h"
#include "renderer/ui/VfbWindow/VfbCallbacks.h"
#include "renderer/ui/VfbWindow/VfbFrame.h"

#include <algorithm>
#include <cstdio>
#include <wx/bmpbuttn.h>
#include <wx/msgdlg.h>
#include <wx/rawbmp.h>
#include <wx/sizer.h>

namespace Tessra {

namespace {

// Given with a height of -1, which leaves the height unconstrained, so only the width has a lower
// bound.
constexpr int PAGE_MIN_WIDTH = 200;
constexpr int SPACER = 10;
wxSize const STORE_BUTTON_SIZE(164, 24);
wxSize const ROW_BUTTON_SIZE(82, 24);
// 16.16 fixed point of the nearest-neighbour resampling.
constexpr int FIXED_SHIFT = 16;
// From this pass count on the caption shows the bare number.
constexpr std::uint64_t BARE_PASS_COUNT = 99;

Float4 const RED(1.f, 0.f, 0.f, 1.f);
Float4 const WHITE(1.f, 1.f, 1.f, 1.f);
Float4 const BLACK(0.f, 0.f, 0.f, 1.f);
constexpr int MARK_BASE_FONT_SIZE = 10;
constexpr int MARK_FONT_SIZE = 14;
constexpr Pixel MARK_MARGIN(5, 1);
constexpr int VEIL_FONT_SIZE = 8;
// Opacity of the white background drawn over a whole thumbnail when its size does not match; the
// picture stays faintly visible beneath it.
constexpr float VEIL_ALPHA = 0.7f;
// Wheel rotation per scroll step of the thumbnail column: a notch of 120 moves three steps.
constexpr int WHEEL_PER_SCROLL_STEP = 40;

// Blocks until the user answers. Cancel is the default button, so pressing Enter by reflex deletes
// nothing, and any result other than OK counts as a refusal.
bool confirmWithDialog(wxWindow* const parent) {
    wxMessageDialog dialog(parent, "Do you really want to clear the render history?", "Confirmation",
                           wxOK | wxCANCEL | wxCANCEL_DEFAULT | wxICON_QUESTION | wxSTAY_ON_TOP | wxCENTRE);
    return dialog.ShowModal() == wxID_OK;
}

} // namespace

// Fits the image into the thumbnail box with its aspect ratio kept: the smaller of the two side
// ratios is the scale, so neither side exceeds the box. The last value is the left margin that
// centres a picture narrower than the box.
ThumbnailGeometry thumbnailGeometry(Pixel const imageSize) {
    float const scale = std::min(float(HistoryTab::THUMBNAIL_WIDTH) / float(imageSize.x),
                                 float(HistoryTab::THUMBNAIL_HEIGHT) / float(imageSize.y));
    // The step is the whole part of the reduction: a scale of 0.3 gives 1 / 0.3 = 3.33, so step 3,
    // and the remainder is left to the resampling in addThumbnail. An image smaller than the box
    // has a scale above 1, which would truncate to 0, hence the lower limit of 1.
    int const step = std::max(1, int(1.f / scale));
    Pixel const size(int(float(imageSize.x) * scale), int(float(imageSize.y) * scale));
    return {step, size, (HistoryTab::THUMBNAIL_WIDTH - size.x) / 2};
}

String passText(std::uint64_t const passes) {
    char text[48];
    // Yields "0 passes", "1 pass", "98 passes" and then plain "99".
    char const* const suffix = passes == 1 ? " pass" : passes < BARE_PASS_COUNT ? " passes" : "";
    std::snprintf(text, sizeof(text), "%llu%s", static_cast<unsigned long long>(passes), suffix);
    return String::fromUtf8(text);
}

// Converts a bottom-up image to a top-down 24-bit wxBitmap. An empty image becomes one black
// pixel, because a bitmap needs at least one pixel per side.
wxBitmap createWxBitmap(Bitmap<RgbBytes, false> const& image) {
    wxBitmap bitmap(std::max(image.width(), 1), std::max(image.height(), 1), 24);
    wxNativePixelData data(bitmap);
    if (!data) {
        return bitmap;
    }
    wxNativePixelData::Iterator rows(data);
    for (int row = 0; row < bitmap.GetHeight(); ++row) {
        wxNativePixelData::Iterator pixel = rows;
        // Image row 0 is the bottom row.
        int const y = image.height() - 1 - row;
        for (int x = 0; x < bitmap.GetWidth(); ++x, ++pixel) {
            // The bounds test matters for an empty image: its height of 0 makes y equal to -1 for
            // the single row, and black is written instead of reading outside the image.
            RgbBytes const c = y >= 0 && x < image.width() ? image(x, y) : RgbBytes{0, 0, 0};
            pixel.Red() = c.r;
            pixel.Green() = c.g;
            pixel.Blue() = c.b;
        }
        // The pixel iterator is a copy that walks along the row, so this one still stands at the
        // row's start and moves straight down.
        rows.OffsetY(data, 1);
    }
    return bitmap;
}

// Returns a modifiable reference to one shared object, so the confirmation used by deleteAll can
// be replaced for the whole process. The dialog is the initial choice.
HistoryTab::Environment& HistoryTab::environment() {
    static Environment environment{confirmWithDialog};
    return environment;
}

HistoryTab::HistoryTab(VfbFrame* const frame, EnviroConfig const& skin, Abstract::VfbCallbacks* const* const callbacks,
                       IStats* const stats)
    : MyTabControl(frame, String("History")),
      frame(frame),
      stats(stats),
      compareView(frame->compareView),
      renderHistory(new RenderHistory),
      skin(skin),
      callbacks(callbacks) {
    // The tab holds the strong pointer to each listener and the announcing objects get a weak one.
    // Resetting the member is therefore what disconnects a listener, and the destructor relies on
    // that.
    removalListener = makeWrapperFunctionPtr([this](int const index) { onItemRemoved(index); });
    renderHistory->itemRemoved.add(WeakPtr<Function<void(int)>>(removalListener));
    SetMinSize(wxSize(PAGE_MIN_WIDTH, -1));

    mainSizer = new wxBoxSizer(wxVERTICAL);
    auto const button = [this](int const id, char const* const caption, wxSize const size, char const* const tip) {
        // The press action is left empty because clicks arrive through the onLeftUp binding below,
        // which tells the buttons apart by ID. The skin is reached through this, since the bare
        // name would mean the constructor's parameter, which the lambda does not capture.
        auto* const b = new CustomButton(this, this->skin, id, caption, wxNullBitmap, wxNullBitmap,
                                         SharedPtr<Function<void()>>(), CustomButton::PUSH, TovelBorderState::ENABLED);
        b->SetMinSize(size);
        b->SetSize(size);
        b->Bind(wxEVT_LEFT_UP, &HistoryTab::onLeftUp, this);
        b->setTooltip(tip);
        return b;
    };
    mainSizer->AddSpacer(SPACER);
    mainSizer->Add(button(ID_STORE, "Store Current VFB", STORE_BUTTON_SIZE,
                          "Stores the contents of the current VFB in the history."),
                   0, wxALIGN_CENTER_HORIZONTAL);
    auto* const row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(button(ID_CLEAR_AB, "Clear A/B", ROW_BUTTON_SIZE,
                    "Disables the history comparison and shows the current render only."));
    row->Add(button(ID_DELETE_ALL, "Delete All", ROW_BUTTON_SIZE, "Deletes all items from the history and from HDD."));
    mainSizer->Add(row, 0, wxALIGN_CENTER_HORIZONTAL);
    mainSizer->AddSpacer(SPACER);
    pane = new ScrolledPane(this, wxID_ANY);
    mainSizer->Add(pane, 1, wxEXPAND);
    mainSizer->Fit(this);
    mainSizer->Layout();
    SetSizer(mainSizer);

    // Finds the item by address and redraws its button. A viewable that is not in the history
    // leaves found at -1 and is ignored.
    compareListener = makeWrapperFunctionPtr([this](Viewable* const viewable, Pixel const size) {
        int found = -1;
        for (int i = 0; i < renderHistory->count(); ++i) {
            if (renderHistory->item(i).get() == viewable) {
                found = i;
            }
        }
        if (found >= 0) {
            updateThumbnail(found, size);
        }
    });
    compareView->viewableChanged.add(WeakPtr<Function<void(Viewable*, Pixel)>>(compareListener));
    renderStartListener = makeWrapperFunctionPtr([this](Pixel const size, bool) { checkMatchingSize(size); });
    frame->renderStartCallbacks.add(WeakPtr<Function<void(Pixel, bool)>>(renderStartListener));
}

HistoryTab::~HistoryTab() {
    // The store's destructor announces every removal: the listeners must not reach windows that
    // are being destroyed, and the compare view lets go of its items first.
    removalListener.reset();
    // This goes before the compare view is reset below, so that a change announced by the reset
    // cannot start redrawing thumbnails in a tab that is going away.
    compareListener.reset();
    renderStartListener.reset();
    for (int i = 0; i < renderHistory->count(); ++i) {
        if (isCompared(renderHistory->item(i).get())) {
            compareView->reset();
            break;
        }
    }
    renderHistory.reset();
}

// Reads the settings once per render start; later snapshots use these values until the next call,
// so a setting changed in between has no effect before then.
void HistoryTab::startRender(Abstract::Settings* const settings) {
    autoAdd = settings->value<SettingId::SystemVfbHistoryAutosave>();
    maxSizeMb = settings->value<SettingId::SystemVfbHistoryMaxSizeMb>();
    renderHistory->setWorkingDirectory(FilePath(settings->value<SettingId::SystemWorkingDirectory>()));
    mainSizer->Layout();
}

void HistoryTab::automaticAdd(FrameBuffer* const frameBuffer) {
    // A render without a finished pass is not worth an entry. The manual path in store() checks
    // neither the pass count nor the autosave setting.
    if (frameBuffer && autoAdd && stats->getStatistic(Statistic::PASSES) != 0) {
        addSnapshot(frameBuffer);
    }
}

void HistoryTab::store() {
    if (frame->frameBuffer) {
        addSnapshot(frame->frameBuffer);
    }
}

void HistoryTab::addSnapshot(FrameBuffer* const frameBuffer) {
    // The button comes first and takes the index the item will get; a failed store takes it away.
    Bitmap<RgbBytes, false> const image = addThumbnail(frameBuffer);
    // The store may remove old items during this call, while the column already has one entry more
    // than the store. onItemRemoved still hits the right button, since it counts from the bottom:
    // with 3 items and the new button, removing index 0 gives position 4 - 1 - 0 = 3, the lowest
    // entry.
    Optional<String> const warning = renderHistory->addItem(frameBuffer, *stats, image, maxSizeMb);
    // A warning alone does not cost the button its place: it goes only when the column holds more
    // entries than the store. The message is logged in both cases.
    if (warning) {
        // Trimming may have removed items already; the new button is the top entry.
        if (thumbnailCount() > renderHistory->count()) {
            // The explicit type selects the overload that takes an index; a bare 0 could also be
            // read as a null window or sizer pointer. The window is fetched before Remove, which
            // deletes the sizer's entry but leaves the window alive, so it has to be destroyed
            // separately.
            wxSizerItem* const top = pane->column()->GetItem(std::size_t(0));
            wxWindow* const window = top ? top->GetWindow() : nullptr;
            pane->column()->Remove(0);
            if (window) {
                window->Destroy();
            }
            pane->FitInside();
            mainSizer->Layout();
        }
        ErrorWindow::addMessage(LogMessage(LogMessage::Type::Warning, warning.value()));
    }
}

// Builds the picture, caption and button for the next item and returns the picture, which
// addSnapshot hands to the store. Painting is frozen until Thaw at the end, so an exit added in
// between must thaw as well.
Bitmap<RgbBytes, false> HistoryTab::addThumbnail(FrameBuffer const* const frameBuffer) {
    Freeze();
    // Steps 2 to 6: a reduced preview resampled to the thumbnail size, nearest neighbour.
    ThumbnailGeometry const geometry = thumbnailGeometry(frameBuffer->getImageSize());
    Bitmap<RgbBytes, false> const preview = frameBuffer->getRegionPreview(
        -1, geometry.step, geometry.step, Flags<GetRegionFlags>(GetRegionFlags::COLOR_MAPPED), Bucket());
    Bitmap<RgbBytes, false> image;
    if (geometry.size.x > 0 && geometry.size.y > 0 && preview.width() > 0 && preview.height() > 0) {
        image.resize(geometry.size);
        // The added 1 makes up for the truncated division. Shrinking 10 pixels to 6 gives 655360 /
        // 6 = 109226; pixel 3 would land at 327678 >> 16 = 4, but with 109227 it is 327681 >> 16 =
        // 5, the exact value of 3 * 10 / 6. The 64-bit type is needed because a width of 32768
        // shifted by 16 overflows an int.
        int const xr = int((std::int64_t(preview.width()) << FIXED_SHIFT) / geometry.size.x) + 1;
        int const yr = int((std::int64_t(preview.height()) << FIXED_SHIFT) / geometry.size.y) + 1;
        for (int y = 0; y < geometry.size.y; ++y) {
            int const sy = std::min(int((std::int64_t(y) * yr) >> FIXED_SHIFT), preview.height() - 1);
            for (int x = 0; x < geometry.size.x; ++x) {
                int const sx = std::min(int((std::int64_t(x) * xr) >> FIXED_SHIFT), preview.width() - 1);
                image(x, y) = preview(sx, sy);
            }
        }
    } else {
        // A side that truncates to nothing: one black pixel.
        image.resize(Pixel(1, 1));
        image(0, 0) = RgbBytes{0, 0, 0};
    }

    // Steps 7 and 8: the caption.
    std::tm const time = renderHistory->localTime();
    char clock[32];
    std::snprintf(clock, sizeof(clock), "%02d:%02d:%02d | ", time.tm_hour, time.tm_min, time.tm_sec);
    String const caption = String::fromUtf8(clock) + passText(stats->getStatistic(Statistic::PASSES));

    // Steps 9 to 13: the button on top of the column.
    int const id = ID_FIRST_THUMBNAIL + thumbnailCount();
    // Wraps a member function as a shared callback. It passes the button's window rather than an
    // index, because indices shift when older items are removed; forItem looks up the current one.
    auto const action = [this](void (HistoryTab::*member)(wxWindow*)) {
        return makeWrapperFunctionPtr([this, member](wxWindow* const window) { (this->*member)(window); });
    };
    auto* const button = new BitmapButton(pane, skin, id, toWxString(caption), createWxBitmap(image),
                                          wxPoint(geometry.left, 0), wxSize(THUMBNAIL_WIDTH, image.height()),
                                          wxBORDER_NONE, action(&HistoryTab::removeItem),
                                          action(&HistoryTab::saveItemToDisk), action(&HistoryTab::resumeFromItem));
    pane->add(button);
    mainSizer->SetMinSize(wxSize(PAGE_MIN_WIDTH, -1));
    mainSizer->Fit(this);
    Refresh();
    frame->Layout();
    frame->Refresh();
    frame->Update();
    button->imageButton()->Bind(wxEVT_LEFT_UP, &HistoryTab::onLeftUp, this);
    button->imageButton()->Bind(wxEVT_RIGHT_UP, &HistoryTab::onRightUp, this);
    thumbnailCreated(button);
    Thaw();
    return image;
}

int HistoryTab::thumbnailCount() const {
    return int(pane->column()->GetItemCount());
}

// Turns an item index into a column position: with 5 buttons, index 4 is position 0 at the top and
// index 0 is position 4. An index out of range, or an entry that is not a BitmapButton, gives
// null.
BitmapButton* HistoryTab::thumbnail(int const index) const {
    int const position = thumbnailCount() - 1 - index;
    if (position < 0 || position >= thumbnailCount()) {
        return nullptr;
    }
    return dynamic_cast<BitmapButton*>(pane->column()->GetItem(std::size_t(position))->GetWindow());
}

// Must run while the item is still in the store, since it reads the item by its index.
void HistoryTab::onItemRemoved(int const index) {
    // Step 1: the compare view lets go of the item before the store frees it.
    if (isCompared(renderHistory->item(index).get())) {
        compareView->reset();
    }
    // Steps 2 and 3: the thumbnail goes, the others take their items' new indices.
    int const count = thumbnailCount();
    int const position = count - 1 - index;
    if (position >= 0 && position < count) {
        wxWindow* const window = pane->column()->GetItem(std::size_t(position))->GetWindow();
        pane->column()->Remove(position);
        if (window) {
            window->Destroy();
        }
    }
    mainSizer->Layout();
    pane->FitInside();
    Refresh();
    int const remaining = thumbnailCount();
    // Window IDs must follow the shifted indices, or clicks would reach the wrong item. With 4
    // buttons, removing index 1 takes out position 2, and the 3 left get the offsets 2, 1, 0 from
    // top to bottom.
    for (int p = 0; p < remaining; ++p) {
        if (auto* const b = dynamic_cast<BitmapButton*>(pane->column()->GetItem(std::size_t(p))->GetWindow())) {
            b->imageButton()->SetId(ID_FIRST_THUMBNAIL + remaining - 1 - p);
        }
    }
}

bool HistoryTab::isCompared(Viewable const* const viewable) const {
    // The null test keeps a null viewable from matching a compare side that is itself null.
    return viewable && (compareView->A == viewable || compareView->B == viewable);
}

void HistoryTab::deleteAll() {
    // An empty history returns before the question is asked.
    if (renderHistory->count() == 0 || !environment().confirmDeleteAll(frame)) {
        return;
    }
    // Both sides are released before the items go, and no button is touched here: that is the work
    // of onItemRemoved.
    compareView->reset();
    renderHistory->clear();
}

void HistoryTab::onLeftUp(wxMouseEvent& event) {
    frame->guarded([this, &event] {
        int const id = event.GetId();
        if (id == ID_STORE) {
            store();
        } else if (id == ID_DELETE_ALL) {
            deleteAll();
        } else if (id == ID_CLEAR_AB) {
            // The fixed IDs are tested before the thumbnail range, which has no upper end;
            // thumbnail() and the count check reject an index that has no item.
            compareView->reset();
        } else if (id >= ID_FIRST_THUMBNAIL) {
            int const index = id - ID_FIRST_THUMBNAIL;
            BitmapButton* const button = thumbnail(index);
            if (button && button->selectable && index < renderHistory->count()) {
                compareView->change(renderHistory->item(index).get(), CompareSlot::A);
            }
        }
    });
    // Lets the button's own handling of the mouse release run too; without it the control could
    // stay pressed.
    event.Skip();
}

// Same lookup as the left button, but for side B. An ID below the thumbnail range gives a negative
// index and is ignored.
void HistoryTab::onRightUp(wxMouseEvent& event) {
    frame->guarded([this, &event] {
        int const index = event.GetId() - ID_FIRST_THUMBNAIL;
        BitmapButton* const button = index >= 0 ? thumbnail(index) : nullptr;
        if (button && button->selectable && index < renderHistory->count()) {
            compareView->change(renderHistory->item(index).get(), CompareSlot::B);
        }
    });
    event.Skip();
}

template <typename Action>
void HistoryTab::forItem(wxWindow* const button, Action&& action) {
    int const count = thumbnailCount();
    for (int p = 0; p < count; ++p) {
        if (pane->column()->GetItem(std::size_t(p))->GetWindow() == button) {
            int const index = count - 1 - p;
            if (index < renderHistory->count()) {
                action(renderHistory->item(index).get(), index);
            }
            // The search has to end here, because the action may have removed the entry, which
            // makes count and the remaining positions stale.
            return;
        }
    }
}

void HistoryTab::removeItem(wxWindow* const button) {
    frame->guarded([this, button] {
        forItem(button, [this](Viewable* const viewable, int const index) {
            if (isCompared(viewable)) {
                compareView->reset();
            }
            // The viewable must not be used after this call, as the store frees the item.
            renderHistory->remove(index);
        });
    });
}

void HistoryTab::saveItemToDisk(wxWindow* const button) {
    frame->guarded([this, button] {
        forItem(button, [this](Viewable* const viewable, int) {
            // Only an item selected by this method is deselected afterwards, so one on a compare
            // side keeps its state while it is being displayed.
            bool const selectedHere = !isCompared(viewable);
            if (selectedHere) {
                viewable->select(frame->displayedChannel, true);
            }
            if (*callbacks) {
                (*callbacks)->saveImage(viewable->shown(), frame->displayedChannel);
            }
            if (selectedHere) {
                viewable->deselect();
            }
        });
    });
}

// Clears the whole image area of the live frame buffer, if there is one, before asking the host to
// resume from the item's file. updateThumbnail disables the resume button for items of another
// size.
void HistoryTab::resumeFromItem(wxWindow* const button) {
    frame->guarded([this, button] {
        forItem(button, [this](Viewable* const viewable, int) {
            if (frame->frameBuffer) {
                frame->frameBuffer->clearFb(Bucket(Pixel(0, 0), frame->frameBuffer->getImageSize()), false);
            }
            // The outer pointer is followed at each click, so a host callback object set or
            // cleared after construction is respected.
            if (*callbacks) {
                (*callbacks)->resumeFromFile(viewable->getFilePath());
            }
        });
    });
}

// Redraws one button for the given render size: the A and B marks, the mismatch notice, and
// whether it can be selected or resumed. An item on both sides gets both marks.
void HistoryTab::updateThumbnail(int const index, Pixel const currentSize) {
    BitmapButton* const button = thumbnail(index);
    if (!button || index >= renderHistory->count()) {
        return;
    }
    Viewable* const viewable = renderHistory->item(index).get();
    // Starts from the item's thumbnail and not from the button's present label, which may already
    // carry marks.
    Bitmap<RgbBytes, false> image = viewable->thumbnail();
    Pixel const size = image.size();
    bool const sideA = compareView->A == viewable;
    bool const sideB = compareView->B == viewable;

    FontRenderer renderer(MARK_BASE_FONT_SIZE, FontWeight::Normal, WHITE, Float4(0.f, 0.f, 0.f, 0.f));
    renderer.setTextColor(RED, 1.f);
    renderer.setBackgroundColor(BLACK, 0.f);
    renderer.setFont(MARK_FONT_SIZE, FontWeight::Bold, FontAntialiasing::Default);
    if (sideA) {
        // Anchored at the top-left corner, extending right and down.
        renderToBitmap(renderer, image, String("A"), Pixel(0, 0), MARK_MARGIN, Flags<FontRendererSettings>(),
                       TextAlign2{2, 2});
    }
    if (sideB) {
        // Anchored at the top-right corner, extending left and down.
        renderToBitmap(renderer, image, String("B"), Pixel(size.x, 0), MARK_MARGIN, Flags<FontRendererSettings>(),
                       TextAlign2{0, 2});
    }
    Pixel const own = viewable->shown() ? viewable->shown()->getImageSize() : size;
    bool const matching = own == currentSize;
    if (!matching) {
        renderer.setTextColor(RED, 1.f);
        renderer.setBackgroundColor(WHITE, VEIL_ALPHA);
        renderer.setFont(VEIL_FONT_SIZE, FontWeight::Bold, FontAntialiasing::None);
        char text[64];
        std::snprintf(text, sizeof(text), "Size Mismatch: %dx%d", own.x, own.y);
        // Half the size rounded up: a side of 75 gives 75 - 37 = 38. The two full-size flags
        // stretch the text's background over the whole picture.
        renderToBitmap(renderer, image, String::fromUtf8(text), Pixel(size.x - size.x / 2, size.y - size.y / 2),
                       Pixel(0, 0),
                       FontRendererSettings::BACKGROUND_FULL_WIDTH | FontRendererSettings::BACKGROUND_FULL_HEIGHT,
                       TextAlign2{1, 1});
    }
    button->imageButton()->SetBitmapLabel(createWxBitmap(image));
    button->selectable = matching;
    button->resumeButton()->Enable(matching);
    // Renders of different sizes are not compared, so a mismatch on either side ends the
    // comparison. This comes last, when the button already has its new label and state; if the
    // reset announces a change, compareListener can call this method again.
    if (!matching && (sideA || sideB)) {
        compareView->reset();
    }
}

// Runs at each render start with the new size, so items that were locked by a mismatch become
// selectable again once a render of their size begins.
void HistoryTab::checkMatchingSize(Pixel const currentSize) {
    for (int i = 0; i < renderHistory->count(); ++i) {
        updateThumbnail(i, currentSize);
    }
}

void HistoryTab::scrollThumbnails(int const rotation) {
    int x = 0;
    int y = 0;
    pane->GetViewStart(&x, &y);
    // Positions are in scroll steps: a rotation of 120 moves from 10 to 7, and -120 from 10 to 13.
    // From 2, the same upward notch stops at 0. Rotations smaller than 40 truncate to no movement.
    pane->Scroll(x, std::max(0, y - rotation / WHEEL_PER_SCROLL_STEP));
}

} // namespace Tessra
