// The undo history is exact: every change of the song is one step that takes
// the song back, byte for byte as a MOD file stores it, and forth again, in
// any order of edits, undos and redos; the unsaved flag follows the point
// where the song was saved.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/edit_ops.h"
#include "app/pattern_edit.h"
#include "app/pattern_import.h"
#include "app/sample_tools.h"
#include "app/undo.h"
#include "app_test_support.h"
#include "audio/audio_backend.h"
#include "formats/pattern_file.h"
#include "support/song_builder.h"
#include "support/temp_dir.h"

namespace {

using apptest::ModImageOf;
using apptest::Note;

// Patterns 0 to 2 get notes with effect C and parameter 0x20 on every third row, in channels 0 to
// 3 only. Channel 4 stays empty, and pattern 3 is left blank outside the orders 0, 1, 0, 2.
Song StartingSong() {
    // Five channels, the last one empty, and four patterns, the last one
    // not in the order list: every operation can act on it.
    enginetest::SongBuilder b(5, 4, kRowsPerPattern);
    for (int p = 0; p < 3; ++p) {
        for (int r = 0; r < kRowsPerPattern; r += 3) {
            // The channel and note cycle with the row. For example, pattern 1 row 6 puts note 13 +
            // (6 + 5) % 60 = 24 in channel (6 / 3 + 1) % 4 = 3.
            b.Set(p, r, (r / 3 + p) % 4, Note(static_cast<uint8_t>(13 + (r + 5 * p) % 60), 1, 0xC, 0x20));
        }
        b.Set(p, 63, 1, Note(40, 1));  // a last row that holds something
    }
    b.Orders({0, 1, 0, 2});
    Song song = b.Build();
    song.title = "history";
    song.instruments.resize(kSampleSlots);
    // Sample slot 1 gets eight nonzero values, so reversing it changes the bytes of the song.
    enginetest::SetSample(song, 1, {100, -200, 300, -400, 500, -600, 700, -800});
    return song;
}

// An operation of the program that changes the song; `rng` picks where.
struct Operation {
    // The name labels the trace of a failure and is matched by the random test's list of
    // operations that may join the previous step.
    const char* name;
    std::function<void(AppState&, std::mt19937&)> apply;
};

// Both bounds are included: Pick(rng, 0, 1) yields 0 or 1.
int Pick(std::mt19937& rng, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

void PlaceCursor(AppState& state, std::mt19937& rng) {
    state.editor.currentPattern = Pick(rng, 0, static_cast<int>(state.doc.song->patterns.size()) - 1);
    state.editor.cursorRow = Pick(rng, 0, kRowsPerPattern - 1);
    state.editor.cursorChannel = Pick(rng, 0, state.doc.song->numChannels - 1);
    // Clearing the selection makes the next operation act on the cursor cell rather than a block
    // left over from an earlier operation.
    state.editor.selectionActive = false;
}

// The block spans from the random anchor to the random cursor, in whichever direction they lie.
void MarkBlock(AppState& state, std::mt19937& rng) {
    PlaceCursor(state, rng);
    state.editor.selectionActive = true;
    state.editor.selectionAnchorRow = Pick(rng, 0, kRowsPerPattern - 1);
    state.editor.selectionAnchorChannel = Pick(rng, 0, state.doc.song->numChannels - 1);
}

// In the first test, every operation here must change the song and record exactly one step when
// applied after three note entries and a save. The pattern file path is captured by value for the
// load operation.
std::vector<Operation> Operations(const std::string& patternFile) {
    using namespace patternedit;
    return {
        {"enter a note",
         [](AppState& s, std::mt19937& rng) {
             PlaceCursor(s, rng);
             // The instrument may be 0, and passing no volume leaves the volume column to
             // EnterNote.
             EnterNote(s, Pick(rng, 1, kHighestEntryNote), Pick(rng, 0, 31), std::nullopt, s.editor.cursorChannel);
         }},
        {"enter a note with a volume",
         [](AppState& s, std::mt19937& rng) {
             PlaceCursor(s, rng);
             EnterNote(s, Pick(rng, 1, 60), 1, Pick(rng, 0, 64), s.editor.cursorChannel);
         }},
        {"type a parameter digit",
         [](AppState& s, std::mt19937& rng) {
             PlaceCursor(s, rng);
             s.editor.cursorField = CellField::Param;
             // Only the parameter field takes the digit, a value from 0 to 15.
             EnterDigit(s, Pick(rng, 0, 15));
         }},
        {"clear a cell",
         [](AppState& s, std::mt19937& rng) {
             PlaceCursor(s, rng);
             // The pattern stays random, while the row and channel are fixed at 0.
             s.editor.cursorRow = 0;
             s.editor.cursorChannel = 0;
             Clear(s);
         }},
        {"clear a block",
         [](AppState& s, std::mt19937& rng) {
             MarkBlock(s, rng);
             s.editor.selectionAnchorRow = 0;
             Clear(s);
         }},
        {"insert a cell", [](AppState& s, std::mt19937& rng) { PlaceCursor(s, rng), InsertCell(s); }},
        {"backspace a cell",
         [](AppState& s, std::mt19937& rng) {
             PlaceCursor(s, rng);
             // The cursor is kept at row 4 or further down, never on rows 0 to 3.
             s.editor.cursorRow = std::max(s.editor.cursorRow, 4);
             BackspaceCell(s);
         }},
        {"insert a row", [](AppState& s, std::mt19937& rng) { PlaceCursor(s, rng), InsertRow(s); }},
        {"delete a row", [](AppState& s, std::mt19937& rng) { PlaceCursor(s, rng), DeleteRow(s); }},
        {"cut a block",
         [](AppState& s, std::mt19937& rng) {
             MarkBlock(s, rng);
             s.editor.selectionAnchorRow = 0;
             Cut(s);
         }},
        {"paste",
         [](AppState& s, std::mt19937& rng) {
             MarkBlock(s, rng);
             // The cursor is put on a row other than the anchor (1 if the anchor is 0, else 0), so
             // the copied block spans at least two rows. PlaceCursor then moves away and drops the
             // selection before pasting.
             s.editor.cursorRow = s.editor.selectionAnchorRow == 0 ? 1 : 0;
             Copy(s);
             PlaceCursor(s, rng);
             Paste(s);
         }},
        {"interpolate",
         [](AppState& s, std::mt19937& rng) {
             MarkBlock(s, rng);
             s.editor.selectionAnchorRow = 0;
             // The block runs from row 0 to at least row 12 in the note field.
             s.editor.cursorRow = std::max(s.editor.cursorRow, 12);
             s.editor.cursorField = CellField::Note;
             Interpolate(s);
         }},
        {"interpolate the effect column",
         [](AppState& s, std::mt19937& rng) {
             // Rows 0 and 12 of a pattern hold C20 in the same channel.
             MarkBlock(s, rng);
             s.editor.currentPattern = Pick(rng, 0, 2);
             s.editor.selectionAnchorRow = 0;
             s.editor.cursorRow = 12;
             // For pattern p, row 0 is in channel p % 4, and row 12 is in channel (12 / 3 + p) %
             // 4, the same channel. The block therefore has C20 at both ends.
             s.editor.cursorChannel = s.editor.selectionAnchorChannel = s.editor.currentPattern % 4;
             s.editor.cursorField = CellField::Effect;
             Interpolate(s);
         }},
        {"set the block's instrument",
         [](AppState& s, std::mt19937& rng) {
             MarkBlock(s, rng);
             s.editor.currentPattern = Pick(rng, 0, 2);
             s.editor.selectionAnchorRow = 0;
             s.editor.cursorRow = 63;
             // The new instrument is 2 to 31, never the instrument 1 that the starting song's
             // notes use.
             s.editor.currentInstrument = Pick(rng, 2, 31);
             SetBlockInstrument(s);
         }},
        {"replace an instrument in the song",
         [](AppState& s, std::mt19937& rng) { ReplaceInstrument(s, 1, Pick(rng, 2, 31), EditScope::Song); }},
        {"transpose a block",
         [](AppState& s, std::mt19937& rng) {
             MarkBlock(s, rng);
             s.editor.selectionAnchorRow = 0;
             s.editor.selectionAnchorChannel = 0;
             s.editor.cursorRow = 63;
             // The block starts at row 0 of channel 0 and ends on row 63. It moves either down 12
             // or up 1.
             TransposeBlock(s, Pick(rng, 0, 1) == 0 ? -12 : 1);
         }},
        {"transpose a channel (panel)",
         [](AppState& s, std::mt19937& rng) {
             PlaceCursor(s, rng);
             ApplyTranspose(s, s.editor.currentPattern, 1, Pick(rng, 1, 9));
         }},
        {"transpose the pattern (panel)",
         [](AppState& s, std::mt19937& rng) {
             PlaceCursor(s, rng);
             // The last argument is always between -9 and -1.
             ApplyTransposePattern(s, s.editor.currentPattern, -Pick(rng, 1, 9));
         }},
        {"new pattern", [](AppState& s, std::mt19937&) { AddPattern(s); }},
        {"duplicate pattern", [](AppState& s, std::mt19937& rng) { PlaceCursor(s, rng), DuplicatePattern(s); }},
        {"delete pattern",
         [](AppState& s, std::mt19937&) {
             // The cursor is put on the last pattern before it is deleted.
             s.editor.currentPattern = static_cast<int>(s.doc.song->patterns.size()) - 1;
             DeleteLastPattern(s);
         }},
        {"add channel", [](AppState& s, std::mt19937&) { AddChannel(s); }},
        {"remove channel", [](AppState& s, std::mt19937&) { RemoveLastChannel(s); }},
        {"order list: a pattern past the last",
         [](AppState& s, std::mt19937& rng) {
             // The number given is 0 to 3 past the highest existing pattern.
             SetOrderPattern(s, Pick(rng, 0, static_cast<int>(s.doc.song->orders.size()) - 1),
                             static_cast<int>(s.doc.song->patterns.size()) + Pick(rng, 0, 3));
         }},
        {"show a pattern past the last",
         [](AppState& s, std::mt19937& rng) {
             ShowPattern(s, static_cast<int>(s.doc.song->patterns.size()) + Pick(rng, 0, 3));
         }},
        {"order list: set the pattern",
         [](AppState& s, std::mt19937& rng) {
             const int step = Pick(rng, 0, static_cast<int>(s.doc.song->orders.size()) - 1);
             const int patterns = static_cast<int>(s.doc.song->patterns.size());
             // Adding 1 to patterns - 1 modulo the count always yields a different pattern. For
             // example, with 4 patterns and an old value of 2, adding 3 gives 1.
             SetOrderPattern(s, step,
                             (s.doc.song->orders[static_cast<size_t>(step)] + Pick(rng, 1, patterns - 1)) % patterns);
         }},
        {"order list: delete step",
         [](AppState& s, std::mt19937& rng) {
             RemoveOrderStep(s, Pick(rng, 0, static_cast<int>(s.doc.song->orders.size()) - 1));
         }},
        {"order list: move step",
         [](AppState& s, std::mt19937& rng) {
             const int steps = static_cast<int>(s.doc.song->orders.size());
             // Only steps 1 and later are moved, each by -1, so step 0 never moves, and a list of
             // one step is left alone.
             if (steps > 1) MoveOrderStep(s, Pick(rng, 1, steps - 1), -1);
         }},
        {"order list: insert step",
         [](AppState& s, std::mt19937& rng) {
             InsertOrderStepCopy(s, Pick(rng, 0, static_cast<int>(s.doc.song->orders.size()) - 1));
         }},
        {"order list: add step",
         [](AppState& s, std::mt19937& rng) {
             AppendOrderStep(s, Pick(rng, 0, static_cast<int>(s.doc.song->patterns.size()) - 1));
         }},
        {"song title",
         [](AppState& s, std::mt19937& rng) { SetSongTitle(s, "title " + std::to_string(Pick(rng, 0, 999))); }},
        {"load a pattern file",
         [patternFile](AppState& s, std::mt19937& rng) {
             PlaceCursor(s, rng);
             // The file's 100 rows go into the song either split or cut, picked at random.
             LoadPatternFileIntoState(s, patternFile,
                                      Pick(rng, 0, 1) == 0 ? LongPatternFile::Split : LongPatternFile::Cut);
         }},
        {"sample: reverse",
         [](AppState& s, std::mt19937&) { ReverseSample(s, s.doc.song->instruments[0].samples[0]); }},
        {"sample: volume",
         [](AppState& s, std::mt19937& rng) {
             const int volume = Pick(rng, 0, 63);
             // The true flag makes this a step of its own. The drag test further down shows that
             // false joins the step before. The volume is 0 to 63, while the starting volume is
             // 64.
             EditSampleProperties(s, s.doc.song->instruments[0].samples[0], "Sample volume", true,
                                  [&](Sample& sample) { sample.volume = static_cast<uint8_t>(volume); });
         }},
    };
}

class UndoHistoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A pattern file of 100 rows with three cells per row, made once per test for the load
        // operation.
        Pattern file;
        for (int r = 0; r < 100; ++r) {
            file.rows.push_back(PatternRow{{Note(static_cast<uint8_t>(r % 50 + 1), 1), Cell{}, Note(25)}});
        }
        std::string error;
        ASSERT_TRUE(patternfile::SavePatternFile(file, 3, patternFile, error)) << error;
        Fresh();
    }
    // The starting song as loaded: empty history, nothing unsaved.
    void Fresh() {
        apptest::UseSong(state, StartingSong());
        state.doc.history = UndoHistory{};
        state.doc.dirty = false;
        state.editor = EditorState{};
    }
    // The song as MOD file bytes, so every comparison is byte for byte.
    std::vector<uint8_t> Image() const { return ModImageOf(*state.doc.song); }
    // The engine is rebuilt whenever the channel count changes.
    void ExpectEngineFitsTheSong() const {
        ASSERT_NE(state.engine, nullptr);
        EXPECT_EQ(state.engine->ChannelCount(), state.doc.song->numChannels);
        EXPECT_EQ(audio.engine, state.engine.get());
    }

