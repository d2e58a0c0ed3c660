#include "render/job_runner.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <numeric>
#include <utility>
#include <vector>

namespace render {
namespace {

// A song's render takes a few tens of kilobytes of stack at most.
constexpr size_t kStackBytes = size_t(1) << 20;

// A thread on a stack of its own, given back as the thread is joined: the
// stacks the system keeps for threads to come would take the room, under a
// limit on address space, that the songs tried again with fewer jobs need.
class JobThread {
public:
    explicit JobThread(std::function<void()> body) : body_(std::move(body)) {}
    ~JobThread() {
        if (started_) ::pthread_join(thread_, nullptr);
        if (mapped_ != MAP_FAILED) ::munmap(mapped_, kStackBytes + guard_);
    }
    JobThread(const JobThread&) = delete;
    JobThread& operator=(const JobThread&) = delete;

    // False where the system gives no stack or no thread.
    bool Start() {
        // Below the stack, a page no thread may touch: an overflow faults.
        mapped_ = ::mmap(nullptr, kStackBytes + guard_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK,
                         -1, 0);
        if (mapped_ == MAP_FAILED || ::mprotect(mapped_, guard_, PROT_NONE) != 0) return false;
        pthread_attr_t attributes;
        if (::pthread_attr_init(&attributes) != 0) return false;
        started_ = ::pthread_attr_setstack(&attributes, static_cast<char*>(mapped_) + guard_, kStackBytes) == 0 &&
                   ::pthread_create(&thread_, &attributes, &Run, this) == 0;
        ::pthread_attr_destroy(&attributes);
        return started_;
    }

private:
    static void* Run(void* self) {
        static_cast<JobThread*>(self)->body_();
        return nullptr;
    }

    std::function<void()> body_;
    const size_t guard_ = size_t(::sysconf(_SC_PAGESIZE));
    void* mapped_ = MAP_FAILED;
    pthread_t thread_{};
    bool started_ = false;
};

}  // namespace

std::string RunJobs(size_t count, unsigned threads, const std::function<Job(std::string& why_not)>& make_job) {
    std::string why_not;
    Job own = make_job(why_not);
    if (!own) return why_not;
    std::vector<size_t> items(count);
    std::iota(items.begin(), items.end(), size_t(0));
    size_t jobs = std::max(threads, 1u);
    while (!items.empty()) {
        const size_t wanted = std::min(jobs, items.size());
        std::atomic<size_t> next{0};
        // Room for every item before any runs: one that failed for want of
        // memory is put here without more.
        std::vector<size_t> again;
        again.reserve(items.size());
        std::mutex again_lock;
        // The threads begin their items once all are made: a song's
        // beginning then takes memory while no thread's stack does.
        std::atomic<bool> go{false};
        auto run = [&](Job& job) {
            go.wait(false);
            for (size_t k; (k = next.fetch_add(1)) < items.size();) {
                if (job(items[k], wanted == 1) || wanted == 1) continue;
                std::lock_guard lock(again_lock);
                again.push_back(items[k]);
            }
        };
        size_t ran = 1;
        {
            std::vector<std::unique_ptr<JobThread>> pool;
            // No more threads where a limit on processes or on memory holds.
            try {
                pool.reserve(wanted);
                for (size_t t = 1; t < wanted; ++t) {
                    Job job = make_job(why_not);
                    if (!job) break;
                    auto thread = std::make_unique<JobThread>([&run, job = std::move(job)]() mutable {
                        run(job);
                        job = nullptr;
                    });
                    if (!thread->Start()) break;
                    pool.push_back(std::move(thread));
                }
            } catch (const std::bad_alloc&) {
            }
            ran += pool.size();
            go = true;
            go.notify_all();
            run(own);
        }
        std::sort(again.begin(), again.end());
        items = std::move(again);
        jobs = std::max<size_t>(ran / 2, 1);
    }
    return {};
}

}  // namespace render
