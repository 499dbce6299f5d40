// Scene one's snowfall: single-pixel flakes that fall over the picture without damaging it.
#pragma once

void snow_init();  // obtains the flakes' block and scatters them; draws nothing
void snow_step();  // moves every flake by one step
void snow_free();  // returns the block to DOS
