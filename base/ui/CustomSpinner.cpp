/*
 * A number field with two arrows that can be typed into, clicked, held or dragged. All these
 * inputs end in setValue, which clamps and rounds the number, rewrites the text and, on request,
 * sends the parent an event. A press on an arrow captures the mouse and starts the repeat timer;
 * the first motion stops the timer and turns the press into a drag, and endPress brings timer,
 * drag flag and images back to rest. The arrow bitmaps are shared by all spinners, loaded by the
 * first one and dropped when the toolkit shuts down.
 */
#include "base/ui/CustomSpinner.h"

#include "base/string/LocaleCharacters.h"
#include "base/ui/EmbeddedImages.h"
#include "base/ui/WindowImages.h"
#include "base/ui/WxUiUtils.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <locale>
#include <sstream>
#include <string>
#include <wx/generic/statbmpg.h>
#include <wx/log.h>
#include <wx/module.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/utils.h>

// Made once at load, in this order.
wxDEFINE_EVENT(WX_CUSTSPINNER_TEXT_FOCUS_GET, wxFocusEvent);
wxDEFINE_EVENT(WX_CUSTSPINNER_TEXT_FOCUS_LOST, wxFocusEvent);
wxDEFINE_EVENT(WX_CUSTSPINNER_TEXT_TAB, wxCommandEvent);
wxDEFINE_EVENT(WX_CUSTSPINNER_TEXT_TAB_BACKWARD, wxCommandEvent);

namespace Tessra {

// The first index is the Look, the second the arrow, 0 for up and 1 for down. It starts out empty
// because bitmaps can only be made once the toolkit is running.
StaticArray<StaticArray<wxBitmap, 2>, 3> CustomSpinner::ICONS;

namespace {

enum Look { NORMAL = 0, HOVER = 1, PRESSED = 2 };

// Values of at most this magnitude step by the smallest step.
constexpr float UNIT_STEP_LIMIT = 1.f;
// Equals UNIT_STEP_LIMIT / STEPS_PER_VALUE, so the step size does not jump where the two rules of
// step() meet.
constexpr float SMALLEST_STEP = 0.002f;
constexpr float STEPS_PER_VALUE = 500.f;

// The pointer wraps to one pixel inside the opposite screen edge, not onto it, so that the next
// motion does not wrap it back.
constexpr int WRAP_INSET = 1;

void fillIcons() {
    // Silences the toolkit's log messages until the function returns, so an image that fails to
    // load raises no message.
    wxLogNull const quiet;
    struct Source {
        unsigned int const* data;
        int size;
    };
    Source const sources[3][2] = {
        {{IMAGE_SPINNER_UPPER, IMAGE_SPINNER_UPPER_SIZE}, {IMAGE_SPINNER_LOWER, IMAGE_SPINNER_LOWER_SIZE}},
        {{IMAGE_SPINNER_UPPER_HOVER, IMAGE_SPINNER_UPPER_HOVER_SIZE},
         {IMAGE_SPINNER_LOWER_HOVER, IMAGE_SPINNER_LOWER_HOVER_SIZE}},
        {{IMAGE_SPINNER_UPPER_CLICK, IMAGE_SPINNER_UPPER_CLICK_SIZE},
         {IMAGE_SPINNER_LOWER_CLICK, IMAGE_SPINNER_LOWER_CLICK_SIZE}},
    };
    for (int look = 0; look < 3; ++look) {
        for (int arrow = 0; arrow < 2; ++arrow) {
            Source const& source = sources[look][arrow];
            CustomSpinner::ICONS[look][arrow] = _wxConvertMemoryToBitmap(source.data, source.size, wxBITMAP_TYPE_ANY);
        }
    }
}

// Lets the arrow images go with the toolkit, before its display does.
class SpinnerIconsModule : public wxModule {
public:
    bool OnInit() override { return true; }
    // The array is static and would otherwise release its bitmaps only at program exit, after the
    // toolkit has gone.
    void OnExit() override {
        for (StaticArray<wxBitmap, 2>& looks : CustomSpinner::ICONS) {
            for (wxBitmap& bitmap : looks) {
                bitmap = wxNullBitmap;
            }
        }
    }

private:
    wxDECLARE_DYNAMIC_CLASS(SpinnerIconsModule);
};

// The toolkit finds modules through this class registration; without it OnExit would not be
// called.
wxIMPLEMENT_DYNAMIC_CLASS(SpinnerIconsModule, wxModule);

// The value in fixed notation with `decimals` digits after a "." (classic locale).
std::wstring fixedText(float const value, int const decimals) {
    std::wostringstream stream;
    // The classic locale gives a "." and no digit grouping whatever the user's locale, which
    // readBack relies on.
    stream.imbue(std::locale::classic());
    stream.setf(std::ios::fixed, std::ios::floatfield);
    stream.precision(std::max(0, decimals));
    stream << value;
    return stream.str();
}

float readBack(std::wstring const& text) {
    std::wistringstream stream(text);
    stream.imbue(std::locale::classic());
    float result = 0.f;
    stream >> result;
    return result;
}

// The float at the start of `text` (white space skipped, then the longest decimal number, the rest
// ignored); false when there is none, or it is not a finite float.
bool parseLeadingFloat(std::string const& text, float& result) {
    std::size_t start = 0;
    while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start]))) {
        ++start;
    }
    // Only a decimal number counts: no hexadecimal, infinity or NaN spellings.
    std::size_t digits = start;
    if (digits < text.size() && (text[digits] == '+' || text[digits] == '-')) {
        ++digits;
    }
    // A digit must follow the optional sign, either directly or after a point: "-.5" and "+3"
    // pass, while ".", "+-5" and "inf" are refused. "0x10" reads as 0, since the number ends at
    // the x.
    bool const leadingDigit = digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]));
    bool const leadingPoint =
        digits + 1 < text.size() && text[digits] == '.' && std::isdigit(static_cast<unsigned char>(text[digits + 1]));
    if (!leadingDigit && !leadingPoint) {
        return false;
    }
    // from_chars takes no '+'.
    bool const negative = text[start] == '-';
    char const* const first = text.data() + digits;
    // Parsed as a double so that the range can be checked before narrowing: 1e39 fits a double but
    // not a float and is refused below.
    double parsed = 0.0;
    auto const [end, error] = std::from_chars(first, text.data() + text.size(), parsed, std::chars_format::general);
    if (error != std::errc() || end == first) {
        return false;
    }
    parsed = negative ? -parsed : parsed;
    if (!std::isfinite(parsed) || std::fabs(parsed) > double(std::numeric_limits<float>::max())) {
        return false;
    }
    result = float(parsed);
    return true;
}

} // namespace

