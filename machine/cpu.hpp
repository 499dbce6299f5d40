// The little of the CPU that a program written in C++ still needs: the interrupt flag, the
// segment registers the start-up code moves, the code addresses of handlers, and interrupt entry
// and return through the vector table and the stack.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <unordered_map>

#include "machine/memory.hpp"
#include "system/platform.hpp"

namespace machine {

class Cpu {
  public:
    explicit Cpu(Memory& memory) : memory_(memory) {}

    bool interrupt_flag() const { return interrupt_flag_; }
    void set_interrupt_flag(bool enabled) { interrupt_flag_ = enabled; }

    platform::CpuRegisters& registers() { return registers_; }
    const platform::CpuRegisters& registers() const { return registers_; }

    // Gives code at an address: the machine's own firmware and the program's handlers.
    void place_code(platform::FarPtr at, std::function<void()> code);
    bool has_code(platform::FarPtr at) const;
    // Runs the code at an address, if any; an address with no code behaves as a lone IRET.
    // (Inline: the last code run, nearly always the sample clock's handler, runs at once.)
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
    void interrupt(uint8_t vector);
    unsigned interrupt_depth() const { return depth_; }

  private:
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
    [[gnu::noinline]] void find_and_run_code(uint32_t linear);
    void push16(uint16_t value);
    // The frame interrupt entry leaves, FLAGS, CS and IP, one word at a time: for a frame that
    // wraps its segment or 1 MiB.
    [[gnu::noinline]] void push_frame_by_words(uint16_t flags);
    uint16_t pop16();

    Memory& memory_;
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
