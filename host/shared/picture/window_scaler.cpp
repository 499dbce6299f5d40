#include "host/shared/picture/window_scaler.hpp"

#include <algorithm>
#include <cstring>

namespace host {
namespace {

// When more than this share of the tiles changed (a palette change, a new scene), the whole
// box is drawn: row by row, a repeated row is a copy.
constexpr unsigned EVERYTHING_SHARE = 4;  // a quarter
// Areas at least this many pixels wide repeat a row by copying it.
constexpr unsigned COPY_WIDTH = 32;
// Areas up to this size have their rows fetched ahead of drawing.
constexpr unsigned PREFETCH_WIDTH = 64;
constexpr unsigned PREFETCH_HEIGHT = 32;
constexpr unsigned CACHE_LINE_PIXELS = 64 / 4;

// a and b mixed, b by weight / 256, every 8-bit channel at once: two channels at a time in the
// 16-bit lanes of a 32-bit word, where 255 x 256 still fits.
uint32_t blend(uint32_t a, uint32_t b, uint32_t weight) {
    const uint32_t keep = 256 - weight;
    const uint32_t even = ((a & 0x00FF00FFu) * keep + (b & 0x00FF00FFu) * weight) >> 8;
    const uint32_t odd = ((a >> 8) & 0x00FF00FFu) * keep + ((b >> 8) & 0x00FF00FFu) * weight;
    return (even & 0x00FF00FFu) | (odd & 0xFF00FF00u);
}

uint32_t* box_row(const WindowScaler::Box& box, unsigned y) {
    return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(box.pixels) +
                                       y * box.pitch_bytes);
}

struct SameColour {
    uint32_t operator()(uint32_t dot) const { return dot; }
};

struct PaletteColour {
    const std::array<uint32_t, 256>* colours;
    uint32_t operator()(uint8_t dot) const { return (*colours)[dot]; }
};

}  // namespace

void WindowScaler::set_filter(Filter filter) {
    if (filter == filter_) return;
    filter_ = filter;
    width_ = 0;  // the taps are made anew at the next draw
}

// Box pixel i is sampled at the centre of its own span of the repeated picture (k x n dots,
// k the least whole factor that reaches the box; 1 for a smooth picture), between the two
// nearest repeated dots, with the weight in 1/256 steps as a linear filter takes it. Inside a
// run of repeated dots both neighbours are the same picture dot, and no blending is needed.
std::vector<WindowScaler::Tap> WindowScaler::taps(unsigned box_size, unsigned picture_size,
                                                  Filter filter) {
    const uint64_t factor =
        filter == Filter::smooth ? 1 : (uint64_t{box_size} + picture_size - 1) / picture_size;
    const uint64_t repeated = factor * picture_size;
    std::vector<Tap> result(box_size);
    for (unsigned i = 0; i < box_size; ++i) {
        // (i + 1/2) x repeated / box - 1/2, in 1/256 of a repeated dot. Where the picture is
        // smaller than the box (only when smooth), the first pixels lie before the first dot's
        // centre and take that dot as it is.
        const uint64_t doubled = (2 * uint64_t{i} + 1) * repeated;
        const uint64_t position =
            doubled > box_size ? (doubled - box_size) * 256 / (2 * uint64_t{box_size}) : 0;
        const uint64_t left = position / 256;
        const uint64_t right = std::min(left + 1, repeated - 1);
        Tap& tap = result[i];
        tap.first = static_cast<unsigned>(left / factor);
        tap.second = static_cast<unsigned>(right / factor);
        tap.weight = tap.first == tap.second ? 0 : static_cast<uint32_t>(position % 256);
        if (tap.weight == 0) tap.second = tap.first;
        const Tap* before = i > 0 ? &result[i - 1] : nullptr;
        tap.repeats = before != nullptr && before->first == tap.first &&
                      before->second == tap.second && before->weight == tap.weight;
    }
    return result;
}

