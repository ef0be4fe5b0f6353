// orvane-cli: Orvane's command-line companion.
//   info FILE.mod [--patterns]    what a song holds, optionally every pattern
//   resave IN.mod OUT.mod          load a song and save it again
//   sample IN OUT [--at C-3|C-4] [--channel mix|left|right] [--normalize]
//                 [TOOLS]          import a sound file (WAV, AIFF, FLAC, Ogg,
//                                  Opus, MP3, 8SVX) as a sample, run the
//                                  sample tools on it (in the fixed order the
//                                  usage gives), write that sample (WAV, AIFF,
//                                  FLAC or 8SVX by OUT's name; any other
//                                  name is refused)
//   render IN.mod OUT [--seconds N | --once | --pattern N | --orders A-B]
//                     [--stems] [--sound MODE]
//                                  render N seconds (1..1800, default 120), or
//                                  the song once, to its end, as WAV, FLAC, Ogg
//                                  Vorbis, MP3 or AIFF (by OUT's name; any
//                                  other name is refused); --stems writes
//                                  one file per channel, OUT-ch1.wav, ...;
//                                  --sound picks the mixing (linear, clean,
//                                  a500, a1200)
//   --help, --version
// A file named "-" is standard input, or standard output where a file is
// written. Errors go to standard error as "orvane-cli: " and the message
// (with the system's reason where there is one), with exit status 1: a file
// that cannot be read or written, or a value the sample or song cannot take
// (ToolFails). Usage errors exit with 2: they say what is wrong and show the
// usage, except a value an option never takes, one line (BadValue). What the reader
// has to say about a song that did load (sample data cut short, an old
// 15-sample module) or a sound file read in part goes to standard error too;
// resave and sample then exit with 3, since the new file keeps what is
// missing missing for good.
// An output that is the input file itself is refused, except by resave.
#include <sys/stat.h>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "engine/bounce.h"
#include "engine/output_format.h"
#include "engine/song_export.h"
#include "formats/file_io.h"
#include "formats/mod_loader.h"
#include "formats/resample.h"
#include "formats/sound_export.h"
#include "formats/sound_import.h"
#include "formats/wav_sample.h"
#include "orvane_version.h"
#include "song/escaped_text.h"
#include "song/note_label.h"
#include "song/sample_tools.h"

