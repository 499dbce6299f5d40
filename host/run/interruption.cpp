#include "host/run/interruption.hpp"

#include <SDL.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace host {
namespace {

constexpr int SLOTS = 64;
constexpr size_t NAME_BYTES = 4096;

struct Slot {
    std::atomic<bool> used{false};
    char name[NAME_BYTES];
};

Slot slots[SLOTS];
std::atomic<pid_t> child{0};
volatile sig_atomic_t first_signal = 0;

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<pid_t>::is_always_lock_free);

// Only async-signal-safe calls here: unlink, kill, _exit.
void on_signal(int number) {
    if (first_signal == 0) {
        first_signal = number;
        return;
    }
    for (Slot& slot : slots) {
        if (slot.used.load(std::memory_order_acquire)) ::unlink(slot.name);
    }
    const pid_t encoder = child.load(std::memory_order_acquire);
    if (encoder > 0) ::kill(encoder, SIGKILL);
    ::_exit(128 + first_signal);
}

}  // namespace

void install_interruption_handlers() {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    // No SA_RESTART: a wait in progress wakes and looks again.
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int interrupting_signal() {
    return first_signal;
}

int interrupted_exit_code() {
    return first_signal == 0 ? 0 : 128 + first_signal;
}

void TrackedTemporary::track(const std::filesystem::path& path) {
    release();
    const std::string& name = path.native();
    if (name.empty() || name.size() >= NAME_BYTES) return;
    for (int index = 0; index < SLOTS; ++index) {
        Slot& slot = slots[index];
        bool expected = false;
        // Taken first, so no other tracker writes it; the handler reads only used slots, and
        // this one becomes used only once its name is whole.
        if (slot.used.load(std::memory_order_relaxed)) continue;
        std::memcpy(slot.name, name.c_str(), name.size() + 1);
        if (slot.used.compare_exchange_strong(expected, true, std::memory_order_release)) {
            slot_ = index;
            return;
        }
    }
}

void TrackedTemporary::release() {
    if (slot_ < 0) return;
    slots[slot_].used.store(false, std::memory_order_release);
    slot_ = -1;
}

void track_child_process(pid_t process) {
    child.store(process, std::memory_order_release);
}

void InterruptibleInput::poll(machine::Tick tick, machine::InputReport& report) {
    if (inner_ != nullptr) inner_->poll(tick, report);
    if (first_signal != 0) {
        report.quit = static_cast<uint8_t>(interrupted_exit_code());
        report.paused = false;
    }
}

}  // namespace host
