// The program's one doorway to the PC it runs on.
//
// Everything the DOS program needs from the platform goes through here: real-mode memory by
// segment and offset, I/O ports, the interrupt flag and a few CPU registers, interrupt handler
// addresses, and the BIOS and DOS services it calls. Whoever runs the program (the host, or a
// test with a fresh machine) implements `Platform` and binds it; nothing else in the program is
// global.
//
// Sections: far pointers - results of DOS calls - the Platform interface - the binding and
// the free functions the program calls - the program image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace platform {

// The timer chip's input clock; every rate in the system derives from it.
inline constexpr uint32_t PIT_INPUT_HZ = 1193182;

// --- far pointers -----------------------------------------------------------------------------

// A real-mode address. Stored offset first, then segment, as in the interrupt vector table and
// in every far pointer field of the program's records.
struct __attribute__((packed)) FarPtr {
    uint16_t offset = 0;
    uint16_t segment = 0;

    constexpr FarPtr() = default;
    constexpr FarPtr(uint16_t segment_value, uint16_t offset_value)
        : offset(offset_value), segment(segment_value) {}

    // Physical address, wrapped at 1 MiB as on a PC with the A20 line off.
    constexpr uint32_t linear() const { return ((uint32_t{segment} << 4) + offset) & 0xFFFFFu; }
    // Offset arithmetic wraps at 64 KiB inside the same segment.
    constexpr FarPtr operator+(uint16_t bytes) const {
        return FarPtr(segment, static_cast<uint16_t>(offset + bytes));
    }
    friend constexpr bool operator==(const FarPtr&, const FarPtr&) = default;
};
static_assert(sizeof(FarPtr) == 4 && alignof(FarPtr) == 1);

// --- results of DOS calls ------------------------------------------------------------------------

// A DOS service's outcome: error is 0 on success (carry clear) or the DOS error code; value is
// what the service returns in its register (a segment, a handle, a byte count, a size).
template <typename T>
struct DosResult {
    uint16_t error = 0;
    T value{};
    constexpr bool ok() const { return error == 0; }
};

struct DosTime {
    uint8_t hour = 0;
    uint8_t minute = 0;
    uint8_t second = 0;
    uint8_t hundredths = 0;
};

// INT 16h function 01h: whether a key waits, and which (scan code high, character low).
struct KeyPeek {
    bool ready = false;
    uint16_t key = 0;
};

// The registers the start-up code reads and sets.
struct CpuRegisters {
    uint16_t ds = 0;
    uint16_t es = 0;
    uint16_t ss = 0;
    uint16_t sp = 0;
};

// DOS error codes the program and the machine share.
inline constexpr uint16_t DOS_FILE_NOT_FOUND = 2;
inline constexpr uint16_t DOS_INVALID_HANDLE = 6;
inline constexpr uint16_t DOS_MCB_DESTROYED = 7;
inline constexpr uint16_t DOS_INSUFFICIENT_MEMORY = 8;
inline constexpr uint16_t DOS_INVALID_BLOCK = 9;

// Seek origins of DOS function 42h.
enum class SeekOrigin : uint8_t { start = 0, current = 1, end = 2 };

// An interrupt handler: an ordinary function that the machine gives a code address.
using Handler = void (*)();

// Thrown by `dos_exit` (and by the machine when the user closes the window) to end the program;
// the machine that runs the program catches it. It is the only exception that crosses the
// program, the way a real exit never returns to its caller.
struct ProgramExit {
    uint8_t code = 0;
};

// --- the platform -------------------------------------------------------------------------------

class Platform {
  public:
    virtual ~Platform() = default;

    // The 1 MiB real-mode address space, followed by 64 KiB of guard so that a record reached by
    // reference never runs off the array. Plain memory access costs no time.
    uint8_t* address_space = nullptr;
    // The segment the loader placed the program's data segment at.
    uint16_t data_segment = 0;

    // I/O ports: about a microsecond each. Interrupts may be taken inside the call.
    virtual uint8_t port_in(uint16_t port) = 0;
    virtual void port_out(uint16_t port, uint8_t value) = 0;

