// The window's picture scaled by the processor, for displays whose drawing is done by the
// processor anyway (a virtual display, a software OpenGL): there a texture, a scaling pass and a
// smoothing pass cost far more than writing the window's pixels directly.
//
// The look is the one the textured path gives: the picture is repeated up to the nearest whole
// multiple at or above the box and smoothed down into it (as a linear filter samples it), so
// dots stay square and sharp with at most one blended dot at their edges; a box that is a whole
// multiple only repeats dots. Asked for a smooth picture, it is a plain linear filter instead.
// Window pixels are 32 bits of four 8-bit channels in any order; a picture comes as pixels of that
// same kind, or as palette indices with their colours in it.
//
// The work follows the change. The picture is seen as tiles of TILE_WIDTH x TILE_HEIGHT dots;
// only the parts of the box that show a tile that changed since the last draw are drawn again,
// and they are what the window has to send. When much of the picture changed (new colours, a
// new scene), the whole box is drawn, a row at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace host {

class WindowScaler {
  public:
    // Small tiles: a falling snowflake changes a few dots, and the areas sent stay small. One
    // row high, since what costs is the window rows written (each a cache line the display
    // server has read), and a lone dot then redraws four or five of them, not eight.
    static constexpr unsigned TILE_WIDTH = 2;
    static constexpr unsigned TILE_HEIGHT = 1;

    // A part of the box, in box pixels.
    struct Area {
        unsigned x = 0;
        unsigned y = 0;
        unsigned width = 0;
        unsigned height = 0;
        friend bool operator==(const Area&, const Area&) = default;
    };

    // How dots become box pixels: sharp (whole multiples, only the rest smoothed) or smooth
    // (every dot blended into the next, as a linear filter scales).
    enum class Filter : uint8_t { sharp, smooth };
    void set_filter(Filter filter);

    // Where to draw: the box of `width` x `height` pixels that starts at `pixels`, its rows
    // `pitch_bytes` apart.
    struct Box {
        uint32_t* pixels = nullptr;
        size_t pitch_bytes = 0;
        unsigned width = 0;
        unsigned height = 0;
    };

    // Draws a picture of `width` x `height` pixels (rows packed) into the box. With
    // `everything`, or when a size or the kind of picture differs from the last draw, all of
    // the box is drawn; otherwise only what shows the tiles that changed since the last draw.
    // Returns the areas of the box written (none when nothing changed).
    const std::vector<Area>& draw(const uint32_t* picture, unsigned width, unsigned height,
                                  const Box& box, bool everything);
    // The same for a picture of palette indices, each shown in its colour of `colours`; a
    // change of colours changes every dot that has it.
    const std::vector<Area>& draw(const uint8_t* picture, const std::array<uint32_t, 256>& colours,
                                  unsigned width, unsigned height, const Box& box, bool everything);

  private:
    // Where a box column or row takes its colour: picture index `first`, blended with `second`
    // by `weight` / 256 (0 for a dot inside a repeated one).
    struct Tap {
        unsigned first = 0;
        unsigned second = 0;
        uint32_t weight = 0;
        bool repeats = false;  // the same as the tap before it: a repeated dot
    };
    // The box columns (or rows) that show a tile's dots: a run, since taps only move forward.
    struct Span {
        unsigned begin = 0;
        unsigned end = 0;
    };
    static std::vector<Tap> taps(unsigned box_size, unsigned picture_size, Filter filter);
    static std::vector<Span> spans(const std::vector<Tap>& taps, unsigned picture_size,
                                   unsigned tile_size);

    // Both kinds of picture through one path: `Dot` is the picture's element, `colour` what
    // a dot is in the window.
    template <typename Dot, typename Colour>
    const std::vector<Area>& draw_picture(const Dot* picture, Colour colour, unsigned width,
                                          unsigned height, const Box& box, bool everything);
    template <typename Dot>
    unsigned find_changed_tiles(const Dot* picture);
    template <typename Dot, typename Colour>
    void draw_everything(const Dot* picture, Colour colour, const Box& box);
    template <typename Dot, typename Colour>
    void draw_area(const Dot* picture, Colour colour, const Box& box, const Area& area);
    void add_area(const Area& area, size_t previous_row_first);

    Filter filter_ = Filter::sharp;
    unsigned width_ = 0;
    unsigned height_ = 0;
    unsigned dot_bytes_ = 0;
    unsigned box_width_ = 0;
    unsigned box_height_ = 0;
    unsigned tile_columns_ = 0;
    unsigned tile_rows_ = 0;
    std::vector<Tap> columns_;
    std::vector<Tap> rows_;
    std::vector<Span> tile_column_spans_;
    std::vector<Span> tile_row_spans_;
    std::vector<uint8_t> last_picture_;  // as drawn last, dot_bytes_ a dot
    std::array<uint32_t, 256> last_colours_{};
    std::vector<uint8_t> tile_changed_;  // valid in the rows of tiles marked changed
    std::vector<uint8_t> tile_row_changed_;
    std::vector<Area> areas_;
};

// Joins areas where one area over both costs the display fewer extra pixels than `slack`:
// every area sent is a request of its own, and a falling snowflake makes hundreds of small
// ones a picture. Every pixel of the areas given stays in an area; the pixels added are ones
// the window already shows, sent again. The areas come back in rows from the top.
void join_near_areas(std::vector<WindowScaler::Area>& areas, unsigned slack);

}  // namespace host
