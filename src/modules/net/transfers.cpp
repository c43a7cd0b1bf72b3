/*
 * Limits how much each stream may send ahead of the page and keeps a registry through which
 * transfers can be cancelled. A stream takes credit with try_take; an acknowledgement enters
 * through Transfers::grant, which finds the stream and passes the bytes to its StreamCredit. The
 * registry lock guards entries, early cancels and the closed flag, while each credit has a lock of
 * its own. A Lease must not outlive the Transfers that issued it, because it holds a plain pointer
 * back.
 */
#include "modules/net/transfers.hpp"

namespace tavro::net {

bool StreamCredit::try_take(uint64_t bytes) {
    std::lock_guard lock(mu_);
    if (!window_) return true;
    // With a window of 100 and 80 outstanding, 30 more is refused and nothing is booked, so the
    // caller has to ask again after a grant.
    if (outstanding_ != 0 && outstanding_ + bytes > *window_) return false;
    outstanding_ += bytes;
    return true;
}

void StreamCredit::grant(uint64_t bytes) {
    std::function<void()> wake;
    {
        std::lock_guard lock(mu_);
        // Clamped because the counter is unsigned: acknowledging more than is outstanding must end
        // at 0, not wrap. Without a window the counter stays at 0.
        outstanding_ -= std::min(bytes, outstanding_);
        wake = wake_;
    }
    // Called after the lock is released, so the waker may call try_take without deadlocking on
    // mu_.
    if (wake) wake();
}

void StreamCredit::set_waker(std::function<void()> wake) {
    std::lock_guard lock(mu_);
    wake_ = std::move(wake);
}

Transfers::Lease::~Lease() {
    if (!owner_) return;
    std::lock_guard lock(owner_->mu_);
    // List iterators stay valid while other entries come and go, so each lease can erase exactly
    // its own entry.
    owner_->entries_.erase(it_);
}

Transfers::Lease Transfers::add(Entry entry) {
    std::lock_guard lock(mu_);
    if (closed_) entry.control->cancel();
    if (entry.page && entry.request) {
        const auto now = std::chrono::steady_clock::now();
        // One pass drops expired early cancels and uses up those that match this request, so a
        // later request with the same number is not hit by them.
        std::erase_if(early_, [&](const EarlyCancel& c) {
            if (c.until < now) return true;
            if (c.page != entry.page || c.request != *entry.request) return false;
            entry.control->cancel();
            return true;
        });
    }
    entries_.push_back(std::move(entry));
    return Lease(this, std::prev(entries_.end()));
}

bool Transfers::cancel(const void* page, uint32_t channel) {
    std::lock_guard lock(mu_);
    bool found = false;
    for (auto& e : entries_) {
        if (e.page && e.page == page && !e.request && e.channel == channel) {
            e.control->cancel();
            found = true;
        }
    }
    return found;
}

bool Transfers::cancel_request(const void* page, uint32_t request) {
    std::lock_guard lock(mu_);
    bool found = false;
    for (auto& e : entries_) {
        if (e.page && e.page == page && e.request == request) {
            e.control->cancel();
            found = true;
        }
    }
    if (!found && page) {
        constexpr size_t kMaxEarly = 64;
        // The queue is bounded: the 65th early cancel pushes out the oldest.
        if (early_.size() == kMaxEarly) early_.pop_front();
        early_.push_back(
            {page, request, std::chrono::steady_clock::now() + std::chrono::seconds(10)});
    }
    return found;
}

bool Transfers::grant(const void* page, uint32_t channel, uint64_t bytes) {
    std::shared_ptr<StreamCredit> credit;
    {
        std::lock_guard lock(mu_);
        for (auto& e : entries_) {
            if (e.page && e.page == page && !e.request && e.channel == channel) credit = e.credit;
        }
    }
    if (!credit) return false;
    // The shared pointer keeps the credit alive here even if its lease ends meanwhile, and the
    // waker runs without the registry lock.
    credit->grant(bytes);
    return true;
}

void Transfers::cancel_all() {
    std::lock_guard lock(mu_);
    closed_ = true;
    for (auto& e : entries_) e.control->cancel();
}

}  // namespace tavro::net
