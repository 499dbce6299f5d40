#include "machine/dos.hpp"

namespace machine {

// Placeholder bodies: the full DOS is built in its own change.
Dos::Dos(Memory& memory, Cpu& cpu, SystemBus& bus, std::filesystem::path current_directory)
    : memory_(memory), cpu_(cpu), bus_(bus), current_directory_(std::move(current_directory)) {}

ProgramLayout Dos::load_program(const platform::ProgramImage& image) {
    ProgramLayout layout;
    layout.psp = 0x0800;
    layout.code_segment = static_cast<uint16_t>(layout.psp + 0x10);
    layout.data_segment =
        static_cast<uint16_t>(layout.code_segment + (image.code_bytes + 15u) / 16u);
    layout.stack_segment =
        static_cast<uint16_t>(layout.data_segment + (image.data_bytes + 15u) / 16u);
    layout.stack_pointer = image.stack_bytes;
    return layout;
}

platform::DosResult<uint16_t> Dos::resize_block(uint16_t, uint16_t) { return {}; }
platform::DosResult<uint16_t> Dos::allocate(uint16_t) {
    return {platform::DOS_INSUFFICIENT_MEMORY, 0};
}
uint16_t Dos::free(uint16_t) { return 0; }
platform::DosResult<uint16_t> Dos::open(platform::FarPtr, uint8_t) {
    return {platform::DOS_FILE_NOT_FOUND, 0};
}
uint16_t Dos::close(uint16_t) { return platform::DOS_INVALID_HANDLE; }
platform::DosResult<uint16_t> Dos::read(uint16_t, platform::FarPtr, uint16_t) {
    return {platform::DOS_INVALID_HANDLE, 0};
}
platform::DosResult<uint32_t> Dos::seek(uint16_t, platform::SeekOrigin, int32_t) {
    return {platform::DOS_INVALID_HANDLE, 0};
}
uint16_t Dos::find_first(platform::FarPtr, uint16_t) { return platform::DOS_FILE_NOT_FOUND; }
platform::FarPtr Dos::dta() const { return {}; }
platform::DosTime Dos::time() const { return {}; }
platform::FarPtr Dos::get_vector(uint8_t vector) const {
    return memory_.read_far(platform::FarPtr(0, static_cast<uint16_t>(vector * 4)));
}
void Dos::set_vector(uint8_t vector, platform::FarPtr handler) {
    memory_.write_far(platform::FarPtr(0, static_cast<uint16_t>(vector * 4)), handler);
}
void Dos::terminate(uint8_t) {}

}  // namespace machine
