/*
 * Decodes stored channel planes, or the merged image, in one run that may use several threads.
 * decodePsdPlanes first sizes every source and throws std::bad_alloc when the total exceeds the
 * budget. PlaneDecodeRun then orders sources largest first, and each worker pulls the next index
 * from a shared atomic counter. Each outcome slot is written only by the worker that took its
 * index. Once all threads have joined, takeResults rethrows the first error in source order or
 * returns the planes and optional faults per source.
 */
#include "psd/PsdPlaneDecoder.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <limits>
#include <new>
#include <numeric>
#include <system_error>
#include <thread>

#include "primitives/PsScratchScope.h"
#include "psd/PsdChannelCompression.h"

namespace tessaly {

namespace {

constexpr std::int64_t kMaxSize = std::numeric_limits<std::int64_t>::max();
// Below this many decoded bytes in all, starting threads costs more than it saves.
constexpr std::int64_t kParallelThreshold = std::int64_t{4} << 20;

// For non-negative factors, returns kMaxSize instead of overflowing; a zero first factor gives 0.
std::int64_t saturatingMultiply(std::int64_t a, std::int64_t b) {
    return a != 0 && b > kMaxSize / a ? kMaxSize : a * b;
}

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    return a > kMaxSize - b ? kMaxSize : a + b;
}

// A merged source decodes to one plane per channel; a layer channel to a one-element vector.
std::vector<PsBytes> decodeSource(const PsdPlaneSource& s, int depth, bool large) {
    if (s.mergedChannelCount > 0) {
        return decodePsdMergedImage(s.mergedChannelCount, s.compression, depth, s.height, kPsdPlaneSizeLimit,
                                    s.data, large, s.width, s.offset);
    }
    return {decodePsdChannel(s.compression, depth, s.height, kPsdPlaneSizeLimit, s.data, large, s.width,
                             s.offset)};
}

// A layer channel decoded again where it is used is only walked by checkPsdChannel; anything else
// is fully decoded and its planes discarded.
void checkSource(const PsdPlaneSource& s, int depth, bool large) {
    if (s.decodedLater && s.mergedChannelCount == 0) {
        checkPsdChannel(s.compression, depth, s.height, kPsdPlaneSizeLimit, s.data, large, s.width, s.offset);
    } else {
        decodeSource(s, depth, large);
    }
}

// Returns the total decoded size of the planes that will be allocated.
std::int64_t requireMemoryBudget(std::span<const PsdPlaneSource> sources, int depth, std::int64_t budget) {
    std::int64_t total = 0;
    for (const PsdPlaneSource& source : sources) {
        const std::int64_t size = psdDecodedSize(source, depth);
        // A plane beyond the per-plane limit fails with its own message before allocating.
        if (size <= kPsdPlaneSizeLimit) total = saturatingAdd(total, size);
    }
    // Checked before any worker starts, so an oversized document fails without allocating planes.
    if (total > budget) throw std::bad_alloc();
    return total;
}

// A failed compare-exchange reloads `current`, so the loop ends once the stored value is at most
// `candidate`.
void lowerTo(std::atomic<std::size_t>& value, std::size_t candidate) {
    std::size_t current = value.load();
    while (candidate < current && !value.compare_exchange_weak(current, candidate)) {
    }
}

// One decoding pass shared by the workers. Each takes the next source from a counter, largest
// first so that a big plane never starts last while the other cores idle.
class PlaneDecodeRun {
public:
    PlaneDecodeRun(std::span<const PsdPlaneSource> sources, int depth, bool large)
        : m_sources(sources),
          m_depth(depth),
          m_large(large),
          m_outcomes(sources.size()),
          m_order(sources.size()) {
        std::vector<std::int64_t> sizes(sources.size());
        for (std::size_t i = 0; i < sources.size(); ++i) sizes[i] = psdDecodedSize(sources[i], depth);
        std::iota(m_order.begin(), m_order.end(), std::size_t{0});
        // Stable, so equal sizes keep source order: sizes 5, 9, 5 give the order 1, 0, 2.
        std::stable_sort(m_order.begin(), m_order.end(),
                         [&](std::size_t a, std::size_t b) { return sizes[a] > sizes[b]; });
    }

