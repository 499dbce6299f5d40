#include "host/output/encoder_report.hpp"

#include <unistd.h>

#include <cstddef>

namespace frostwick_output {
namespace {

// Enough of a report to find its first error line.
constexpr std::size_t REPORT_BYTES = std::size_t{1} << 16;

}  // namespace

std::string first_reported_line(int report) {
    std::string text(REPORT_BYTES, '\0');
    const ssize_t got = ::pread(report, text.data(), text.size(), 0);
    text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        // "[mp4 @ 0x55d0c1a2b3c0] " names the part of the encoder that spoke, not the problem.
        if (!line.empty() && line.front() == '[') {
            const std::size_t close = line.find("] ");
            if (close != std::string::npos && line.find(" @ 0x") < close) line.erase(0, close + 2);
        }
        if (!line.empty()) return line;
    }
    return {};
}

}  // namespace frostwick_output
