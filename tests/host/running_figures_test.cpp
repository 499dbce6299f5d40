#include "host/sound/running_figures.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <vector>

namespace {

using host::BoundedHistogram;
using host::TenthMeans;

double exact_percentile(std::vector<double> values, double share) {
    std::sort(values.begin(), values.end());
    return values[static_cast<size_t>(share * static_cast<double>(values.size() - 1))];
}

double exact_mean(const std::vector<double>& values, size_t first, size_t last) {
    return std::accumulate(values.begin() + static_cast<std::ptrdiff_t>(first),
                           values.begin() + static_cast<std::ptrdiff_t>(last), 0.0) /
           static_cast<double>(last - first);
}

// The histogram against a sorted copy, for spreads inside its range, skewed, and reaching past
// it (which the kept extremes bound).
TEST(BoundedHistogram, PercentilesMatchASortedCopyToHalfABin) {
    struct Case {
        const char* name;
        double mean;
        double spread;
    };
    for (const Case& test : {Case{"centred", 0.0, 3.0}, Case{"behind", 12.0, 0.5},
                             Case{"ahead", -40.0, 8.0}, Case{"past the range", 300.0, 400.0}}) {
        SCOPED_TRACE(test.name);
        std::mt19937 random(7);
        std::normal_distribution<double> draw(test.mean, test.spread);
        BoundedHistogram histogram(500.0, 0.02);
        std::vector<double> values;
        for (int i = 0; i < 20000; ++i) {
            values.push_back(draw(random));
            histogram.add(values.back());
        }
        std::vector<double> absolute(values);
        for (double& value : absolute) value = std::abs(value);
        EXPECT_EQ(histogram.count(), values.size());
        EXPECT_EQ(histogram.min(), *std::min_element(values.begin(), values.end()));
        EXPECT_EQ(histogram.max(), *std::max_element(values.begin(), values.end()));
        const bool inside = test.mean + 5 * test.spread < 500.0;
        for (double share : {0.0, 0.5, 0.99, 1.0}) {
            if (!inside) {
                // Past the range only the end bins are blurred, never beyond the extremes.
                EXPECT_LE(histogram.percentile(share), histogram.max());
                EXPECT_GE(histogram.percentile(share), histogram.min());
                continue;
            }
            EXPECT_NEAR(histogram.percentile(share), exact_percentile(values, share), 0.011);
            EXPECT_NEAR(histogram.absolute_percentile(share), exact_percentile(absolute, share),
                        0.021);
        }
    }
    const BoundedHistogram empty(1.0, 0.5);
    EXPECT_EQ(empty.percentile(0.5), 0.0);
    EXPECT_EQ(empty.absolute_percentile(0.99), 0.0);
}

// A queue depth that drifts: the tenths measured in blocks agree with the exact means, for
// series short enough to need no merging and long enough to merge many times.
TEST(TenthMeans, FirstAndLastTenthFollowADriftOfAnyLength) {
    for (const size_t length :
         {size_t{1}, size_t{7}, size_t{999}, size_t{1001}, size_t{123457}, size_t{2000000}}) {
        SCOPED_TRACE(length);
        TenthMeans means;
        std::vector<double> values;
        for (size_t i = 0; i < length; ++i) {
            values.push_back(20.0 + 10.0 * static_cast<double>(i) / static_cast<double>(length) +
                             static_cast<double>(i % 3));
            means.add(values.back());
        }
        const size_t tenth = std::max<size_t>(1, length / 10);
        // One block in a tenth at most: the drift over a hundredth of the run.
        const double tolerance = 0.15 + 1e-9;
        EXPECT_NEAR(means.first_tenth(), exact_mean(values, 0, tenth), tolerance);
        EXPECT_NEAR(means.last_tenth(), exact_mean(values, length - tenth, length), tolerance);
    }
}

}  // namespace
