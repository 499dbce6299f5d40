/*
 * Sends sound frames one of three ways: to a WAV writer, to the output file as they are, or to an
 * ffmpeg process. open picks the way and keeps the format, which write, finish and abandon then
 * follow. WAV is left whole to its own writer; the other two gather bytes in pending_ and pass
 * them on through flush. finish or abandon ends what open began.
 */
#include "tools/frostwick-mod/sound_file.hpp"

#include "host/output/program_search.hpp"
#include "tools/frostwick-mod/output_format.hpp"

namespace frostwick_mod {
namespace {

constexpr std::size_t WRITE_BYTES = 1 << 16;

// "file:" and a whole path, so that no name is taken for one of ffmpeg's other protocols or
// for an option.
std::string output_url(const std::filesystem::path& path) {
    std::error_code error;
    return "file:" + std::filesystem::absolute(path, error).string();
}

}  // namespace

std::optional<std::string> SoundFile::missing_for(OutputFormat format) {
    if (!is_encoded(format) || frostwick_output::find_program("ffmpeg")) return std::nullopt;
    return std::string("writing ") + format_label(format) +
           " needs the ffmpeg program (Debian package ffmpeg); .wav and --raw need nothing";
}

std::optional<std::string> SoundFile::open(const std::filesystem::path& path, OutputFormat format,
                                           uint32_t rate, uint16_t bits) {
    // Set before anything can fail, so that abandon after a failed open still takes the branch for
    // this format.
    format_ = format;
    pending_.clear();
    if (format == OutputFormat::wav) return wav_.open(path, rate, bits);
    if (auto failure = out_.open(path)) return failure;
    if (format == OutputFormat::raw) return std::nullopt;

    const auto ffmpeg = frostwick_output::find_program("ffmpeg");
    if (!ffmpeg) {
        out_.abandon();
        return missing_for(format);
    }
    const Encoding encoding = encoding_of(format);
    // ffmpeg is told to expect signed 16-bit stereo, so the encoded formats must be given such
    // frames; `bits` counts for WAV alone.
    const bool straight = out_.kind() == frostwick_output::OutputFile::Kind::direct;
    // A file is written by ffmpeg itself at the temporary's name, so that it can go back and
    // fill in its headers; a device or a pipe takes the stream as it comes.
    const std::vector<std::string> arguments = {
        "-hide_banner",
        "-nostdin",
        "-nostats",
        "-loglevel",
        "error",
        "-y",
        "-f",
        "s16le",
        "-ar",
        std::to_string(rate),
        "-ac",
        "2",
        "-i",
        "pipe:0",
        "-c:a",
        encoding.encoder,
        encoding.setting,
        encoding.value,
        "-f",
        encoding.muxer,
        straight ? std::string("pipe:1") : output_url(out_.temporary())};
    std::string problem;
    encoder_ =
        EncoderProcess::start(*ffmpeg, arguments, straight ? out_.descriptor() : -1, problem);
    if (!encoder_) {
        out_.abandon();
        return problem;
    }
    return std::nullopt;
}

bool SoundFile::write(const void* bytes, std::size_t count) {
    if (format_ == OutputFormat::wav) return wav_.write(bytes, count);
    const auto* from = static_cast<const uint8_t*>(bytes);
    pending_.insert(pending_.end(), from, from + count);
    // Below 65536 bytes nothing is sent, and true means only that the bytes were gathered. With
    // calls of 880 bytes the 75th brings the total to 66000 and flushes it all, so a failure can
    // show many calls late.
    return pending_.size() < WRITE_BYTES || flush();
}

bool SoundFile::flush() {
    const bool written = encoder_ ? encoder_->write(pending_.data(), pending_.size())
                                  : out_.write(pending_.data(), pending_.size());
    // Cleared after a failure too, so lost bytes are not tried again.
    pending_.clear();
    return written;
}

std::optional<std::string> SoundFile::finish() {
    if (format_ == OutputFormat::wav) return wav_.finish();
    const bool written = flush();
    // The encoder is finished even when a write failed, since its own problem is reported ahead of
    // the general message. This comes before commit because ffmpeg may still be writing the file.
    if (encoder_) {
        std::string problem;
        const bool encoded = encoder_->finish(problem);
        encoder_.reset();
        if (!encoded || !written) {
            out_.abandon();
            return encoded ? std::string("ffmpeg stopped reading the sound") : problem;
        }
    }
    return out_.commit();
}

void SoundFile::abandon() {
    pending_.clear();
    if (format_ == OutputFormat::wav) {
        wav_.abandon();
        return;
    }
    if (encoder_) encoder_->stop();
    encoder_.reset();
    out_.abandon();
}

// Reaches an encoder only if open has already started one.
void SoundFile::stop_on(const volatile std::sig_atomic_t* flag) {
    wav_.stop_on(flag);
    out_.stop_on(flag);
    if (encoder_) encoder_->stop_on(flag);
}

}  // namespace frostwick_mod
