#pragma once
#include <cstddef>
#include <functional>
#include <string>

namespace render {

// Runs one item. False: it failed for want of something the system gives
// a process (a descriptor, memory) while other jobs ran, and is to be run
// again once they are done, with fewer jobs at once. `alone` says no other
// job runs beside it: what it comes to then is its own, whatever it says.
using Job = std::function<bool(size_t item, bool alone)>;

// Runs items 0 ... count - 1 on up to `threads` threads at once, each thread
// taking the next item as it finishes one; returns when all are done. Each
// thread's function is made (by the calling thread, one after another) just
// before the thread starts, and let go as soon as no item is left for it.
// Where the system will start no more (a function that cannot be made,
// empty with the reason in `why_not`, or a thread that cannot be started),
// the items run on the threads that did start; the calling thread is always
// one of them, and keeps its function from the first item to the last. The
// items that wanted are run again in the order of their numbers, on half
// as many threads as ran before, and so on until they run alone. Returns
// why not when not even the calling thread's function could be made, and
// no item ran.
std::string RunJobs(size_t count, unsigned threads, const std::function<Job(std::string& why_not)>& make_job);

}  // namespace render
