// Every real song of the corpus loads (or fails with the right message), and
// saving then loading it again keeps everything a MOD file can hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "formats/mod_loader.h"
#include "mod_image_builder.h"
#include "support/corpus.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The sample as it comes back from a saved file: only whole words of data
// are stored, and an empty slot keeps its name.
void ExpectSampleSurvives(const Sample& before, const Sample& after, const std::string& where) {
    const size_t stored = before.data.size() & ~size_t{1};
    ASSERT_EQ(after.data.size(), stored) << where;
    EXPECT_TRUE(std::equal(after.data.begin(), after.data.end(), before.data.begin())) << where;
    if (before.data.empty()) {
        EXPECT_EQ(after.name, before.name) << where;
        EXPECT_FALSE(after.loopEnabled) << where;
        return;
    }
    EXPECT_EQ(after.name, before.name) << where;
    EXPECT_EQ(after.finetune, before.finetune) << where;
    EXPECT_EQ(after.volume, before.volume) << where;
    const bool loops = SampleLoops(before);
    EXPECT_EQ(after.loopEnabled, loops) << where;
    if (loops) {
        EXPECT_EQ(after.loopStart, before.loopStart & ~1u) << where;
        EXPECT_EQ(after.loopEnd - after.loopStart, (before.loopEnd - before.loopStart) & ~1u) << where;
    }
}

TEST(ModCorpus, EverySongLoadsAndSurvivesSaveAndLoad) {
    const std::vector<fs::path> files = CorpusFiles();
    if (files.empty()) GTEST_SKIP() << "no corpus at " << ORVANE_CORPUS_DIR;

    TempDir dir;
    size_t loaded = 0;
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        std::string error;
        const auto song = modloader::LoadModFile(file.string(), error);
        if (file.filename() == "tecnoballz-area1-game2.mod") {
            EXPECT_FALSE(song);
            EXPECT_EQ(error, "This file is an XM (FastTracker 2) module, not a MOD");
            continue;
        }
        ASSERT_TRUE(song) << error;
        ++loaded;

        // These songs store exactly the patterns their order lists name.
        EXPECT_EQ(song->patterns.size(), 1u + *std::max_element(song->orders.begin(), song->orders.end()));
        ASSERT_EQ(song->instruments.size(), 31u);
        for (const Pattern& p : song->patterns) {
            ASSERT_EQ(p.rows.size(), 64u);
            for (const PatternRow& r : p.rows) ASSERT_EQ(r.cells.size(), song->numChannels);
        }

        const std::string saved = dir.File("saved.mod");
        ASSERT_TRUE(modloader::SaveModFile(*song, saved, error)) << error;
        const auto back = modloader::LoadModFile(saved, error);
        ASSERT_TRUE(back) << error;

        EXPECT_EQ(back->title, song->title);
        EXPECT_EQ(back->numChannels, song->numChannels);
        EXPECT_EQ(back->formatTag, song->formatTag);
        EXPECT_EQ(back->initialSpeed, song->initialSpeed);
        EXPECT_EQ(back->initialTempo, song->initialTempo);
        EXPECT_EQ(back->orders, song->orders);
        EXPECT_EQ(back->restartPosition, song->restartPosition);
        ASSERT_EQ(back->patterns.size(), song->patterns.size());
        for (size_t p = 0; p < song->patterns.size(); ++p) {
            for (size_t r = 0; r < 64; ++r) {
                for (size_t c = 0; c < song->numChannels; ++c) {
                    const Cell& a = song->patterns[p].rows[r].cells[c];
                    const Cell& b = back->patterns[p].rows[r].cells[c];
                    ASSERT_TRUE(a.note == b.note && a.instrument == b.instrument && a.effect == b.effect &&
                                a.param == b.param)
                        << "pattern " << p << " row " << r << " channel " << c;
                }
            }
        }
        ASSERT_EQ(back->instruments.size(), 31u);
        for (size_t i = 0; i < 31; ++i) {
            const Sample& before = song->instruments[i].samples.at(0);
            const Sample& after = back->instruments[i].samples.at(0);
            ExpectSampleSurvives(before, after, "sample " + std::to_string(i + 1));
            EXPECT_EQ(back->instruments[i].name, after.name);
        }

        // A second save gives the same bytes: nothing drifts.
        const std::string again = dir.File("again.mod");
        ASSERT_TRUE(modloader::SaveModFile(*back, again, error)) << error;
        EXPECT_EQ(ReadBytes(again), ReadBytes(saved));
    }
    EXPECT_EQ(loaded + 1, files.size());
}

