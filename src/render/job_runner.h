#pragma once
#include <cstddef>
#include <functional>

namespace render {

// Runs job(0) ... job(count - 1) on up to `threads` threads at once, each
// thread taking the next job as it finishes one; returns when all are done.
void RunJobs(size_t count, unsigned threads, const std::function<void(size_t)>& job);

}  // namespace render