    // The CPU's interrupt flag (CLI / STI). Enabling takes a pending request at once.
    virtual void disable_interrupts() = 0;
    virtual void enable_interrupts() = 0;
    virtual bool interrupts_enabled() const = 0;
    virtual CpuRegisters registers() const = 0;
    virtual void load_data_segment(uint16_t segment) = 0;
    // MOV SS then MOV SP: no interrupt can come between the two.
    virtual void load_stack(uint16_t segment, uint16_t pointer) = 0;

    // The code address of an interrupt handler (given on first use, the same ever after).
    virtual FarPtr code_address(Handler handler) = 0;
    // Jump to the handler at a code address with the current interrupt's frame in place (the
    // handler found there returns from the interrupt). An address with no code does nothing.
    virtual void chain_to(FarPtr code) = 0;
    // A short busy-wait step (about a microsecond) for loops that poll memory.
    virtual void pause() = 0;

    // Video BIOS, INT 10h.
    virtual void bios_set_video_mode(uint8_t mode) = 0;    // function 00h; clears the screen
    virtual void bios_toggle_blink(uint8_t selector) = 0;  // function 1003h: 0 bright, 1 blink
    // Keyboard BIOS, INT 16h.
    virtual uint16_t bios_read_key() = 0;  // function 00h: waits, removes
    virtual KeyPeek bios_peek_key() = 0;   // function 01h: does not remove

    // DOS, INT 21h.
    virtual DosResult<uint16_t> dos_resize_block(uint16_t segment, uint16_t paragraphs) = 0;  // 4Ah
    virtual DosResult<uint16_t> dos_allocate(uint16_t paragraphs) = 0;                        // 48h
    virtual uint16_t dos_free(uint16_t segment) = 0;                                          // 49h
    virtual DosResult<uint16_t> dos_open(FarPtr name, uint8_t access) = 0;                    // 3Dh
    virtual uint16_t dos_close(uint16_t handle) = 0;                                          // 3Eh
    virtual DosResult<uint16_t> dos_read(uint16_t handle, FarPtr buffer,
                                         uint16_t count) = 0;  // 3Fh
    virtual DosResult<uint32_t> dos_seek(uint16_t handle, SeekOrigin origin, int32_t offset) = 0;
    virtual uint16_t dos_find_first(FarPtr name, uint16_t attributes) = 0;  // 4Eh
    virtual FarPtr dos_get_dta() = 0;                                       // 2Fh
    virtual DosTime dos_get_time() = 0;                                     // 2Ch
    virtual FarPtr dos_get_vector(uint8_t vector) = 0;                      // 35h
    virtual void dos_set_vector(uint8_t vector, FarPtr handler) = 0;        // 25h
    [[noreturn]] virtual void dos_exit(uint8_t code) = 0;                   // 4Ch
};

// --- the binding ---------------------------------------------------------------------------------

// Set by whoever runs the program; the one global of the program. (Inline: every platform
// call of the program goes through `bound`, tens of thousands of times a virtual second.)
namespace detail {
inline Platform* bound_platform = nullptr;
}  // namespace detail
inline void bind(Platform* platform) {
    detail::bound_platform = platform;
}
inline Platform& bound() {
    return *detail::bound_platform;
}
inline Platform* bound_or_null() {
    return detail::bound_platform;
}

// Memory by far pointer; words are little-endian, and their second byte wraps inside the segment.
inline uint8_t* address_of(FarPtr at) {
    return bound().address_space + at.linear();
}
inline uint8_t peek8(FarPtr at) {
    return *address_of(at);
}
inline void poke8(FarPtr at, uint8_t value) {
    *address_of(at) = value;
}
inline uint16_t peek16(FarPtr at) {
    return static_cast<uint16_t>(peek8(at) | (peek8(at + 1) << 8));
}
inline void poke16(FarPtr at, uint16_t value) {
    poke8(at, static_cast<uint8_t>(value));
    poke8(at + 1, static_cast<uint8_t>(value >> 8));
}
inline uint32_t peek32(FarPtr at) {
    return peek16(at) | (uint32_t{peek16(at + 2)} << 16);
}

