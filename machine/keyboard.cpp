/*
 * Keeps the key queue as a ring in the machine's own memory, with head and tail read from there on
 * each call.
 */
#include "machine/keyboard.hpp"

namespace machine {

namespace {

uint16_t next_slot(uint16_t offset) {
    const auto next = static_cast<uint16_t>(offset + 2);
    // From 003Ch the next offset is 003Eh, which is BUFFER_END, so it wraps to 001Eh.
    return next >= Keyboard::BUFFER_END ? Keyboard::BUFFER_START : next;
}
}  // namespace

void Keyboard::reset() {
    memory_.write16(platform::FarPtr(BDA_SEGMENT, HEAD), BUFFER_START);
    memory_.write16(platform::FarPtr(BDA_SEGMENT, TAIL), BUFFER_START);
    memory_.write16(platform::FarPtr(BDA_SEGMENT, 0x0080), BUFFER_START);  // buffer start
    memory_.write16(platform::FarPtr(BDA_SEGMENT, 0x0082), BUFFER_END);    // buffer end
}

bool Keyboard::push(uint16_t key) {
    const uint16_t at = tail();
    const uint16_t next = next_slot(at);
    if (next == head()) return false;  // full: one slot always stays empty
    memory_.write16(platform::FarPtr(BDA_SEGMENT, at), key);
    memory_.write16(platform::FarPtr(BDA_SEGMENT, TAIL), next);
    return true;
}

std::optional<uint16_t> Keyboard::pop() {
    const std::optional<uint16_t> key = peek();
    // An empty buffer leaves the head alone: moving it past the tail would make stale words look
    // like waiting keys.
    if (key) memory_.write16(platform::FarPtr(BDA_SEGMENT, HEAD), next_slot(head()));
    return key;
}

}  // namespace machine
