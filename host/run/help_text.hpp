// --help as a terminal shows it: at most 80 columns, the options in named groups in a fixed
// order, each option's names in a column of their own and its text wrapped beside them, in the
// layout frostwick-mod's help has.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace host {

inline constexpr size_t HELP_WIDTH = 80;
// Where an option's text starts; names that reach it put their text on the next line.
inline constexpr size_t HELP_TEXT_COLUMN = 22;

// `text` broken at spaces into lines of at most `width` columns, the first starting `first`
// spaces in and the rest `rest` spaces in; a newline in the text starts a new paragraph at
// `first` again. A word longer than a line has a line of its own.
std::string wrap_text(std::string_view text, size_t first, size_t rest, size_t width);

// Puts the program's options into their groups (display, recording, sound, the run) and has
// --help laid out by HelpFormatter.
void arrange_help(CLI::App& app);

class HelpFormatter final : public CLI::FormatterBase {
  public:
    // The groups in the order they are shown; a group not named here comes after them.
    explicit HelpFormatter(std::vector<std::string> group_order);
    std::string make_help(const CLI::App* app, std::string name,
                          CLI::AppFormatMode mode) const override;

  private:
    std::vector<std::string> group_order_;
};

}  // namespace host
