#include "render/job_runner.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace render {

std::string RunJobs(size_t count, unsigned threads, const std::function<Job(std::string& why_not)>& make_job) {
    std::atomic<size_t> next{0};
    // Taken by value, so that each function goes once its thread is done.
    auto run = [&next, count](Job job) {
        for (size_t i; (i = next.fetch_add(1)) < count;) job(i);
    };
    std::string why_not;
    Job own = make_job(why_not);
    if (!own) return why_not;
    const size_t wanted = std::min<size_t>(std::max(threads, 1u), count);
    std::vector<std::jthread> pool;
    for (size_t t = 1; t < wanted; ++t) {
        Job job = make_job(why_not);
        if (!job) break;
        try {
            pool.emplace_back([&run, job = std::move(job)]() mutable { run(std::move(job)); });
        } catch (const std::system_error&) {
            break;  // no more threads (a limit on processes or on memory)
        }
    }
    run(std::move(own));
    return {};
}

}  // namespace render
