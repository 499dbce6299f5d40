// The demo driver's record in the demo's region of the data segment: the three song names, the
// intro text and scene one's frame target. The scenes' own records follow from
// DEMO_SCENES_OFFSET.
#pragma once

#include <cstdint>

#include "demo/intro_text.hpp"
#include "system/data_segment.hpp"
#include "system/platform.hpp"

inline constexpr char SCENE_ONE_SONG[] = "HereClas.MOD";
inline constexpr char SCENE_TWO_SONG[] = "MyJBels3.MOD";
inline constexpr char SCENE_THREE_SONG[] = "Sleigh.MOD";

#pragma pack(push, 1)

struct DemoDriverData {
    // The BIOS tick (low 16 bits) of scene one's last frame.
    uint16_t frame_target;
    // NUL-terminated, opened by name alone from the current directory.
    char scene_one_song[sizeof(SCENE_ONE_SONG)];
    char scene_two_song[sizeof(SCENE_TWO_SONG)];
    char scene_three_song[sizeof(SCENE_THREE_SONG)];
    char intro_text[sizeof(INTRO_TEXT)];
};

#pragma pack(pop)

inline constexpr uint16_t DEMO_DRIVER_DATA_OFFSET = data_segment::DEMO.offset;
inline constexpr uint16_t DEMO_SCENES_OFFSET = data_segment::DEMO.offset + 0x0400;
static_assert(DEMO_DRIVER_DATA_OFFSET + sizeof(DemoDriverData) <= DEMO_SCENES_OFFSET);
static_assert(DEMO_SCENES_OFFSET < data_segment::DEMO.end());

inline DemoDriverData& demo_driver_data() {
    return platform::record<DemoDriverData>(DEMO_DRIVER_DATA_OFFSET);
}

// Puts the song names and the intro text in place and the frame target at 0.
void demo_driver_initialise_data();
