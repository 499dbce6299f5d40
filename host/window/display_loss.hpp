// A display whose server goes away during a run. The X library learns of it inside a read of
// the window's events, calls its I/O error handler and then ends the process itself, leaving
// every output's hidden temporary behind. The handler installed here runs `on_lost` instead,
// which is to end the run at once (it cannot go on, and the library's state is past use); it
// must not return.
#pragma once

namespace host {

// Installs the handler when the window is on an X display (SDL's x11 driver); false when it is
// not (another display system ends in its own way).
bool on_display_lost(void (*on_lost)());

}  // namespace host
