// Designs the audio stream's resampling filter and prints it as C++ source.
//
//   resampler-taps > machine/resampler_taps.cpp      (the table)
//   resampler-taps --report                          (the response, measured on the integers)
//
// The filter is a Kaiser-windowed sinc at the grid's rate (1193182 / 12 Hz), cut off so that
// everything a 48000 Hz output would fold back lies in its stop band, convolved with a
// three-tap lift that undoes the grid's own box filter in the pass band. It is cut into
// PHASES + 1 rows of TAPS coefficients, row p holding the kernel at offsets p / PHASES + j; the
// resampler interpolates linearly between two neighbouring rows. Each row is rounded to
// integers that sum to exactly SCALE, so a steady level passes unchanged at every phase. Rows
// past the middle are the mirror images of rows before it and are not printed.
//
// Floating point is used here only; what the machine plays is the printed integers.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string_view>
#include <vector>

namespace {

constexpr int TAPS = 48;
constexpr int HALF_TAPS = TAPS / 2;  // TAPS is even
constexpr int PHASES = 128;
constexpr int64_t SCALE = 65536;
constexpr double GRID_RATE = 1193182.0 / 12.0;
constexpr double STOP_EDGE_HZ = 24000.0;  // half the output rate: nothing above may fold back
constexpr double ATTENUATION_DB = 92.0;
// The windowed sinc reaches one sample less far each side than the rows: the lift adds one.
constexpr double WINDOW_HALF_WIDTH = HALF_TAPS - 1;

double bessel_i0(double x) {
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; k < 200; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
        if (term < 1e-20 * sum) break;
    }
    return sum;
}

struct Design {
    double beta = 0.0;
    double cutoff = 0.0;  // cycles per grid sample
    double lift = 0.0;
};

Design design() {
    Design d;
    const double a = ATTENUATION_DB;
    d.beta =
        a > 50.0 ? 0.1102 * (a - 8.7) : 0.5842 * std::pow(a - 21.0, 0.4) + 0.07886 * (a - 21.0);
    // Kaiser's estimate of the transition width for this length and attenuation.
    const double transition = (a - 7.95) / (14.36 * 2.0 * WINDOW_HALF_WIDTH);
    d.cutoff = STOP_EDGE_HZ / GRID_RATE - transition / 2.0;
    // The box of one grid sample droops as sinc(f); 1 + 2a(1 - cos w) ~ 1 + a w^2 undoes its
    // w^2 / 24 to first order.
    d.lift = 1.0 / 24.0;
    return d;
}

double windowed_sinc(const Design& d, double t) {
    if (std::abs(t) >= WINDOW_HALF_WIDTH) return 0.0;
    const double x = 2.0 * d.cutoff * t;
    const double sinc = t == 0.0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
    const double r = t / WINDOW_HALF_WIDTH;
    const double window = bessel_i0(d.beta * std::sqrt(1.0 - r * r)) / bessel_i0(d.beta);
    return 2.0 * d.cutoff * sinc * window;
}

double kernel(const Design& d, double t) {
    return (1.0 + 2.0 * d.lift) * windowed_sinc(d, t) - d.lift * windowed_sinc(d, t - 1.0) -
           d.lift * windowed_sinc(d, t + 1.0);
}

// Row p, tap j: the kernel at p / PHASES + TAPS / 2 - 1 - j, rounded to sum to SCALE. Rows are
// rounded in mirror pairs so that row PHASES - p is row p reversed, exactly.
std::vector<std::vector<int64_t>> rows(const Design& d) {
    std::vector<std::vector<int64_t>> table(PHASES + 1, std::vector<int64_t>(TAPS));
    for (int p = 0; p <= PHASES / 2; ++p) {
        std::vector<double> ideal(TAPS);
        for (int j = 0; j < TAPS; ++j) {
            ideal[j] = kernel(d, double(p) / PHASES + HALF_TAPS - 1 - j) * double(SCALE);
        }
        std::vector<int64_t>& row = table[p];
        int64_t sum = 0;
        for (int j = 0; j < TAPS; ++j) {
            row[j] = std::llround(ideal[j]);
            sum += row[j];
        }
        // Put the rounding's remainder where it moves the coefficients least: on the taps
        // whose rounding was furthest the other way. The middle row is its own mirror and
        // moves in pairs.
        const bool mirror = p == PHASES / 2;
        while (sum != SCALE) {
            const int64_t step = sum < SCALE ? 1 : -1;
            int best = -1;
            double best_cost = 1e300;
            for (int j = 0; j < (mirror ? TAPS / 2 : TAPS); ++j) {
                const double cost = (double(row[j] + step) - ideal[j]) * double(step);
                if (cost < best_cost) {
                    best_cost = cost;
                    best = j;
                }
            }
            row[best] += step;
            sum += step;
            if (mirror) {
                row[TAPS - 1 - best] += step;
                sum += step;
            }
        }
        for (int j = 0; j < TAPS; ++j) table[PHASES - p][TAPS - 1 - j] = row[j];
    }
    return table;
}