std::vector<WindowScaler::Span> WindowScaler::spans(const std::vector<Tap>& taps,
                                                    unsigned picture_size, unsigned tile_size) {
    std::vector<Span> result((picture_size + tile_size - 1) / tile_size);
    for (Span& span : result) span = {~0u, 0};
    for (unsigned i = 0; i < taps.size(); ++i) {
        for (const unsigned dot : {taps[i].first, taps[i].second}) {
            Span& span = result[dot / tile_size];
            span.begin = std::min(span.begin, i);
            span.end = std::max(span.end, i + 1);
        }
    }
    // A box smaller than the picture skips dots: a tile it never shows covers no box pixels.
    unsigned reached = 0;
    for (Span& span : result) {
        if (span.begin > span.end) span = {reached, reached};
        reached = span.end;
    }
    return result;
}

const std::vector<WindowScaler::Area>& WindowScaler::draw(const uint32_t* picture, unsigned width,
                                                          unsigned height, const Box& box,
                                                          bool everything) {
    return draw_picture(picture, SameColour{}, width, height, box, everything);
}

const std::vector<WindowScaler::Area>& WindowScaler::draw(const uint8_t* picture,
                                                          const std::array<uint32_t, 256>& colours,
                                                          unsigned width, unsigned height,
                                                          const Box& box, bool everything) {
    if (colours != last_colours_) {
        last_colours_ = colours;
        everything = true;
    }
    return draw_picture(picture, PaletteColour{&colours}, width, height, box, everything);
}

template <typename Dot, typename Colour>
const std::vector<WindowScaler::Area>& WindowScaler::draw_picture(const Dot* picture, Colour colour,
                                                                  unsigned width, unsigned height,
                                                                  const Box& box, bool everything) {
    areas_.clear();
    if (width == 0 || height == 0 || box.width == 0 || box.height == 0) return areas_;
    if (width != width_ || height != height_ || sizeof(Dot) != dot_bytes_ ||
        box.width != box_width_ || box.height != box_height_) {
        width_ = width;
        height_ = height;
        dot_bytes_ = sizeof(Dot);
        box_width_ = box.width;
        box_height_ = box.height;
        columns_ = taps(box.width, width, filter_);
        rows_ = taps(box.height, height, filter_);
        tile_column_spans_ = spans(columns_, width, TILE_WIDTH);
        tile_row_spans_ = spans(rows_, height, TILE_HEIGHT);
        tile_columns_ = static_cast<unsigned>(tile_column_spans_.size());
        tile_rows_ = static_cast<unsigned>(tile_row_spans_.size());
        last_picture_.assign(size_t{width} * height * sizeof(Dot), 0);
        everything = true;
    }
    const unsigned changed = everything ? 0 : find_changed_tiles(picture);
    if (everything || changed * EVERYTHING_SHARE > tile_columns_ * tile_rows_) {
        std::memcpy(last_picture_.data(), picture, last_picture_.size());
        draw_everything(picture, colour, box);
        areas_.push_back({0, 0, box.width, box.height});
        return areas_;
    }
    // Each run of changed tiles in a row of tiles is one area, joined to an area of the row of
    // tiles above when it spans the same columns (a flake that fell by a dot is one area).
    size_t previous_row_first = 0;
    for (unsigned tile_row = 0; tile_row < tile_rows_; ++tile_row) {
        if (tile_row_changed_[tile_row] == 0) {
            previous_row_first = areas_.size();
            continue;
        }
        const uint8_t* changed_row = &tile_changed_[size_t{tile_row} * tile_columns_];
        const Span rows = tile_row_spans_[tile_row];
        size_t runs = 0;
        for (unsigned column = 0; column < tile_columns_;) {
            // Most of a row's tiles did not change: they are passed over eight at a time.
            uint64_t eight = 0;
            if (column + sizeof eight <= tile_columns_) {
                std::memcpy(&eight, changed_row + column, sizeof eight);
                if (eight == 0) {
                    column += sizeof eight;
                    continue;
                }
            }
            if (changed_row[column] == 0) {
                ++column;
                continue;
            }
            const unsigned first = column;
            while (column < tile_columns_ && changed_row[column] != 0) ++column;
            const unsigned left = tile_column_spans_[first].begin;
            const unsigned right = tile_column_spans_[column - 1].end;
            const Area area{left, rows.begin, right - left, rows.end - rows.begin};
            if (area.width == 0 || area.height == 0) continue;
            draw_area(picture, colour, box, area);
            add_area(area, previous_row_first);
            ++runs;
        }
        previous_row_first = areas_.size() - runs;
    }
    return areas_;
}

