// Virtual time and the queue of timed device events.
//
// Time is a 64-bit count of PIT input ticks (1,193,182 a second). Devices own `Timer`s; a timer
// armed for a tick fires when the machine's time reaches it. Two timers due on the same tick
// fire in the order they were armed, and none is ever dropped.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "system/platform.hpp"

namespace machine {

using Tick = uint64_t;
inline constexpr Tick NEVER = std::numeric_limits<Tick>::max();
// A tick is one period of the timer's input clock, the crystal the platform names.
inline constexpr uint32_t TICKS_PER_SECOND = platform::PIT_INPUT_HZ;

// The k-th event of a rate that is not a whole number of ticks: base + k * num / den, computed
// in integers so that nothing drifts over a long run.
struct RationalPeriod {
    uint64_t numerator = 1;  // ticks per `denominator` events
    uint64_t denominator = 1;
    Tick at(Tick base, uint64_t k) const {
        return base + (k / denominator) * numerator + (k % denominator) * numerator / denominator;
    }
};

class Scheduler;

class Timer {
  public:
    // What a timer does when it fires: a plain function given its owner. A device's own event
    // is one of its member functions (`Timer::member<&Device::on_edge>(this)`): the call costs
    // no more than a direct one, which counts for the events that come thousands of times a
    // second.
    struct Action {
        void (*function)(void* owner) = nullptr;
        void* owner = nullptr;
    };
    template <auto Method, typename Owner>
    static Action member(Owner* owner) {
        return Action{[](void* self) { (static_cast<Owner*>(self)->*Method)(); }, owner};
    }

    Timer(Scheduler& scheduler, Action action) : scheduler_(scheduler), action_(action) {}
    // Any callable, for timers that are not on a hot path (host actions, tests).
    Timer(Scheduler& scheduler, std::function<void()> on_fire);
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    // Arms (or re-arms) the timer; a tick in the past fires at the next chance.
    void arm_at(Tick due);
    void cancel();
    bool armed() const { return armed_; }
    Tick due() const { return due_; }

  private:
    friend class Scheduler;
    void rearm_at(Tick due);
    Scheduler& scheduler_;
    Action action_;
    std::function<void()> on_fire_;
    Tick due_ = NEVER;
    uint64_t sequence_ = 0;
    bool armed_ = false;
};

class Scheduler {
  public:
    Scheduler() = default;
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    Tick now() const { return now_; }
    // Earliest due tick of any armed timer, or NEVER.
    Tick next_due() const { return next_due_; }
    // Moves time forward to `tick` (never backwards) without firing anything.
    void set_now(Tick tick) {
        if (tick > now_) now_ = tick;
    }
    // The same for a tick known not to be before now (a step of time from now).
    void step_to(Tick tick) { now_ = tick; }
    // If a timer is due at or before `limit`, moves time to its due tick, disarms it and
    // returns it (the caller fires it, after letting the streams catch up); else nullptr.
    Timer* take_due(Tick limit) {
        if (next_due_ > limit || armed_count_ == 0) return nullptr;
        Timer* first = armed_[--armed_count_];
        set_now(first->due_);
        first->armed_ = false;
        update_next_due();
        return first;
    }
    static void fire(Timer& timer) { timer.action_.function(timer.action_.owner); }

    // The streaming devices' wish (machine/stream.hpp): the soonest tick at which any of them
    // has something to render. A device whose work comes sooner than it said asks for it here;
    // the machine reads the wish at every step of time and, once the streams have rendered,
    // sets it to what they then say.
    void want_render_at(Tick tick) {
        if (tick < render_wanted_at_) render_wanted_at_ = tick;
    }
    Tick render_wanted_at() const { return render_wanted_at_; }
    void set_render_wanted_at(Tick tick) { render_wanted_at_ = tick; }

  private:
    friend class Timer;
    void add(Timer* timer, Tick due) {
        // A new timer has the highest sequence yet, so it goes after every timer due at or
        // before it. It nearly always lands at the back: the next sample clock edge comes
        // before anything else.
        const size_t count = armed_count_;
        if (due < next_due_ && count < armed_room_) {
            armed_[count] = timer;
            armed_count_ = count + 1;
            next_due_ = due;
        } else {
            insert(timer);
        }
    }
    void insert(Timer* timer);
    void remove(Timer* timer);
    void update_next_due() {
        next_due_ = armed_count_ == 0 ? NEVER : armed_[armed_count_ - 1]->due_;
    }

    Tick now_ = 0;
    Tick next_due_ = NEVER;  // the back's due tick, asked at nearly every step of time
    uint64_t next_sequence_ = 0;
    Tick render_wanted_at_ = 0;
    // The armed timers in the reverse of their firing order, (due, sequence) descending, in
    // the first `armed_count_` places (the rest is room): the next to fire is at the back,
    // where taking it and arming the sample clock's next edge (nearly always the earliest)
    // cost next to nothing. There are few timers, so the shifts on the rare insertions further
    // in are short.
    std::vector<Timer*> armed_;
    size_t armed_count_ = 0;
    size_t armed_room_ = 0;  // armed_.size(), kept: asked at every arming
};

inline void Timer::arm_at(Tick due) {
    // A timer armed again from its own action (a periodic edge) was disarmed when it was
    // taken: the search for it in the queue is the rare part.
    if (armed_) {
        rearm_at(due);
        return;
    }
    due_ = due;
    sequence_ = scheduler_.next_sequence_++;
    armed_ = true;
    scheduler_.add(this, due);
}

}  // namespace machine