    // Members initialize in declaration order. The directory must exist before patternFile is
    // built from it, and audio before state takes its address.
    TempDir dir;
    std::string patternFile = dir.File("long.ovp");
    AudioBackend audio;
    AppState state{&audio};
};

// Three note edits and a save come before the operation. Undo must then reach the save point
// clean, undoing everything must give the original dirty, and redoing must pass through the save
// point clean to the edited song with nothing left to redo.
TEST_F(UndoHistoryTest, EveryOperationIsOneStepUndoneAndRedoneByteForByte) {
    for (const Operation& op : Operations(patternFile)) {
        SCOPED_TRACE(op.name);
        Fresh();
        std::mt19937 rng(7);
        const std::vector<uint8_t> original = Image();
        // A few cell edits, then a save.
        for (int i = 0; i < 3; ++i) patternedit::EnterNote(state, 20 + i, 2, std::nullopt, i);
        ASSERT_EQ(state.doc.history.undo.size(), 3u);
        MarkHistorySaved(state);
        const std::vector<uint8_t> saved = Image();

        op.apply(state, rng);
        const std::vector<uint8_t> edited = Image();
        ASSERT_EQ(state.doc.history.undo.size(), 4u) << "one step, whatever the operation needed first";
        ASSERT_NE(edited, saved) << "the operation changed the song";
        EXPECT_TRUE(state.doc.dirty);
        EXPECT_FALSE(state.doc.history.undo.back().what.empty());

        Undo(state);
        EXPECT_EQ(Image(), saved);
        EXPECT_FALSE(state.doc.dirty) << "back at the save point";
        ExpectEngineFitsTheSong();
        while (!state.doc.history.undo.empty()) Undo(state);
        EXPECT_EQ(Image(), original);
        // The bottom of the history is not where the song was saved, so it counts as unsaved.
        EXPECT_TRUE(state.doc.dirty);

        for (int i = 0; i < 3; ++i) Redo(state);
        EXPECT_EQ(Image(), saved);
        EXPECT_FALSE(state.doc.dirty);
        Redo(state);
        EXPECT_EQ(Image(), edited);
        EXPECT_TRUE(state.doc.dirty);
        EXPECT_TRUE(state.doc.history.redo.empty());
        ExpectEngineFitsTheSong();
    }
}

