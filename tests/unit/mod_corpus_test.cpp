// Every real song of the corpus loads (or fails with the right message), and
// saving then loading it again keeps everything a MOD file can hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "formats/mod_loader.h"
#include "support/corpus.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The sample as it comes back from a saved file: only whole words of data
// are stored, and an empty slot keeps none of its fields.
void ExpectSampleSurvives(const Sample& before, const Sample& after, const std::string& where) {
    const size_t stored = before.data.size() & ~size_t{1};
    ASSERT_EQ(after.data.size(), stored) << where;
    EXPECT_TRUE(std::equal(after.data.begin(), after.data.end(), before.data.begin())) << where;
    if (before.data.empty()) {
        EXPECT_EQ(after.name, "") << where;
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
            EXPECT_EQ(error, "Unrecognized format tag: '\x04\x80\x80\x80' (maybe an old 15-sample MOD - not "
                             "supported yet)");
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
        EXPECT_EQ(back->formatTag, song->numChannels == 4 ? "M.K." : std::to_string(song->numChannels) + "CHN");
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

}  // namespace
