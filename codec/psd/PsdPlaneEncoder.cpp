#include "psd/PsdPlaneEncoder.h"

#include <algorithm>
#include <atomic>
#include <numeric>
#include <system_error>
#include <thread>

#include "psd/PsdChannelCompression.h"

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
            jobs.push_back({&layer, &channel, channel.data.size()});
    }
    std::size_t merged = 0;
    for (const PsBytes& plane : document.mergedChannels) merged += plane.size();
    jobs.push_back({nullptr, nullptr, merged});
    return jobs;
}

PsBytes runJob(const Job& job, const PsdDocument& d) {
    if (!job.layer) {
        return encodePsdMergedImage(d.mergedChannels, d.mergedCompression, d.depth, d.height, d.isLarge(),
                                    d.width);
    }
    const PsdRectangle rect = job.layer->channelRectangle(job.channel->id);
    return encodePsdChannel(job.channel->compression, job.channel->data, d.depth, rect.height(), d.isLarge(),
                            rect.width());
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