// With an edit step of 1, the two notes land on rows 9 and 10. The row inserted at 5 pushes the
// first one to row 10.
TEST_F(UndoHistoryTest, InsertingARowAfterNotesThenUndoingTakesBackOnlyTheLastEdit) {
    // Notes at rows 9 and 10, a row inserted above them: undo takes the row
    // back out, not a note.
    state.editor.cursorRow = 9;
    state.editor.editStep = 1;
    patternedit::EnterNote(state, 30, 1, std::nullopt, 2);
    patternedit::EnterNote(state, 31, 1, std::nullopt, 2);
    const std::vector<uint8_t> withNotes = Image();
    state.editor.cursorRow = 5;
    patternedit::InsertRow(state);
    EXPECT_EQ(apptest::CellOf(state, 0, 10, 2).note, 30);
    Undo(state);
    EXPECT_EQ(Image(), withNotes);
    EXPECT_EQ(apptest::CellOf(state, 0, 9, 2).note, 30);
    EXPECT_EQ(apptest::CellOf(state, 0, 10, 2).note, 31);
}

TEST_F(UndoHistoryTest, TypingATitleIsOneStepUpToASave) {
    for (const char* typed : {"h", "hi", "hi!"}) SetSongTitle(state, typed);
    // The title edits are checked against the song's own title, "history", which the second undo
    // goes back to.
    ASSERT_EQ(state.doc.history.undo.size(), 1u) << "the letters typed on join one step";
    MarkHistorySaved(state);
    SetSongTitle(state, "hi!?");
    ASSERT_EQ(state.doc.history.undo.size(), 2u) << "typing on after a save is a step of its own";
    Undo(state);
    EXPECT_EQ(state.doc.song->title, "hi!");
    EXPECT_FALSE(state.doc.dirty) << "back at the save point";
    Undo(state);
    EXPECT_EQ(state.doc.song->title, "history");
    Redo(state);
    Redo(state);
    EXPECT_EQ(state.doc.song->title, "hi!?");
}