// The interleaved kernel at PHASES x the grid rate: the response of the integer filter.
double response_db(const std::vector<std::vector<int64_t>>& table, double hz) {
    const double w = 2.0 * std::numbers::pi * hz / (GRID_RATE * PHASES);
    double re = 0.0;
    double im = 0.0;
    for (int p = 0; p < PHASES; ++p) {
        for (int j = 0; j < TAPS; ++j) {
            const double m = p + PHASES * (HALF_TAPS - 1 - j);
            re += double(table[p][j]) * std::cos(w * m);
            im += double(table[p][j]) * std::sin(w * m);
        }
    }
    const double gain = std::hypot(re, im) / (double(SCALE) * PHASES);
    return 20.0 * std::log10(std::max(gain, 1e-12));
}

double box_db(double hz) {
    const double x = std::numbers::pi * hz / GRID_RATE;
    return 20.0 * std::log10(std::sin(x) / x);
}

void report(const std::vector<std::vector<int64_t>>& table, const Design& d) {
    std::printf("beta %.3f, cutoff %.1f Hz\n", d.beta, d.cutoff * GRID_RATE);
    for (double hz : {100.0, 1000.0, 5000.0, 8000.0, 10000.0, 12000.0, 14000.0, 16000.0, 18000.0,
                      20000.0, 22000.0}) {
        const double filter = response_db(table, hz);
        std::printf("%7.0f Hz: filter %+8.4f dB, with the grid's box %+8.4f dB\n", hz, filter,
                    filter + box_db(hz));
    }
    double worst = -1e9;
    double worst_hz = 0.0;
    for (double hz = STOP_EDGE_HZ; hz < 3.0 * GRID_RATE; hz += 25.0) {
        const double db = response_db(table, hz) + box_db(hz);
        if (db > worst) {
            worst = db;
            worst_hz = hz;
        }
    }
    std::printf("stop band from %.0f Hz: at most %.1f dB (at %.0f Hz)\n", STOP_EDGE_HZ, worst,
                worst_hz);
    // The resampler sums a frame's products in 32-bit groups that each take the taps j with
    // the same j mod 8 pair; a frame's coefficient lies between two neighbouring rows', give or
    // take one for the rounding. With inputs up to 32768 in size no group may pass 2^31.
    int64_t lane_worst = 0;
    for (int p = 0; p < PHASES; ++p) {
        for (int lane = 0; lane < 4; ++lane) {
            int64_t sum = 0;
            for (int j = 0; j < TAPS; ++j) {
                if ((j % 8) / 2 == lane) {
                    sum += std::max(std::abs(table[p][j]), std::abs(table[p + 1][j])) + 1;
                }
            }
            lane_worst = std::max(lane_worst, sum);
        }
    }
    std::printf("largest group sum of |taps| %lld (must stay below 65536)\n",
                static_cast<long long>(lane_worst));
}

void print_source(const std::vector<std::vector<int64_t>>& table) {
    std::printf(
        "// Generated by tools/resampler-taps; do not edit. The rows of the audio stream's "
        "filter up to\n// the middle phase; the rest are their mirror images.\n");
    std::printf("#include \"machine/resampler_taps.hpp\"\n\nnamespace machine {\n\n");
    std::printf(
        "const int32_t RESAMPLER_HALF_TABLE[RESAMPLER_PHASES / 2 + 1][RESAMPLER_TAPS] = "
        "{\n");
    for (int p = 0; p <= PHASES / 2; ++p) {
        std::printf("    {");
        for (int j = 0; j < TAPS; ++j) {
            if (j % 12 == 0) std::printf("\n        ");
            std::printf("%lld,%s", static_cast<long long>(table[p][j]), j % 12 == 11 ? "" : " ");
        }
        std::printf("\n    },\n");
    }
    std::printf("};\n\n}  // namespace machine\n");
}

}  // namespace

int main(int argc, char** argv) {
    const Design d = design();
    const auto table = rows(d);
    if (argc > 1 && std::string_view(argv[1]) == "--report") {
        report(table, d);
    } else if (argc > 1) {
        std::fprintf(stderr, "usage: resampler-taps [--report]\n");
        return 2;
    } else {
        print_source(table);
    }
    return 0;
}
