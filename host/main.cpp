#include <cstdio>

#include "demo/program.hpp"
#include "machine/machine.hpp"

int main() {
    machine::Machine pc;
    pc.load_program(frostwick_program_image());
    return pc.run();
}