namespace {

constexpr int kExitError = 1;
constexpr int kExitUsage = 2;
// The file written holds less than the input announced: resave of a song
// whose samples the file cut short, sample of a damaged or cut sound file.
constexpr int kExitCutShort = 3;
constexpr int kDefaultRenderSeconds = 120;
constexpr int kMaxRenderSeconds = wavsample::kMaxExportSeconds;
// Frames a passage render writes at a time.
constexpr uint64_t kRenderBlockFrames = 8192;

void PrintUsage(std::FILE* to) {
    std::fprintf(to,
                 "usage: orvane-cli info FILE.mod [--patterns]\n"
                 "       orvane-cli resave IN.mod OUT.mod\n"
                 "       orvane-cli sample IN OUT [--at C-3|C-4] [--channel mix|left|right] [--normalize]\n"
                 "                 [--resample RATIO] [--dc] [--highpass HZ] [--lowpass HZ]\n"
                 "                 [--bandpass LOW:HIGH] [--bits N] [--loop START:END] [--zero-snap]\n"
                 "                 [--crossfade MS] [--tune]\n"
                 "       orvane-cli render IN.mod OUT [--seconds N | --once | --pattern N | --orders A-B]\n"
                 "                 [--stems] [--sound MODE]\n"
                 "       orvane-cli --help | --version\n"
                 "sample reads WAV, AIFF, FLAC, Ogg Vorbis, Opus, MP3 or IFF 8SVX and writes\n"
                 "WAV (.wav), AIFF (.aif, .aiff), FLAC (.flac) or 8SVX (.iff, .8svx) by OUT's\n"
                 "extension (any other is refused).\n"
                 "--at is the note that plays the sample at its own pitch (default C-3),\n"
                 "--channel what a stereo file gives (default mix), --normalize makes the\n"
                 "loudest value full scale.\n"
                 "After the import the sample tools run in this order, whatever the order given:\n"
                 "--resample RATIO (new length over old, above 0 up to 16), --dc (DC offset\n"
                 "removed), --highpass HZ, --lowpass HZ, --bandpass LOW:HIGH (12 dB/octave\n"
                 "filters, frequencies below half the sample's rate), --bits N (1 to 15),\n"
                 "--loop START:END (frames of the output, kept to whole words), --zero-snap\n"
                 "(the loop points to the nearest zero crossings), --crossfade MS (the loop\n"
                 "crossfaded, equal power), --tune (prints the detected pitch and the\n"
                 "finetune that plays C-3 in tune; sound files keep no finetune).\n"
                 "render writes N seconds (from 1 to %d, default %d), or with --once the song\n"
                 "once, to its end (at most %d seconds), as WAV (.wav), FLAC (.flac), Ogg Vorbis\n"
                 "(.ogg), MP3 (.mp3) or AIFF (.aif, .aiff) by OUT's extension (any other is\n"
                 "refused; - is WAV); --stems writes each channel as it sounds in the mix to\n"
                 "OUT-ch1, OUT-ch2, ... instead of the mix; --sound mixes as linear (the\n"
                 "default), clean, a500 or a1200. --pattern N renders pattern N once (to its last row, or a break or\n"
                 "jump in it), --orders A-B the order steps A to B once.\n"
                 "A file named - is standard input, or standard output (WAV) for OUT.\n"
                 "Exit status: 0 done; 1 error: a file that cannot be read or written, or a value\n"
                 "the sample or song cannot take (a frequency at or above half the sample's rate,\n"
                 "a loop past its end, --zero-snap or --crossfade with no loop to work on, a\n"
                 "pattern or order step the song lacks); 2 usage error: an unknown command or\n"
                 "option, a missing file or value, or a value the option never takes; 3 the file\n"
                 "was written but holds less than the input announced (resave: samples the song\n"
                 "file cut short; sample: a damaged or cut-short sound file, how much is missing\n"
                 "on standard error).\n",
                 kMaxRenderSeconds, kDefaultRenderSeconds, kMaxRenderSeconds);
}

std::string InputPath(const std::string& arg) { return arg == "-" ? fileio::kStandardInput : arg; }
std::string OutputPath(const std::string& arg) { return arg == "-" ? fileio::kStandardOutput : arg; }

int UsageError(const std::string& message) {
    std::fprintf(stderr, "orvane-cli: %s\n", message.c_str());
    PrintUsage(stderr);
    return kExitUsage;
}

// A reader's or writer's message, with the system's reason for the failure
// when it has one.
int Fail(const std::string& message) {
    std::fprintf(stderr, "orvane-cli: %s\n", fileio::WithSystemReason(message).c_str());
    return kExitError;
}

// What the reader said about a song that did load, on standard error.
void Tell(const std::string& notice) {
    if (!notice.empty()) std::fprintf(stderr, "orvane-cli: %s\n", notice.c_str());
}

// True when both paths name the same existing file (the same device and
// inode, whatever the names, links or "-").
bool SameFile(const std::string& input, const std::string& output) {
    struct stat in {};
    struct stat out {};
    return ::stat(input.c_str(), &in) == 0 && ::stat(output.c_str(), &out) == 0 && in.st_dev == out.st_dev &&
           in.st_ino == out.st_ino;
}

// Refuses to write over the file a command reads from; nullopt when the
// output is another file. `out` is a file the command will write (OUT
// itself, or one of the stems made from its name).
std::optional<int> RefuseOutputOverInput(const std::string& in, const std::string& out) {
    if (!SameFile(InputPath(in), OutputPath(out))) return std::nullopt;
    std::fprintf(stderr, "orvane-cli: the output %s is the input file: choose another output\n", out.c_str());
    return kExitError;
}

// A reader's failure names the file (its "Cannot open file: PATH" does
// already).
int FailReading(const std::string& path, const std::string& error) {
    if (error.rfind("Cannot open file", 0) == 0) return Fail(error);
    return Fail((path == "-" ? std::string("standard input") : path) + ": " + error);
}

// Refuses an output whose name says no type the command writes.
std::optional<int> RefuseUnknownType(const std::string& out, bool song) {
    const std::string path = OutputPath(out);
    const soundexport::FileType type = song ? soundexport::SongFileType(path) : soundexport::SampleFileType(path);
    if (type != soundexport::FileType::kUnknown) return std::nullopt;
    const std::string message =
        song ? soundexport::UnknownSongTypeMessage(out) : soundexport::UnknownSampleTypeMessage(out);
    std::fprintf(stderr, "orvane-cli: %s\n", message.c_str());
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
    std::string notice;
    std::optional<Song> song = modloader::LoadModFile(InputPath(path), error, &notice);
    if (!song) return FailReading(path, error);
    Tell(notice);

    std::printf("Title: %s\n", EscapedText(song->title).c_str());
    std::printf("Tag: %s\n", EscapedText(song->formatTag).c_str());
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
        std::printf("  %02zu %-22s length %zu volume %d finetune %d loop %s\n", i + 1, EscapedText(s->name).c_str(),
                    s->data.size(), s->volume, s->finetune, loop.c_str());
    }
    if (withPatterns) PrintPatterns(*song);
    return 0;
}

