/*
 * Lays out the --help text in place of CLI11's own formatter. arrange_help moves the declared
 * options into the groups of HELP_GROUPS and hands the app a HelpFormatter with the group names in
 * table order. When help is asked for, make_help joins the usage line, the description, the groups
 * and the footer, passing running text through wrap_text. HELP_GROUPS is read twice, to assign the
 * groups and to order the options inside them, so one edit to it changes both.
 */
#include "host/run/help_text.hpp"

#include <algorithm>

namespace host {
namespace {

// "-h, --help" or "--window WxH": the names as they are typed, then what follows them.
std::string option_names(const CLI::Option& option) {
    std::string names;
    for (const std::string& name : option.get_snames())
        names += (names.empty() ? "-" : ", -") + name;
    for (const std::string& name : option.get_lnames()) {
        names += (names.empty() ? "--" : ", --") + name;
    }
    // A flag takes no value and so shows its names alone.
    if (option.get_type_size() != 0 && !option.get_type_name().empty()) {
        names += " " + option.get_type_name();
    }
    return names;
}

// The groups --help shows, in its order, and the options of each.
struct HelpGroup {
    const char* name;
    std::vector<const char*> options;
};
// An option missing here still appears in the help, under the group CLI11 gave it, after the
// listed groups.
const HelpGroup HELP_GROUPS[] = {
    {"Display", {"--window", "--fullscreen", "--scaling", "--look"}},
    {"Recording",
     {"--screenshot", "--screenshot-aspect", "--dump-screen", "--window-screenshot", "--wav",
      "--video", "--video-size", "--video-fps", "--record-keys"}},
    {"Sound", {"--sb", "--no-sb"}},
    {"The run",
     {"--headless", "--keys", "--clock", "--dir", "--max-seconds", "--stats", "--help",
      "--version"}},
};

}  // namespace

// Call this once every option is declared: a name not found is skipped without a word, so an
// option added later would stay out of its group.
void arrange_help(CLI::App& app) {
    app.get_help_ptr()->description("This text.");
    std::vector<std::string> order;
    for (const HelpGroup& group : HELP_GROUPS) {
        order.emplace_back(group.name);
        for (const char* name : group.options) {
            // An option a build leaves out has no place to take.
            try {
                app.get_option(name)->group(group.name);
            } catch (const CLI::OptionNotFound&) {
            }
        }
    }
    app.formatter(std::make_shared<HelpFormatter>(std::move(order)));
}

std::string wrap_text(std::string_view text, size_t first, size_t rest, size_t width) {
    std::string result;
    size_t paragraph_start = 0;
    // The <= lets a text that is empty or ends in a newline give one more, empty paragraph.
    while (paragraph_start <= text.size()) {
        const size_t paragraph_end = std::min(text.find('\n', paragraph_start), text.size());
        const std::string_view paragraph =
            text.substr(paragraph_start, paragraph_end - paragraph_start);
        std::string line(first, ' ');
        bool line_empty = true;
        size_t position = 0;
        while (position < paragraph.size()) {
            if (paragraph[position] == ' ') {
                ++position;
                continue;
            }
            const size_t end = std::min(paragraph.find(' ', position), paragraph.size());
            const std::string_view word = paragraph.substr(position, end - position);
            // The 1 is the space before the word. With a width of 80, a line already 70 columns
            // long takes a word of 9 letters (80) but not one of 10 (81). The line_empty test
            // keeps an overlong word from pushing out a blank line first.
            if (!line_empty && line.size() + 1 + word.size() > width) {
                result += line + "\n";
                line.assign(rest, ' ');
                line_empty = true;
            }
            if (!line_empty) line += ' ';
            line += word;
            line_empty = false;
            position = end;
        }
        // An empty paragraph is an empty line, between paragraphs.
        result += line_empty ? std::string("\n") : line + "\n";
        if (paragraph_end == text.size()) break;
        paragraph_start = paragraph_end + 1;
    }
    return result;
}

HelpFormatter::HelpFormatter(std::vector<std::string> group_order)
    : group_order_(std::move(group_order)) {}

std::string HelpFormatter::make_help(const CLI::App* app, std::string name,
                                     CLI::AppFormatMode) const {
    std::string help = "Usage: " + name + " [options]\n\n";
    help += wrap_text(app->get_description(), 0, 0, HELP_WIDTH);
    std::vector<std::string> groups = group_order_;
    for (const std::string& group : app->get_groups()) {
        if (std::find(groups.begin(), groups.end(), group) == groups.end()) groups.push_back(group);
    }
    for (const std::string& group : groups) {
        std::vector<const CLI::Option*> options = app->get_options(
            [&group](const CLI::Option* option) { return option->get_group() == group; });
        // In the order the group lists them; the others after, as they were declared.
        const auto place = [&group](const CLI::Option* option) {
            // A listed option gets its index in the group, 0 for --sb and 1 for --no-sb; the
            // unlisted share the next number, 2 there, so the stable sort leaves them in declared
            // order.
            size_t index = 0;
            for (const HelpGroup& listed : HELP_GROUPS) {
                if (listed.name != group) continue;
                for (const char* name : listed.options) {
                    if (option->check_name(name)) return index;
                    ++index;
                }
            }
            return index;
        };
        std::stable_sort(
            options.begin(), options.end(),
            [&place](const CLI::Option* a, const CLI::Option* b) { return place(a) < place(b); });
        if (options.empty()) continue;
        help += "\n" + group + ":\n";
        for (const CLI::Option* option : options) {
            const std::string names = "  " + option_names(*option);
            // With a column of 22, names of up to 20 characters, indent included, share the line
            // with the text and leave at least two spaces before it; longer ones get a line of
            // their own.
            if (names.size() + 1 < HELP_TEXT_COLUMN) {
                std::string text = wrap_text(option->get_description(), HELP_TEXT_COLUMN,
                                             HELP_TEXT_COLUMN, HELP_WIDTH);
                // The wrapped text begins with 22 spaces and the names overwrite the first of
                // them, so the text stays in its column.
                text.replace(0, names.size(), names);
                help += text;
            } else {
                help += names + "\n" +
                        wrap_text(option->get_description(), HELP_TEXT_COLUMN, HELP_TEXT_COLUMN,
                                  HELP_WIDTH);
            }
        }
    }
    // Each of the footer's lines is a paragraph of its own.
    const std::string footer = app->get_footer();
    size_t start = 0;
    while (start < footer.size()) {
        const size_t end = std::min(footer.find('\n', start), footer.size());
        help +=
            "\n" + wrap_text(std::string_view(footer).substr(start, end - start), 0, 0, HELP_WIDTH);
        start = end + 1;
    }
    return help;
}

}  // namespace host
