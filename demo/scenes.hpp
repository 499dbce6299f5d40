// The scenes' steps, as the driver calls them. Each scene draws its picture once, then the
// driver's scene loop calls its body: scene one's frame once per due BIOS tick, scenes two and
// three's beat step on every iteration. A body that finds bit 0 of the beat flags set stores 0
// into the whole word before it acts on the beat.
#pragma once

// Scene one: the headline, the tree and the snowfall, then the walking figure on the beat.
void scene_one_picture();   // in mode 13h on a black screen; starts the snowfall last
void scene_one_frame();     // one frame: the snow, and on a beat the figure's next step
void scene_one_clean_up();  // after song_stop, player_stop and mod_free: ends the snowfall

// Scenes two and three: gradient pictures whose colour groups flash on the beat.
void scene_two_picture();
void scene_two_beat();
void scene_three_picture();
void scene_three_beat();
