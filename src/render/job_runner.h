#pragma once
#include <cstddef>
#include <functional>
#include <string>

namespace render {

using Job = std::function<void(size_t)>;

// Runs jobs 0 ... count - 1 on up to `threads` threads at once, each thread
// taking the next job as it finishes one; returns when all are done. Each
// thread's function is made (by the calling thread, one after another) just
// before the thread starts, and let go as soon as no job is left for it.
// Where the system will start no more (a function that cannot be made,
// empty with the reason in `why_not`, or a thread that cannot be started),
// the jobs run on the threads that did start; the calling thread is always
// one of them. Returns why not when not even its function could be made,
// and no job ran.
std::string RunJobs(size_t count, unsigned threads, const std::function<Job(std::string& why_not)>& make_job);

}  // namespace render