String correctDecimalPoint(String text) {
    wchar_t const point[] = {Utils::decimalPointCharacter(), 0};
    text.replaceAll(String("."), String(point));
    return text;
}

CustomTextControl::CustomTextControl(wxWindow* const parent, int const id, String const& text, unsigned int const style,
                                     wxSize const size)
    : wxTextCtrl(parent, id, toWxString(text), wxDefaultPosition, size, long(style), wxDefaultValidator,
                 wxTextCtrlNameStr) {
    wxFont font = GetFont();
    font.SetPixelSize(wxSize(0, PIXEL_HEIGHT));
    SetFont(font);
}

CustomTextControl::~CustomTextControl() = default;

// Larger values move faster: 250 steps by 0.5, while 0.5 and 0 both step by 0.002. The sign plays
// no part.
float CustomSpinner::step(float const value) {
    float const magnitude = std::fabs(value);
    return magnitude > UNIT_STEP_LIMIT ? magnitude / STEPS_PER_VALUE : SMALLEST_STEP;
}

CustomSpinner::CustomSpinner(wxWindow* const parent, int const id, int const width, float const minimum,
                             float const maximum, float const value, int const decimals)
    : wxPanel(parent, id, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE, wxPanelNameStr) {
    if (!ICONS[NORMAL][0].IsOk()) {
        fillIcons();
    }
    sizer = new wxBoxSizer(wxHORIZONTAL);
    auto* const border = new TovelBorder(Flags<TovelBorderState>(), this, wxID_ANY);
    // Without wxTE_PROCESS_ENTER the field would not send the wxEVT_TEXT_ENTER bound below.
    textField = new CustomTextControl(border, wxID_ANY, String(), wxBORDER_NONE | wxTE_PROCESS_ENTER | wxTE_NO_VSCROLL,
                                      wxSize(width, TEXT_HEIGHT));
    border->addChild(textField);

    auto* const arrows = new wxBoxSizer(wxVERTICAL);
    upArrow = new wxGenericStaticBitmap(this, wxID_ANY, ICONS[NORMAL][0]);
    downArrow = new wxGenericStaticBitmap(this, wxID_ANY, ICONS[NORMAL][1]);
    arrows->Add(upArrow, 0, 0, 0);
    arrows->Add(downArrow, 0, 0, 0);
    sizer->Add(border, 0, wxALIGN_CENTER, 0);
    sizer->Add(arrows, 0, 0, 0);
    SetSizerAndFit(sizer);

    setupArrow(upArrow);
    setupArrow(downArrow);
    textField->Bind(wxEVT_KEY_DOWN, &CustomSpinner::OnKeyPressed, this);
    textField->Bind(wxEVT_TEXT_ENTER, &CustomSpinner::OnTextInput, this);
    textField->Bind(wxEVT_KILL_FOCUS, &CustomSpinner::OnTextInputFocusLost, this);
    textField->Bind(wxEVT_SET_FOCUS, &CustomSpinner::OnTextInputFocusGet, this);
    Bind(wxEVT_TIMER, &CustomSpinner::OnTimer, this);

    // The range and decimals must be in place before setValue, which clamps and rounds with them.
    // The initial value also becomes the default that a right click restores.
    configure(minimum, maximum, value, decimals);
    setValue(value, false);
    repeatTimer.SetOwner(this, wxID_ANY);
}

