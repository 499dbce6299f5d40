#include "machine/scheduler.hpp"

#include <algorithm>

namespace machine {

Timer::Timer(Scheduler& scheduler, std::function<void()> on_fire)
    : scheduler_(scheduler), on_fire_(std::move(on_fire)) {}

Timer::~Timer() { cancel(); }

void Timer::arm_at(Tick due) {
    if (armed_) scheduler_.remove(this);
    due_ = due;
    sequence_ = scheduler_.next_sequence_++;
    armed_ = true;
    scheduler_.add(this);
}

void Timer::cancel() {
    if (!armed_) return;
    scheduler_.remove(this);
    armed_ = false;
    due_ = NEVER;
}

void Scheduler::add(Timer* timer) { armed_.push_back(timer); }

void Scheduler::remove(Timer* timer) {
    armed_.erase(std::remove(armed_.begin(), armed_.end(), timer), armed_.end());
}

Tick Scheduler::next_due() const {
    Tick earliest = NEVER;
    for (const Timer* timer : armed_) earliest = std::min(earliest, timer->due_);
    return earliest;
}

Timer* Scheduler::take_due(Tick limit) {
    Timer* first = nullptr;
    for (Timer* timer : armed_) {
        if (timer->due_ > limit) continue;
        if (first == nullptr || timer->due_ < first->due_ ||
            (timer->due_ == first->due_ && timer->sequence_ < first->sequence_)) {
            first = timer;
        }
    }
    if (first == nullptr) return nullptr;
    set_now(first->due_);
    remove(first);
    first->armed_ = false;
    return first;
}

}  // namespace machine
