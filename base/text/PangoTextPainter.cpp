#include "base/text/PangoTextPainter.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace Tessra {

namespace {

// The toolkit's default font without a desktop's settings, and the resolution its layouts use.
constexpr char const* NORMAL_FAMILY = "Sans";
constexpr int NORMAL_POINT_SIZE = 10;
constexpr double DOTS_PER_INCH = 96.;

// Owners of the library objects: each releases its object on every way out.
struct ReleaseObject {
    void operator()(void* const object) const { g_object_unref(object); }
};
struct ReleaseDescription {
    void operator()(PangoFontDescription* const description) const { pango_font_description_free(description); }
};
struct ReleaseSurface {
    void operator()(cairo_surface_t* const surface) const { cairo_surface_destroy(surface); }
};
struct ReleaseDrawing {
    void operator()(cairo_t* const drawing) const { cairo_destroy(drawing); }
};
struct ReleaseOptions {
    void operator()(cairo_font_options_t* const options) const { cairo_font_options_destroy(options); }
};
using Layout = std::unique_ptr<PangoLayout, ReleaseObject>;
using Context = std::unique_ptr<PangoContext, ReleaseObject>;
using FontDescription = std::unique_ptr<PangoFontDescription, ReleaseDescription>;
using Surface = std::unique_ptr<cairo_surface_t, ReleaseSurface>;
using Drawing = std::unique_ptr<cairo_t, ReleaseDrawing>;
using FontOptions = std::unique_ptr<cairo_font_options_t, ReleaseOptions>;

PangoWeight pangoWeight(FontWeight const weight) {
    switch (weight) {
    case FontWeight::Light:
        return PANGO_WEIGHT_LIGHT;
    case FontWeight::Bold:
        return PANGO_WEIGHT_BOLD;
    case FontWeight::Normal:
        break;
    }
    return PANGO_WEIGHT_NORMAL;
}

// A canvas of RGB pixels and a layout context made for it, so that text is measured and drawn with
// the same font options and metrics.
struct Canvas {
    Surface surface;
    Drawing drawing;
    Context context;
};

class PangoTextPainter final : public TextPainter {
public:
    PangoTextPainter() : mFontMap(pango_cairo_font_map_new()) {
        pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(mFontMap.get()), DOTS_PER_INCH);
    }

    int normalPointSize() const override { return NORMAL_POINT_SIZE; }

    Pixel measure(String const& text, TextFont const& font) const override {
        if (text.isEmpty()) {
            return Pixel();
        }
        Canvas const canvas = canvasOf(Pixel(1, 1), font);
        if (!canvas.context) {
            return Pixel();
        }
        Layout const layout = layoutOf(canvas, text, font);
        int width = 0;
        int height = 0;
        pango_layout_get_pixel_size(layout.get(), &width, &height);
        return Pixel(width, height);
    }

    void draw(String const& text, TextFont const& font, Pixel const origin,
              Bitmap<float, false>& coverage) const override {
        std::fill(coverage.data(), coverage.data() + coverage.pixelCount(), 0.f);
        if (text.isEmpty() || coverage.pixelCount() == 0) {
            return;
        }
        // Step 1: a black canvas of the target's size; one Cairo cannot make (too large) leaves the
        // target black.
        Pixel const size = coverage.size();
        Canvas const canvas = canvasOf(size, font);
        if (!canvas.context) {
            return;
        }
        cairo_t* const cr = canvas.drawing.get();
        cairo_set_source_rgb(cr, 0., 0., 0.);
        cairo_paint(cr);

        // Step 2: the text in white with its block's top-left corner at the origin.
        Layout const layout = layoutOf(canvas, text, font);
        cairo_set_source_rgb(cr, 1., 1., 1.);
        cairo_move_to(cr, double(origin.x), double(origin.y));
        pango_cairo_show_layout(cr, layout.get());
        cairo_surface_flush(canvas.surface.get());

        // Step 3: the grey of each pixel, the mean of its colour bytes, as coverage.
        unsigned char const* const pixels = cairo_image_surface_get_data(canvas.surface.get());
        int const stride = cairo_image_surface_get_stride(canvas.surface.get());
        for (int y = 0; y < size.y; ++y) {
            auto const* const row = reinterpret_cast<std::uint32_t const*>(pixels + std::int64_t(y) * stride);
            for (int x = 0; x < size.x; ++x) {
                std::uint32_t const p = row[x];
                int const sum = int((p >> 16) & 0xFFu) + int((p >> 8) & 0xFFu) + int(p & 0xFFu);
                coverage(x, y) = float(sum) / 3.f / 255.f;
            }
        }
    }

private:
    // A canvas of `size` with a context of this painter's fonts and the font's antialiasing; its
    // context is null when Cairo cannot make the image.
    Canvas canvasOf(Pixel const size, TextFont const& font) const {
        Canvas canvas{Surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, size.x, size.y)), nullptr, nullptr};
        if (cairo_surface_status(canvas.surface.get()) != CAIRO_STATUS_SUCCESS) {
            return canvas;
        }
        canvas.drawing = Drawing(cairo_create(canvas.surface.get()));
        canvas.context = Context(pango_font_map_create_context(mFontMap.get()));
        if (font.antialiasing == FontAntialiasing::None) {
            FontOptions const options(cairo_font_options_create());
            cairo_font_options_set_antialias(options.get(), CAIRO_ANTIALIAS_NONE);
            pango_cairo_context_set_font_options(canvas.context.get(), options.get());
        }
        pango_cairo_update_context(canvas.drawing.get(), canvas.context.get());
        return canvas;
    }

    // The text laid out in the normal family with the font's size and weight.
    static Layout layoutOf(Canvas const& canvas, String const& text, TextFont const& font) {
        FontDescription const description(pango_font_description_new());
        pango_font_description_set_family(description.get(), NORMAL_FAMILY);
        int const points = font.pointSize > 0 ? font.pointSize : NORMAL_POINT_SIZE;
        pango_font_description_set_size(description.get(), points * PANGO_SCALE);
        pango_font_description_set_weight(description.get(), pangoWeight(font.weight));

        Layout layout(pango_layout_new(canvas.context.get()));
        pango_layout_set_font_description(layout.get(), description.get());
        String::CharArray<char> const utf8 = String::toNative(text);
        pango_layout_set_text(layout.get(), utf8.cStr(), -1);
        return layout;
    }

    std::unique_ptr<PangoFontMap, ReleaseObject> const mFontMap;
};

} // namespace

TextPainter const& pangoTextPainter() {
    static PangoTextPainter const painter;
    return painter;
}

} // namespace Tessra
