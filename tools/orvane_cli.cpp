// orvane-cli: Orvane's command-line companion.
//   info FILE.mod [--patterns]    what a song holds, optionally every pattern
//   resave IN.mod OUT.mod          load a song and save it again
//   sample IN.wav OUT.wav          import a WAV as a sample, write that sample
//   render IN.mod OUT.wav [--seconds N]   render N seconds (1..1800, default 120)
// Errors go to standard error with exit status 1; usage errors exit with 2.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "engine/song_export.h"
#include "formats/mod_loader.h"
#include "formats/wav_sample.h"
#include "song/note_label.h"

namespace {

constexpr int kExitError = 1;
constexpr int kExitUsage = 2;
constexpr int kDefaultRenderSeconds = 120;
constexpr int kMaxRenderSeconds = 1800;

int Usage() {
    std::fprintf(stderr,
                 "usage: orvane-cli info FILE.mod [--patterns]\n"
                 "       orvane-cli resave IN.mod OUT.mod\n"
                 "       orvane-cli sample IN.wav OUT.wav\n"
                 "       orvane-cli render IN.mod OUT.wav [--seconds N]   (N from 1 to %d, default %d)\n",
                 kMaxRenderSeconds, kDefaultRenderSeconds);
    return kExitUsage;
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return kExitError;
}

std::string CellText(const Cell& cell) {
    char note[5] = "---";
    if (cell.note != 0) NoteLabel(cell.note, note);
    char text[16];
    std::snprintf(text, sizeof text, "%-3s %02X %X%02X", note, cell.instrument, cell.effect & 0x0F, cell.param);
    return text;
}

void PrintPatterns(const Song& song) {
    for (size_t p = 0; p < song.patterns.size(); ++p) {
        const Pattern& pattern = song.patterns[p];
        std::printf("\nPattern %zu (%zu rows)\n", p, pattern.rows.size());
        for (size_t r = 0; r < pattern.rows.size(); ++r) {
            std::string line;
            char rowText[24];
            std::snprintf(rowText, sizeof rowText, "%02zu", r);
            line += rowText;
            for (const Cell& cell : pattern.rows[r].cells) line += " | " + CellText(cell);
            std::printf("%s\n", line.c_str());
        }
    }
}

int Info(const std::string& path, bool withPatterns) {
    std::string error;
    std::optional<Song> song = modloader::LoadModFile(path, error);
    if (!song) return Fail(error);

    std::printf("Title: %s\n", song->title.c_str());
    std::printf("Tag: %s\n", song->formatTag.c_str());
    std::printf("Channels: %d\n", song->numChannels);
    std::string orders;
    for (uint8_t o : song->orders) orders += (orders.empty() ? "" : " ") + std::to_string(o);
    std::printf("Orders (%zu, restart %d): %s\n", song->orders.size(), song->restartPosition, orders.c_str());
    std::printf("Patterns: %zu\n", song->patterns.size());
    std::printf("Samples:\n");
    for (size_t i = 0; i < song->instruments.size(); ++i) {
        const Sample* s = SlotSample(*song, i);
        if (s == nullptr) continue;
        std::string loop = "off";
        if (SampleLoops(*s)) loop = std::to_string(s->loopStart) + ".." + std::to_string(s->loopEnd);
        std::printf("  %02zu %-22s length %zu volume %d finetune %d loop %s\n", i + 1, s->name.c_str(), s->data.size(),
                    s->volume, s->finetune, loop.c_str());
    }
    if (withPatterns) PrintPatterns(*song);
    return 0;
}

int Resave(const std::string& in, const std::string& out) {
    std::string error;
    std::optional<Song> song = modloader::LoadModFile(in, error);
    if (!song) return Fail(error);
    if (!modloader::SaveModFile(*song, out, error)) return Fail(error);
    return 0;
}

int SampleRoundTrip(const std::string& in, const std::string& out) {
    std::string error;
    std::optional<Sample> sample = wavsample::LoadWavAsSample(in, error);
    if (!sample) return Fail(error);
    if (!wavsample::SaveSampleAsWav(*sample, out, error)) return Fail(error);
    return 0;
}

// Parses a whole decimal number in [lo, hi].
std::optional<int> ParseInt(const std::string& text, int lo, int hi) {
    if (text.empty() || text.size() > 9) return std::nullopt;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    const int value = std::atoi(text.c_str());
    if (value < lo || value > hi) return std::nullopt;
    return value;
}

int Render(const std::vector<std::string>& args) {
    if (args.size() != 2 && args.size() != 4) return Usage();
    int seconds = kDefaultRenderSeconds;
    if (args.size() == 4) {
        if (args[2] != "--seconds") return Usage();
        const std::optional<int> n = ParseInt(args[3], 1, kMaxRenderSeconds);
        if (!n) return Usage();
        seconds = *n;
    }
    std::string error;
    std::optional<Song> song = modloader::LoadModFile(args[0], error);
    if (!song) return Fail(error);
    if (!wavsample::ExportSongToWav(*song, seconds, args[1], error)) return Fail(error);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    const std::string command = argv[1];
    const std::vector<std::string> args(argv + 2, argv + argc);
    if (command == "info") {
        if (args.size() == 1) return Info(args[0], false);
        if (args.size() == 2 && args[1] == "--patterns") return Info(args[0], true);
        return Usage();
    }
    if (command == "resave" && args.size() == 2) return Resave(args[0], args[1]);
    if (command == "sample" && args.size() == 2) return SampleRoundTrip(args[0], args[1]);
    if (command == "render") return Render(args);
    return Usage();
}
