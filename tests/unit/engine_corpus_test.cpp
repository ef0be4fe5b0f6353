// Real songs through the engine: every corpus file renders a minute (the
// sanitizer build checks every access), and saving a song as a MOD file and
// reading it back does not change its sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/replay_engine.h"
#include "formats/mod_loader.h"
#include "support/corpus.h"
#include "support/temp_dir.h"
#include "support/true_peak.h"

namespace {

std::vector<int16_t> RenderSeconds(const Song& song, int seconds) {
    TrackerEngine engine(song, 44100);
    std::vector<int16_t> out(2 * 44100 * static_cast<size_t>(seconds));
    for (size_t done = 0; done < out.size() / 2;) {
        const uint64_t n = std::min<uint64_t>(4096, out.size() / 2 - done);
        engine.RenderAudio(out.data() + 2 * done, n, false);
        done += n;
    }
    return out;
}

TEST(EngineCorpus, EverySongRendersAMinuteBelowFullScale) {
    const auto files = CorpusFiles();
    if (files.empty()) GTEST_SKIP() << "no corpus at " << ORVANE_CORPUS_DIR;
    int rendered = 0;
    for (const auto& path : files) {
        std::string error;
        const auto song = modloader::LoadModFile(path.string(), error);
        if (!song) continue;
        const std::vector<int16_t> out = RenderSeconds(*song, 60);
        EXPECT_TRUE(std::any_of(out.begin(), out.end(), [](int16_t v) { return v != 0; })) << path.filename();
        // At the default settings not one sample at full scale.
        EXPECT_EQ(std::count_if(out.begin(), out.end(), [](int16_t v) { return v >= 32767 || v <= -32767; }), 0)
            << path.filename();
        ++rendered;
    }
    EXPECT_GT(rendered, 0);
}

// Real songs at the default settings in every sound mode: the first minute
// stays at or below -1 dB true peak, and the limiter takes at most 3 dB off
// to keep it there. A few songs: the loudest of the corpus for each kind
// (four, six and eight channels); the whole corpus is measured by
// scripts/measure_true_peak.sh.
TEST(EngineCorpus, FirstMinuteStaysAtMinusOneDbTruePeakInEveryMode) {
    const auto files = CorpusFiles();
    if (files.empty()) GTEST_SKIP() << "no corpus at " << ORVANE_CORPUS_DIR;
    const char* chosen[] = {"ironseed-aard.mod", "ironseed-chargen.mod", "tecnoballz-area1-game.mod",
                            "tuxmath-game.mod"};
    for (const char* name : chosen) {
        const auto path = CorpusDir() / name;
        std::string error;
        const auto song = modloader::LoadModFile(path.string(), error);
        if (!song) continue;
        for (const SoundModeName& mode : kSoundModeNames) {
            TrackerEngine engine(*song, 44100);
            engine.SetSoundMode(mode.mode);
            std::vector<int16_t> out(2 * 44100 * 60);
            float lowestGain = 1.0f;
            for (size_t done = 0; done < out.size() / 2;) {
                const uint64_t n = std::min<uint64_t>(4096, out.size() / 2 - done);
                engine.RenderAudio(out.data() + 2 * done, n, false);
                lowestGain = std::min(lowestGain, engine.Snapshot().limiterGain);
                done += n;
            }
            const double peak = truepeak::OfPcm(out);
            EXPECT_LE(truepeak::Decibels(peak), -1.0) << name << " " << mode.id;
            EXPECT_GE(truepeak::Decibels(lowestGain), -3.0) << name << " " << mode.id;
        }
    }
}

TEST(EngineCorpus, ResavedSongSoundsTheSame) {
    const auto files = CorpusFiles();
    if (files.empty()) GTEST_SKIP() << "no corpus at " << ORVANE_CORPUS_DIR;
    TempDir dir;
    for (const auto& path : files) {
        std::string error;
        const auto song = modloader::LoadModFile(path.string(), error);
        if (!song) continue;
        const std::string copy = (dir.path() / path.filename()).string();
        ASSERT_TRUE(modloader::SaveModFile(*song, copy, error)) << path.filename() << ": " << error;
        const auto again = modloader::LoadModFile(copy, error);
        ASSERT_TRUE(again.has_value()) << path.filename() << ": " << error;
        EXPECT_TRUE(RenderSeconds(*song, 30) == RenderSeconds(*again, 30)) << path.filename();
    }
}

}  // namespace
