#pragma once
#include <cstddef>
#include <functional>

namespace render {

using Job = std::function<void(size_t)>;

// Runs jobs 0 ... count - 1 on up to `threads` threads at once, each thread
// taking the next job as it finishes one; returns when all are done. Each
// thread first makes the function it runs its jobs with, and lets it go as
// soon as no job is left for it.
void RunJobs(size_t count, unsigned threads, const std::function<Job()>& make_job);

}  // namespace render
