// font-tables ROWS COUNT OUTPUT INPUT...
//
// Turns glyph pictures into the C++ rows of a font table, at build time. The inputs, read in
// order, hold COUNT glyphs, each a line "XXh Name" (its code, in code order) and then ROWS
// rows of 8 pixels, '#' lit and '.' dark, top row first; lines starting with ';' are comments
// and blank lines are ignored. OUTPUT gets one line per glyph, "{{0x.., ...}},  // XXh Name",
// each row a byte with bit 7 the leftmost pixel, ready to be included between the braces of a
// std::array of glyphs. A picture that breaks these rules stops the build with the file and
// line at fault, and OUTPUT is left as it was.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr std::size_t COLUMNS = 8;

struct Glyph {
    unsigned code = 0;
    std::string name;
    std::vector<uint8_t> rows;
};

// Where a picture breaks the rules: "FILE:LINE: error: WHAT", as a compiler would put it.
struct Fault {
    std::string where;
    std::string what;
};

std::string hex_code(unsigned code) {
    char text[8];
    std::snprintf(text, sizeof text, "%02Xh", code);
    return text;
}

std::optional<unsigned> parse_count(const char* text, unsigned largest) {
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (end == text || *end != '\0' || value == 0 || value > largest) return std::nullopt;
    return static_cast<unsigned>(value);
}

// The code of a glyph's header line "XXh Name", if the line is one.
std::optional<unsigned> header_code(const std::string& line) {
    if (line.size() < 5 || line[2] != 'h' || line[3] != ' ') return std::nullopt;
    unsigned code = 0;
    for (std::size_t i = 0; i < 2; ++i) {
        const char digit = line[i];
        if (digit >= '0' && digit <= '9') {
            code = code * 16 + unsigned(digit - '0');
        } else if (digit >= 'A' && digit <= 'F') {
            code = code * 16 + unsigned(digit - 'A' + 10);
        } else {
            return std::nullopt;
        }
    }
    return code;
}

bool is_pixel_row(const std::string& line) {
    if (line.size() != COLUMNS) return false;
    for (const char pixel : line) {
        if (pixel != '#' && pixel != '.') return false;
    }
    return true;
}

uint8_t pack_row(const std::string& line) {
    uint8_t bits = 0;
    for (std::size_t column = 0; column < COLUMNS; ++column) {
        if (line[column] == '#') bits |= static_cast<uint8_t>(0x80u >> column);
    }
    return bits;
}

class FontReader {
  public:
    FontReader(unsigned rows, unsigned count) : rows_(rows), count_(count) {}

    // Reads one input file; the first fault ends the reading.
    std::optional<Fault> read(const std::filesystem::path& path) {
        std::ifstream file(path, std::ios::binary);
        if (!file) return Fault{path.string(), "cannot be read"};
        std::string line;
        unsigned number = 0;
        while (std::getline(file, line)) {
            ++number;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const std::string where = path.string() + ":" + std::to_string(number);
            if (auto fault = take(line, where)) return fault;
        }
        return finish_glyph(path.string() + ":" + std::to_string(number));
    }

    // After the last file: every code from 00h up must be there.
    std::optional<Fault> finish(const std::string& where) const {
        if (glyphs_.size() != count_) {
            return Fault{where, "the font holds " + std::to_string(glyphs_.size()) +
                                    " glyphs; it needs all " + std::to_string(count_) + ", 00h-" +
                                    hex_code(count_ - 1)};
        }
        return std::nullopt;
    }

    const std::vector<Glyph>& glyphs() const { return glyphs_; }

  private:
    std::optional<Fault> take(const std::string& line, const std::string& where) {
        if (line.empty() || line.front() == ';') return std::nullopt;
        if (const auto code = header_code(line)) {
            if (auto fault = finish_glyph(where)) return fault;
            const unsigned expected = static_cast<unsigned>(glyphs_.size());
            if (expected >= count_) {
                return Fault{where, "the font has only " + std::to_string(count_) +
                                        " glyphs, 00h-" + hex_code(count_ - 1)};
            }
            if (*code != expected) {
                return Fault{where, "glyph " + hex_code(*code) +
                                        " is out of order: " + hex_code(expected) + " comes next"};
            }
            glyphs_.push_back(Glyph{*code, line.substr(4), {}});
            open_ = true;
            return std::nullopt;
        }
        if (!open_) {
            return Fault{where, "a glyph starts with its code and name, as in \"41h Capital A\""};
        }
        Glyph& glyph = glyphs_.back();
        if (!is_pixel_row(line)) {
            return Fault{where, "a row of " + hex_code(glyph.code) + " is " +
                                    std::to_string(COLUMNS) + " pixels of '#' or '.', not \"" +
                                    line + "\""};
        }
        if (glyph.rows.size() == rows_) {
            return Fault{where, hex_code(glyph.code) + " has more than its " +
                                    std::to_string(rows_) + " rows"};
        }
        glyph.rows.push_back(pack_row(line));
        return std::nullopt;
    }

    std::optional<Fault> finish_glyph(const std::string& where) {
        if (!open_) return std::nullopt;
        open_ = false;
        const Glyph& glyph = glyphs_.back();
        if (glyph.rows.size() != rows_) {
            return Fault{where, hex_code(glyph.code) + " has " + std::to_string(glyph.rows.size()) +
                                    " rows; a glyph has " + std::to_string(rows_)};
        }
        return std::nullopt;
    }

    unsigned rows_;
    unsigned count_;
    std::vector<Glyph> glyphs_;
    bool open_ = false;
};

std::string table_text(const std::vector<Glyph>& glyphs) {
    std::ostringstream text;
    text << "// Made by font-tables from the glyph pictures under fonts/; edit those instead.\n";
    for (const Glyph& glyph : glyphs) {
        text << "{{";
        for (std::size_t row = 0; row < glyph.rows.size(); ++row) {
            char byte[8];
            std::snprintf(byte, sizeof byte, "%s0x%02X", row == 0 ? "" : ", ", glyph.rows[row]);
            text << byte;
        }
        text << "}},  // " << hex_code(glyph.code) << ' ' << glyph.name << '\n';
    }
    return text.str();
}

// Writes beside the output and renames, so that a build stopped half-way leaves no half table.
bool write_table(const std::filesystem::path& output, const std::string& text) {
    std::filesystem::path partial = output;
    partial += ".partial";
    {
        std::ofstream file(partial, std::ios::binary | std::ios::trunc);
        if (!file || !(file << text) || !file.flush()) return false;
    }
    std::error_code error;
    std::filesystem::rename(partial, output, error);
    if (error) std::filesystem::remove(partial, error);
    return !error;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: font-tables ROWS COUNT OUTPUT INPUT...\n");
        return 2;
    }
    const auto rows = parse_count(argv[1], 32);
    const auto count = parse_count(argv[2], 256);
    if (!rows || !count) {
        std::fprintf(stderr, "font-tables: ROWS is 1-32 and COUNT 1-256\n");
        return 2;
    }
    FontReader reader(*rows, *count);
    std::optional<Fault> fault;
    for (int input = 4; input < argc && !fault; ++input) fault = reader.read(argv[input]);
    if (!fault) fault = reader.finish(argv[argc - 1]);
    if (fault) {
        std::fprintf(stderr, "%s: error: %s\n", fault->where.c_str(), fault->what.c_str());
        return 1;
    }
    if (!write_table(argv[3], table_text(reader.glyphs()))) {
        std::fprintf(stderr, "font-tables: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
