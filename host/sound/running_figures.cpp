/*
 * Summarises a stream of values of any length in bounded memory. One class counts values into
 * equal bins and finds percentiles by walking the counts; the other keeps sums of consecutive
 * blocks and averages the first or last tenth from them. Both give up some exactness for that: a
 * percentile is read as a bin's centre, and a tenth may use part of a block at its mean.
 */
#include "host/sound/running_figures.hpp"

#include <algorithm>
#include <cmath>

namespace host {

// The extra bin puts one centre on zero: range 500 and width 0.02 give 50001 bins, with bin 25000
// centred on 0.
BoundedHistogram::BoundedHistogram(double range, double bin_width)
    : range_(range),
      bin_width_(bin_width),
      bins_(static_cast<size_t>(std::lround(2 * range / bin_width)) + 1, 0) {}

size_t BoundedHistogram::bin_of(double value) const {
    if (!(value > -range_)) return 0;  // NaN too
    if (value >= range_) return bins_.size() - 1;
    const double index = std::floor((value + range_) / bin_width_ + 0.5);
    return std::min(static_cast<size_t>(index), bins_.size() - 1);
}

double BoundedHistogram::centre_of(size_t bin) const {
    return -range_ + static_cast<double>(bin) * bin_width_;
}

void BoundedHistogram::add(double value) {
    if (count_ == 0) {
        min_ = value;
        max_ = value;
    } else {
        min_ = std::min(min_, value);
        max_ = std::max(max_, value);
    }
    uint32_t& bin = bins_[bin_of(value)];
    // A full counter stays at its maximum instead of wrapping to 0.
    if (bin != UINT32_MAX) ++bin;
    ++count_;
}

double BoundedHistogram::percentile(double share) const {
    if (count_ == 0) return 0;
    // The same rank a sorted copy would be read at.
    const auto rank = static_cast<uint64_t>(share * static_cast<double>(count_ - 1));
    uint64_t seen = 0;
    for (size_t bin = 0; bin < bins_.size(); ++bin) {
        seen += bins_[bin];
        // The clamp keeps a bin's centre within the values really seen: a lone 0.005 is returned
        // as 0.005, not 0.
        if (seen > rank) return std::clamp(centre_of(bin), min_, max_);
    }
    return max_;
}

double BoundedHistogram::absolute_percentile(double share) const {
    if (count_ == 0) return 0;
    const auto rank = static_cast<uint64_t>(share * static_cast<double>(count_ - 1));
    const size_t zero = bins_.size() / 2;
    const double largest = std::max(std::abs(min_), std::abs(max_));
    uint64_t seen = 0;
    // Walks outwards from the zero bin, adding both sides at each distance; the zero bin itself
    // must count once.
    for (size_t distance = 0; distance <= zero; ++distance) {
        seen += bins_[zero + distance];
        if (distance > 0) seen += bins_[zero - distance];
        if (seen > rank) return std::min(static_cast<double>(distance) * bin_width_, largest);
    }
    return largest;
}

void TenthMeans::add(double value) {
    if (blocks_.empty() || blocks_.back().count == block_size_) {
        if (blocks_.size() == BLOCKS) {
            // Every block in use: pairs become one, twice the size.
            for (size_t index = 0; index < BLOCKS / 2; ++index) {
                const Block& one = blocks_[2 * index];
                const Block& two = blocks_[2 * index + 1];
                blocks_[index] = {one.sum + two.sum, one.count + two.count};
            }
            blocks_.resize(BLOCKS / 2);
            // Every block was full, so each merged one is full at the doubled size too, and the
            // check below opens a new block.
            block_size_ *= 2;
        }
        if (blocks_.empty() || blocks_.back().count == block_size_) blocks_.push_back({});
    }
    blocks_.back().sum += value;
    ++blocks_.back().count;
    ++count_;
}

double TenthMeans::tenth(bool last) const {
    if (count_ == 0) return 0;
    const uint64_t wanted = std::max<uint64_t>(1, count_ / 10);
    double sum = 0;
    uint64_t taken = 0;
    // Whole blocks from the chosen end, then the share of the next that a tenth still needs.
    for (size_t step = 0; step < blocks_.size() && taken < wanted; ++step) {
        const Block& block = blocks_[last ? blocks_.size() - 1 - step : step];
        const uint64_t use = std::min(block.count, wanted - taken);
        // Part of a block counts at its mean: one value needed from a block of 4 with sum 20 adds
        // 5.
        sum += block.sum * static_cast<double>(use) / static_cast<double>(block.count);
        taken += use;
    }
    return sum / static_cast<double>(taken);
}

}  // namespace host
