#include "modules/search/workers.hpp"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/threads.hpp"

namespace tavro::search {

namespace {

struct Job {
    const std::function<void(unsigned)>* body = nullptr;
    unsigned n = 0;
    std::atomic<unsigned> next{1};  // body(0) is the caller's
    std::atomic<unsigned> done{0};  // of the n - 1 others
    std::mutex mu;
    std::condition_variable cv;

    // Runs calls not yet taken; returns when none is left.
    void help() {
        for (;;) {
            const unsigned i = next.fetch_add(1);
            if (i >= n) return;
            (*body)(i);
            if (done.fetch_add(1) + 1 == n - 1) {
                std::lock_guard lock(mu);
                cv.notify_all();
            }
        }
    }
};

class Helpers {
  public:
    void post(const std::shared_ptr<Job>& job) {
        std::lock_guard lock(mu_);
        const size_t want = std::min<size_t>(job->n - 1, kMaxHelpers);
        while (threads_.size() < want)
            threads_.push_back(named_jthread("tavro-search", [this] { loop(); }));
        jobs_.push_back(job);
        cv_.notify_all();
    }

    void forget(const std::shared_ptr<Job>& job) {
        std::lock_guard lock(mu_);
        std::erase(jobs_, job);
    }

  private:
    static constexpr size_t kMaxHelpers = 15;

    void loop() {
        for (;;) {
            std::shared_ptr<Job> job;
            {
                std::unique_lock lock(mu_);
                cv_.wait(lock, [&] { return !jobs_.empty(); });
                job = jobs_.front();
                // Every call of the job is taken or about to be: the next helper looks further.
                if (job->next.load() + 1 >= job->n) jobs_.pop_front();
            }
            job->help();
        }
    }

    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<std::shared_ptr<Job>> jobs_;
    std::vector<std::jthread> threads_;
};

// Never destroyed: helpers may still wait for work when the process exits.
Helpers& helpers() {
    static Helpers* h = new Helpers;
    return *h;
}

}  // namespace

void run_workers(unsigned n, const std::function<void(unsigned)>& body) {
    if (n <= 1) {
        body(0);
        return;
    }
    auto job = std::make_shared<Job>();
    job->body = &body;
    job->n = n;
    helpers().post(job);
    body(0);
    job->help();
    helpers().forget(job);
    std::unique_lock lock(job->mu);
    job->cv.wait(lock, [&] { return job->done.load() == n - 1; });
}

}  // namespace tavro::search
