// The scenes' records in the demo's region of the data segment, after the driver's: scene one's
// walking figure (its place, its pose and the walk cycle), the headlines, and the figure's three
// images. The snowfall keeps its own record (snowfall.hpp).
#pragma once

#include <cstdint>

#include "demo/driver_data.hpp"
#include "demo/figure_images.hpp"
#include "system/data_segment.hpp"
#include "system/platform.hpp"

inline constexpr char HEADLINE[] = "Merry Christmas!";
inline constexpr char DARK_ROOM_LINE[] = "Try watching this in the dark!";

inline constexpr uint16_t WALK_CYCLE_POSES = 4;

#pragma pack(push, 1)

struct SceneOneState {
    uint16_t figure_x;      // the figure's left edge: a multiple of 3 from 0 to 183
    uint16_t figure_frame;  // the pose last drawn, an index into figure_frames
    // Near addresses of the poses' sprite records, in walk order: stand, stride 1, stand,
    // stride 2.
    uint16_t figure_frames[WALK_CYCLE_POSES];
};

struct SceneTexts {
    char headline[sizeof(HEADLINE)];  // scenes one and two
    char dark_room_line[sizeof(DARK_ROOM_LINE)];
};

struct FigureRecords {
    FigureImage stand;
    FigureImage stride_1;
    FigureImage stride_2;
};

#pragma pack(pop)

inline constexpr uint16_t SCENE_ONE_STATE_OFFSET = DEMO_SCENES_OFFSET;
inline constexpr uint16_t SNOWFALL_STATE_OFFSET = DEMO_SCENES_OFFSET + 0x10;
inline constexpr uint16_t SCENE_TEXTS_OFFSET = DEMO_SCENES_OFFSET + 0x20;
inline constexpr uint16_t FIGURE_RECORDS_OFFSET = DEMO_SCENES_OFFSET + 0x80;

static_assert(SCENE_ONE_STATE_OFFSET + sizeof(SceneOneState) <= SNOWFALL_STATE_OFFSET);
static_assert(SCENE_TEXTS_OFFSET + sizeof(SceneTexts) <= FIGURE_RECORDS_OFFSET);
static_assert(FIGURE_RECORDS_OFFSET + sizeof(FigureRecords) <= data_segment::DEMO.end());

inline SceneOneState& scene_one_state() {
    return platform::record<SceneOneState>(SCENE_ONE_STATE_OFFSET);
}
inline SceneTexts& scene_texts() {
    return platform::record<SceneTexts>(SCENE_TEXTS_OFFSET);
}
inline FigureRecords& figure_records() {
    return platform::record<FigureRecords>(FIGURE_RECORDS_OFFSET);
}

// The figure at the left edge before its first step, the walk cycle, the texts and the images.
void scenes_initialise_data();
