/*
 * Sorts the keys by time, gives each run of equal times one timer, and pushes the run into the
 * machine's keyboard when that timer fires. The runs refer to keys_ by index, so keys_ must stay
 * as it is once they are made.
 */
#include "host/shared/keys/key_feed.hpp"

#include <algorithm>

namespace host {

KeyFeed::Moment::Moment(KeyFeed& owner, std::size_t first_key, std::size_t end_key)
    : feed(owner),
      first(first_key),
      end(end_key),
      timer(owner.machine_.scheduler(), machine::Timer::member<&Moment::press>(this)) {}

void KeyFeed::Moment::press() {
    for (std::size_t index = first; index < end; ++index) {
        const ScriptedKey& key = feed.keys_[index];
        feed.machine_.keyboard().push(key.code);
        if (feed.pressed_) feed.pressed_(key);
    }
}

KeyFeed::KeyFeed(machine::Machine& machine, std::vector<ScriptedKey> keys, Pressed pressed)
    : machine_(machine), keys_(std::move(keys)), pressed_(std::move(pressed)) {
    std::stable_sort(keys_.begin(), keys_.end(),
                     [](const ScriptedKey& a, const ScriptedKey& b) { return a.when < b.when; });
    std::size_t end = keys_.size();
    while (end > 0) {
        // Times 5, 7, 7 give the run [1, 3) first, then [0, 1).
        std::size_t first = end - 1;
        while (first > 0 && keys_[first - 1].when == keys_[end - 1].when) --first;
        // The timer calls back through the Moment's address; a deque leaves its elements in place
        // as it grows, where a vector would move them.
        Moment& moment = moments_.emplace_back(*this, first, end);
        moment.timer.arm_at(keys_[first].when);
        end = first;
    }
}

KeyFeed::~KeyFeed() {
    // The earliest first: each is then the next the machine would take, and leaves its queue
    // at no cost.
    while (!moments_.empty()) moments_.pop_back();
}

}  // namespace host
