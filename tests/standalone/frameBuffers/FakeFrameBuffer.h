#pragma once

#include "base/common/Exception.h"
#include "renderer/colorMapping/PostProcessData.h"
#include "renderer/frameBuffer/IFrameBuffer.h"
#include "renderer/renderElements/IRenderElement.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace Tessra::Testing {

// A frame buffer of 4 x 3 pixels whose readouts are a fixed pattern per element; it records every
// call the application makes.
class FakeFrameBuffer final : public IFrameBuffer {
public:
    // Width and height differ, so code that swaps the axes gives a visibly wrong size.
    static constexpr int WIDTH = 4;
    static constexpr int HEIGHT = 3;

    // The value of a pixel of a readout: distinct per element, column and row.
    static Rgb pattern(int const element, int const x, int const y) {
        // The + 1 makes room for element -1, the index used to read the main image: blue is 0.25
        // for -1, 0.375 for 0 and 0.5 for 1. Pixel (3, 2) of element 0 is therefore (0.3, 0.1,
        // 0.375).
        return Rgb(0.1f * float(x), 0.05f * float(y), 0.25f + 0.125f * float(element + 1));
    }

    void initFb(Abstract::Settings*, Stack<SharedPtr<IRenderElement>> const& elements) override {
        // Only the number of elements is kept, so an empty stack is recorded as "initFb 0".
        record("initFb " + std::to_string(elements.size()));
    }
    void clearFb(Bucket, bool keepColors) override { record(keepColors ? "clearFb keep" : "clearFb"); }
    void updateRenderStamp(String const& format, bool show) override {
        // Gives, for example, "updateRenderStamp stamp shown"; tests compare this text literally.
        record(std::string("updateRenderStamp ") + format.asciiStr() + (show ? " shown" : " hidden"));
    }
    Pixel getImageSize() const override { return Pixel(WIDTH, HEIGHT); }
    // Stays 0 even after initFb received elements, so a caller must take its element list from
    // elsewhere.
    int getNumElements() const override { return 0; }
    String const& getElementName(int) const override { return mNoName; }
    bool isColorMapped(int) const override { return true; }

    // Ignores the bucket and returns the full 4 x 3 image. The flags are recorded but do not
    // change the pixels. The record is not locked, so read it only when no other thread can be
    // making a readout.
    Bitmap<Rgb, false> getRegion(int const element, Flags<GetRegionFlags> const flags, Bucket const&) const override {
        regions.emplace_back(element, flags.value());
        Bitmap<Rgb, false> bitmap(Pixel(WIDTH, HEIGHT));
        for (int y = 0; y < HEIGHT; ++y) {
            for (int x = 0; x < WIDTH; ++x) {
                Rgb value = pattern(element, x, y);
                // The w component carries alpha; each pixel is made fully opaque.
                value.w = 1.f;
                bitmap(x, y) = value;
            }
        }
        return bitmap;
    }

    Bitmap<RgbBytes, false> getRegionPreview(int, int, int, Flags<GetRegionFlags>, Bucket const&) const override {
        return {};
    }

    bool setPostProcessData(PostProcessData const&) override { return false; }
    PostProcessData getPostProcessData() const override { return mPostProcess; }
    bool dumpExr(FilePath const&, ExrStats const&, Bucket const&) const override { return false; }
    FilePath dumpPathFor(FilePath const& path) const override { return path; }
    void writeExrDump(FilePath const&, ExrStats const&, Bucket const&) const override {
        // Throwing makes an unexpected dump show up in the test instead of passing unnoticed.
        throw Exception(String("The fake frame buffer dumps nothing"));
    }
    Optional<ExrStats> accumulateFromExr(FilePath const&) override { return NULL_OPTIONAL; }
    std::uint64_t getRamUsage() const override { return 0; }

    // Returns a copy made under the lock, so the caller can compare it without holding the mutex.
    std::vector<std::string> calls() const {
        std::lock_guard<std::mutex> const lock(mMutex);
        return mCalls;
    }

    // (element, region flags) of every readout, in order.
    mutable std::vector<std::pair<int, std::uint32_t>> regions;

private:
    // The lock is needed because calls can come from a render thread while the test thread owns
    // the object.
    void record(std::string const& call) {
        std::lock_guard<std::mutex> const lock(mMutex);
        mCalls.push_back(call);
    }

    mutable std::mutex mMutex;
    std::vector<std::string> mCalls;
    // getElementName returns a reference, so the string must live as long as the frame buffer.
    String mNoName;
    PostProcessData mPostProcess;
};

// A render element that has a name and nothing else.
class NamedElement final : public IRenderElement {
public:
    explicit NamedElement(String const& name) : mName(name) {}
    String const& getName() const override { return mName; }
    bool isColorMapped() const override { return false; }
    bool saveScnAdditional(IResourceManager&, XmlWriterNode&) const override { return false; }
    Rgb getElement(ShadeContext const&, ShadeResult const&) override { return Rgb(); }
    bool saveScn(IResourceManager&, String&) const override { return false; }
    // Same as the name, so two elements of equal name also share their identifier.
    String getIdentifier() const override { return mName; }

private:
    String mName;
};

} // namespace Tessra::Testing
