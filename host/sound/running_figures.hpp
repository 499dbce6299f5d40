// Figures over a run of any length in a fixed amount of memory: the window measures every
// picture, for hours, and --stats reports percentiles and the drift between the start and the
// end of the run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace host {

// Counts of values in fixed-width bins over [-range, +range]; values beyond fall in the end
// bins. Percentiles are exact to half a bin inside the range; the smallest and largest values
// are kept exactly.
class BoundedHistogram {
  public:
    BoundedHistogram(double range, double bin_width);

    void add(double value);
    uint64_t count() const { return count_; }
    double min() const { return count_ == 0 ? 0 : min_; }
    double max() const { return count_ == 0 ? 0 : max_; }
    // The value at `share` (0 to 1) of the sorted values: of the values themselves, or of their
    // distances from zero.
    double percentile(double share) const;
    double absolute_percentile(double share) const;

  private:
    size_t bin_of(double value) const;
    double centre_of(size_t bin) const;

    double range_;
    double bin_width_;
    std::vector<uint32_t> bins_;  // bin k holds [-range + (k - 0.5) w, -range + (k + 0.5) w)
    uint64_t count_ = 0;
    double min_ = 0;
    double max_ = 0;
};

// The mean of the first and of the last tenth of a series whose length is not known in
// advance. The series is kept as the sums of consecutive blocks; when the blocks are all used,
// neighbours merge and each block covers twice as many values. So a tenth is measured to
// within one block in ten, however long the series.
class TenthMeans {
  public:
    static constexpr size_t BLOCKS = 1000;

    void add(double value);
    uint64_t count() const { return count_; }
    double first_tenth() const { return tenth(false); }
    double last_tenth() const { return tenth(true); }

  private:
    double tenth(bool last) const;

    struct Block {
        double sum = 0;
        uint64_t count = 0;
    };
    std::vector<Block> blocks_;
    uint64_t block_size_ = 1;
    uint64_t count_ = 0;
};

}  // namespace host