CustomSpinner::~CustomSpinner() {
    repeatTimer.Stop();
    // A window must not be destroyed while it holds the mouse capture. The arrows are children and
    // still exist at this point.
    for (wxWindow* const window :
         {static_cast<wxWindow*>(this), static_cast<wxWindow*>(upArrow), static_cast<wxWindow*>(downArrow)}) {
        if (window->HasCapture()) {
            window->ReleaseMouse();
        }
    }
}

void CustomSpinner::setupArrow(wxWindow* const arrow) {
    arrow->Bind(wxEVT_LEFT_UP, &CustomSpinner::OnLeftUp, this);
    arrow->Bind(wxEVT_LEFT_DOWN, &CustomSpinner::OnLeftDown, this);
    // The toolkit reports the second press of a quick pair as a double click only.
    arrow->Bind(wxEVT_LEFT_DCLICK, &CustomSpinner::OnLeftDown, this);
    arrow->Bind(wxEVT_MOTION, &CustomSpinner::OnMouseMotion, this);
    arrow->Bind(wxEVT_RIGHT_UP, &CustomSpinner::OnRightUp, this);
    arrow->Bind(wxEVT_MOUSE_CAPTURE_LOST, &CustomSpinner::OnCaptureLost, this);
    arrow->Bind(wxEVT_ENTER_WINDOW, &CustomSpinner::OnHover, this);
    arrow->Bind(wxEVT_LEAVE_WINDOW, &CustomSpinner::OnHover, this);
}

// Only stores the settings: the current value and text are not clamped or rounded to them until
// the next setValue.
void CustomSpinner::configure(float const newMinimum, float const newMaximum, float const newDefault,
                              int const newDecimals) {
    minimum = newMinimum;
    maximum = newMaximum;
    defaultValue = newDefault;
    decimals = newDecimals;
    Refresh(false);
}

