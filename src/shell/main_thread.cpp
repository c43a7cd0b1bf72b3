/*
 * Hands tasks from any thread to the one that runs the GLib loop. A post appends to a process-wide
 * queue and schedules an idle callback, which takes the whole queue and runs it in order. init has
 * to come first, as the queue starts out stopped and refuses work. stop drops what is still
 * queued.
 */
#include "shell/main_thread.hpp"

#include <glib.h>

#include <deque>
#include <thread>

namespace tavro::shell {

namespace {

struct MainQueue {
    std::mutex mu;
    std::deque<std::shared_ptr<std::function<void()>>> tasks;
    bool scheduled = false;
    bool stopped = true;
    std::thread::id owner;
};

MainQueue& main_queue() {
    static MainQueue* q = new MainQueue;  // outlives every thread that may still post at exit
    return *q;
}

gboolean run_main_tasks(gpointer) {
    auto& q = main_queue();
    std::deque<std::shared_ptr<std::function<void()>>> batch;
    {
        std::lock_guard lock(q.mu);
        batch.swap(q.tasks);
        q.scheduled = false;
    }
    for (auto& task : batch) {
        {
            std::lock_guard lock(q.mu);
            // Checked before each task, since an earlier one may have called stop; the rest is
            // then destroyed unrun. The lock is released before the task runs, so a task may post.
            if (q.stopped) break;
        }
        (*task)();
    }
    return G_SOURCE_REMOVE;
}

}  // namespace

void MainThread::init() {
    auto& q = main_queue();
    std::lock_guard lock(q.mu);
    q.owner = std::this_thread::get_id();
    q.stopped = false;
}

bool MainThread::is_current() {
    auto& q = main_queue();
    std::lock_guard lock(q.mu);
    return !q.stopped && q.owner == std::this_thread::get_id();
}

bool MainThread::post(std::function<void()> task) {
    return post_shared(std::make_shared<std::function<void()>>(std::move(task)));
}

bool MainThread::post_shared(std::shared_ptr<std::function<void()>> task) {
    auto& q = main_queue();
    std::lock_guard lock(q.mu);
    if (q.stopped) return false;
    q.tasks.push_back(std::move(task));
    // One idle callback serves all tasks queued before it runs.
    if (!q.scheduled) {
        q.scheduled = true;
        g_idle_add_full(G_PRIORITY_DEFAULT, run_main_tasks, nullptr, nullptr);
    }
    return true;
}

void MainThread::stop() {
    std::deque<std::shared_ptr<std::function<void()>>> dropped;
    {
        auto& q = main_queue();
        std::lock_guard lock(q.mu);
        q.stopped = true;
        dropped.swap(q.tasks);
    }
    // Destroyed here, outside the lock: waiters learn that their task will never run.
}

Error main_thread_gone() {
    return fail("the window shell has stopped");
}

}  // namespace tavro::shell