// Joins `area` to the area of the row of tiles above with the same columns, or adds it. The
// areas from `previous_row_first` on are the ones the row above ended in, left to right, then
// the ones this row has ended in so far (which lie to the left of `area`).
void WindowScaler::add_area(const Area& area, size_t previous_row_first) {
    for (size_t index = previous_row_first; index < areas_.size(); ++index) {
        Area& above = areas_[index];
        if (above.x > area.x) break;
        if (above.x == area.x && above.width == area.width && above.y < area.y) {
            above.height = area.y + area.height - above.y;
            // It now ends in this row: it moves to the end, where this row's areas are.
            std::rotate(areas_.begin() + static_cast<std::ptrdiff_t>(index),
                        areas_.begin() + static_cast<std::ptrdiff_t>(index) + 1, areas_.end());
            return;
        }
    }
    areas_.push_back(area);
}

// Marks the tiles with any dot changed since the last draw, and keeps the new dots; returns how
// many changed. A row that did not change costs one comparison; a row of tiles with no change
// is neither cleared nor looked at again.
template <typename Dot>
unsigned WindowScaler::find_changed_tiles(const Dot* picture) {
    tile_changed_.resize(size_t{tile_columns_} * tile_rows_);
    tile_row_changed_.assign(tile_rows_, 0);
    unsigned count = 0;
    const size_t row_bytes = size_t{width_} * sizeof(Dot);
    for (unsigned y = 0; y < height_; ++y) {
        const Dot* source = picture + size_t{y} * width_;
        Dot* last = reinterpret_cast<Dot*>(last_picture_.data()) + size_t{y} * width_;
        if (std::memcmp(source, last, row_bytes) == 0) continue;
        uint8_t* changed_row = &tile_changed_[size_t{y / TILE_HEIGHT} * tile_columns_];
        if (tile_row_changed_[y / TILE_HEIGHT] == 0) {
            tile_row_changed_[y / TILE_HEIGHT] = 1;
            std::fill_n(changed_row, tile_columns_, uint8_t{0});
        }
        // Eight bytes of dots at a time: a flake changes a few dots of a row, and the dots
        // around them are passed over a word at a time.
        constexpr unsigned WORD_DOTS = sizeof(uint64_t) / sizeof(Dot);
        unsigned x = 0;
        for (; x + WORD_DOTS <= width_; x += WORD_DOTS) {
            uint64_t now = 0;
            uint64_t before = 0;
            std::memcpy(&now, source + x, sizeof now);
            std::memcpy(&before, last + x, sizeof before);
            if (now == before) continue;
            for (unsigned dot = x; dot < x + WORD_DOTS; ++dot) {
                if (source[dot] == last[dot]) continue;
                uint8_t& tile = changed_row[dot / TILE_WIDTH];
                count += tile == 0 ? 1 : 0;
                tile = 1;
            }
        }
        for (; x < width_; ++x) {
            if (source[x] == last[x]) continue;
            uint8_t& tile = changed_row[x / TILE_WIDTH];
            count += tile == 0 ? 1 : 0;
            tile = 1;
        }
        std::memcpy(last, source, row_bytes);
    }
    return count;
}