void CustomSpinner::setValue(float const requested, bool const notify) {
    value = std::max(minimum, std::min(maximum, requested));
    // Rounding goes through the text: with two decimals 1.23456 becomes "1.23", and 1.23 is read
    // back as the value. The second clamp below is needed because rounding can pass a bound: with
    // maximum 0.996 the text "1.00" reads as 1, which is brought back to 0.996.
    std::wstring const fixed = fixedText(value, decimals);
    String shown = correctDecimalPoint(String(fixed.c_str()));
    // A run of trailing zeros shrinks to one: 1.500 shows as 1.50, 2.000 as 2.0; 12.340 stays.
    while (decimals > 0 && shown.length() >= 4 && shown[shown.length() - 1] == L'0' &&
           shown[shown.length() - 2] == L'0') {
        // Only the displayed text is shortened. The test on decimals protects whole numbers, where
        // 1000 would otherwise lose a zero.
        shown.erase(shown.length() - 1, 1);
    }
    // The value is what is shown.
    value = std::max(minimum, std::min(maximum, readBack(fixed)));
    textField->SetValue(toWxString(shown));
    Refresh(false);
    if (notify) {
        wxSpinDoubleEvent event(wxEVT_SPINCTRLDOUBLE, GetId(), double(value));
        sendToParent(event);
    }
}

void CustomSpinner::increment() {
    setValue(value + step(value) * (upwards ? 1.f : -1.f), true);
}

void CustomSpinner::validateTextInput() {
    wxString text = textField->GetValue();
    // A comma counts as a decimal point, so "1,5" reads as 1.5, and "1,234" as 1.234, not as a
    // thousand.
    text.Replace(",", ".");
    float parsed = 0.f;
    if (!parseLeadingFloat(std::string(text.utf8_str()), parsed)) {
        // Unreadable text is replaced by the current value without an event. Text that parses to
        // the current value is left alone, so the parent hears only of changes.
        setValue(value, false);
    } else if (parsed != value) {
        setValue(parsed, true);
    }
}

void CustomSpinner::releaseMouse(wxObject* const object) {
    auto* const window = dynamic_cast<wxWindow*>(object);
    if (window && window->HasCapture()) {
        endPress(window);
    }
}

void CustomSpinner::SetFocus() {
    textField->SetFocus();
    textField->SetSelection(-1, -1);
}

// Goes straight to the parent's handler, so handlers bound on the spinner itself do not see these
// events.
void CustomSpinner::sendToParent(wxEvent& event) {
    GetParent()->GetEventHandler()->ProcessEvent(event);
}

bool CustomSpinner::isArrowCaptured() const {
    wxWindow const* const captured = wxWindow::GetCapture();
    return captured && (captured == upArrow || captured == downArrow);
}

void CustomSpinner::showImage(int const look, wxGenericStaticBitmap* const arrow) {
    arrow->SetBitmap(ICONS[look][arrow == downArrow ? 1 : 0]);
}

// Takes null when the capture is already gone. Both images are reset because a drag shows both
// arrows pressed.
void CustomSpinner::endPress(wxWindow* const arrow) {
    if (arrow && arrow->HasCapture()) {
        arrow->ReleaseMouse();
    }
    repeatTimer.Stop();
    dragging = false;
    showImage(NORMAL, upArrow);
    showImage(NORMAL, downArrow);
}

void CustomSpinner::OnHover(wxMouseEvent& event) {
    // During a press the images belong to the press, so crossing an arrow's edge must not change
    // them.
    if (isArrowCaptured()) {
        return;
    }
    auto* const arrow = static_cast<wxGenericStaticBitmap*>(event.GetEventObject());
    showImage(event.GetEventType() == wxEVT_ENTER_WINDOW ? HOVER : NORMAL, arrow);
}

void CustomSpinner::OnLeftDown(wxMouseEvent& event) {
    auto* const arrow = static_cast<wxGenericStaticBitmap*>(event.GetEventObject());
    // Captures stack in the toolkit, so a second press must not capture again: endPress releases
    // only once.
    if (wxWindow::GetCapture() == arrow) {
        return;
    }
    arrow->CaptureMouse();
    // Kept so that a right click during a drag can return to it.
    pressValue = value;
    showImage(PRESSED, arrow);
    upwards = arrow == upArrow;
    repeatTimer.Start(FIRST_REPEAT_MS, wxTIMER_CONTINUOUS);
}

void CustomSpinner::OnTimer(wxTimerEvent&) {
    // The interval itself tells the first tick from the later ones: after the longer initial wait
    // the timer restarts at REPEAT_MS.
    if (repeatTimer.GetInterval() == FIRST_REPEAT_MS) {
        repeatTimer.Stop();
        repeatTimer.Start(REPEAT_MS, wxTIMER_CONTINUOUS);
    }
    increment();
}