// A pattern number typed digit by digit into an order step ("1", then
// "12") is one step, as a title is; another step's field is a step of its own.
TEST_F(UndoHistoryTest, TypingAPatternNumberIntoAnOrderStepIsOneStep) {
    while (state.doc.song->patterns.size() < 13) AddPattern(state);
    // At least 13 patterns make 12 a valid number. Appending a step before taking the count keeps
    // that step out of what the test measures.
    AppendOrderStep(state, 0);
    const size_t before = state.doc.history.undo.size();
    const std::vector<uint8_t> orders = state.doc.song->orders;
    ASSERT_GE(orders.size(), 2u);
    // Typing 1 and then 12 into step 0 joins one step, while step 1's change starts another. Two
    // undos therefore restore the whole list.
    SetOrderPattern(state, 0, 1);
    SetOrderPattern(state, 0, 12);
    ASSERT_EQ(state.doc.history.undo.size(), before + 1);
    EXPECT_EQ(state.doc.song->orders[0], 12);
    SetOrderPattern(state, 1, 3);
    EXPECT_EQ(state.doc.history.undo.size(), before + 2);
    Undo(state);
    Undo(state);
    EXPECT_EQ(state.doc.song->orders, orders);
}

TEST_F(UndoHistoryTest, AChangeJoinedToTheSavedStepLeavesNoWayBackToTheSavePoint) {
    Sample& sample = state.doc.song->instruments[0].samples[0];
    // The volume goes from the starting 64 to 10 as a step of its own, and this step is saved.
    EditSampleProperties(state, sample, "Sample volume", true, [](Sample& s) { s.volume = 10; });
    MarkHistorySaved(state);
    // The later frames of a drag join the step of its first frame.
    EditSampleProperties(state, sample, "Sample volume", false, [](Sample& s) { s.volume = 20; });
    EXPECT_TRUE(state.doc.dirty);
    // Undo leaves the joined step, going back to 64. Redo then gives 20, so the saved 10 is never
    // met again.
    Undo(state);
    EXPECT_EQ(sample.volume, 64);
    EXPECT_TRUE(state.doc.dirty);
    Redo(state);
    EXPECT_EQ(sample.volume, 20) << "redo comes back to the end of the drag";
    EXPECT_TRUE(state.doc.dirty) << "the song saved had volume 10, which no step leads back to";
}

