#pragma once

#include "base/common/Iterator.h"
#include "base/common/Memory.h"
#include "base/common/Object.h"
#include "base/math/Pixel.h"
#include "base/thread/ParallelFor.h"
#include "renderer/denoising/NlmBitmap.h"
#include "renderer/denoising/ProgressSegment.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace Tessra {

// Computes image rows with a pixel kernel: the functor that parallelFor runs over rows. Kernel
// offers computePixel for pixels whose N x N footprint lies inside the image and
// computePixelAtBoundary for the band of N / 2 pixels along the borders. Row y is written to output
// row y - rowOffset; the input is only read.
template <typename T, int N, typename Kernel, typename Out>
struct BatchFilter {
    static constexpr int BAND = N / 2;

    Kernel* kernel;
    T const* input;
    Out* output;
    Pixel size;
    int rowOffset;
    // Progress and cancellation; may be null.
    ProgressSegment* segment;

    void operator()(int const y) const {
        if (segment) {
            segment->onRow(size.y);
            if (segment->isCancelled()) {
                return;
            }
        }
        int const width = size.x;
        std::int64_t const rowStart = std::int64_t(y) * width;
        Out* const out = output + std::int64_t(y - rowOffset) * width;
        bool const boundaryRow = y < BAND || y >= size.y - BAND;
        for (int x = 0; x < width; ++x) {
            Iterator<T const> const at(input + rowStart + x);
            Pixel const position(x, y);
            if (boundaryRow || x < BAND || x >= width - BAND) {
                out[x] = kernel->computePixelAtBoundary(at, position, size);
            } else {
                out[x] = kernel->computePixel(at, position, size);
            }
        }
    }
};

// The base of the kernels that filter an image in place. Kernel is the class that offers the pixel
// operations (it passes itself); T the pixel type, N the odd footprint width, Out the kernel's
// output type (T when filtering in place). Holds no data.
template <typename Kernel, typename T, int N, typename Out>
class SpatialFilter : public Noncopyable {
public:
    static constexpr int BAND = N / 2;
    // Rows per worker in a batch: every batch ends in a wait for its slowest row, so a batch gives
    // each worker several rows to even out their costs and to keep the waits few.
    static constexpr int ROWS_PER_WORKER = 8;

    // The rows of a batch of filterInPlace with `workers` workers: at least the band, which the
    // ring needs.
    static int batchRows(int const workers) noexcept { return std::max(BAND, ROWS_PER_WORKER * workers); }

    // Replaces every pixel by the kernel's result on the unfiltered image. The rows run in batches
    // of batchRows(workers) rows on the segment's scheduler into a ring of two batches; a batch is
    // copied back one batch late, so every row a kernel reads is still unfiltered. False when the
    // frame was cancelled; the image is then not to be used. The segment must not be null.
    bool filterInPlace(NlmBitmap<T>& image, ProgressSegment* const segment) {
        static_assert(std::is_same_v<T, Out>, "filtering in place keeps the pixel type");
        int const width = image.width();
        int const height = image.height();
        if (width <= 0 || height <= 0) {
            segment->finish();
            return !segment->isCancelled();
        }
        Scheduler& scheduler = segment->scheduler();
        int const batch = batchRows(scheduler.parallelWorkerThreadsCount());
        std::int64_t const ringPixels = std::int64_t(2) * batch * width;
        Ring const ring(ringPixels);
        T* const pixels = image.data();
        BatchFilter<T, N, Kernel, Out> rows{static_cast<Kernel*>(this), pixels, ring.data, Pixel(width, height), 0,
                                            segment};
        int previousRows = 0;
        int k = 0;
        for (int s = 0; s < height; s += batch, ++k) {
            int const count = std::min(batch, height - s);
            rows.rowOffset = s - batch * (k % 2);
            parallelFor<int>(s, s + count, 1, TASK_PRIORITY_NORMAL, scheduler, Optional<long long>(), rows);
            if (k > 0) {
                copyRows(ring.slot((k - 1) % 2, batch, width), pixels + std::int64_t(s - previousRows) * width,
                         previousRows, width);
            }
            previousRows = count;
        }
        copyRows(ring.slot((k - 1) % 2, batch, width), pixels + std::int64_t(height - previousRows) * width,
                 previousRows, width);
        segment->finish();
        return !segment->isCancelled();
    }

private:
    // The two batch slots, counted in the denoiser's working memory while they exist.
    struct Ring {
        explicit Ring(std::int64_t const count)
            : data(count > 0 ? static_cast<T*>(tessraMalloc(count * sizeof(T))) : nullptr),
              bytes(count * std::int64_t(sizeof(T))) {
            Detail::addDenoiserMemory(bytes);
        }
        ~Ring() {
            Detail::addDenoiserMemory(-bytes);
            if (data) {
                tessraFree(data);
            }
        }
        Ring(Ring const&) = delete;
        Ring& operator=(Ring const&) = delete;

        T* slot(int const index, int const batch, int const width) const noexcept {
            return data + std::int64_t(index) * batch * width;
        }

        T* data;
        std::int64_t bytes;
    };

    static void copyRows(T const* const from, T* const to, int const rows, int const width) noexcept {
        std::memcpy(static_cast<void*>(to), from, std::size_t(rows) * std::size_t(width) * sizeof(T));
    }
};

} // namespace Tessra
