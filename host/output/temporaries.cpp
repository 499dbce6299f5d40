/*
 * Keeps a process-wide table of files to unlink, shared without locks through one atomic state per
 * slot. A slot goes from FREE through FILLING to READY, and back to FREE when forgotten; removal
 * skips slots in the first two states.
 */
#include "host/output/temporaries.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace frostwick_output {
namespace {

constexpr int SLOTS = 64;
constexpr std::size_t NAME_BYTES = 256;  // a name within one folder

enum State : int { FREE, FILLING, READY };

struct Slot {
    std::atomic<int> state{FREE};
    int folder = -1;
    char name[NAME_BYTES];
};

Slot slots[SLOTS];

// An atomic built on a lock could hang a signal handler that interrupted the lock's holder.
static_assert(std::atomic<int>::is_always_lock_free);

}  // namespace

int remember_temporary(int folder, const char* name) {
    const std::size_t length = std::strlen(name);
    // The longest name kept is 255 bytes, leaving room for the terminating zero.
    if (length == 0 || length >= NAME_BYTES) return -1;
    for (int index = 0; index < SLOTS; ++index) {
        Slot& slot = slots[index];
        int expected = FREE;
        // Claimed first, then filled: the remover reads only slots that are whole.
        if (!slot.state.compare_exchange_strong(expected, FILLING, std::memory_order_acquire)) {
            continue;
        }
        // The descriptor is not duplicated, so it must stay open while the slot is READY.
        slot.folder = folder;
        std::memcpy(slot.name, name, length + 1);
        slot.state.store(READY, std::memory_order_release);
        return index;
    }
    return -1;
}

void forget_temporary(int slot) {
    if (slot >= 0 && slot < SLOTS) slots[slot].state.store(FREE, std::memory_order_release);
}

void remove_temporaries() {
    for (Slot& slot : slots) {
        if (slot.state.load(std::memory_order_acquire) == READY)
            ::unlinkat(slot.folder, slot.name, 0);
    }
}

}  // namespace frostwick_output
