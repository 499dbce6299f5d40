// The long options a text names ("--name", or in a manual page's roff "\-\-name"), to hold
// a manual page against a program's help.
#pragma once

#include <set>
#include <string>

namespace test_support {

// The long options named in `text`, written as "--name" (in roff, "\-\-name").
inline std::set<std::string> long_options(const std::string& text, const std::string& dashes) {
    std::set<std::string> names;
    size_t at = 0;
    while ((at = text.find(dashes, at)) != std::string::npos) {
        at += dashes.size();
        std::string name;
        while (at < text.size()) {
            const char character = text[at];
            if (character == '\\' && text.compare(at, 2, "\\-") == 0) {
                name += '-';
                at += 2;
            } else if ((character >= 'a' && character <= 'z') || character == '-') {
                name += character;
                ++at;
            } else {
                break;
            }
        }
        if (!name.empty()) names.insert(name);
    }
    return names;
}

}  // namespace test_support
