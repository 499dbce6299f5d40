// Which sound file render writes, by the output's name: .wav (8 or 16 bits), the encoded
// formats through the ffmpeg program (.flac, .ogg, .opus, .mp3), or bare frames with --raw.
// Standard output, a device or a FIFO gets WAV unless --raw says otherwise; any other name
// without one of these endings is a usage mistake, so nothing is written in a format nobody
// asked for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tools/frostwick-mod/options.hpp"

namespace frostwick_mod {

// Sets options.format from options.output and options.raw, and checks the rate and bits
// against the format: the usage mistake in one line, if any.
std::optional<std::string> choose_output_format(Options& options);

// Whether the format is made by ffmpeg.
bool is_encoded(OutputFormat format);
// The name's ending, as the user would write it (".flac"), or "raw" and ".wav".
const char* format_label(OutputFormat format);

// How ffmpeg makes an encoded format: its muxer, its encoder and the encoder's settings.
struct Encoding {
    const char* muxer;
    const char* encoder;
    const char* setting;  // an option for the encoder, with its value
    const char* value;
};
Encoding encoding_of(OutputFormat format);

}  // namespace frostwick_mod
