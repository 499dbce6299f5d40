// The little of the CPU that a program written in C++ still needs: the interrupt flag, the
// segment registers the start-up code moves, the code addresses of handlers, and interrupt entry
// and return through the vector table and the stack.
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <unordered_map>

#include "machine/memory.hpp"
#include "system/platform.hpp"

namespace machine {

class Cpu {
  public:
    explicit Cpu(Memory& memory) : memory_(memory), bytes_(memory.data()) {}

    bool interrupt_flag() const { return interrupt_flag_; }
    void set_interrupt_flag(bool enabled) { interrupt_flag_ = enabled; }

    platform::CpuRegisters& registers() { return registers_; }
    const platform::CpuRegisters& registers() const { return registers_; }

    // Gives code at an address: the machine's own firmware and the program's handlers.
    void place_code(platform::FarPtr at, std::function<void()> code);
    bool has_code(platform::FarPtr at) const;
    // Runs the code at an address, if any; an address with no code behaves as a lone IRET.
    // The last code run, nearly always the sample clock's handler, is found at once.
    void run_code(platform::FarPtr at) {
        const uint32_t linear = at.linear();
        if (last_run_code_ != nullptr && linear == last_run_address_) {
            last_run_code_->run();
            return;
        }
        find_and_run_code(linear);
    }

    // The program's code segment, where `code_address` hands out entry points.
    void set_program_code(uint16_t segment, uint16_t size_bytes);
    platform::FarPtr code_address(platform::Handler handler);

    // Interrupt entry: pushes FLAGS, CS and IP, clears IF, runs the handler the vector points
    // at; then the return pops them and IF comes back as it was.
    void interrupt(uint8_t vector) {
        enter(vector,
              static_cast<uint16_t>(FLAGS_ALWAYS_SET | (interrupt_flag_ ? FLAG_INTERRUPT : 0)));
    }
    // The same for a device's request, which the CPU takes only while IF is set: the frame's
    // FLAGS are known.
    void external_interrupt(uint8_t vector) { enter(vector, FLAGS_ALWAYS_SET | FLAG_INTERRUPT); }
    unsigned interrupt_depth() const { return depth_; }

  private:
    void enter(uint8_t vector, uint16_t flags) {
        // The vector table: four bytes a vector at 0000:0000, none of which wraps. Nearly every
        // interrupt of a run finds the same vector as the one before, and its code at once.
        const uint8_t* entry = bytes_ + vector * 4u;
        const uint32_t vector_entry =
            entry[0] | (entry[1] << 8) | (entry[2] << 16) | (static_cast<uint32_t>(entry[3]) << 24);
        const Code* code = vector_code_;
        if (code == nullptr || vector_entry != vector_entry_) code = find_vector_code(vector_entry);
        // The frame, FLAGS, then CS and IP, so that the stack holds what a real interrupt would
        // leave on it. The return address is not a real one (the program has no instruction
        // pointer). Nearly always the six bytes lie together, below SP in the segment and below
        // 1 MiB: then they are written at once.
        const uint16_t sp = registers_.sp;
        const uint32_t frame_at =
            platform::FarPtr(registers_.ss, static_cast<uint16_t>(sp - 6)).linear();
        if (sp >= 6 && frame_at + 6 <= Memory::SIZE_BYTES) {
            // Stored straight into memory: a frame put together on the host's stack first would
            // be read back across the halves of its flags word, which the host's store
            // forwarding does not serve at once.
            uint8_t* const frame = bytes_ + frame_at;
            std::memset(frame, 0, 4);
            frame[4] = static_cast<uint8_t>(flags);
            frame[5] = static_cast<uint8_t>(flags >> 8);
            registers_.sp = static_cast<uint16_t>(sp - 6);
        } else {
            push_frame_by_words(flags);
        }
        interrupt_flag_ = false;
        ++depth_;
        // The return, also when the handler ends the program.
        struct Return {
            Cpu& cpu;
            ~Return() {
                --cpu.depth_;
                // IP and CS: nothing to go back to; then FLAGS, from the frame as the handler
                // left it.
                const auto sp = static_cast<uint16_t>(cpu.registers_.sp + 4);
                const uint32_t flags_at = platform::FarPtr(cpu.registers_.ss, sp).linear();
                if (sp != 0xFFFF && flags_at + 1 < Memory::SIZE_BYTES) {
                    cpu.interrupt_flag_ = (cpu.bytes_[flags_at + 1] & (FLAG_INTERRUPT >> 8)) != 0;
                    cpu.registers_.sp = static_cast<uint16_t>(sp + 2);
                } else {
                    cpu.pop_flags_by_words(sp);
                }
            }
        } on_return{*this};
        code->run();
    }
    // Code at an address: a program's handler, called straight, or any other callable (the
    // firmware's own, tests).
    struct Code {
        platform::Handler handler = nullptr;
        std::function<void()> general;
        void run() const {
            if (handler != nullptr) {
                handler();
            } else {
                general();
            }
        }
    };
    void place(platform::FarPtr at, Code code);
    void find_and_run_code(uint32_t linear);
    void push16(uint16_t value);
    // The frame interrupt entry leaves, FLAGS, CS and IP, one word at a time: for a frame that
    // wraps its segment or 1 MiB.
    void push_frame_by_words(uint16_t flags);
    // The same for the return: FLAGS popped one word at a time from SS:sp.
    void pop_flags_by_words(uint16_t sp);
    // A vector that is not the last one taken: its code, kept as the last (NO_CODE: none).
    const Code* find_vector_code(uint32_t vector_entry);
    static constexpr uint16_t FLAG_INTERRUPT = 0x0200;
    static constexpr uint16_t FLAGS_ALWAYS_SET = 0x0002;
    uint16_t pop16();

    Memory& memory_;
    uint8_t* const bytes_;  // the memory's bytes, which never move
    bool interrupt_flag_ = false;
    platform::CpuRegisters registers_{};
    // Code lives in `code_store_`, whose entries never move, so a handler runs in place even
    // when it places code itself; `code_` finds it by linear address. Code placed again at an
    // address gets a new entry, and the old one stays alive (it may be running).
    std::deque<Code> code_store_;
    std::unordered_map<uint32_t, const Code*> code_;
    // The last address run and its code: one handler (the sample clock's) takes nearly every
    // interrupt of a run.
    uint32_t last_run_address_ = 0;
    const Code* last_run_code_ = nullptr;
    // The last vector taken, as its four bytes, and the code it led to (NO_CODE: a lone IRET).
    uint32_t vector_entry_ = 0;
    const Code* vector_code_ = nullptr;
    static const Code NO_CODE;
    std::unordered_map<platform::Handler, platform::FarPtr> handler_addresses_;
    uint16_t program_code_segment_ = 0;
    uint16_t program_code_size_ = 0;
    uint16_t next_code_offset_ = 0;
    unsigned depth_ = 0;
};

}  // namespace machine
