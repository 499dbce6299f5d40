// pixel-icon PICTURE SIZE OUTPUT.png
//
// Draws a square pixel-art picture written as text into a SIZE x SIZE PNG, each character a
// square of SIZE / width pixels (SIZE a whole multiple of the picture's width). The picture
// file holds comment lines starting with '#', colour lines "colour C RRGGBB" naming what a
// character stands for, and the picture's rows, one character a dot; '.' is transparent.
#include <png.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr unsigned LARGEST_SIZE = 1024;

// Colours are indexed by the character as an unsigned byte, so one above 127 does not give a
// negative index. Once read_picture returns an empty message, the rows form a square and each dot
// but '.' has a colour; main relies on both.
struct Picture {
    std::array<std::optional<std::array<uint8_t, 3>>, 256> colours;
    std::vector<std::string> rows;
};

std::optional<uint8_t> hex_digit(char digit) {
    if (digit >= '0' && digit <= '9') return static_cast<uint8_t>(digit - '0');
    if (digit >= 'a' && digit <= 'f') return static_cast<uint8_t>(digit - 'a' + 10);
    if (digit >= 'A' && digit <= 'F') return static_cast<uint8_t>(digit - 'A' + 10);
    return {};
}

// The picture, or a message naming the line that is wrong.
std::string read_picture(std::istream& input, Picture& picture) {
    std::string line;
    // Counts comments and blank lines as well, so messages match the line numbers of the file.
    unsigned number = 0;
    while (std::getline(input, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string where = "line " + std::to_string(number) + ": ";
        if (line.empty() || line[0] == '#') continue;
        if (line.rfind("colour ", 0) == 0) {
            // C sits at 7, a space at 8 and six digits at 9 to 14, 15 characters in all: "colour R
            // FF8000" gives 255, 128, 0. '.' is refused because it already means transparent.
            if (line.size() != 15 || line[8] != ' ' || line[7] == '.') {
                return where + "not 'colour C RRGGBB'";
            }
            std::array<uint8_t, 3> colour{};
            for (unsigned channel = 0; channel < 3; ++channel) {
                const auto high = hex_digit(line[9 + 2 * channel]);
                const auto low = hex_digit(line[10 + 2 * channel]);
                if (!high || !low) return where + "not a colour RRGGBB";
                colour[channel] = static_cast<uint8_t>(*high * 16 + *low);
            }
            // A second line for the same character replaces the first for the whole picture, rows
            // already read included, because rows keep characters and get their colours when
            // drawn.
            picture.colours[static_cast<uint8_t>(line[7])] = colour;
            continue;
        }
        for (const char dot : line) {
            if (dot != '.' && !picture.colours[static_cast<uint8_t>(dot)]) {
                return where + "'" + std::string(1, dot) + "' has no colour line before it";
            }
        }
        if (!picture.rows.empty() && line.size() != picture.rows.front().size()) {
            return where + "a row of " + std::to_string(line.size()) + " dots, not " +
                   std::to_string(picture.rows.front().size());
        }
        picture.rows.push_back(line);
    }
    // Must come before the square test, which looks at the first row.
    if (picture.rows.empty()) return "the picture has no rows";
    if (picture.rows.size() != picture.rows.front().size()) return "the picture is not square";
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: pixel-icon PICTURE SIZE OUTPUT.png\n");
        return 2;
    }
    std::ifstream file(argv[1]);
    if (!file) {
        std::fprintf(stderr, "pixel-icon: cannot read %s\n", argv[1]);
        return 1;
    }
    Picture picture;
    const std::string problem = read_picture(file, picture);
    if (!problem.empty()) {
        std::fprintf(stderr, "pixel-icon: %s: %s\n", argv[1], problem.c_str());
        return 1;
    }
    const auto dots = static_cast<unsigned>(picture.rows.size());
    unsigned size = 0;
    std::istringstream size_text(argv[2]);
    size_text >> size;
    // Reaching the end of the text means all of it was the number: "64px" stops at the p and is
    // refused. Text with no number leaves size at 0. `dots` is not 0 here, as read_picture refuses
    // a picture without rows, so the remainder is defined.
    if (!size_text.eof() || size == 0 || size > LARGEST_SIZE || size % dots != 0) {
        std::fprintf(stderr, "pixel-icon: the size '%s' is not a whole multiple of %u up to %u\n",
                     argv[2], dots, LARGEST_SIZE);
        return 2;
    }
    const unsigned scale = size / dots;
    // All zero is transparent, so '.' dots need no writing.
    std::vector<uint8_t> pixels(size_t{size} * size * 4, 0);
    for (unsigned y = 0; y < size; ++y) {
        for (unsigned x = 0; x < size; ++x) {
            // With 16 dots and a size of 64, scale is 4: x from 0 to 3 reads column 0, and x = 63
            // reads column 15.
            const char dot = picture.rows[y / scale][x / scale];
            if (dot == '.') continue;
            const auto& colour = *picture.colours[static_cast<uint8_t>(dot)];
            uint8_t* pixel = &pixels[(size_t{y} * size + x) * 4];
            pixel[0] = colour[0];
            pixel[1] = colour[1];
            pixel[2] = colour[2];
            pixel[3] = 0xFF;
        }
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = size;
    image.height = size;
    image.format = PNG_FORMAT_RGBA;
    // The zero stride lets libpng work out the row length from the width and format. A result of 0
    // is failure, with the reason in image.message.
    if (png_image_write_to_file(&image, argv[3], 0, pixels.data(), 0, nullptr) == 0) {
        std::fprintf(stderr, "pixel-icon: cannot write %s: %s\n", argv[3], image.message);
        return 1;
    }
    return 0;
}
