#include "psd/PsdPlaneEncoder.h"

#include <algorithm>
#include <atomic>
#include <numeric>
#include <system_error>
#include <thread>

#include "psd/PsdChannelCompression.h"
#include "psd/PsdPlaneDecoder.h"

namespace tessaly {

namespace {

// Below this many plane bytes in all, starting threads costs more than it saves.
constexpr std::size_t kParallelThreshold = std::size_t{4} << 20;

struct Job {
    const PsdLayer* layer = nullptr;  // null for the merged image
    const PsdChannel* channel = nullptr;
    std::size_t planeBytes = 0;
};

std::vector<Job> jobsOf(const PsdDocument& document) {
    std::vector<Job> jobs;
    for (const PsdLayer& layer : document.layers) {
        for (const PsdChannel& channel : layer.channels)
            jobs.push_back({&layer, &channel, std::max(channel.data.size(), channel.stored.size())});
    }
    std::size_t merged = 0;
    for (const PsBytes& plane : document.mergedChannels) merged += plane.size();
    jobs.push_back({nullptr, nullptr, merged});
    return jobs;
}

// One sample of white (or neutral, for Lab's a and b) in channel c, as stored bytes.
std::vector<std::uint8_t> whiteSample(const PsdDocument& d, int c) {
    if (d.colorMode == PsdColorMode::bitmap) return {0};  // 1 is black in a bitmap
    if (d.depth == 32) return {0x3F, 0x80, 0x00, 0x00};   // 1.0f
    const bool neutral = d.colorMode == PsdColorMode::lab && (c == 1 || c == 2);
    if (d.depth == 16)
        return neutral ? std::vector<std::uint8_t>{0x80, 0x00} : std::vector<std::uint8_t>{0xFF, 0xFF};
    return {static_cast<std::uint8_t>(neutral ? 0x80 : 0xFF)};
}

// Photoshop writes a white merged image when it keeps none of its own; so do we for a document
// whose merged image could not be read.
std::vector<PsBytes> whiteMergedImage(const PsdDocument& d) {
    const auto size = static_cast<std::size_t>(psdRowBytes(d.depth, d.width) * d.height);
    std::vector<PsBytes> planes;
    for (int c = 0; c < d.channelCount; ++c) {
        const std::vector<std::uint8_t> sample = whiteSample(d, c);
        PsByteBuffer plane(size);
        for (std::size_t i = 0; i < size; ++i) plane.data()[i] = sample[i % sample.size()];
        planes.push_back(plane.freeze());
    }
    return planes;
}

PsBytes runJob(const Job& job, const PsdDocument& d) {
    if (!job.layer) {
        const std::vector<PsBytes> planes = d.mergedChannels.empty() ? whiteMergedImage(d) : d.mergedChannels;
        return encodePsdMergedImage(planes, d.mergedCompression, d.depth, d.height, d.isLarge(), d.width);
    }
    const PsdRectangle rect = job.layer->channelRectangle(job.channel->id);
    return encodePsdChannel(job.channel->compression, psdChannelPlane(d, *job.layer, *job.channel), d.depth,
                            rect.height(), d.isLarge(), rect.width());
}

// Workers take the next job from a shared counter, largest first, so that a big plane never
// starts last while the other cores idle. Each job writes only its own result slot.
void runJobs(const std::vector<Job>& jobs, const PsdDocument& document,
             std::vector<PsdEncodedPlane>& results) {
    std::vector<std::size_t> order(jobs.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return jobs[a].planeBytes > jobs[b].planeBytes; });
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t k = next++; k < order.size(); k = next++) {
            const std::size_t i = order[k];
            try {
                results[i] = PsdEncodedPlane(runJob(jobs[i], document));
            } catch (...) {
                results[i] = PsdEncodedPlane(std::current_exception());
            }
        }
    };
    const std::size_t total =
        std::accumulate(jobs.begin(), jobs.end(), std::size_t{0},
                        [](std::size_t sum, const Job& job) { return sum + job.planeBytes; });
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t workers = total < kParallelThreshold ? 1 : std::min<std::size_t>(cores, jobs.size());
    std::vector<std::jthread> helpers;
    helpers.reserve(workers - 1);
    for (std::size_t i = 1; i < workers; ++i) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // fewer threads only make it slower
        }
    }
    work();
}

}  // namespace

PsdEncodedPlanes encodePsdPlanes(const PsdDocument& document) {
    const std::vector<Job> jobs = jobsOf(document);
    std::vector<PsdEncodedPlane> results(jobs.size());
    runJobs(jobs, document, results);
    PsdEncodedPlanes planes;
    planes.merged = std::move(results.back());
    results.pop_back();
    planes.channels = std::move(results);
    return planes;
}

}  // namespace tessaly
