/*
 * Turns sound files into instrument samples. ReadSampleFile loads a file through soundimport and
 * puts the file name in front of its error or notice. InstallSampleIntoInstrument puts a sample
 * into an instrument's first slot as one undoable EditSong step. LoadSampleIntoSelected and
 * ProcessDroppedSampleFiles chain these two and report on the status line; the drop handler fills
 * consecutive slots and trims its cut-off summary with DropPartialUtf8Tail.
 */
#include "app/sample_import.h"

#include <cstdio>
#include <utility>

#include "app/edit_song.h"

namespace {

// A text cut to a byte length must not end inside a UTF-8 sequence (the
// paths in reader messages may hold any characters).
void DropPartialUtf8Tail(std::string& text) {
    size_t i = text.size();
    size_t continuation = 0;
    // Steps back over at most three trailing continuation bytes (10xxxxxx) to reach the byte that
    // should lead their sequence.
    while (i > 0 && (static_cast<unsigned char>(text[i - 1]) & 0xC0) == 0x80 && continuation < 3) {
        --i;
        ++continuation;
    }
    if (i == 0) return;
    const unsigned char lead = static_cast<unsigned char>(text[i - 1]);
    size_t expected = 0;
    if ((lead & 0x80) == 0) {
        expected = 0;
    } else if ((lead & 0xE0) == 0xC0) {
        expected = 1;
    } else if ((lead & 0xF0) == 0xE0) {
        expected = 2;
    } else if ((lead & 0xF8) == 0xF0) {
        expected = 3;
    } else {
        return;  // not UTF-8 to begin with; leave it alone
    }
    // A sequence with fewer continuations than its lead announces loses the lead and those
    // continuations. A text ending in E2 82 has one continuation while E2 expects two, so both
    // bytes go; a complete sequence is kept.
    if (expected == 0) {
        if (continuation != 0) return;  // stray continuation bytes: not ours to fix
    } else if (continuation < expected) {
        text.resize(i - 1);
    }
}

}  // namespace

void InstallSampleIntoInstrument(AppState& state, int instrumentIndex, Sample sample, const char* what) {
    if (!state.doc.song || instrumentIndex < 0 ||
        static_cast<size_t>(instrumentIndex) >= state.doc.song->instruments.size()) {
        return;
    }
    Instrument& instrument = state.doc.song->instruments[static_cast<size_t>(instrumentIndex)];
    // Undoing puts back the replaced sample, or an empty one into a slot
    // that had none.
    SampleUndo undo{instrumentIndex, Sample{}, true};
    EditSong(state, what, [&](UndoTransaction& step) {
        // With no sample yet, the new one is appended and the undo record keeps its empty Sample.
        // Otherwise the swap leaves the replaced sample in `sample`, which becomes the undo
        // record's sample.
        if (instrument.samples.empty()) {
            instrument.samples.push_back(std::move(sample));
        } else {
            std::swap(instrument.samples[0], sample);
            undo.sample = std::move(sample);
        }
        step.sample = std::move(undo);
    });
}

std::optional<Sample> ReadSampleFile(const std::string& path, const soundimport::ImportChoices& choices,
                                     std::string& error, std::string* notice) {
    std::optional<Sample> sample = soundimport::LoadSoundFile(path, choices, error, notice);
    // "Cannot open file: PATH" names the file already.
    if (!sample && error.rfind("Cannot open file", 0) != 0) error = FileNameOfPath(path) + ": " + error;
    // The notice gets the file name only when a sample came back and the notice says something, so
    // an empty notice stays empty.
    if (sample && notice != nullptr && !notice->empty()) *notice = FileNameOfPath(path) + ": " + *notice;
    return sample;
}

void LoadSampleIntoSelected(AppState& state, const std::string& path, const soundimport::ImportChoices& choices) {
    if (path.empty() || !state.doc.song || state.doc.song->instruments.empty()) return;
    std::string error;
    std::string notice;
    std::optional<Sample> sample = ReadSampleFile(path, choices, error, &notice);
    if (!sample) {
        state.statusMessage = "Load sample error: " + error;
        return;
    }
    InstallSampleIntoInstrument(state, SelectedInstrumentIndex(state), std::move(*sample));
    // An empty notice clears the status line, so a clean load leaves no message behind.
    state.statusMessage = notice;
}

std::vector<std::string> SoundFilesAmong(const std::vector<std::string>& paths) {
    std::vector<std::string> accepted;
    for (const std::string& path : paths) {
        if (soundimport::HasSoundFileExtension(path)) accepted.push_back(path);
    }
    return accepted;
}

void ProcessDroppedSampleFiles(AppState& state, const std::vector<std::string>& paths,
                               const soundimport::ImportChoices& choices) {
    if (!state.doc.song) return;
    const std::vector<std::string> accepted = SoundFilesAmong(paths);
    if (accepted.empty()) {
        state.statusMessage = kNoSoundFileDroppedMessage;
        return;
    }
    const int count = static_cast<int>(state.doc.song->instruments.size());
    // Slots are zero-based and taken in order from the selected one. A slot advances even when its
    // file fails, so that slot keeps its old sample. With 31 instruments and slot 29 selected,
    // three files fill slots 29 and 30, and the third is skipped.
    int slot = SelectedInstrumentIndex(state);
    int loaded = 0;
    int skipped = 0;
    std::string firstError;
    std::string firstNotice;
    for (const std::string& path : accepted) {
        if (slot >= count) {
            ++skipped;
        } else {
            std::string error;
            std::string notice;
            std::optional<Sample> sample = ReadSampleFile(path, choices, error, &notice);
            if (sample) {
                InstallSampleIntoInstrument(state, slot, std::move(*sample));
                ++loaded;
                if (firstNotice.empty()) firstNotice = notice;
            } else {
                if (firstError.empty()) firstError = error;
                ++skipped;
            }
        }
        ++slot;
    }
    if (skipped > 0) {
        char buffer[200];
        std::snprintf(buffer, sizeof buffer,
                      "Loaded %d sample(s) via drag&drop, skipped %d (out of free slots and/or unreadable)%s%s", loaded,
                      skipped, firstError.empty() ? "." : ": ", firstError.c_str());
        state.statusMessage = buffer;
        // snprintf stops at 199 characters, so a message of exactly that length may have been cut
        // inside a character; DropPartialUtf8Tail removes such a tail.
        if (state.statusMessage.size() == sizeof buffer - 1) DropPartialUtf8Tail(state.statusMessage);
    } else {
        // A file read in part says so, whatever else went well.
        state.statusMessage = firstNotice;
    }
}
