#include "machine/scheduler.hpp"

#include <algorithm>

namespace machine {

Timer::Timer(Scheduler& scheduler, std::function<void()> on_fire)
    : scheduler_(scheduler), on_fire_(std::move(on_fire)) {}

Timer::~Timer() {
    cancel();
}

void Timer::cancel() {
    if (!armed_) return;
    scheduler_.remove(this);
    armed_ = false;
    due_ = NEVER;
}

void Scheduler::insert_before_back(Timer* timer) {
    auto at = armed_.end() - 1;
    while (at != armed_.begin() && (*(at - 1))->due_ <= timer->due_) --at;
    armed_.insert(at, timer);
}

void Scheduler::remove(Timer* timer) {
    // The list is sorted, so the timer is where its (due, sequence) places it.
    const auto at = std::partition_point(armed_.begin(), armed_.end(), [&](const Timer* other) {
        return other->due_ > timer->due_ ||
               (other->due_ == timer->due_ && other->sequence_ > timer->sequence_);
    });
    if (at != armed_.end() && *at == timer) armed_.erase(at);
}

}  // namespace machine