int Resave(const std::string& in, const std::string& out) {
    std::string error;
    std::string notice;
    std::optional<Song> song = modloader::LoadModFile(InputPath(in), error, &notice);
    if (!song) return FailReading(in, error);
    Tell(notice);
    if (!modloader::SaveModFile(*song, OutputPath(out), error)) return Fail(error);
    return notice.rfind(modloader::kEndsEarlyNotice, 0) == 0 ? kExitCutShort : 0;
}

// The sample tools asked for on the command line. They run after the
// import in the order of the fields here, which the usage text gives.
struct SampleTools {
    std::optional<double> resample;
    bool dc = false;
    std::optional<double> highpass;
    std::optional<double> lowpass;
    std::optional<std::pair<double, double>> bandpass;
    std::optional<int> bits;
    std::optional<std::pair<uint32_t, uint32_t>> loop;
    bool zeroSnap = false;
    std::optional<double> crossfadeMs;
    bool tune = false;
};

// One line naming the option, exit status 1: a value the sample or song
// cannot take, or a tool that has nothing to work on (no loop).
int ToolFails(const std::string& option, const std::string& message) {
    std::fprintf(stderr, "orvane-cli: %s: %s\n", option.c_str(), message.c_str());
    return kExitError;
}

// Runs the tools on the sample; an exit status when one of them cannot.
std::optional<int> ApplySampleTools(Sample& sample, const SampleTools& tools, double rate) {
    auto take = [&](std::optional<sampletools::Result> result) {
        if (result) sampletools::Apply(sample, *result);
    };
    const double nyquist = rate / 2.0;
    auto checkHz = [&](const char* option, double hz) -> std::optional<int> {
        if (hz < nyquist) return std::nullopt;
        return ToolFails(option, "the frequency must lie below " + std::to_string(std::lround(nyquist)) +
                                     " Hz, half the sample's rate");
    };
    if (tools.resample) {
        std::string error;
        std::optional<sampletools::Result> result = resample::ResampleSample(sample, *tools.resample, error);
        if (!result && !error.empty()) return ToolFails("--resample", error);
        take(std::move(result));
    }
    if (tools.dc) take(sampletools::RemoveDcOffset(sample));
    using sampletools::FilterKind;
    const double q = sampletools::kFlatResonance;
    if (tools.highpass) {
        if (auto failed = checkHz("--highpass", *tools.highpass)) return failed;
        take(sampletools::Filter(sample, FilterKind::kHighPass, rate, *tools.highpass, 0.0, q));
    }
    if (tools.lowpass) {
        if (auto failed = checkHz("--lowpass", *tools.lowpass)) return failed;
        take(sampletools::Filter(sample, FilterKind::kLowPass, rate, *tools.lowpass, 0.0, q));
    }
    if (tools.bandpass) {
        if (auto failed = checkHz("--bandpass", tools.bandpass->second)) return failed;
        take(
            sampletools::Filter(sample, FilterKind::kBandPass, rate, tools.bandpass->first, tools.bandpass->second, q));
    }
    if (tools.bits) take(sampletools::ReduceBits(sample, *tools.bits));
    if (tools.loop) {
        const auto [start, end] = *tools.loop;
        if (end > sample.data.size()) {
            return ToolFails("--loop", "the sample has " + std::to_string(sample.data.size()) + " frames, not " +
                                           std::to_string(end));
        }
        sample.loopEnabled = true;
        sample.loopStart = start;
        sample.loopEnd = end;
    }
    // As "Snap to zero" does: a loop the crossings would leave empty is
    // refused, not written as no loop.
    if (tools.zeroSnap) {
        if (!SampleLoops(sample)) return ToolFails("--zero-snap", "the sample has no loop (give --loop)");
        const std::optional<sampletools::LoopPoints> loop = sampletools::ZeroSnappedLoop(sample);
        if (!loop) return ToolFails("--zero-snap", "no zero crossings leave a loop here");
        sample.loopStart = loop->start;
        sample.loopEnd = loop->end;
    }
    if (SampleLoops(sample)) {
        const sampletools::LoopPoints loop =
            sampletools::StorableLoop(sample.loopStart, sample.loopEnd, sample.data.size());
        sample.loopStart = loop.start;
        sample.loopEnd = loop.end;
    }
    if (tools.crossfadeMs) {
        if (!SampleLoops(sample)) return ToolFails("--crossfade", "the sample has no loop (give --loop)");
        if (sample.loopStart == 0) {
            return ToolFails("--crossfade", "the loop starts at the first frame, with nothing before it to fade from");
        }
        const auto frames = static_cast<uint32_t>(std::lround(*tools.crossfadeMs * rate / 1000.0));
        take(sampletools::CrossfadeLoop(sample, std::max<uint32_t>(frames, 1)));
    }
    if (tools.tune) {
        const std::optional<double> period = sampletools::DetectPeriodFrames(sample);
        if (!period) return ToolFails("--tune", "no clear pitch found in the sample");
        const sampletools::Tuning t =
            sampletools::TuningForPitch(soundimport::TargetRate(soundimport::ImportPitch::kC3) / *period);
        sample.finetune = static_cast<int8_t>(t.finetune);
        std::printf("pitch %.2f Hz at C-3, %+.1f cents from the nearest note; finetune %d (%+.1f cents left)\n", t.hz,
                    t.cents, t.finetune, t.centsAfter);
    }
    return std::nullopt;
}

