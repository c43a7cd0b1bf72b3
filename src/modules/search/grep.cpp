#include "modules/search/grep.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>

#include "base/runtime.hpp"
#include "base/text.hpp"
#include "modules/search/walker.hpp"

namespace tavro::search {

namespace {

// Read buffers above this size are released after the file.
constexpr size_t kKeepBuffer = 1u << 20;

// Files go to the workers in batches of this many, each batch under one lock: a file per
// hand-off cost a lock, a wake-up and a context switch per file.
constexpr size_t kBatchFiles = 32;
// Batches handed out but not yet taken into the list, at most; the walk waits beyond it.
constexpr uint64_t kWindowBatches = 128;
constexpr size_t kUnbounded = static_cast<size_t>(-1);

// One file to search: its path, and where in it the path below the root begins.
struct FileTask {
    std::string path;
    size_t rel_at = 0;
    std::string_view rel() const { return std::string_view(path).substr(rel_at); }
};

// Files numbered in walk order, searched together by one worker.
struct Batch {
    uint64_t seq = 0;
    std::vector<FileTask> files;
};

// What searching a batch gave: per file whether it counts and where its hits end.
struct BatchHits {
    std::vector<std::pair<bool, size_t>> files;  // counted, end of its hits in `hits`
    std::vector<GrepHit> hits;
};

// The ordered search: the walk numbers the files in batches, workers search the batches in any
// order, and the results are taken into the list in number order, so that the list holds the
// first hits of the walk whatever the timing.
class OrderedGrep {
  public:
    OrderedGrep(const GrepRequest& req, unsigned workers)
        : req_(req),
          slots_(workers + 1),
          pending_budget_(req.max_hits > kUnbounded / 4 ? kUnbounded : 2 * req.max_hits + 256) {}

    GrepResult run() {
        std::atomic<uint32_t> skipped{0};
        WalkOptions options;
        options.hidden = false;
        options.ignore_files = true;
        options.skip_names = req_.skip_names;
        options.skipped = &skipped;
        options.threads = std::max<unsigned>(2, static_cast<unsigned>(slots_.size()) / 2);
        parallel_for(slots_.size(), [&](size_t slot) {
            if (slot != 0) {
                work(slot);
                return;
            }
            try {
                walk_ordered(req_.host_root, options, [&](const WalkEntry& e) { return offer(e); });
            } catch (...) {
                finish_walk();
                throw;
            }
            finish_walk();
            work(0);
        });
        result_.skipped = skipped.load();
        return std::move(result_);
    }

  private:
    struct Slot {
        std::optional<LineMatcher> matcher;
        internal::ReadBuffer buf;
        std::string decoded;
    };

    bool stopping() const {
        return stop_.load(std::memory_order_relaxed) || (req_.cancelled && req_.cancelled());
    }

    // The walk's visit: a file to search joins the batch being filled; a full batch is queued.
    bool offer(const WalkEntry& e) {
        if (stopping()) return false;
        if (e.kind != EntryKind::File || e.rel.empty()) return true;
        if (req_.globs && !req_.globs->matches(e.rel)) return true;
        filling_.files.push_back(FileTask{e.path, e.path.size() - e.rel.size()});
        if (filling_.files.size() < batch_files_) return true;
        return hand_off();
    }

    // Queues the batch being filled. While too much waits to be taken into the list, the
    // walking thread searches queued batches itself.
    bool hand_off() {
        std::unique_lock lock(mu_);
        while (!stop_ &&
               (next_seq_ - committed_ >= kWindowBatches || pending_hits_ >= pending_budget_)) {
            if (!queue_.empty()) {
                run_one(lock, 0);
            } else {
                walk_waits_ = true;
                changed_.wait(lock);
                walk_waits_ = false;
            }
        }
        if (stop_) return false;
        filling_.seq = next_seq_++;
        queue_.push_back(std::move(filling_));
        filling_ = Batch{};
        filling_.files.reserve(kBatchFiles);
        // The first batches are small, so that the workers start at once and a search whose
        // list fills from the first files ends soon.
        batch_files_ = std::min(kBatchFiles, batch_files_ * 2);
        const bool wake = idle_ > 0;
        lock.unlock();
        if (wake) work_.notify_one();
        return true;
    }

    void finish_walk() {
        if (!filling_.files.empty() && !stopping()) hand_off();
        {
            std::lock_guard lock(mu_);
            walking_ = false;
        }
        work_.notify_all();
    }

    void work(size_t slot) {
        std::unique_lock lock(mu_);
        for (;;) {
            if (!stop_ && queue_.empty() && walking_) {
                ++idle_;
                work_.wait(lock, [&] { return stop_ || !queue_.empty() || !walking_; });
                --idle_;
            }
            if (stop_ || queue_.empty()) return;
            run_one(lock, slot);
        }
    }

