// Makes the program's own sound, snd.dat: a soft two-tone chime as a PCM wave
// file (RIFF/WAVE, 16-bit, mono). The build runs it, so the sound is made
// here from the numbers below and never taken from elsewhere; each number can
// be changed on the command line too. The same numbers give the same bytes.
//
// Each tone is a sine with a quieter octave above it, which makes it ring
// like a small bell rather than beep; it fades in over a few milliseconds (a
// sudden start clicks) and dies away exponentially. The whole sound fades to
// silence at its end, so the last sample is 0 and a restart makes no click.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Chime {
    double sampleRate = 22050;  // samples per second
    double seconds = 1.4;       // length of the whole sound
    double firstTone = 659.26;  // Hz (E5)
    double secondTone = 987.77; // Hz (B5), a fifth above
    double secondStart = 0.22;  // seconds after the first tone
    double volume = 0.22;       // peak of one tone, as a share of full scale
    double overtone = 0.12;     // the octave above, as a share of the tone
    double fadeIn = 0.012;      // seconds
    double decay = 0.32;        // seconds for a tone to fall to 1/e
    double fadeOut = 0.3;       // seconds of the final fade to silence
};

struct Option {
    std::string_view name;
    double Chime::*field;
    double lowest;
    double highest;
};

constexpr Option options[] = {
    {"--rate", &Chime::sampleRate, 8000, 192000},
    {"--seconds", &Chime::seconds, 0.1, 30},
    {"--first-tone", &Chime::firstTone, 20, 20000},
    {"--second-tone", &Chime::secondTone, 20, 20000},
    {"--second-start", &Chime::secondStart, 0, 30},
    {"--volume", &Chime::volume, 0, 0.5},
    {"--overtone", &Chime::overtone, 0, 1},
    {"--fade-in", &Chime::fadeIn, 0.001, 1},
    {"--decay", &Chime::decay, 0.01, 30},
    {"--fade-out", &Chime::fadeOut, 0.001, 30},
};

void printUsage(std::ostream &out)
{
    out << "usage: make_snd_dat [--OPTION VALUE]... OUTPUT\n"
           "Writes a soft two-tone chime as a 16-bit mono PCM wave file. Options and defaults:\n";
    const Chime defaults;
    for (const Option &option : options)
        out << "  " << option.name << ' ' << defaults.*option.field << "  (" << option.lowest << " to "
            << option.highest << ")\n";
}

double tone(const Chime &chime, double frequency, double t)
{
    if (t < 0)
        return 0;
    const double attack = std::min(1.0, t / chime.fadeIn);
    const double envelope = attack * std::exp(-t / chime.decay);
    const double phase = 2 * std::numbers::pi * frequency * t;
    return chime.volume * envelope * (std::sin(phase) + chime.overtone * std::sin(2 * phase))
        / (1 + chime.overtone);
}

std::vector<std::int16_t> samples(const Chime &chime)
{
    const auto count = static_cast<std::size_t>(std::lround(chime.sampleRate * chime.seconds));
    std::vector<std::int16_t> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / chime.sampleRate;
        const double left = static_cast<double>(count - 1 - i) / chime.sampleRate;
        const double fade = std::min(1.0, left / chime.fadeOut);
        const double value = fade
            * (tone(chime, chime.firstTone, t) + tone(chime, chime.secondTone, t - chime.secondStart));
        out[i] = static_cast<std::int16_t>(std::lround(std::clamp(value, -1.0, 1.0) * 32767));
    }
    return out;
}

void putLittleEndian(std::string &bytes, std::uint32_t value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// The canonical 44-byte header of a PCM wave file, then the samples.
std::string waveFile(const Chime &chime, const std::vector<std::int16_t> &pcm)
{
    const auto rate = static_cast<std::uint32_t>(std::lround(chime.sampleRate));
    const std::uint32_t dataSize = static_cast<std::uint32_t>(pcm.size() * 2);
    std::string bytes = "RIFF";
    putLittleEndian(bytes, 36 + dataSize, 4);
    bytes += "WAVEfmt ";
    putLittleEndian(bytes, 16, 4); // size of the format chunk
    putLittleEndian(bytes, 1, 2);  // PCM
    putLittleEndian(bytes, 1, 2);  // mono
    putLittleEndian(bytes, rate, 4);
    putLittleEndian(bytes, rate * 2, 4); // bytes per second
    putLittleEndian(bytes, 2, 2);        // bytes per sample frame
    putLittleEndian(bytes, 16, 2);       // bits per sample
    bytes += "data";
    putLittleEndian(bytes, dataSize, 4);
    for (const std::int16_t sample : pcm)
        putLittleEndian(bytes, static_cast<std::uint16_t>(sample), 2);
    return bytes;
}

} // namespace

int main(int argc, char **argv)
{
    Chime chime;
    std::string output;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--help") {
            printUsage(std::cout);
            return 0;
        }
        if (!argument.starts_with("--")) {
            if (!output.empty()) {
                std::cerr << "make_snd_dat: more than one output file: " << output << " and " << argument << '\n';
                return 2;
            }
            output = argument;
            continue;
        }
        const Option *option = nullptr;
        for (const Option &candidate : options)
            if (candidate.name == argument)
                option = &candidate;
        if (!option || i + 1 == argc) {
            std::cerr << "make_snd_dat: " << argument
                      << (option ? " needs a value" : " is not an option; --help lists them") << '\n';
            return 2;
        }
        const char *text = argv[++i];
        char *end = nullptr;
        const double value = std::strtod(text, &end);
        if (end == text || *end != '\0' || !(value >= option->lowest && value <= option->highest)) {
            std::cerr << "make_snd_dat: " << option->name << " takes a number from " << option->lowest << " to "
                      << option->highest << ", not " << text << '\n';
            return 2;
        }
        chime.*option->field = value;
    }
    if (output.empty()) {
        std::cerr << "make_snd_dat: no output file; --help tells how to name one\n";
        return 2;
    }

    const std::string bytes = waveFile(chime, samples(chime));
    std::ofstream file(output, std::ios::binary | std::ios::trunc);
    if (file)
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (file)
        file.close();
    if (!file) {
        const int error = errno;
        std::cerr << "make_snd_dat: cannot write " << output << ": " << std::strerror(error) << '\n';
        std::remove(output.c_str());
        return 1;
    }
    return 0;
}