// ---------------------------------------------------------------------------
// Open and save without edits: byte for byte, or the same sound elsewhere.

bool RunQuietly(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// A whole file in one read (renders are megabytes).
std::vector<uint8_t> FileBytes(const std::string& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec) return {};
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

bool HaveProgram(const char* name) { return RunQuietly(std::string("command -v ") + name); }

// 20 s of a song as a reference player renders it (empty when it failed).
// openmpt123 writes NAME.wav beside the song, so songs live in dir.
std::vector<uint8_t> RenderWith(const std::string& player, const TempDir& dir, const std::string& name) {
    std::string wav;
    if (player == "openmpt123") {
        wav = dir.File(name + ".wav");
        RunQuietly("cd " + Quoted(dir.path().string()) +
                   " && openmpt123 -q --force --render --no-float --filter 2 --dither 0 --end-time 20 " + Quoted(name));
    } else {
        wav = dir.File(name + ".xmp.wav");
        RunQuietly("xmp -q -i linear -t 20 -o " + Quoted(wav) + " " + Quoted(dir.File(name)));
    }
    std::vector<uint8_t> bytes = FileBytes(wav);
    std::remove(wav.c_str());
    return bytes;
}

// Why a resaved file is not byte-identical to the original, as far as the
// file itself tells; empty when nothing explains it.
std::string WhyDifferent(const std::vector<uint8_t>& original, const std::vector<uint8_t>& resaved, const Song& song) {
    uint64_t declared = 0;
    for (size_t i = 0; i < 31; ++i) {
        const uint8_t* h = original.data() + 20 + 30 * i;
        declared += 2u * ((h[22] << 8) | h[23]);
    }
    const uint64_t complete = 1084 + song.patterns.size() * song.numChannels * 256u + declared;
    if (original.size() < complete) return "sample data cut short";
    if (original.size() > complete) return std::to_string(original.size() - complete) + " bytes after the sample data";
    if (!std::equal(original.begin() + 1080, original.begin() + 1084, resaved.begin() + 1080)) {
        return "tag " + song.formatTag + " not written back";
    }
    return "";
}

struct ResaveOutcome {
    bool identical = false;
    std::string reason;  // when not identical
    bool cutShort = false;
};

// Resaves dir/a.mod to dir/b.mod with orvane-cli and compares. When the
// bytes differ and both reference players are there, each must render both
// files alike (a file whose sample data is cut short is only reported: the
// players read such files in ways no complete file repeats).
ResaveOutcome ResaveAndCompare(const TempDir& dir, std::string& log) {
    ResaveOutcome outcome;
    const std::string cli = ORVANE_CLI_PATH;
    EXPECT_TRUE(RunQuietly(Quoted(cli) + " resave " + Quoted(dir.File("a.mod")) + " " + Quoted(dir.File("b.mod"))));
    const std::vector<uint8_t> original = FileBytes(dir.File("a.mod"));
    const std::vector<uint8_t> resaved = FileBytes(dir.File("b.mod"));
    if (original == resaved) {
        outcome.identical = true;
        return outcome;
    }
    std::string error;
    const auto song = modloader::LoadModFile(dir.File("a.mod"), error);
    EXPECT_TRUE(song) << error;
    if (!song) return outcome;
    outcome.reason = WhyDifferent(original, resaved, *song);
    outcome.cutShort = outcome.reason == "sample data cut short";
    EXPECT_FALSE(outcome.reason.empty()) << "a complete file must resave byte for byte";
    for (const char* player : {"openmpt123", "xmp"}) {
        if (!HaveProgram(player)) continue;
        const std::vector<uint8_t> a = RenderWith(player, dir, "a.mod");
        const std::vector<uint8_t> b = RenderWith(player, dir, "b.mod");
        EXPECT_FALSE(a.empty()) << player;
        const bool same = !a.empty() && a == b;
        if (!outcome.cutShort) {
            EXPECT_TRUE(same) << player << " renders the resaved file differently";
        }
        log += std::string(", ") + player + (same ? " renders alike" : " renders differently");
    }
    return outcome;
}

TEST(ModCorpus, UneditedSongsResaveByteForByteOrPlayTheSame) {
    const std::vector<fs::path> files = CorpusFiles();
    if (files.empty()) GTEST_SKIP() << "no corpus at " << ORVANE_CORPUS_DIR;

    size_t songs = 0;
    size_t identical = 0;
    std::string report;
    std::vector<fs::path> loadable;
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        std::string error;
        if (!modloader::LoadModFile(file.string(), error)) continue;  // not a MOD (checked above)
        loadable.push_back(file);
        ++songs;
        TempDir dir;
        fs::copy_file(file, dir.File("a.mod"));
        std::string log;
        const ResaveOutcome outcome = ResaveAndCompare(dir, log);
        if (outcome.identical) {
            ++identical;
        } else {
            report += "  " + file.filename().string() + ": " + outcome.reason + log + "\n";
        }
    }
    std::printf("%zu of %zu corpus songs resave byte-identical\n%s", identical, songs, report.c_str());

    // Songs with bytes after their sample data (a tail that is no pattern):
    // the tail is not kept, and every player must still hear the same song.
    // A few songs are enough; the renders cost time.
    for (size_t i = 0; i < loadable.size() && i < 3; ++i) {
        SCOPED_TRACE(loadable[i].filename().string() + " with a tail");
        TempDir dir;
        std::vector<uint8_t> bytes = FileBytes(loadable[i].string());
        for (int k = 0; k < 333; ++k) bytes.push_back(static_cast<uint8_t>(0xA5 ^ k));
        WriteBytes(dir.File("a.mod"), bytes);
        std::string log;
        const ResaveOutcome outcome = ResaveAndCompare(dir, log);
        EXPECT_FALSE(outcome.identical);
        EXPECT_EQ(outcome.reason, "333 bytes after the sample data");
    }
}

