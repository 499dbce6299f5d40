// The intro screen's text in the writer's colour markup. It is written from column 24 of row 6
// onto a screen filled with white-on-red shade characters: the title in bright white on blue,
// then the message rows from column 1. Rows 10 to 14 are 75 characters wide and row 15 is 70,
// so that columns 76 to 80 keep the shade; rows 7 to 9 and 16 are passed over by bare CRs.
#pragma once

inline constexpr char INTRO_TEXT[] =
    "~W~&b Frostwick ~W~&r\r\r\r\r"
    // Four shade characters that blend into the background lead the first row.
    "\xB0\xB0\xB0\xB0 Hi, this is my first graphics and sound demo!  I wrote it all myself, \r"
    " including the sound routines.  And it's all written entirely in C++ too!! \r"
    " This requires VGA.  This updated (1996) version now has support for Sound \r"
    " Blaster Pro as well as the PC speaker and works great under Windows 95    \r"
    " (when you have a sound card).  This will autodetect most settings, but it \r"
    " assumes stereo and DMA 1.  If it works on a mono SB, please tell me. \r"
    "\r"
    " If you like it, please send me an e-mail at frostwick@example.org \r\r\r";