// Random edits, undos, redos and saves: after every action the song is the
// one first seen at that place in the history, and the unsaved flag says
// whether that place is the save point.
TEST_F(UndoHistoryTest, RandomEditsUndosAndRedosAlwaysMeetTheSameSongs) {
    // The test keeps its own model of the history and compares it with the program after every
    // undo, redo and recorded edit.
    const std::vector<Operation> ops = Operations(patternFile);
    std::mt19937 rng(20261213);
    // 8000 actions: a second or so even under ThreadSanitizer, where building
    // the MOD image of every state is what takes the time.
    constexpr int kSequences = 80;
    // A different seed, so the sequences differ from the first test's.
    constexpr int kActions = 100;
    for (int sequence = 0; sequence < kSequences; ++sequence) {
        Fresh();
        // The entry at each depth is the song as first met there. A new edit truncates the entries
        // above it.
        std::vector<std::vector<uint8_t>> seen = {Image()};  // the song at each depth of the history
        size_t depth = 0;
        size_t reachable = 0;  // depths up to this one can be redone
        // The depth where the song was last saved, or empty once that place can no longer be
        // reached.
        std::optional<size_t> savedDepth = 0;
        for (int action = 0; action < kActions; ++action) {
            // Kinds 0 to 4 are edits, 5 and 6 undo, 7 and 8 redo, and 9 save, giving weights of
            // 5:2:2:1.
            const int kind = Pick(rng, 0, 9);
            std::string what;
            if (kind < 5) {
                const Operation& op = ops[static_cast<size_t>(Pick(rng, 0, static_cast<int>(ops.size()) - 1))];
                what = op.name;
                const size_t before = state.doc.history.undo.size();
                op.apply(state, rng);
                const size_t after = state.doc.history.undo.size();
                // With no step recorded, the song either did not change or joined the step below,
                // as a title or an order step's pattern can. Either way the depth stays.
                if (after == before) {
                    // Nothing recorded: nothing changed, or a title or an
                    // order step's pattern typed on into the step before.
                    if (Image() != seen[depth]) {
                        const std::string name = op.name;
                        ASSERT_TRUE(name == "song title" || name == "order list: set the pattern" ||
                                    name == "order list: a pattern past the last")
                            << name;
                        // A joined change updates the song expected at this depth in place.
                        seen[depth] = Image();
                    }
                    continue;
                }
                ASSERT_EQ(after, before + 1) << what;
                // Undoing below the save point and then editing throws away the redo branch
                // holding that save point, so no depth can be clean after that.
                if (savedDepth && *savedDepth > depth) savedDepth.reset();
                ++depth;
                seen.resize(depth + 1);
                seen[depth] = Image();
                // A new step empties the redo list, so nothing above it can be redone.
                reachable = depth;
            } else if (kind < 7) {
                what = "undo";
                if (depth == 0) continue;
                Undo(state);
                --depth;
            } else if (kind < 9) {
                what = "redo";
                if (depth == reachable) continue;
                Redo(state);
                ++depth;
            } else {
                what = "save";
                MarkHistorySaved(state);
                savedDepth = depth;
                // A save changes neither the song nor the depth, so the checks below are skipped.
                continue;
            }
            // The undo list holds one step per depth, and the redo list holds the steps between
            // here and the deepest reachable point.
            ASSERT_EQ(state.doc.history.undo.size(), depth) << what;
            ASSERT_EQ(state.doc.history.redo.size(), reachable - depth) << what;
            ASSERT_TRUE(Image() == seen[depth]) << "sequence " << sequence << ", action " << action << ": " << what;
            // An empty saved depth never equals a depth, so once the save point is lost, every
            // state counts as unsaved.
            ASSERT_EQ(state.doc.dirty, savedDepth != depth) << "sequence " << sequence << ", action " << action;
            // The engine must be rebuilt to the channel count after every undo and redo too.
            ASSERT_EQ(state.engine->ChannelCount(), state.doc.song->numChannels);
        }
    }
}

}  // namespace