int SampleRoundTrip(const std::string& in, const std::string& out, const soundimport::ImportChoices& choices,
                    const SampleTools& tools) {
    if (const std::optional<int> refused = RefuseOutputOverInput(in, out)) return *refused;
    if (const std::optional<int> refused = RefuseUnknownType(out, false)) return *refused;
    std::string error;
    std::string notice;
    std::optional<Sample> sample = soundimport::LoadSoundFile(InputPath(in), choices, error, &notice);
    if (!sample) return FailReading(in, error);
    if (!notice.empty()) Tell((in == "-" ? std::string("standard input") : in) + ": " + notice);
    if (const std::optional<int> failed = ApplySampleTools(*sample, tools, soundimport::TargetRate(choices.at))) {
        return *failed;
    }
    if (!soundexport::SaveSample(*sample, OutputPath(out), error)) return Fail(error);
    return notice.empty() ? 0 : kExitCutShort;
}

// The song a render reads: refused (with its exit status) when the output
// is the input or of a type not written, or the song cannot be read; its
// notice is told.
std::optional<int> ReadSongToRender(const std::string& in, const std::string& out, std::optional<Song>& song) {
    if (const std::optional<int> refused = RefuseOutputOverInput(in, out)) return refused;
    if (const std::optional<int> refused = RefuseUnknownType(out, true)) return refused;
    std::string error;
    std::string notice;
    song = modloader::LoadModFile(InputPath(in), error, &notice);
    if (!song) return FailReading(in, error);
    Tell(notice);
    return std::nullopt;
}

