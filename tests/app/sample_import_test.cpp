/*
 * Checks what dropping sound files onto the editor does, and how a single sample is installed into
 * an instrument. A drop fills instrument slots one after another from the current instrument.
 * Files without a sound-file extension are ignored without being counted. The status line counts
 * loaded and skipped files and quotes only the first error. Each DropTest starts from a song whose
 * 31 instruments hold the one-frame marker -n, so a slot a drop left alone still reads its own
 * marker. Cut-short FLAC files load partly and report how many frames are missing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/sample_import.h"
#include "app_test_support.h"
#include "audio/audio_backend.h"
#include "formats/sound_export.h"
#include "formats/wav_sample.h"
#include "support/song_builder.h"
#include "support/temp_dir.h"
#include "unit/wav_test_support.h"

namespace {

using wavtest::Pcm16;
using wavtest::WavBuilder;

// Summary fills in the two counts and appends a tail. The tail is "." when everything fit, and ":
// " plus the first error otherwise.
constexpr char kSkippedPrefix[] = "Loaded %d sample(s) via drag&drop, skipped %d (out of free slots and/or unreadable)";

std::string Summary(int loaded, int skipped, const std::string& tail) {
    // 200 bytes easily holds the prefix with two int counts. The tail is joined as a std::string,
    // so this buffer does not limit it.
    char buffer[200];
    std::snprintf(buffer, sizeof buffer, kSkippedPrefix, loaded, skipped);
    return buffer + tail;
}

// A short mono 16-bit WAV whose first value tells the files apart.
std::string WriteWav(const TempDir& dir, const std::string& name, int16_t marker) {
    const std::string path = dir.File(name);
    // Writes eight identical mono 16-bit frames at 8287 Hz, so the first frame holds the marker.
    WriteBytes(path, WavBuilder()
                         .Fmt(1, 1, 8287, 16)
                         .Data(Pcm16({marker, marker, marker, marker, marker, marker, marker, marker}))
                         .Build());
    return path;
}

class DropTest : public ::testing::Test {
protected:
    void SetUp() override {
        Song song = enginetest::SongBuilder(4, 1, 64).Build();
        // Slot n gets the single frame -n. A negative marker can never equal a dropped file's
        // positive one.
        for (int i = 1; i <= 31; ++i) enginetest::SetSample(song, i, {static_cast<int16_t>(-i)});
        apptest::UseSong(state, std::move(song));
        // Cleared so each test can tell whether the drop itself marked the song dirty.
        state.doc.dirty = false;
    }
    // The first value of an instrument's first sample (one-based number).
    int16_t Marker(int number) const { return state.doc.song->instruments[number - 1].samples.at(0).data.at(0); }
    // What the reader makes of a file's first value (resampling moves it a little).
    static int16_t Read(const std::string& path) {
        std::string error;
        // Loading through the same reader gives the first value a drop should install, rather than
        // the raw marker that resampling shifts.
        auto s = wavsample::LoadWavAsSample(path, error);
        EXPECT_TRUE(s.has_value()) << error;
        return s ? s->data.at(0) : 0;
    }

    TempDir dir;
    AudioBackend audio;
    AppState state{&audio};
};

TEST_F(DropTest, FillsConsecutiveInstrumentsAndCountsWhatDidNotFit) {
    // Starting at slot 30 with three files, a and b take 30 and 31, and c finds no slot. The
    // summary therefore counts 2 loaded and 1 skipped, and 29 keeps -29. The current instrument
    // does not move.
    state.editor.currentInstrument = 30;
    const uint64_t version = state.doc.revision;
    const std::string a = WriteWav(dir, "a.wav", 1000), b = WriteWav(dir, "b.wav", 2000);
    ProcessDroppedSampleFiles(state, {a, b, WriteWav(dir, "c.wav", 3000)}, {});
    EXPECT_EQ(Marker(29), -29);
    EXPECT_EQ(Marker(30), Read(a));
    EXPECT_EQ(Marker(31), Read(b));
    EXPECT_NE(Read(a), Read(b));
    EXPECT_EQ(state.statusMessage, Summary(2, 1, "."));
    EXPECT_TRUE(state.doc.dirty);
    EXPECT_EQ(state.editor.currentInstrument, 30);
    EXPECT_GT(state.doc.revision, version);
    EXPECT_EQ(state.doc.song->instruments.size(), 31u);
}

TEST_F(DropTest, UnreadableFileUsesUpItsSlotAndItsErrorIsReported) {
    state.editor.currentInstrument = 5;
    const std::string bad = dir.File("corrupt.wav");
    // 64 bytes of 'x' have no RIFF header. The file still uses up slot 5, which keeps -5, so good
    // lands in 6.
    WriteBytes(bad, std::vector<uint8_t>(64, 'x'));
    const std::string good = WriteWav(dir, "good.wav", 7000);
    ProcessDroppedSampleFiles(state, {bad, good}, {});
    EXPECT_EQ(Marker(5), -5);
    EXPECT_EQ(Marker(6), Read(good));
    EXPECT_EQ(state.statusMessage, Summary(1, 1, ": corrupt.wav: Not a valid RIFF/WAVE file"));
    EXPECT_TRUE(state.doc.dirty);
}

TEST_F(DropTest, OnlyTheFirstErrorIsShownAndNothingLoadedLeavesDirtyAlone) {
    state.editor.currentInstrument = 1;
    const std::string missing = dir.File("missing.wav");
    const std::string bad = dir.File("bad.WAV");
    WriteBytes(bad, std::vector<uint8_t>(64, 'x'));
    // Both files fail, and the missing file's open error, coming first, is the one quoted. With
    // nothing loaded, dirty stays false and slots 1 and 2 keep their markers.
    ProcessDroppedSampleFiles(state, {missing, bad}, {});
    EXPECT_EQ(state.statusMessage, Summary(0, 2, ": Cannot open file: " + missing + ": No such file or directory"));
    EXPECT_FALSE(state.doc.dirty);
    EXPECT_EQ(Marker(1), -1);
    EXPECT_EQ(Marker(2), -2);
}

TEST_F(DropTest, FullySuccessfulDropClearsTheMessage) {
    // Zero means no instrument is selected, so the drop starts at instrument 1 (index 0).
    state.editor.currentInstrument = 0;  // nothing selected: starts at the first instrument
    state.statusMessage = "old";
    // Upper-case extensions count; other files are ignored without a word.
    const std::string a = WriteWav(dir, "A.WAV", 1100), b = WriteWav(dir, "b.Wav", 2200);
    // song.mod is skipped and not counted, so a and b fill slots 1 and 2. The old message is
    // emptied rather than replaced by a summary.
    ProcessDroppedSampleFiles(state, {dir.File("song.mod"), a, b}, {});
    EXPECT_EQ(Marker(1), Read(a));
    EXPECT_EQ(Marker(2), Read(b));
    EXPECT_EQ(state.statusMessage, "");
    std::string error;
    auto direct = wavsample::LoadWavAsSample(dir.File("A.WAV"), error);
    ASSERT_TRUE(direct.has_value());
    EXPECT_EQ(state.doc.song->instruments[0].samples[0].name, direct->name);
    EXPECT_EQ(state.doc.song->instruments[0].samples[0].data, direct->data);
}

TEST_F(DropTest, NoSoundFileAtAll) {
    // A name with no dot, a partial extension, .wave, or another extension after .wav all count as
    // no sound file. Each gets the fixed message and leaves the song clean.
    for (const std::vector<std::string>& paths :
         {std::vector<std::string>{"song.mod"},
          std::vector<std::string>{"wav", ".wa", "x.wave", "a.wav.txt", "flac"}}) {
        state.statusMessage.clear();
        ProcessDroppedSampleFiles(state, paths, {});
        EXPECT_EQ(state.statusMessage, kNoSoundFileDroppedMessage);
        EXPECT_FALSE(state.doc.dirty);
    }
}

TEST_F(DropTest, LongErrorIsCutAt199BytesOnACharacterBoundary) {
    // A path of two-byte characters makes the message longer than the buffer.
    std::string name;
    // 60 two-byte characters add 120 bytes to the path, which pushes the summary past 199 bytes.
    for (int i = 0; i < 60; ++i) name += "\xC3\xA9";  // é
    const std::string missing = dir.File(name + ".wav");
    ProcessDroppedSampleFiles(state, {missing}, {});
    const std::string full = Summary(0, 1, ": Cannot open file: " + missing + ": No such file or directory");
    ASSERT_GT(full.size(), 199u);
    ASSERT_LE(state.statusMessage.size(), 199u);
    // The kept text is a prefix of the full message, 198 or 199 bytes long. At most one byte more
    // is dropped so a character is not split.
    EXPECT_GE(state.statusMessage.size(), 198u);
    EXPECT_EQ(full.compare(0, state.statusMessage.size(), state.statusMessage), 0);
    // The text ends on a complete character.
    const std::string& m = state.statusMessage;
    size_t i = m.size();
    while (i > 0 && (static_cast<unsigned char>(m[i - 1]) & 0xC0) == 0x80) --i;
    ASSERT_GT(i, 0u);
    const unsigned char lead = static_cast<unsigned char>(m[i - 1]);
    const size_t tail = m.size() - i;
    if (lead < 0x80) {
        EXPECT_EQ(tail, 0u);
    } else {
        EXPECT_EQ(tail, 1u);  // é is two bytes
    }
}

TEST(DropWithoutSong, DoesNothing) {
    TempDir dir;
    AppState state;
    // With no song loaded the drop does nothing at all, even though a.wav can be read.
    ProcessDroppedSampleFiles(state, {WriteWav(dir, "a.wav", 1), "x.mod"}, {});
    EXPECT_EQ(state.statusMessage, "");
    EXPECT_FALSE(state.doc.dirty);
}

TEST(InstallSample, AppendsToAnEmptyInstrumentOrReplacesOnlyTheFirstSample) {
    AudioBackend audio;
    AppState state(&audio);
    NewSongIntoState(state);
    state.doc.dirty = false;
    Sample first = enginetest::Looped(enginetest::MakeSample({1, 2, 3}, 40, -2), 1, 3);
    first.name = "first";

    uint64_t version = state.doc.revision;
    // Instrument 4 is empty, so the sample is appended as its first. The revision rises and the
    // song is marked dirty.
    InstallSampleIntoInstrument(state, 4, first);
    ASSERT_EQ(state.doc.song->instruments[4].samples.size(), 1u);
    EXPECT_EQ(state.doc.song->instruments[4].samples[0].name, "first");
    EXPECT_GT(state.doc.revision, version);
    EXPECT_TRUE(state.doc.dirty) << "installing is an edit of the song";

    // A second sample is added by hand so the next install can show that it replaces only index 0.
    state.doc.song->instruments[4].samples.push_back(enginetest::MakeSample({9}));
    Sample second = enginetest::MakeSample({5, 6});
    second.name = "second";
    version = state.doc.revision;
    InstallSampleIntoInstrument(state, 4, second);
    ASSERT_EQ(state.doc.song->instruments[4].samples.size(), 2u);
    const Sample& now = state.doc.song->instruments[4].samples[0];
    EXPECT_EQ(now.name, "second");
    EXPECT_EQ(now.data, (std::vector<int16_t>{5, 6}));
    // The replacement takes all of second's fields, so none of first's loop settings survive.
    EXPECT_FALSE(now.loopEnabled);
    EXPECT_EQ(now.loopStart, 0u);
    EXPECT_EQ(now.volume, 64);
    EXPECT_EQ(now.finetune, 0);
    EXPECT_EQ(state.doc.song->instruments[4].samples[1].data, (std::vector<int16_t>{9}));
    EXPECT_GT(state.doc.revision, version);
    for (size_t i = 0; i < 31; ++i) {
        if (i != 4) {
            EXPECT_TRUE(state.doc.song->instruments[i].samples.empty());
        }
    }

    // An index outside the list is refused rather than written past the end.
    InstallSampleIntoInstrument(state, 31, second);
    InstallSampleIntoInstrument(state, -1, second);
    EXPECT_EQ(state.doc.song->instruments.size(), 31u);
}

// A cut-short sound file loads with what could be read, and the status line
// says how much is missing, for "Load sample..." and a drop alike.
TEST_F(DropTest, ACutFileLoadsWhatWasReadAndSaysWhatIsMissing) {
    Sample whole = enginetest::SineSample(40000, 40.0, 12000);
    std::string error;
    ASSERT_TRUE(soundexport::SaveSample(whole, dir.File("whole.flac"), error)) << error;
    std::vector<uint8_t> bytes = ReadBytes(dir.File("whole.flac"));
    // Halving the encoded bytes of the 40000-frame file keeps its start and cuts off its end.
    bytes.resize(bytes.size() / 2);
    WriteBytes(dir.File("cut.flac"), bytes);
    const std::string expected = "cut.flac: The FLAC file is damaged or cut short: ";

    // The partial sample is installed, with some but fewer than 40000 frames. The status begins
    // with the file name and the damage text.
    LoadSampleIntoSelected(state, dir.File("cut.flac"), {});
    EXPECT_EQ(state.statusMessage.rfind(expected, 0), 0u) << state.statusMessage;
    EXPECT_NE(state.statusMessage.find("of its 40000 frames are missing"), std::string::npos) << state.statusMessage;
    const size_t loaded = state.doc.song->instruments[0].samples.at(0).data.size();
    EXPECT_GT(loaded, 0u);
    EXPECT_LT(loaded, 40000u);

    state.statusMessage.clear();
    ProcessDroppedSampleFiles(state, {dir.File("cut.flac")}, {});
    EXPECT_EQ(state.statusMessage.rfind(expected, 0), 0u) << state.statusMessage;

    // Loading the whole file afterwards empties the status line.
    LoadSampleIntoSelected(state, dir.File("whole.flac"), {});
    EXPECT_EQ(state.statusMessage, "");
}

}  // namespace