// Row by row: a box row that repeats the one above is a copy of it.
template <typename Dot, typename Colour>
void WindowScaler::draw_everything(const Dot* picture, Colour colour, const Box& box) {
    draw_area(picture, colour, box, {0, 0, box.width, box.height});
}

template <typename Dot, typename Colour>
void WindowScaler::draw_area(const Dot* picture, Colour colour, const Box& box, const Area& area) {
    const auto sample = [&colour](const Dot* row, const Tap& tap) {
        const uint32_t dot = colour(row[tap.first]);
        return tap.weight == 0 ? dot : blend(dot, colour(row[tap.second]), tap.weight);
    };
    const unsigned left = area.x;
    const unsigned right = area.x + area.width;
    // The rows of a small area are lines of memory that the display server has read since
    // they were last written: asked for all at once, their fetches overlap instead of each
    // row's stores waiting for its own. (A large area streams, and needs no help.)
    if (area.width <= PREFETCH_WIDTH && area.height <= PREFETCH_HEIGHT) {
        for (unsigned y = area.y; y < area.y + area.height; ++y) {
            uint32_t* row = box_row(box, y);
            for (unsigned x = left; x < right; x += CACHE_LINE_PIXELS) {
                __builtin_prefetch(row + x, 1);
            }
            __builtin_prefetch(row + right - 1, 1);
        }
    }
    const uint32_t* previous = nullptr;
    for (unsigned y = area.y; y < area.y + area.height; ++y) {
        const Tap& tap = rows_[y];
        uint32_t* row = box_row(box, y);
        const Dot* upper = picture + size_t{tap.first} * width_;
        // A column that repeats the one before it takes the same colour: each dot is sampled
        // (and blended) once, not once for every pixel it covers.
        uint32_t value = 0;
        if (tap.weight != 0) {
            const Dot* lower = picture + size_t{tap.second} * width_;
            for (unsigned x = left; x < right; ++x) {
                const Tap& column = columns_[x];
                if (x == left || !column.repeats) {
                    value = blend(sample(upper, column), sample(lower, column), tap.weight);
                }
                row[x] = value;
            }
            previous = nullptr;
            continue;
        }
        // A narrow area's row costs less to sample again than to copy with a call.
        if (previous != nullptr && rows_[y - 1].first == tap.first && area.width >= COPY_WIDTH) {
            std::memcpy(row + left, previous + left, size_t{area.width} * 4);
        } else {
            for (unsigned x = left; x < right; ++x) {
                const Tap& column = columns_[x];
                if (x == left || !column.repeats) value = sample(upper, column);
                row[x] = value;
            }
        }
        previous = row;
    }
}

void join_near_areas(std::vector<WindowScaler::Area>& areas, unsigned slack) {
    using Area = WindowScaler::Area;
    // An area is tried against the last few joined ones only: sorted by their tops, those are
    // its neighbours above and to the left, and the work stays linear.
    constexpr size_t CANDIDATES = 8;
    std::sort(areas.begin(), areas.end(),
              [](const Area& a, const Area& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    const auto size = [](const Area& area) { return uint64_t{area.width} * area.height; };
    size_t joined = 0;
    for (const Area& area : areas) {
        bool taken = false;
        for (size_t back = 0; back < std::min(joined, CANDIDATES) && !taken; ++back) {
            Area& other = areas[joined - 1 - back];
            const unsigned left = std::min(other.x, area.x);
            const unsigned top = std::min(other.y, area.y);
            const unsigned right = std::max(other.x + other.width, area.x + area.width);
            const unsigned bottom = std::max(other.y + other.height, area.y + area.height);
            const Area both{left, top, right - left, bottom - top};
            if (size(both) <= size(other) + size(area) + slack) {
                other = both;
                taken = true;
            }
        }
        if (!taken) areas[joined++] = area;
    }
    areas.resize(joined);
}

}  // namespace host