    // Takes the first queued batch and searches it with `lock` released.
    void run_one(std::unique_lock<std::mutex>& lock, size_t slot) {
        Batch batch = std::move(queue_.front());
        queue_.pop_front();
        // While much waits to be taken in, a batch behind the next one waits too: memory stays
        // bounded, and the batches before it are all being searched already.
        if (pending_hits_ >= pending_budget_ && committed_ < batch.seq) {
            ++waiting_;
            changed_.wait(lock, [&] {
                return stop_ || pending_hits_ < pending_budget_ || committed_ >= batch.seq;
            });
            --waiting_;
        }
        if (stop_) return;
        // Room left, and one more to tell that the list overflows.
        const size_t room = req_.max_hits == kUnbounded
                                ? kUnbounded
                                : req_.max_hits + 1 - std::min(req_.max_hits, list_size_);
        lock.unlock();
        BatchHits found = search(slot, batch, room);
        lock.lock();
        pending_hits_ += found.hits.size();
        done_.emplace(batch.seq, std::move(found));
        take_in();
        if (walk_waits_ || waiting_ > 0) changed_.notify_all();
    }

    // Takes the finished batches into the list in walk order, as far as they reach.
    void take_in() {
        for (auto it = done_.begin(); it != done_.end() && it->first == committed_;
             it = done_.erase(it)) {
            ++committed_;
            BatchHits& b = it->second;
            pending_hits_ -= b.hits.size();
            size_t from = 0;
            for (const auto& [counted, end] : b.files) {
                if (stop_) break;
                if (counted) ++result_.files_scanned;
                for (; from < end; ++from) {
                    if (result_.hits.size() >= req_.max_hits) {
                        result_.truncated = true;
                        stop_ = true;
                        break;
                    }
                    result_.hits.push_back(std::move(b.hits[from]));
                }
                from = end;
            }
            list_size_ = result_.hits.size();
        }
        if (stop_) work_.notify_all();
    }

    // The batch's matching lines, at most `room` of them; the files after the one that used
    // up the room are left out (the list is decided before them).
    BatchHits search(size_t slot, const Batch& batch, size_t room) {
        BatchHits out;
        out.files.reserve(batch.files.size());
        Slot& w = slots_[slot];
        for (const FileTask& task : batch.files) {
            if (out.hits.size() >= room || stop_.load(std::memory_order_relaxed) ||
                (req_.cancelled && req_.cancelled()))
                break;
            bool counted = false;
            if (internal::read_searchable(task.path, w.buf, counted))
                search_file(w, task, room, out.hits);
            out.files.emplace_back(counted, out.hits.size());
        }
        w.buf.release_if_large(kKeepBuffer);
        if (w.decoded.capacity() > kKeepBuffer) std::string().swap(w.decoded);
        return out;
    }

    void search_file(Slot& w, const FileTask& task, size_t room, std::vector<GrepHit>& hits) {
        if (!w.matcher) w.matcher = req_.matcher->clone();
        const std::string_view text = searchable_text(w.buf.view(), w.decoded);
        std::string path, rel;
        uint64_t line_no = 0;
        size_t counted_to = 0;
        w.matcher->for_each_line(text, [&](size_t ls, size_t le) {
            const std::string_view line = text.substr(ls, le - ls);
            line_no += static_cast<uint64_t>(
                std::count(text.begin() + counted_to, text.begin() + ls, '\n'));
            counted_to = ls;
            if (path.empty()) {
                rel = text::utf8_lossy(task.rel());
                path = req_.hit_path(task.rel(), task.path);
            }
            // A line that is not UTF-8 (a Latin-1 comment, a stray byte) is shown lossily;
            // the lines after it are searched as usual.
            std::string shown =
                text::is_valid_utf8(line) ? std::string(line) : text::utf8_lossy(line);
            hits.push_back(GrepHit{path, rel, line_no + 1, std::move(shown)});
            return hits.size() < room && !stop_.load(std::memory_order_relaxed);
        });
    }

    const GrepRequest& req_;
    std::vector<Slot> slots_;
    const size_t pending_budget_;

    // The walking thread's own.
    Batch filling_;
    size_t batch_files_ = 1;

    std::mutex mu_;
    std::condition_variable work_;     // a batch was queued, the walk ended, or the search stops
    std::condition_variable changed_;  // batches were taken into the list
    std::deque<Batch> queue_;
    std::map<uint64_t, BatchHits> done_;
    uint64_t next_seq_ = 0;
    uint64_t committed_ = 0;
    size_t pending_hits_ = 0;
    size_t list_size_ = 0;
    unsigned idle_ = 0;     // workers waiting for a batch
    unsigned waiting_ = 0;  // workers waiting for the list to take batches in
    bool walk_waits_ = false;
    bool walking_ = true;
    std::atomic<bool> stop_{false};
    GrepResult result_;
};

}  // namespace

GrepResult run_grep_walk(const GrepRequest& req) {
    const unsigned threads = req.threads ? req.threads : worker_count(kGrepMaxThreads);
    // The walking thread searches too when it waits; the others only search.
    OrderedGrep grep(req, std::max(1u, threads) - 1);
    return grep.run();
}

}  // namespace tavro::search
