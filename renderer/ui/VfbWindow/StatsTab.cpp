/*
 * Fills a page with captioned value texts and keeps them up to date from the render statistics.
 * The constructor builds the rows from a table and stores the value controls in an array indexed
 * by line id; refresh later writes into that array by the same ids. A repeating timer leads
 * through onTick to refresh while the page is shown and its frame renders. The actual rates are
 * differences against the counters and time kept from the refresh before. startRender sets these
 * anew, so it has to run ahead of the first refresh of a render.
 */
#include "renderer/ui/VfbWindow/StatsTab.h"

#include "base/string/StringUtils.h"
#include "base/ui/CustomComboBox.h"
#include "base/ui/WxUiUtils.h"
#include "renderer/api/IStats.h"
#include "renderer/ui/VfbWindow/VfbFrame.h"

#include <chrono>
#include <locale>
#include <sstream>
#include <wx/sizer.h>

namespace Tessra {

namespace {

constexpr int PAGE_MIN_WIDTH = 200;
constexpr int TOP_SPACE = 10;
constexpr int SECTION_BORDER = 10;
// The stretch below the sections takes the rest of the page.
constexpr int STRETCH_PROPORTION = 10;
constexpr double MS_PER_SECOND = 1000.0;
// The noise statistic counts tenths of a percent.
constexpr float NOISE_UNITS_PER_PERCENT = 10.f;

// The steady clock does not jump when the system time is set, so the time between two refreshes
// cannot come out negative. Its starting point is arbitrary: use differences.
std::int64_t steadyMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The environment's locale, made once: making it reads the system's locale files.
std::locale const& userLocale() {
    static std::locale const locale = [] {
        try {
            return std::locale("");
        } catch (std::runtime_error const&) {
            // An environment naming a locale the system lacks: the classic one.
            return std::locale::classic();
        }
    }();
    return locale;
}

// One decimal with the user's decimal point, as one word.
String oneDecimal(float const value) {
    // A wide stream, because a locale's decimal point may lie outside ASCII. With precision 1 the
    // value 12.34 gives 12.3, or 12,3 where the locale writes a comma.
    std::wostringstream stream;
    stream.imbue(userLocale());
    stream.setf(std::ios::fixed, std::ios::floatfield);
    stream.precision(1);
    stream << value;
    std::wistringstream words(stream.str());
    std::wstring word;
    words >> word;
    return String(word.c_str());
}

String timeText(std::int64_t const milliseconds) {
    return Str::getTime(milliseconds, ':', 0);
}

String countText(std::uint64_t const value) {
    return Str::getFormatted(static_cast<unsigned long long>(value));
}

// Events per second between two readings; a counter that went back (statistics reset) counts 0.
std::uint64_t perSecond(std::uint64_t const now, std::uint64_t const before, std::int64_t const milliseconds) {
    // The counters are unsigned, so a plain subtraction would wrap to a huge number after a reset.
    // Reading 8000 after 5000 with 1500 ms between gives 3000 * 1000 / 1500 = 2000. The interval
    // must be above zero, which refresh checks.
    std::uint64_t const delta = now > before ? now - before : 0;
    return std::uint64_t(double(delta) * MS_PER_SECOND / double(milliseconds));
}

} // namespace

// The timer sends its events to this page with id 0, the id named in the Bind call at the end; the
// two must stay equal.
StatsTab::StatsTab(wxWindow* const parent, IStats* const stats, EnviroConfig const& skin)
    : MyTabControl(parent, String("Stats")), clock(steadyMilliseconds), timer(this, 0), skin(skin), stats(stats) {
    SetMinSize(wxSize(PAGE_MIN_WIDTH, -1));
    auto* const mainSizer = new wxBoxSizer(wxVERTICAL);
    mainSizer->AddSpacer(TOP_SPACE);

    struct Line {
        char const* caption;
        int id;
    };
    struct Section {
        char const* name;
        std::initializer_list<Line> lines;
    };
    // The table sets the order on the page, while the id beside a caption picks the slot in
    // valueTexts, so rows can be moved without touching refresh. An id that refresh or onTick
    // writes needs a row here, as they use the stored pointer without a check. The inner brace
    // lists live as long as the array.
    Section const sections[] = {
        {"Times",
         {{"Estimated remaining:", REMAINING},
          {"Scene parsing:", SCENE_PARSING},
          {"Geometry:", GEOMETRY},
          {"GI precomp:", GI_PRECOMP},
          {"Rendering:", RENDERING},
          {"Denoising:", DENOISING},
          {"TOTAL elapsed:", TOTAL}}},
        {"Scene",
         {{"Primitives uniq.:", PRIMITIVES_UNIQUE},
          {"Primitives inst.:", PRIMITIVES_INSTANCED},
          {"Geometry groups:", GEOMETRY_GROUPS},
          {"Instances:", INSTANCES},
          {"Lights (groups):", LIGHTS}}},
        {"GI caches", {{"Radiance cache records:", CACHE_RECORDS}, {"Radiance cache success rate:", CACHE_SUCCESS}}},
        {"Performance",
         {{"Passes total:", PASSES},
          {"Noise level:", NOISE},
          {"Rays/s total:", RAYS_TOTAL},
          {"Rays/s actual:", RAYS_ACTUAL},
          {"Sampl/s act.:", SAMPLES_ACTUAL},
          {"Rays/sample:", RAYS_PER_SAMPLE},
          {"VFB refresh time:", REFRESH_TIME}}},
    };
    bool first = true;
    for (Section const& section : sections) {
        addHeader(mainSizer, String(section.name), first ? 0 : HEADER_TOP_SPACE);
        first = false;
        auto* const grid = new wxFlexGridSizer(2, 0, 0);
        for (Line const& line : section.lines) {
            addLine(grid, String(line.caption), line.id);
        }
        // The value column takes the spare width, which keeps the right-aligned values at the
        // page's edge.
        grid->AddGrowableCol(1, 1);
        mainSizer->Add(grid, 0, wxEXPAND | wxLEFT | wxRIGHT, SECTION_BORDER);
    }
    mainSizer->Add(0, 0, STRETCH_PROPORTION);
    SetSizer(mainSizer, true);
    mainSizer->Fit(this);

    Bind(wxEVT_TIMER, &StatsTab::OnTimer, this, 0);
    timer.Start(TIMER_PERIOD_MS, wxTIMER_CONTINUOUS);
}

StatsTab::~StatsTab() {
    // Ends the ticks before the members that OnTimer reads are torn down.
    timer.Stop();
}

void StatsTab::addLine(wxFlexGridSizer* const sizer, String const& caption, int const lineId) {
    sizer->Add(new CustomStaticText(this, wxID_ANY, caption, 0, wxDefaultSize), 1, 0, 0);
    // The text belongs to this page as its parent; the array keeps a plain pointer for later
    // writes.
    valueTexts[lineId] = new CustomStaticText(this, wxID_ANY, String(), wxALIGN_RIGHT | wxST_ELLIPSIZE_END, wxDefaultSize);
    sizer->Add(valueTexts[lineId], 1, wxEXPAND, 0);
}

wxString StatsTab::valueText(int const lineId) const {
    // Pass an id that has a row in the constructor's table: 3 and 12 have no text control to ask.
    return valueTexts[lineId]->GetLabel();
}

void StatsTab::startRender() {
    lastRays = stats->getStatistic(Statistic::RAYS);
    lastSamples = stats->getStatistic(Statistic::SAMPLES);
    lastTime = clock();
}

void StatsTab::refresh() {
    // Step 1: the new baselines of the actual rates, keeping the previous ones for this refresh.
    std::uint64_t const previousRays = lastRays;
    std::uint64_t const previousSamples = lastSamples;
    std::int64_t const previousTime = lastTime;
    // Taken next to the counter reads, so that the interval and the counts describe the same
    // stretch of time.
    lastTime = clock();
    lastRays = stats->getStatistic(Statistic::RAYS);
    lastSamples = stats->getStatistic(Statistic::SAMPLES);

    // Step 2: phase times; the running phase counts up to now.
    auto const phase = [this](RenderPhase const p) { return stats->getRenderPhaseTime(p); };
    std::int64_t const parsing = phase(RenderPhase::PARSING);
    std::int64_t const geometry = phase(RenderPhase::GEOMETRY);
    std::int64_t const displacement = phase(RenderPhase::DISPLACEMENT);
    std::int64_t const secondaryGi = phase(RenderPhase::SECONDARY_GI);
    std::int64_t const primaryGi = phase(RenderPhase::PRIMARY_GI);
    std::int64_t const lights = phase(RenderPhase::LIGHT_PRECOMPUTE);
    std::int64_t const rendering = phase(RenderPhase::RENDERING);
    std::int64_t const denoising = phase(RenderPhase::DENOISING);
    std::int64_t const saving = phase(RenderPhase::SAVING);
    auto const statistic = [this](Statistic const s) { return stats->getStatistic(s); };
    // An unchanged text is not set again: setting one lays out and repaints it.
    auto const set = [this](int const line, String const& text) {
        wxString const label = toWxString(text);
        if (valueTexts[line]->GetLabel() != label) {
            valueTexts[line]->SetLabel(label);
        }
    };

    // Step 3: the lines.
    set(SCENE_PARSING, timeText(parsing));
    set(GEOMETRY, timeText(displacement + geometry));
    set(GI_PRECOMP, timeText(secondaryGi + primaryGi));
    set(RENDERING, timeText(rendering));
    set(DENOISING, timeText(denoising));
    // Light precomputation and saving have no line of their own.
    set(TOTAL, timeText(parsing + displacement + geometry + lights + secondaryGi + primaryGi + rendering + denoising +
                        saving));
    std::int64_t const remaining = stats->getRemainingTime();
    set(REMAINING, remaining > 0 ? timeText(remaining) : String("---"));
    set(PRIMITIVES_UNIQUE, countText(statistic(Statistic::PRIMITIVES_UNIQUE)));
    set(PRIMITIVES_INSTANCED, countText(statistic(Statistic::PRIMITIVES_INSTANCED)));
    set(GEOMETRY_GROUPS, countText(statistic(Statistic::GEOMETRY_GROUPS)));
    set(INSTANCES, countText(statistic(Statistic::INSTANCES)));
    set(LIGHTS, countText(statistic(Statistic::AREA_LIGHTS) + statistic(Statistic::LIGHT_SHADERS)) + String(" (") +
                    countText(statistic(Statistic::LIGHT_GROUPS)) + String(")"));
    set(CACHE_RECORDS, countText(statistic(Statistic::RADIANCE_CACHE_RECORDS)));
    // Lookups + 1 in the divisor: 0.0 without lookups.
    double const lookups = double(statistic(Statistic::RADIANCE_CACHE_LOOKUPS));
    // With 999 lookups and 99 rejected the rate is 100 * 900 / 1000 = 90.0.
    double const rejected = double(statistic(Statistic::RADIANCE_CACHE_REJECTED));
    set(CACHE_SUCCESS, oneDecimal(float(100.0 * (lookups - rejected) / (lookups + 1.0))));
    set(PASSES, countText(statistic(Statistic::PASSES)));
    // The value for "no estimate" is tested before the division, otherwise it would show as a
    // percentage. A reading of 25 shows as 2.5 %.
    std::uint64_t const noise = statistic(Statistic::NOISE_ESTIMATE);
    set(NOISE, noise == NO_NOISE_ESTIMATE ? String("N/A")
                                          : oneDecimal(float(noise) / NOISE_UNITS_PER_PERCENT) + String(" %"));
    // The time in which rays were traced: from light precomputation to the end of rendering.
    std::int64_t const tracing = std::max<std::int64_t>(lights + secondaryGi + primaryGi + rendering, 1);
    set(RAYS_TOTAL, countText(std::uint64_t(double(statistic(Statistic::RAYS)) * MS_PER_SECOND / double(tracing))));
    // Two refreshes within one millisecond keep the previous rates.
    std::int64_t const interval = lastTime - previousTime;
    if (interval > 0) {
        set(RAYS_ACTUAL, countText(perSecond(lastRays, previousRays, interval)));
        set(SAMPLES_ACTUAL, countText(perSecond(lastSamples, previousSamples, interval)));
    }
    // Whole counter values here, not the differences used for the actual rates. Without samples
    // the dashes stand in for a division by zero.
    std::uint64_t const rays = statistic(Statistic::RAYS);
    std::uint64_t const samples = statistic(Statistic::SAMPLES);
    set(RAYS_PER_SAMPLE, samples == 0 ? String("---") : oneDecimal(float(double(rays) / double(samples))));
}

bool StatsTab::frameRendering() const {
    // Expects the chain page, notebook, frame. With another parent the cast gives null and the
    // page counts as not rendering.
    wxWindow* const notebook = GetParent();
    auto const* const frame = notebook ? dynamic_cast<VfbFrame const*>(notebook->GetParent()) : nullptr;
    return frame && frame->rendering;
}

void StatsTab::onTick() {
    if (!IsShown()) {
        return;
    }
    Freeze();
    // Written on the ticks between renders too. The cast matches the %d, as the field is a long
    // long.
    valueTexts[REFRESH_TIME]->SetLabel(wxString::Format("%dms", int(refreshTime)));
    if (frameRendering()) {
        refresh();
    }
    Thaw();
}

void StatsTab::OnTimer(wxTimerEvent&) {
    // Exceptions end here and are listed in the error window instead of passing into the toolkit's
    // event loop.
    try {
        onTick();
    } catch (std::exception const& error) {
        showInErrorWindow(error);
    }
}

} // namespace Tessra
