/*
 * Copies the figure's images and the texts into the data segment and sets scene one's starting
 * state, whose walk cycle points at those copies.
 */
#include "demo/scene_data.hpp"

#include <cstring>

namespace {

// Drops the segment, so the image must lie in the data segment.
uint16_t near_address(const FigureImage& image) {
    return platform::far_address_of(image).offset;
}

}  // namespace

void scenes_initialise_data() {
    FigureRecords& figures = figure_records();
    figures.stand = FIGURE_STAND;
    figures.stride_1 = FIGURE_STRIDE_1;
    figures.stride_2 = FIGURE_STRIDE_2;

    SceneOneState& scene_one = scene_one_state();
    // Scene one steps before it draws: from 0 and 0, the first beat shows stride_1 at x 3.
    scene_one.figure_x = 0;
    scene_one.figure_frame = 0;
    scene_one.figure_frames[0] = near_address(figures.stand);
    scene_one.figure_frames[1] = near_address(figures.stride_1);
    scene_one.figure_frames[2] = near_address(figures.stand);
    scene_one.figure_frames[3] = near_address(figures.stride_2);

    SceneTexts& texts = scene_texts();
    std::memcpy(texts.headline, HEADLINE, sizeof(HEADLINE));
    std::memcpy(texts.dark_room_line, DARK_ROOM_LINE, sizeof(DARK_ROOM_LINE));
}
