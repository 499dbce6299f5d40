#include "machine/cpu.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace machine {

namespace {
constexpr uint16_t FLAG_INTERRUPT = 0x0200;
constexpr uint16_t FLAGS_ALWAYS_SET = 0x0002;
// Entry points are handed out this far apart, like the stubs a compiler would emit.
constexpr uint16_t ENTRY_STRIDE = 16;
}  // namespace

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

void Cpu::push_frame_by_words(uint16_t flags) {
    push16(flags);
    push16(0);
    push16(0);
}

void Cpu::interrupt(uint8_t vector) {
    // The vector table: four bytes a vector at 0000:0000, none of which wraps. Nearly every
    // interrupt of a run finds the same vector as the one before, and its code at once.
    const uint8_t* entry = memory_.data() + vector * 4u;
    const uint32_t vector_entry =
        entry[0] | (entry[1] << 8) | (entry[2] << 16) | (static_cast<uint32_t>(entry[3]) << 24);
    if (vector_code_ == nullptr || vector_entry != vector_entry_) {
        const platform::FarPtr handler(static_cast<uint16_t>(vector_entry >> 16),
                                       static_cast<uint16_t>(vector_entry));
        const auto found = code_.find(handler.linear());
        vector_entry_ = vector_entry;
        vector_code_ = found != code_.end() ? found->second : &NO_CODE;
    }
    const Code& code = *vector_code_;
    const uint16_t flags =
        static_cast<uint16_t>(FLAGS_ALWAYS_SET | (interrupt_flag_ ? FLAG_INTERRUPT : 0));
    // The frame, FLAGS, then CS and IP, so that the stack holds what a real interrupt would
    // leave on it. The return address is not a real one (the program has no instruction
    // pointer). Nearly always the six bytes lie together, below SP in the segment and below
    // 1 MiB: then they are written at once.
    const uint16_t sp = registers_.sp;
    const uint32_t frame_at =
        platform::FarPtr(registers_.ss, static_cast<uint16_t>(sp - 6)).linear();
    if (sp >= 6 && frame_at + 6 <= Memory::SIZE_BYTES) {
        // Stored straight into memory: a frame put together on the host's stack first would
        // be read back across the halves of its flags word, which the host's store forwarding
        // does not serve at once.
        uint8_t* const frame = memory_.data() + frame_at;
        std::memset(frame, 0, 4);
        frame[4] = static_cast<uint8_t>(flags);
        frame[5] = static_cast<uint8_t>(flags >> 8);
        registers_.sp = static_cast<uint16_t>(sp - 6);
    } else {
        push_frame_by_words(flags);
    }
    interrupt_flag_ = false;
    ++depth_;
    struct Return {
        Cpu& cpu;
        ~Return() {
            --cpu.depth_;
            // IP and CS: nothing to go back to; then FLAGS, from the frame as the handler left it.
            const uint16_t sp = static_cast<uint16_t>(cpu.registers_.sp + 4);
            const uint32_t flags_at = platform::FarPtr(cpu.registers_.ss, sp).linear();
            if (sp != 0xFFFF && flags_at + 1 < Memory::SIZE_BYTES) {
                cpu.interrupt_flag_ =
                    (cpu.memory_.data()[flags_at + 1] & (FLAG_INTERRUPT >> 8)) != 0;
                cpu.registers_.sp = static_cast<uint16_t>(sp + 2);
            } else {
                cpu.registers_.sp = sp;
                cpu.interrupt_flag_ = (cpu.pop16() & FLAG_INTERRUPT) != 0;
            }
        }
    } on_return{*this};
    code.run();
}

}  // namespace machine
