// Every hidden temporary an output file has open, known to the process, so that a program
// ended at once (a second Ctrl+C, a lost display) can remove them all on its way out, from a
// signal handler if need be. Kept in a fixed table of folder descriptors and names, so that
// removing them allocates nothing and follows no path that may have moved.
#pragma once

namespace frostwick_output {

// Records `name` in the folder open as `folder`; the slot to forget it by, or -1 when the
// table is full or the name too long (that one temporary then stays if the process ends at
// once).
int remember_temporary(int folder, const char* name);
// The temporary is gone or has its final name.
void forget_temporary(int slot);
// Removes every temporary remembered. Async-signal-safe: only unlinkat.
void remove_temporaries();

}  // namespace frostwick_output
