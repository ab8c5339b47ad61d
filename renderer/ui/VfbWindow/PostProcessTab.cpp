/*
 * Builds the "Post" page and carries values between its five spinners and the host. Both
 * directions meet in one cached record: postProcessingChanged replaces it and refreshes the
 * spinners silently, while OnSpin changes a single field and sends the record on. The host is
 * known only from startRender; before that, edits stay in the record and focus events go nowhere.
 * A spinner's id is at once its window id, its index in the spinner array, the key to its field
 * and its place in the Tab order, so a new spinner has to fit all four.
 */
#include "renderer/ui/VfbWindow/PostProcessTab.h"

#include "base/common/Exception.h"
#include "base/ui/CustomComboBox.h"
#include "base/ui/CustomSpinner.h"
#include "base/ui/WxUiUtils.h"
#include "renderer/settings/PropertyDescriptor.h"
#include "renderer/ui/VfbWindow/VfbCallbacks.h"
#include "renderer/ui/VfbWindow/VfbFrame.h"

#include <wx/sizer.h>
#include <wx/spinctrl.h>

namespace Tessra {

namespace {

constexpr int PAGE_MIN_WIDTH = 200;
constexpr int SPINNER_TEXT_WIDTH = 50;
constexpr int GRID_VERTICAL_GAP = 10;
constexpr int GRID_HORIZONTAL_GAP = 5;
constexpr int SECTION_BORDER = 10;
// The Info text grows before the grids do.
constexpr int INFO_PROPORTION = 10;

// One row per spinner: the id is also the index under which the constructor stores it, and the
// setting supplies its range and starting value.
struct SpinnerSpec {
    int id;
    char const* label;
    SettingId setting;
    int decimals;
};

// In the order of creation, which is not the order of ids.
constexpr SpinnerSpec SPINNER_SPECS[] = {
    {PostProcessTab::EXPOSURE, "Exposure (EV):", SettingId::ColorMapSimpleExposure, 3},
    {PostProcessTab::HIGHLIGHT_COMPRESSION, "Highlight compress:", SettingId::ColorMapHighlightCompression, 3},
    {PostProcessTab::CONTRAST, "Contrast:", SettingId::ColorMapContrast, 3},
    {PostProcessTab::COLOR_TEMPERATURE, "White balance [K]:", SettingId::ColorMapColorTemp, 0},
    {PostProcessTab::DENOISE_AMOUNT, "Denoise amount:", SettingId::DenoiseBlendAmount, 3},
};

// Finds a caption by id, since the table's rows do not follow the ids and cannot be indexed by
// them. An id without a row ends in STOP.
char const* labelOf(int const id) {
    for (SpinnerSpec const& spec : SPINNER_SPECS) {
        if (spec.id == id) {
            return spec.label;
        }
    }
    STOP;
}

} // namespace

PostProcessTab::PostProcessTab(wxWindow* const parent) : MyTabControl(parent, String("Post")) {
    SetMinSize(wxSize(PAGE_MIN_WIDTH, -1));
    auto* const mainSizer = new wxBoxSizer(wxVERTICAL);

    // Range and starting value come from the settings' schema; the host's values arrive later.
    for (SpinnerSpec const& spec : SPINNER_SPECS) {
        PropertyDescriptor const* const descriptor = PropertyDescriptor::get(spec.setting);
        // The array holds plain pointers because the page, as parent window, destroys the
        // spinners.
        spinners[spec.id] = new CustomSpinner(this, spec.id, SPINNER_TEXT_WIDTH, descriptor->minValue.getFloat(),
                                              descriptor->maxValue.getFloat(), descriptor->defaultValue.getFloat(),
                                              spec.decimals);
    }

    // Looks the spinners up by id, so it may run only after the loop above has created them. Rows
    // appear in the order of the list passed in.
    auto const makeGrid = [this](std::initializer_list<int> const ids) {
        auto* const grid = new wxFlexGridSizer(2, GRID_VERTICAL_GAP, GRID_HORIZONTAL_GAP);
        // The caption column takes the spare width, which keeps the spinners lined up at the right
        // edge.
        grid->AddGrowableCol(0, 1);
        for (int const id : ids) {
            grid->Add(new CustomStaticText(this, wxID_ANY, String(labelOf(id)), 0, wxDefaultSize), 1,
                      wxALIGN_CENTER_VERTICAL, 0);
            grid->Add(spinners[id], 0, wxALIGN_CENTER_VERTICAL, 0);
        }
        return grid;
    };

    addHeader(mainSizer, String("Tone mapping"), HEADER_TOP_SPACE);
    // Listed by ascending id, as Tab steps through the ids: this way the focus travels down the
    // page and on to the denoise amount.
    mainSizer->Add(makeGrid({EXPOSURE, HIGHLIGHT_COMPRESSION, COLOR_TEMPERATURE, CONTRAST}), 0, wxEXPAND | wxALL,
                   SECTION_BORDER);
    addHeader(mainSizer, String("Denoising"), HEADER_TOP_SPACE);
    mainSizer->Add(makeGrid({DENOISE_AMOUNT}), 0, wxEXPAND | wxALL, SECTION_BORDER);

    infoWindows = addHeader(mainSizer, String("Info"), HEADER_TOP_SPACE);
    infoText = new CustomTextControl(this, wxID_ANY, String("\n\n\n\n\n"),
                                     wxTE_MULTILINE | wxTE_READONLY | wxTE_NO_VSCROLL | wxBORDER_NONE, wxDefaultSize);
    // Hidden, the Info section keeps its place so that the sections above do not move.
    mainSizer->Add(infoText, INFO_PROPORTION, wxEXPAND | wxALL | wxRESERVE_SPACE_EVEN_IF_HIDDEN, SECTION_BORDER);
    // addHeader returned only the caption and the line; with the text as third entry, one loop can
    // show or hide the whole section.
    Array<wxWindow*> section;
    section.resize(3);
    section[0] = infoWindows[0];
    section[1] = infoWindows[1];
    section[2] = infoText;
    infoWindows = std::move(section);

    // The handlers sit on the page rather than on each spinner, so they tell the senders apart by
    // the event's id.
    Bind(wxEVT_SPINCTRLDOUBLE, &PostProcessTab::OnSpin, this);
    Bind(WX_CUSTSPINNER_TEXT_FOCUS_GET, &PostProcessTab::OnTextFocusGet, this);
    Bind(WX_CUSTSPINNER_TEXT_FOCUS_LOST, &PostProcessTab::OnTextFocusLost, this);
    Bind(WX_CUSTSPINNER_TEXT_TAB, &PostProcessTab::OnSpinnerTab, this);
    Bind(WX_CUSTSPINNER_TEXT_TAB_BACKWARD, &PostProcessTab::OnSpinnerTab, this);

    SetSizerAndFit(mainSizer);
    // The section stays hidden until a push brings a non-empty text.
    for (wxWindow* const window : infoWindows) {
        window->Hide();
    }
}

PostProcessTab::~PostProcessTab() = default;

void PostProcessTab::postProcessingChanged(PostProcessData const& newData, String const& info,
                                           Flags<PostProcessingTabControl> const controls) {
    // Taken over whole, including the fields that no spinner shows, so that a later edit starts
    // from the host's latest values.
    data = newData;
    // Setting values without notification: a push never echoes back to the host.
    spinners[EXPOSURE]->setValue(data.simpleExposure, false);
    // Photographic exposure replaces the exposure value, so its spinner stays disabled then.
    spinners[EXPOSURE]->Enable(!data.usePhotographic && controls.has(PostProcessingTabControl::EXPOSURE));
    spinners[HIGHLIGHT_COMPRESSION]->setValue(data.highlightCompression, false);
    spinners[COLOR_TEMPERATURE]->setValue(data.colorTemp, false);
    spinners[CONTRAST]->setValue(data.contrast, false);
    spinners[DENOISE_AMOUNT]->setValue(data.denoiseBlendAmount, false);
    // The host's flags decide which spinners can be edited; a disabled one still shows the current
    // value.
    spinners[HIGHLIGHT_COMPRESSION]->Enable(controls.has(PostProcessingTabControl::HIGHLIGHT_COMPRESSION));
    spinners[COLOR_TEMPERATURE]->Enable(controls.has(PostProcessingTabControl::COLOR_TEMPERATURE));
    spinners[CONTRAST]->Enable(controls.has(PostProcessingTabControl::CONTRAST));
    spinners[DENOISE_AMOUNT]->Enable(controls.has(PostProcessingTabControl::DENOISE_BLEND_AMOUNT));

    infoText->SetValue(toWxString(info));
    bool const showInfo = !info.isEmpty();
    for (wxWindow* const window : infoWindows) {
        window->Show(showInfo);
    }
}

// Keeps both pointers without owning them, so they must stay valid while the page uses them. A
// null host is allowed and silences the edit and focus callbacks.
void PostProcessTab::startRender(FrameBuffer* const liveFrameBuffer, Abstract::VfbCallbacks* const host) {
    frameBuffer = liveFrameBuffer;
    callbacks = host;
}

void PostProcessTab::OnSpin(wxSpinDoubleEvent& event) {
    // Only the five spinners send here; anything else is shown as an error, never thrown into
    // the event loop.
    try {
        float const value = float(event.GetValue());
        switch (event.GetId()) {
        case EXPOSURE:
            data.simpleExposure = value;
            break;
        case HIGHLIGHT_COMPRESSION:
            data.highlightCompression = value;
            break;
        case COLOR_TEMPERATURE:
            data.colorTemp = value;
            break;
        case CONTRAST:
            data.contrast = value;
            break;
        case DENOISE_AMOUNT:
            data.denoiseBlendAmount = value;
            break;
        default:
            STOP;
        }
        // The whole record, so the host also gets back the values only it edits.
        if (callbacks) {
            // Inside the try block, so an exception from the host also ends in the error window.
            callbacks->onPostProcessingChanged(data);
        }
    } catch (std::exception const& error) {
        showInErrorWindow(error);
    }
}

void PostProcessTab::OnTextFocusGet(wxFocusEvent& event) {
    if (callbacks) {
        callbacks->onTextFocusGained(event);
    }
}

void PostProcessTab::OnTextFocusLost(wxFocusEvent& event) {
    if (callbacks) {
        callbacks->onTextFocusLost(event);
    }
}

void PostProcessTab::OnSpinnerTab(wxCommandEvent& event) {
    int const id = event.GetId();
    // The id becomes an array index below, so a sender outside the spinner range is ignored.
    if (id < 0 || id >= COUNT) {
        return;
    }
    // Wraps at both ends: forward from 4 gives 5 % 5 = 0, backward from 0 gives (0 + 5 - 1) % 5 =
    // 4. Adding COUNT first avoids a negative remainder.
    int const target = event.GetEventType() == WX_CUSTSPINNER_TEXT_TAB ? (id + 1) % COUNT : (id + COUNT - 1) % COUNT;
    spinners[target]->SetFocus();
}

} // namespace Tessra
