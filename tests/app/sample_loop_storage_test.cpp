// What the sample editor shows of a loop is what a MOD file keeps: after
// each loop edit and each range edit of a looping sample, the loop's fields
// are those the song has after it is saved and read back.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/sample_tools.h"
#include "audio/audio_backend.h"
#include "formats/mod_loader.h"
#include "support/song_builder.h"

namespace {

struct LoopFields {
    bool enabled;
    uint32_t start;
    uint32_t end;
    bool operator==(const LoopFields&) const = default;
};

LoopFields FieldsOf(const Sample& s) { return LoopFields{s.loopEnabled, s.loopStart, s.loopEnd}; }

std::ostream& operator<<(std::ostream& out, const LoopFields& f) {
    return out << (f.enabled ? "on " : "off ") << f.start << ".." << f.end;
}

TEST(SampleLoopStorage, FieldsAfterAnEditAreTheFieldsAfterSaveAndReload) {
    using sampletools::Range;
    const std::vector<int16_t> clip(37, 500);  // an odd number of frames
    struct Case {
        const char* what;
        std::function<void(AppState&, Sample&)> edit;
        bool padded;  // the status line says the length was padded
    };
    const std::vector<Case> cases = {
        {"loop start on an odd frame", [](AppState& s, Sample& x) { SetSampleLoop(s, x, 755, 1200, true); }, true},
        {"loop end on an odd frame", [](AppState& s, Sample& x) { SetSampleLoop(s, x, 600, 1201, true); }, true},
        {"both even", [](AppState& s, Sample& x) { SetSampleLoop(s, x, 600, 1200, true); }, false},
        {"one frame long", [](AppState& s, Sample& x) { SetSampleLoop(s, x, 600, 601, true); }, true},
        {"past the last whole word", [](AppState& s, Sample& x) { SetSampleLoop(s, x, 1990, 2001, true); }, false},
        {"cut an odd run before the loop",
         [](AppState& s, Sample& x) {
             std::vector<int16_t> board;
             CutSampleRange(s, x, Range{11, 24}, board);
         },
         false},
        {"cut into the loop",
         [](AppState& s, Sample& x) {
             std::vector<int16_t> board;
             CutSampleRange(s, x, Range{401, 555}, board);
         },
         false},
        {"crop from an odd frame",
         [](AppState& s, Sample& x) {
             CropSampleToRange(s, x, Range{301, 1700});
         },
         false},
        {"paste an odd clip before the loop",
         [&clip](AppState& s, Sample& x) { PasteIntoSample(s, x, Range{}, 7, clip); }, false},
        {"paste over an odd selection",
         [&clip](AppState& s, Sample& x) {
             PasteIntoSample(s, x, Range{3, 6}, 0, clip);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AudioBackend audio;
        audio.UseNullBackendForTesting();
        AppState state(&audio);
        NewSongIntoState(state);
        Sample& sample = enginetest::SetSample(*state.doc.song, 1, std::vector<int16_t>(2001, 1000));
        sample.loopEnabled = true;
        sample.loopStart = 500;
        sample.loopEnd = 1500;
        state.statusMessage.clear();

        c.edit(state, sample);
        const LoopFields edited = FieldsOf(sample);
        EXPECT_EQ(edited.start % 2, 0u);
        EXPECT_EQ(edited.end % 2, 0u);
        EXPECT_EQ(state.statusMessage.find("whole words") != std::string::npos, c.padded) << state.statusMessage;

        std::vector<uint8_t> image;
        std::string error;
        ASSERT_TRUE(modloader::BuildModImage(*state.doc.song, image, error)) << error;
        const std::optional<Song> back = modloader::LoadModFromMemory(image.data(), image.size(), error);
        ASSERT_TRUE(back) << error;
        EXPECT_EQ(FieldsOf(back->instruments[0].samples[0]), edited);
    }
}

TEST(SampleLoopStorage, StorableLoopKeepsToWholeWords) {
    struct Case {
        uint32_t start, end;
        size_t frames;
        sampletools::LoopPoints expected;
    };
    const Case cases[] = {
        {755, 1200, 2000, {754, 1200}},    // start down to a word; the length up
        {754, 1201, 2000, {754, 1202}},    // padded
        {10, 11, 2000, {10, 14}},          // two words at least
        {1999, 2500, 2000, {1996, 2000}},  // within the frames
        {1000, 1999, 1999, {1000, 1998}},  // an odd last frame is not stored
        {0, 3, 3, {0, 2}},                 // too short to loop: its stored words
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sampletools::StorableLoop(c.start, c.end, c.frames), c.expected) << c.start << ".." << c.end;
    }
}

}  // namespace
