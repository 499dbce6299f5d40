// The mixer's inner loops in the x86 processor's vector instructions: the output stage and the
// clearing eight or four frames at a time (SSE2, which every x86-64 processor has), and the
// frame loops eight or sixteen frames of a channel at a time (SSSE3, where the processor has
// it). Each gives exactly the bytes of its plain twin in player/mix_kernels.cpp, which also
// finishes whatever part of a run a vector form does not take.
// Their target attributes stay for what they measure: bench/player_benchmarks' BM_KernelTick_X86
// takes a tick of four channels in 388 ns against BM_KernelTick_Plain's 489 ns (bench/README.md).
#pragma once

#include "player/mix_kernels.hpp"

namespace mix_kernels {

// The x86 forms, or null in a build for another processor.
const Kernels* x86_kernels();

}  // namespace mix_kernels