void CustomSpinner::OnLeftUp(wxMouseEvent& event) {
    // A plain click steps once on release, after any repetitions.
    if (!dragging) {
        increment();
    }
    releaseMouse(event.GetEventObject());
}

void CustomSpinner::OnRightUp(wxMouseEvent& event) {
    // Must come before releaseMouse, whose endPress clears the dragging flag read here.
    setValue(dragging ? pressValue : defaultValue, true);
    releaseMouse(event.GetEventObject());
    Refresh(true);
}

void CustomSpinner::OnCaptureLost(wxMouseCaptureLostEvent&) {
    // The capture is already gone when this arrives: the press ends all the same, so that no
    // repetition outlives it.
    endPress(nullptr);
}

void CustomSpinner::OnMouseMotion(wxMouseEvent& event) {
    // Any motion ends the repetition.
    repeatTimer.Stop();
    auto* const arrow = static_cast<wxWindow*>(event.GetEventObject());
    if (!arrow->HasCapture()) {
        // While no button holds the arrow, the anchor follows the pointer, so a drag is measured
        // from where the pointer last was before the press.
        dragAnchor = event.GetY();
        return;
    }
    int y = event.GetY();
    int const dy = y - dragAnchor;
    // Y grows downwards, so moving up raises the value: at 100 the step is 0.2, and 5 pixels up
    // (dy = -5) asks for 101.
    setValue(value - float(dy) * step(value), true);
    if (!dragging) {
        dragging = true;
        showImage(PRESSED, upArrow);
        showImage(PRESSED, downArrow);
    }
    // At the top or bottom of the screen the pointer wraps to the other edge.
    int const screenHeight = wxSystemSettings::GetMetric(wxSYS_SCREEN_Y);
    wxPoint const pointer = wxGetMousePosition();
    wxPoint target(-1, -1);
    // On a screen 1080 pixels high, moving up at y = 0 goes to 1078, and moving down at 1079 goes
    // to 1. The direction is tested too, so leaving an edge does not wrap.
    if (dy < 0 && pointer.y == 0) {
        target = wxPoint(pointer.x, screenHeight - 1 - WRAP_INSET);
    } else if (dy > 0 && pointer.y == screenHeight - 1) {
        target = wxPoint(pointer.x, WRAP_INSET);
    }
    if (target.y >= 0) {
        // WarpPointer is called on the spinner and so takes the spinner's coordinates, not the
        // arrow's.
        wxPoint const client = ScreenToClient(target);
        WarpPointer(client.x, client.y);
        // The anchor stays in the arrow's coordinates, as the motion events that follow are.
        y = arrow->ScreenToClient(target).y;
    }
    dragAnchor = y;
}

void CustomSpinner::OnKeyPressed(wxKeyEvent& event) {
    if (event.GetKeyCode() != WXK_TAB) {
        event.Skip();
        return;
    }
    // Tab is not skipped, so the field does not act on it and the parent decides where the focus
    // goes. Other keys are skipped above so that typing works.
    wxCommandEvent tab(event.ShiftDown() ? WX_CUSTSPINNER_TEXT_TAB_BACKWARD : WX_CUSTSPINNER_TEXT_TAB, GetId());
    tab.SetEventObject(this);
    sendToParent(tab);
}

void CustomSpinner::OnTextInput(wxCommandEvent&) {
    validateTextInput();
    textField->SetSelection(-1, -1);
}

void CustomSpinner::OnTextInputFocusLost(wxFocusEvent& event) {
    // Runs before the focus event is sent, so the parent has the new value by the time it hears of
    // the loss. Skipping lets the text control do its own focus handling.
    validateTextInput();
    event.Skip();
    wxFocusEvent lost(WX_CUSTSPINNER_TEXT_FOCUS_LOST, GetId());
    lost.SetEventObject(this);
    sendToParent(lost);
}

void CustomSpinner::OnTextInputFocusGet(wxFocusEvent& event) {
    wxFocusEvent got(WX_CUSTSPINNER_TEXT_FOCUS_GET, GetId());
    got.SetEventObject(this);
    sendToParent(got);
    event.Skip();
}

} // namespace Tessra