// Every 4-channel song rewritten in the 15-sample Soundtracker layout loads
// as the same song with slots 16-31 empty, and saves as the 31-sample file
// of it: what the old layout holds comes back byte for byte.
TEST(ModCorpus, FourChannelSongsInTheFifteenSampleLayout) {
    size_t converted = 0;
    for (const fs::path& file : CorpusFiles()) {
        SCOPED_TRACE(file.filename().string());
        std::string error;
        const auto song = modloader::LoadModFile(file.string(), error);
        if (!song || song->numChannels != 4) continue;
        const std::vector<uint8_t> original = FileBytes(file.string());
        bool volumesFit = true;
        for (size_t i = 0; i < 15; ++i) volumesFit = volumesFit && original[20 + 30 * i + 25] <= 64;
        if (!volumesFit) continue;  // not a plausible old header
        ++converted;

        const std::vector<uint8_t> old = SoundtrackerLayoutOf(original, song->patterns.size());
        const auto oldSong = modloader::LoadModFromMemory(old.data(), old.size(), error);
        ASSERT_TRUE(oldSong) << error;
        EXPECT_EQ(oldSong->title, song->title);
        EXPECT_EQ(oldSong->orders, song->orders);
        ASSERT_EQ(oldSong->patterns.size(), song->patterns.size());
        for (size_t i = 0; i < 31; ++i) {
            const Sample& s = oldSong->instruments[i].samples.at(0);
            if (i < 15) {
                EXPECT_EQ(s.data, song->instruments[i].samples.at(0).data) << i;
                EXPECT_EQ(s.name, song->instruments[i].samples.at(0).name) << i;
            } else {
                EXPECT_TRUE(s.data.empty() && s.name.empty()) << i;
            }
        }

        std::vector<uint8_t> saved;
        ASSERT_TRUE(modloader::BuildModImage(*oldSong, saved, error)) << error;
        EXPECT_EQ(std::string(saved.begin() + 1080, saved.begin() + 1084), "M.K.");
        EXPECT_TRUE(std::equal(saved.begin(), saved.begin() + 470, original.begin()));
        EXPECT_TRUE(std::equal(saved.begin() + 950, saved.begin() + 1080, original.begin() + 950));
        const size_t patternEnd = 1084 + song->patterns.size() * 1024;
        ASSERT_EQ(saved.size(), patternEnd + (old.size() - 600 - song->patterns.size() * 1024));
        EXPECT_TRUE(std::equal(saved.begin() + 1084, saved.end(), original.begin() + 1084));
    }
    if (converted == 0) GTEST_SKIP() << "no 4-channel song in the corpus";
}

}  // namespace