// A pattern or a run of order steps, rendered once as the song plays it and
// written block by block as it renders, as a song export is.
int RenderPassageFile(const std::string& in, const std::string& out, const bounce::Passage& passage, SoundMode sound) {
    std::optional<Song> song;
    if (const std::optional<int> failed = ReadSongToRender(in, out, song)) return *failed;
    std::string error;
    bounce::Options options;
    options.sound = sound;
    bounce::PassageRender render;
    const uint64_t most = static_cast<uint64_t>(kMaxRenderSeconds) * kOutputRate;
    if (!render.Start(*song, passage, options, most, error)) {
        const char* option = passage.kind == bounce::Passage::Kind::kOrders ? "--orders" : "--pattern";
        return ToolFails(option, error);
    }
    if (render.Cut()) Tell("the passage is cut at " + std::to_string(kMaxRenderSeconds) + " seconds");
    soundexport::SongFileWriter writer;
    if (!writer.Open(OutputPath(out), kOutputRate, render.Frames(), song->title, error)) return Fail(error);
    std::vector<int16_t> block(2 * kRenderBlockFrames);
    while (const uint64_t n = render.Render(block.data(), kRenderBlockFrames)) {
        if (!writer.Write(block.data(), static_cast<size_t>(n), error)) return Fail(error);
    }
    if (!writer.Finish(error)) return Fail(error);
    return 0;
}

int Render(const std::string& in, const std::string& out, const wavsample::ExportOptions& options) {
    std::optional<Song> song;
    if (const std::optional<int> failed = ReadSongToRender(in, out, song)) return *failed;
    std::string error;
    // Every stem is a file written too: none may be the input (by any name
    // or link), checked before anything is written.
    if (options.stems) {
        for (int channel = 0; channel < song->numChannels; ++channel) {
            const std::string stem = wavsample::StemPath(out, channel);
            if (const std::optional<int> refused = RefuseOutputOverInput(in, stem)) return *refused;
        }
    }
    if (!wavsample::ExportSong(*song, options, OutputPath(out), error)) return Fail(error);
    return 0;
}

// Parses a decimal number (digits, one point) in (lo, hi]; hi may be
// infinity, for a value whose limit depends on the sample.
std::optional<double> ParseNumber(const std::string& text, double lo, double hi) {
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos ||
        text.find('.') != text.rfind('.') || text == ".") {
        return std::nullopt;
    }
    const double value = std::strtod(text.c_str(), nullptr);
    if (std::isnan(value) || value <= lo || value > hi) return std::nullopt;
    return value;
}