// A record of the program's data segment at a fixed offset. Records are packed structs of exact
// widths, so they have the layout a DOS compiler would give them.
inline FarPtr data_address(uint16_t offset) {
    return FarPtr(bound().data_segment, offset);
}
template <typename T>
inline T& record(uint16_t offset) {
    static_assert(alignof(T) == 1, "records are packed");
    return *reinterpret_cast<T*>(address_of(data_address(offset)));
}
// The far address of a record's byte, for DOS calls and DMA.
template <typename T>
inline FarPtr far_address_of(const T& object) {
    const auto* byte = reinterpret_cast<const uint8_t*>(&object);
    const auto linear = static_cast<uint32_t>(byte - bound().address_space);
    const uint16_t segment = bound().data_segment;
    return FarPtr(segment, static_cast<uint16_t>(linear - (uint32_t{segment} << 4)));
}

inline uint8_t port_in(uint16_t port) {
    return bound().port_in(port);
}
inline void port_out(uint16_t port, uint8_t value) {
    bound().port_out(port, value);
}
inline void disable_interrupts() {
    bound().disable_interrupts();
}
inline void enable_interrupts() {
    bound().enable_interrupts();
}
inline bool interrupts_enabled() {
    return bound().interrupts_enabled();
}
inline CpuRegisters registers() {
    return bound().registers();
}
inline void load_data_segment(uint16_t segment) {
    bound().load_data_segment(segment);
}
inline void load_stack(uint16_t segment, uint16_t pointer) {
    bound().load_stack(segment, pointer);
}
inline FarPtr code_address(Handler handler) {
    return bound().code_address(handler);
}
inline void chain_to(FarPtr code) {
    bound().chain_to(code);
}
inline void pause() {
    bound().pause();
}

inline void bios_set_video_mode(uint8_t mode) {
    bound().bios_set_video_mode(mode);
}
inline void bios_toggle_blink(uint8_t selector) {
    bound().bios_toggle_blink(selector);
}
inline uint16_t bios_read_key() {
    return bound().bios_read_key();
}
inline KeyPeek bios_peek_key() {
    return bound().bios_peek_key();
}

inline DosResult<uint16_t> dos_resize_block(uint16_t segment, uint16_t paragraphs) {
    return bound().dos_resize_block(segment, paragraphs);
}
inline DosResult<uint16_t> dos_allocate(uint16_t paragraphs) {
    return bound().dos_allocate(paragraphs);
}
inline uint16_t dos_free(uint16_t segment) {
    return bound().dos_free(segment);
}
inline DosResult<uint16_t> dos_open(FarPtr name, uint8_t access) {
    return bound().dos_open(name, access);
}
inline uint16_t dos_close(uint16_t handle) {
    return bound().dos_close(handle);
}
inline DosResult<uint16_t> dos_read(uint16_t handle, FarPtr buffer, uint16_t count) {
    return bound().dos_read(handle, buffer, count);
}
inline DosResult<uint32_t> dos_seek(uint16_t handle, SeekOrigin origin, int32_t offset) {
    return bound().dos_seek(handle, origin, offset);
}
inline uint16_t dos_find_first(FarPtr name, uint16_t attributes) {
    return bound().dos_find_first(name, attributes);
}
inline FarPtr dos_get_dta() {
    return bound().dos_get_dta();
}
inline DosTime dos_get_time() {
    return bound().dos_get_time();
}
inline FarPtr dos_get_vector(uint8_t vector) {
    return bound().dos_get_vector(vector);
}
inline void dos_set_vector(uint8_t vector, FarPtr handler) {
    bound().dos_set_vector(vector, handler);
}
[[noreturn]] inline void dos_exit(uint8_t code) {
    bound().dos_exit(code);
    throw ProgramExit{code};  // an exit never returns, whatever the platform does
}

// --- the program image ---------------------------------------------------------------------------

// What a DOS loader needs to know of the program: the sizes of its code, data and stack, how to
// put the initial values into its data segment, and where it starts. The machine lays the image
// out as a small-model executable: PSP, code, data, then the stack in a segment of its own.
struct ProgramImage {
    uint16_t code_bytes = 0;   // room for handler entry points
    uint16_t data_bytes = 0;   // the data segment: every static record
    uint16_t stack_bytes = 0;  // the stack, in its own segment above the data
    // Writes the initial values of every record into the data segment (called at load, with the
    // platform already bound; `record<T>` works inside it).
    void (*initialise_data)() = nullptr;
    // The program's start. DOS enters it with DS = ES = the PSP and SS:SP at the top of the stack.
    void (*entry)() = nullptr;
};

}  // namespace platform
