#include "render/job_runner.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace render {

void RunJobs(size_t count, unsigned threads, const std::function<Job()>& make_job) {
    std::atomic<size_t> next{0};
    auto worker = [&] {
        const Job job = make_job();
        for (size_t i; (i = next.fetch_add(1)) < count;) job(i);
    };
    const size_t extra = std::min<size_t>(std::max(threads, 1u), count);
    std::vector<std::jthread> pool;
    // The calling thread is one of the workers.
    for (size_t t = 1; t < extra; ++t) pool.emplace_back(worker);
    worker();
}

}  // namespace render
