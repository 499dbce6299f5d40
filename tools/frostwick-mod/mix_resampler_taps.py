#!/usr/bin/env python3
"""Writes mix_resampler_taps.cpp: the two filters of the mixer's resampler (mix_resampler.hpp).

    python3 tools/frostwick-mod/mix_resampler_taps.py |
        clang-format --assume-filename=tools/frostwick-mod/mix_resampler_taps.cpp \
        > tools/frostwick-mod/mix_resampler_taps.cpp

The doubling filter makes each new sample halfway between two of the mix: a windowed sinc with
its zeros on the mix's own samples (so the samples between are the mix's own), cut off at a
quarter of the doubled rate, 64 taps. The second filter takes the doubled rate (44000 Hz) to
48000 Hz: twelve phases, a windowed low-pass at 19.75 kHz spanning 12 doubled samples, whose
band from 10 kHz to 34 kHz (where the first image of 10 kHz stands) is free, since the
doubling filter left nothing there; each phase is kept in a row of 16 taps centred as the
phases of a 16-sample filter would be, its outer taps zero. Both windows are Kaiser windows;
each filter (each phase) sums to exactly 1 << 15, so a constant level stays that level.
Plain Python, no libraries: the same table on every machine.
"""
import math

DOUBLING_TAPS = 64
DOUBLING_BETA = 8.5
PHASES = 12
PHASE_TAPS = 16  # a row's taps
SECOND_SPAN = 12  # the doubled samples a phase weighs
SECOND_BETA = 10.5
SECOND_CUTOFF = 19750 / 44000  # of the doubled rate
ONE = 1 << 15


def bessel_i0(x):
    term, total, k = 1.0, 1.0, 1
    while term > 1e-20 * total:
        term *= (x / (2 * k)) ** 2
        total += term
        k += 1
    return total


def kaiser(position, half_width, beta):
    ratio = position / half_width
    if abs(ratio) >= 1:
        return 0.0
    return bessel_i0(beta * math.sqrt(1 - ratio * ratio)) / bessel_i0(beta)


def sinc(x):
    return 1.0 if x == 0 else math.sin(math.pi * x) / (math.pi * x)


def rounded_to_sum(values, total):
    """Each value times `total` rounded, the rounding error put on the largest taps."""
    scale = total / sum(values)
    exact = [v * scale for v in values]
    taps = [round(v) for v in exact]
    order = sorted(range(len(taps)), key=lambda i: -abs(exact[i]))
    left, at = total - sum(taps), 0
    while left != 0:
        step = 1 if left > 0 else -1
        taps[order[at % len(order)]] += step
        left -= step
        at += 1
    return taps


def doubling():
    half = DOUBLING_TAPS / 2
    # Tap j reads mix sample n - 31 + j for the new sample at n + 1/2.
    values = []
    for j in range(DOUBLING_TAPS):
        position = (DOUBLING_TAPS - 1) / 2 - j
        values.append(sinc(position) * kaiser(position, half, DOUBLING_BETA))
    return rounded_to_sum(values, ONE)


def second():
    phases = []
    half = PHASE_TAPS / 2
    for p in range(PHASES):
        values = []
        # Tap i reads doubled sample base - 7 + i for the frame at base + p / 12.
        for i in range(PHASE_TAPS):
            position = p / PHASES + (half - 1) - i
            values.append(2 * SECOND_CUTOFF * sinc(2 * SECOND_CUTOFF * position) *
                          kaiser(position, SECOND_SPAN / 2, SECOND_BETA))
        phases.append(rounded_to_sum(values, ONE))
    return phases


def rows(values, indent):
    lines, line = [], indent
    for v in values:
        word = f"{v},"
        if len(line) + len(word) + 1 > 100:
            lines.append(line.rstrip())
            line = indent
        line += word + " "
    lines.append(line.rstrip())
    return "\n".join(lines)


def main():
    print("// Made by mix_resampler_taps.py in this folder; change that, not this.")
    print('#include "tools/frostwick-mod/mix_resampler.hpp"')
    print()
    print("namespace frostwick_mod {")
    print()
    print("alignas(32) const int16_t MixResampler::DOUBLING[DOUBLING_TAPS] = {")
    print(rows(doubling(), "    "))
    print("};")
    print()
    print("alignas(32) const int16_t MixResampler::SECOND[PHASES][PHASE_TAPS] = {")
    for phase in second():
        print("    {")
        print(rows(phase, "        "))
        print("    },")
    print("};")
    print()
    print("}  // namespace frostwick_mod")


if __name__ == "__main__":
    main()
