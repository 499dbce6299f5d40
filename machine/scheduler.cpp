/*
 * Keeps the armed timers sorted with the next to fire at the back, doing the insertions, growth
 * and removals that the header's inline paths leave over.
 */
#include "machine/scheduler.hpp"

#include <algorithm>

namespace machine {

Timer::Timer(Scheduler& scheduler, std::function<void()> on_fire)
    : scheduler_(scheduler),
      action_{[](void* self) { static_cast<Timer*>(self)->on_fire_(); }, this},
      on_fire_(std::move(on_fire)) {}

Timer::~Timer() {
    // The queue holds bare pointers, so the timer must leave it before its memory goes.
    cancel();
}

void Timer::rearm_at(Tick due) {
    // Has to come first: the queue finds the timer by its old due tick, and arm_at would call back
    // here while it is still armed.
    cancel();
    arm_at(due);
}

void Timer::cancel() {
    if (!armed_) return;
    scheduler_.remove(this);
    armed_ = false;
    due_ = NEVER;
}

void Scheduler::insert(Timer* timer) {
    if (armed_count_ == armed_room_) {
        armed_.resize(std::max<size_t>(8, 2 * armed_room_));
        armed_room_ = armed_.size();
    }
    // After every timer due at or before it, walking in from the back.
    size_t at = armed_count_;
    while (at > 0 && armed_[at - 1]->due_ <= timer->due_) --at;
    std::copy_backward(armed_.begin() + static_cast<std::ptrdiff_t>(at),
                       armed_.begin() + static_cast<std::ptrdiff_t>(armed_count_),
                       armed_.begin() + static_cast<std::ptrdiff_t>(armed_count_ + 1));
    // With dues 30, 20, 10, a new 20 lands at index 1, so the older 20 fires first.
    armed_[at] = timer;
    ++armed_count_;
    update_next_due();
}

void Scheduler::remove(Timer* timer) {
    // The list is sorted, so the timer is where its (due, sequence) places it.
    const auto end = armed_.begin() + static_cast<std::ptrdiff_t>(armed_count_);
    const auto at = std::partition_point(armed_.begin(), end, [&](const Timer* other) {
        return other->due_ > timer->due_ ||
               (other->due_ == timer->due_ && other->sequence_ > timer->sequence_);
    });
    if (at == end || *at != timer) return;
    std::copy(at + 1, end, at);
    --armed_count_;
    // The timer removed may have been the back one, whose due tick is cached.
    update_next_due();
}

}  // namespace machine