// Parses "A<sep>B" with both parts whole numbers from 0 up.
std::optional<std::pair<int, int>> ParseIntPair(const std::string& text, char sep) {
    const size_t at = text.find(sep);
    if (at == std::string::npos) return std::nullopt;
    const std::optional<int> a = [&]() -> std::optional<int> {
        const std::string part = text.substr(0, at);
        if (part.empty() || part.size() > 9 || part.find_first_not_of("0123456789") != std::string::npos) return {};
        return std::atoi(part.c_str());
    }();
    const std::string rest = text.substr(at + 1);
    if (!a || rest.empty() || rest.size() > 9 || rest.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    return std::pair<int, int>{*a, std::atoi(rest.c_str())};
}

// A value a sample or passage option never takes, whatever the input: one
// line naming it, exit 2 (a usage error).
int BadValue(const std::string& message) {
    std::fprintf(stderr, "orvane-cli: %s\n", message.c_str());
    return kExitUsage;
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

// Runs the command line.
int Run(const std::vector<std::string>& all) {
    for (const std::string& arg : all) {
        if (arg == "--help" || arg == "-h") {
            PrintUsage(stdout);
            return 0;
        }
        if (arg == "--version") {
            std::printf("orvane-cli %s\n", kOrvaneVersion);
            return 0;
        }
    }
    if (all.empty()) return UsageError("no command given");
    const std::string& command = all[0];
    if (command != "info" && command != "resave" && command != "sample" && command != "render") {
        return UsageError("unknown command '" + command + "'");
    }

    // The files, and the options the command knows.
    std::vector<std::string> files;
    bool patterns = false;
    wavsample::ExportLength length{false, kDefaultRenderSeconds};
    bool secondsGiven = false;
    bool stems = false;
    soundimport::ImportChoices choices;
    SoundMode sound = kDefaultSoundMode;
    SampleTools tools;
    std::optional<bounce::Passage> passage;
    // The value after an option, or nothing at the end of the line.
    auto value = [&](size_t& i) -> std::optional<std::string> {
        if (i + 1 == all.size()) return std::nullopt;
        return all[++i];
    };
    for (size_t i = 1; i < all.size(); ++i) {
        const std::string& arg = all[i];
        if (command == "info" && arg == "--patterns") {
            patterns = true;
        } else if (command == "render" && arg == "--seconds") {
            if (i + 1 == all.size()) return UsageError("--seconds needs a number of seconds");
            const std::optional<int> n = ParseInt(all[++i], 1, kMaxRenderSeconds);
            if (!n) {
                return UsageError("--seconds takes a whole number from 1 to " + std::to_string(kMaxRenderSeconds) +
                                  ", not '" + all[i] + "'");
            }
            length.seconds = *n;
            secondsGiven = true;
        } else if (command == "render" && arg == "--sound") {
            if (i + 1 == all.size()) return UsageError("--sound needs a mode: linear, clean, a500 or a1200");
            const std::optional<SoundMode> mode = SoundModeFromId(all[++i]);
            if (!mode) return UsageError("--sound takes linear, clean, a500 or a1200, not '" + all[i] + "'");
            sound = *mode;
        } else if (command == "render" && arg == "--once") {
            length.wholeSongOnce = true;
        } else if (command == "render" && arg == "--stems") {
            stems = true;
        } else if (command == "sample" && arg == "--at") {
            if (i + 1 == all.size()) return UsageError("--at needs a note, C-3 or C-4");
            const auto at = soundimport::PitchFromName(all[++i]);
            if (!at) return UsageError("--at takes C-3 or C-4, not '" + all[i] + "'");
            choices.at = *at;
        } else if (command == "sample" && arg == "--channel") {
            if (i + 1 == all.size()) return UsageError("--channel needs mix, left or right");
            const auto channel = soundimport::ChannelFromName(all[++i]);
            if (!channel) return UsageError("--channel takes mix, left or right, not '" + all[i] + "'");
            choices.channel = *channel;
        } else if (command == "sample" && arg == "--normalize") {
            choices.normalize = true;
        } else if (command == "sample" && (arg == "--dc" || arg == "--zero-snap" || arg == "--tune")) {
            (arg == "--dc" ? tools.dc : arg == "--tune" ? tools.tune : tools.zeroSnap) = true;
        } else if (command == "sample" &&
                   (arg == "--resample" || arg == "--lowpass" || arg == "--highpass" || arg == "--crossfade")) {
            const bool ratio = arg == "--resample";
            const bool ms = arg == "--crossfade";
            const std::optional<std::string> text = value(i);
            // A frequency has no bound of its own: it must lie below half the
            // sample's rate, which ApplySampleTools checks (exit status 1).
            const double most = ratio ? 16.0 : ms ? 10000.0 : std::numeric_limits<double>::infinity();
            const std::optional<double> n = text ? ParseNumber(*text, 0.0, most) : std::nullopt;
            if (!n) {
                const char* what = ratio ? "a ratio above 0, up to 16"
                                   : ms  ? "milliseconds above 0, up to 10000"
                                         : "a frequency in Hz above 0";
                return BadValue(arg + " takes " + what + (text ? ", not '" + *text + "'" : ""));
            }
            (ratio                ? tools.resample
             : ms                 ? tools.crossfadeMs
             : arg == "--lowpass" ? tools.lowpass
                                  : tools.highpass) = *n;
        } else if (command == "sample" && arg == "--bandpass") {
            const std::optional<std::string> text = value(i);
            const size_t colon = text ? text->find(':') : std::string::npos;
            std::optional<double> low;
            std::optional<double> high;
            if (colon != std::string::npos) {
                low = ParseNumber(text->substr(0, colon), 0.0, std::numeric_limits<double>::infinity());
                high = ParseNumber(text->substr(colon + 1), 0.0, std::numeric_limits<double>::infinity());
            }
            if (!low || !high || *high <= *low) {
                return BadValue("--bandpass takes LOW:HIGH in Hz, LOW below HIGH" +
                                (text ? ", not '" + *text + "'" : std::string()));
            }
            tools.bandpass = std::pair<double, double>{*low, *high};
        } else if (command == "sample" && arg == "--bits") {
            const std::optional<std::string> text = value(i);
            const std::optional<int> n = text ? ParseInt(*text, 1, 15) : std::nullopt;
            if (!n) return BadValue("--bits takes a whole number from 1 to 15" + (text ? ", not '" + *text + "'" : ""));
            tools.bits = *n;
        } else if (command == "sample" && arg == "--loop") {
            const std::optional<std::string> text = value(i);
            const auto pair = text ? ParseIntPair(*text, ':') : std::nullopt;
            if (!pair || pair->second <= pair->first) {
                return BadValue("--loop takes START:END in frames, START below END" +
                                (text ? ", not '" + *text + "'" : std::string()));
            }
            tools.loop =
                std::pair<uint32_t, uint32_t>{static_cast<uint32_t>(pair->first), static_cast<uint32_t>(pair->second)};
        } else if (command == "render" && (arg == "--pattern" || arg == "--orders")) {
            const std::optional<std::string> text = value(i);
            bounce::Passage p;
            if (arg == "--pattern") {
                const std::optional<int> n = text ? ParseInt(*text, 0, 255) : std::nullopt;
                if (!n) {
                    return BadValue("--pattern takes a pattern number from 0 to 255" +
                                    (text ? ", not '" + *text + "'" : std::string()));
                }
                p.kind = bounce::Passage::Kind::kPattern;
                p.pattern = *n;
            } else {
                const auto pair = text ? ParseIntPair(*text, '-') : std::nullopt;
                if (!pair || pair->second < pair->first) {
                    return BadValue("--orders takes A-B, order steps from A to B" +
                                    (text ? ", not '" + *text + "'" : std::string()));
                }
                p.kind = bounce::Passage::Kind::kOrders;
                p.firstOrder = pair->first;
                p.lastOrder = pair->second;
            }
            if (passage) return UsageError("render takes one --pattern or --orders");
            passage = p;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return UsageError(command + " has no option '" + arg + "'");
        } else {
            files.push_back(arg);
        }
    }

    if (length.wholeSongOnce && secondsGiven) return UsageError("render takes --seconds or --once, not both");
    if (passage && (length.wholeSongOnce || secondsGiven)) {
        return UsageError("render takes --pattern or --orders without --seconds or --once");
    }
    if (passage && stems) return UsageError("--stems renders the whole song, not --pattern or --orders");
    const size_t wanted = command == "info" ? 1 : 2;
    if (files.size() != wanted) {
        const char* what = command == "info" ? "one file" : "an input and an output file";
        return UsageError(command + " takes " + what + ", not " + std::to_string(files.size()));
    }
    if (command == "info") return Info(files[0], patterns);
    if (command == "resave") return Resave(files[0], files[1]);
    if (command == "sample") return SampleRoundTrip(files[0], files[1], choices, tools);
    if (passage) return RenderPassageFile(files[0], files[1], *passage, sound);
    if (stems && files[1] == "-") return UsageError("--stems writes files; it cannot write to standard output");
    wavsample::ExportOptions options;
    options.length = length;
    options.stems = stems;
    options.sound = sound;
    return Render(files[0], files[1], options);
}

}  // namespace

int main(int argc, char** argv) {
    // A reader that goes away (| head) is a failed write, exit status 1, not
    // a death by SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    // "-" is standard input or output here.
    fileio::UseStandardStreams(true);
    const int status = Run(std::vector<std::string>(argv + 1, argv + argc));
    // What was printed must have reached standard output (not so on a full
    // disk, or /dev/full): the last of it is written here.
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        const int reason = errno;
        std::fprintf(stderr, "orvane-cli: cannot write to standard output%s%s\n", reason != 0 ? ": " : "",
                     reason != 0 ? std::strerror(reason) : "");
        return kExitError;
    }
    return status;
}
