// A platform that passes every call on to a machine, counting the DOS calls the player makes,
// recording port writes, and failing one chosen DOS call with a chosen error: how the tests
// reach the loader's failure paths (a read error, an allocation refused) one by one.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "machine/machine.hpp"
#include "system/platform.hpp"

namespace player_test {

// Only these kinds are numbered. Resizing a block, reading the time or setting a vector passes
// through uncounted and does not shift the numbers.
enum class DosCall : uint8_t { allocate, free, open, close, read, seek, find_first };

// While it exists, this object is the bound platform and the player's calls go through it to the
// machine. A counted call is first numbered and perhaps refused by injected(); otherwise the
// machine carries it out, and the sets of handles and blocks change only when the machine reports
// success. What was opened or allocated before construction is not in those sets.
class RecordingPlatform final : public platform::Platform {
  public:
    explicit RecordingPlatform(machine::Machine& machine) : machine_(machine) {
        address_space = machine.address_space;
        data_segment = machine.data_segment;
        platform::bind(this);
    }
    // Binds the machine again, not whatever was bound before, so recorders are used one after the
    // other and the machine has to outlive them.
    ~RecordingPlatform() override { platform::bind(&machine_); }
    // A copy would bind the machine again when it died, while the first recorder was still in use.
    RecordingPlatform(const RecordingPlatform&) = delete;
    RecordingPlatform& operator=(const RecordingPlatform&) = delete;

    // The DOS calls that count, numbered from 0 in the order they are made.
    std::vector<DosCall> calls;
    int call_count() const { return static_cast<int>(calls.size()); }
    // Makes DOS call number `call` fail with `error` (and do nothing).
    void fail_dos_call(int call, uint16_t error) { failure_ = {call, error}; }

    std::set<uint16_t> open_handles;
    std::set<uint16_t> held_blocks;        // allocated and not yet freed
    std::optional<uint16_t> refused_free;  // the block a failed free left allocated
    // Counts successful allocations and does not fall when a block is freed, unlike the size of
    // held_blocks.
    int allocations = 0;
    std::vector<std::pair<uint16_t, uint8_t>> port_writes;

    uint8_t port_in(uint16_t port) override { return machine_.port_in(port); }
    // The write is noted before the machine sees it, so the list keeps the order in which the
    // writes were issued.
    void port_out(uint16_t port, uint8_t value) override {
        port_writes.emplace_back(port, value);
        machine_.port_out(port, value);
    }
    void disable_interrupts() override { machine_.disable_interrupts(); }
    void enable_interrupts() override { machine_.enable_interrupts(); }
    bool interrupts_enabled() const override { return machine_.interrupts_enabled(); }
    platform::CpuRegisters registers() const override { return machine_.registers(); }
    void load_data_segment(uint16_t segment) override { machine_.load_data_segment(segment); }
    void load_stack(uint16_t segment, uint16_t pointer) override {
        machine_.load_stack(segment, pointer);
    }
    platform::FarPtr code_address(platform::Handler handler) override {
        return machine_.code_address(handler);
    }
    void chain_to(platform::FarPtr code) override { machine_.chain_to(code); }
    void pause() override { machine_.pause(); }
    void bios_set_video_mode(uint8_t mode) override { machine_.bios_set_video_mode(mode); }
    void bios_toggle_blink(uint8_t selector) override { machine_.bios_toggle_blink(selector); }
    uint16_t bios_read_key() override { return machine_.bios_read_key(); }
    platform::KeyPeek bios_peek_key() override { return machine_.bios_peek_key(); }

    platform::DosResult<uint16_t> dos_resize_block(uint16_t segment, uint16_t paragraphs) override {
        return machine_.dos_resize_block(segment, paragraphs);
    }
    // An injected refusal reports 0 as the value and never reaches the machine. A refusal by the
    // machine itself comes back unchanged, with the largest free size that DOS reports in it.
    platform::DosResult<uint16_t> dos_allocate(uint16_t paragraphs) override {
        if (const auto error = injected(DosCall::allocate)) return {*error, 0};
        const auto result = machine_.dos_allocate(paragraphs);
        if (result.ok()) {
            ++allocations;
            held_blocks.insert(result.value);
        }
        return result;
    }
    // After an injected refusal the block stays in held_blocks, because the machine still has it
    // allocated; refused_free tells a test which block to expect there.
    uint16_t dos_free(uint16_t segment) override {
        if (const auto error = injected(DosCall::free)) {
            refused_free = segment;
            return *error;
        }
        const uint16_t error = machine_.dos_free(segment);
        if (error == 0) held_blocks.erase(segment);
        return error;
    }
    platform::DosResult<uint16_t> dos_open(platform::FarPtr name, uint8_t access) override {
        if (const auto error = injected(DosCall::open)) return {*error, 0};
        const auto result = machine_.dos_open(name, access);
        if (result.ok()) open_handles.insert(result.value);
        return result;
    }
    // A refused close leaves the handle in open_handles: the machine was not asked, so the file
    // really is still open.
    uint16_t dos_close(uint16_t handle) override {
        if (const auto error = injected(DosCall::close)) return *error;
        const uint16_t error = machine_.dos_close(handle);
        if (error == 0) open_handles.erase(handle);
        return error;
    }
    platform::DosResult<uint16_t> dos_read(uint16_t handle, platform::FarPtr buffer,
                                           uint16_t count) override {
        if (const auto error = injected(DosCall::read)) return {*error, 0};
        return machine_.dos_read(handle, buffer, count);
    }
    platform::DosResult<uint32_t> dos_seek(uint16_t handle, platform::SeekOrigin origin,
                                           int32_t offset) override {
        if (const auto error = injected(DosCall::seek)) return {*error, 0};
        return machine_.dos_seek(handle, origin, offset);
    }
    uint16_t dos_find_first(platform::FarPtr name, uint16_t attributes) override {
        if (const auto error = injected(DosCall::find_first)) return *error;
        return machine_.dos_find_first(name, attributes);
    }
    platform::FarPtr dos_get_dta() override { return machine_.dos_get_dta(); }
    platform::DosTime dos_get_time() override { return machine_.dos_get_time(); }
    platform::FarPtr dos_get_vector(uint8_t vector) override {
        return machine_.dos_get_vector(vector);
    }
    void dos_set_vector(uint8_t vector, platform::FarPtr handler) override {
        machine_.dos_set_vector(vector, handler);
    }
    [[noreturn]] void dos_exit(uint8_t code) override { machine_.dos_exit(code); }

  private:
    // Takes the number before adding the call, so the first call is 0. A refused call is added as
    // well, which keeps calls[n] and the number n in step. The failure is not cleared, but each
    // number comes up once, so it strikes at most once.
    std::optional<uint16_t> injected(DosCall kind) {
        const int call = call_count();
        calls.push_back(kind);
        if (failure_ && failure_->first == call) return failure_->second;
        return std::nullopt;
    }

    machine::Machine& machine_;
    // Empty until fail_dos_call sets it. It holds one call number and its error, so a second
    // request replaces the first.
    std::optional<std::pair<int, uint16_t>> failure_;
};

}  // namespace player_test
