/*
 * Keeps runnable code under linear addresses, so different segment:offset pairs for the same byte
 * reach the same code. Placing code drops both one-entry caches, and the next lookup by address or
 * by vector fills its own again. The word-wise stack routines serve interrupt frames that the
 * inline entry and return cannot handle in one piece.
 */
#include "machine/cpu.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace machine {

namespace {
// Entry points are handed out this far apart, like the stubs a compiler would emit.
constexpr uint16_t ENTRY_STRIDE = 16;
}  // namespace

// Callable and does nothing, so a vector without code can be cached and run like any other, while
// a null cache still means nothing is known.
const Cpu::Code Cpu::NO_CODE{nullptr, [] {}};

void Cpu::place_code(platform::FarPtr at, std::function<void()> code) {
    place(at, Code{nullptr, std::move(code)});
}

void Cpu::place(platform::FarPtr at, Code code) {
    const Code& stored = code_store_.emplace_back(std::move(code));
    code_[at.linear()] = &stored;
    last_run_code_ = nullptr;
    vector_code_ = nullptr;
}

bool Cpu::has_code(platform::FarPtr at) const {
    return code_.count(at.linear()) != 0;
}

void Cpu::find_and_run_code(uint32_t linear) {
    const auto found = code_.find(linear);
    if (found == code_.end()) return;
    // Cached before the run: the code may place other code, and that must be able to clear this
    // entry.
    last_run_address_ = linear;
    last_run_code_ = found->second;
    // The entry stays where it is whatever the code places while it runs.
    found->second->run();
}

void Cpu::set_program_code(uint16_t segment, uint16_t size_bytes) {
    program_code_segment_ = segment;
    program_code_size_ = size_bytes;
    next_code_offset_ = 0;
}

platform::FarPtr Cpu::code_address(platform::Handler handler) {
    const auto found = handler_addresses_.find(handler);
    if (found != handler_addresses_.end()) return found->second;
    // Summed in 32 bits so the offset cannot wrap past the check. With a size of 40, offsets 0 and
    // 16 are given out; the third handler needs 48 and aborts.
    if (uint32_t{next_code_offset_} + ENTRY_STRIDE > program_code_size_) {
        std::fprintf(stderr, "machine: the program's code segment has no room for a handler\n");
        std::abort();
    }
    const platform::FarPtr at(program_code_segment_, next_code_offset_);
    next_code_offset_ = static_cast<uint16_t>(next_code_offset_ + ENTRY_STRIDE);
    handler_addresses_[handler] = at;
    place(at, Code{handler, {}});
    return at;
}

void Cpu::push16(uint16_t value) {
    registers_.sp = static_cast<uint16_t>(registers_.sp - 2);
    memory_.write16(platform::FarPtr(registers_.ss, registers_.sp), value);
}

uint16_t Cpu::pop16() {
    const uint16_t value = memory_.read16(platform::FarPtr(registers_.ss, registers_.sp));
    registers_.sp = static_cast<uint16_t>(registers_.sp + 2);
    return value;
}

// From SP = 4 the words land at 2, 0 and FFFEh.
void Cpu::push_frame_by_words(uint16_t flags) {
    push16(flags);
    push16(0);
    push16(0);
}

// The offset is the low word: F000FF53h means F000:FF53, linear FFF53h.
const Cpu::Code* Cpu::find_vector_code(uint32_t vector_entry) {
    const platform::FarPtr handler(static_cast<uint16_t>(vector_entry >> 16),
                                   static_cast<uint16_t>(vector_entry));
    const auto found = code_.find(handler.linear());
    vector_entry_ = vector_entry;
    vector_code_ = found != code_.end() ? found->second : &NO_CODE;
    return vector_code_;
}

void Cpu::pop_flags_by_words(uint16_t sp) {
    registers_.sp = sp;
    interrupt_flag_ = (pop16() & FLAG_INTERRUPT) != 0;
}

}  // namespace machine