    void work() {
        // The atomic increment hands each order index to exactly one worker, so no lock guards the
        // outcome slots.
        for (std::size_t k = m_next++; k < m_order.size(); k = m_next++) {
            const std::size_t i = m_order[k];
            // Sources after a failed one cannot change which error is reported.
            if (i > m_firstFailure.load()) continue;
            try {
                if (m_sources[i].keep) {
                    m_outcomes[i].planes = decodeSource(m_sources[i], m_depth, m_large);
                } else {
                    const PsScratchScope scratch;
                    checkSource(m_sources[i], m_depth, m_large);
                }
            } catch (const PsFormatException& e) {
                if (!m_sources[i].optional) {
                    m_outcomes[i].error = std::current_exception();
                    lowerTo(m_firstFailure, i);
                } else {
                    m_outcomes[i].fault = e;
                }
            } catch (...) {
                m_outcomes[i].error = std::current_exception();
                lowerTo(m_firstFailure, i);
            }
        }
    }

    PsdDecodedPlanes takeResults() {
        PsdDecodedPlanes results;
        results.planes.reserve(m_outcomes.size());
        results.faults.reserve(m_outcomes.size());
        for (Outcome& outcome : m_outcomes) {
            // Walking in source order makes the rethrown error the lowest-indexed one, whichever
            // thread hit it first.
            if (outcome.error) std::rethrow_exception(outcome.error);
            results.planes.push_back(std::move(outcome.planes));
            results.faults.push_back(std::move(outcome.fault));
        }
        return results;
    }

private:
    struct Outcome {
        std::vector<PsBytes> planes;
        std::exception_ptr error;
        std::optional<PsFormatException> fault;
    };

    std::span<const PsdPlaneSource> m_sources;
    int m_depth;
    bool m_large;
    std::vector<Outcome> m_outcomes;
    std::vector<std::size_t> m_order;
    std::atomic<std::size_t> m_next{0};
    // The maximum means no failure yet, so nothing is skipped.
    std::atomic<std::size_t> m_firstFailure{std::numeric_limits<std::size_t>::max()};
};

unsigned workerCount(std::size_t sources, std::int64_t totalBytes) {
    // Small jobs stay on the calling thread; otherwise one worker per source up to the core count,
    // so 3 sources on 8 cores get 3 and 20 get 8; a reported 0 cores counts as 1.
    if (totalBytes < kParallelThreshold) return 1;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return static_cast<unsigned>(std::clamp<std::size_t>(sources, 1, cores));
}

}  // namespace

PsBytes psdChannelPlane(const PsdDocument& document, const PsdLayer& layer, const PsdChannel& channel) {
    // An already decoded plane, or one with no stored bytes, is returned as `data`.
    if (!channel.data.empty() || channel.stored.empty()) return channel.data;
    const PsdRectangle rect = layer.channelRectangle(channel.id);
    return decodePsdChannel(channel.compression, document.depth, rect.height(), kPsdPlaneSizeLimit, channel.stored,
                            document.isLarge(), rect.width());
}

std::int64_t psdDecodedSize(const PsdPlaneSource& source, int depth) {
    // A 3-channel merged image of 100 rows of 300 row bytes comes to 90000.
    const std::int64_t plane = saturatingMultiply(source.height, psdRowBytes(depth, source.width));
    return saturatingMultiply(plane, std::max(source.mergedChannelCount, 1));
}

PsdDecodedPlanes decodePsdPlanes(std::span<const PsdPlaneSource> sources, int depth, bool large,
                                 std::int64_t memoryBudget) {
    const std::int64_t total = requireMemoryBudget(sources, depth, memoryBudget);
    PlaneDecodeRun run(sources, depth, large);
    {
        const unsigned workers = workerCount(sources.size(), total);
        std::vector<std::jthread> helpers;
        // The calling thread is one worker, so only workers - 1 helpers start.
        helpers.reserve(workers - 1);
        for (unsigned i = 1; i < workers; ++i) {
            try {
                helpers.emplace_back([&run] { run.work(); });
            } catch (const std::system_error&) {
                break;  // fewer threads only make it slower
            }
        }
        run.work();
    }
    return run.takeResults();
}

}  // namespace tessaly
