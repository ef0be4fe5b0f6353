#pragma once
// "Record sample...": records from an audio input into the selected
// instrument. The input is chosen here (kept in the settings), a meter shows
// its level, Record and Stop make the take, which goes into the instrument
// through the import choices as one undoable step.

#include <string>
#include <vector>

#include "app/app_state.h"
#include "audio/capture_device.h"
#include "audio/recorder.h"

struct RecordPanelState {
    bool open = false;
    // Declared before the device that pushes into it, so the device (and its
    // callback) is gone first.
    Recorder recorder;
    CaptureDevice capture;
    std::vector<AudioDeviceInfo> inputs;  // listed when the window opens
    bool listed = false;
    // Why the chosen input cannot record (empty: it can), found when the
    // window opens and when another input is chosen.
    std::string inputProblem;
    std::string probedInput;
    float meter = 0.0f;  // the level shown, falling back slowly
};

void DrawRecordWindow(AppState& state, RecordPanelState& panel);

// Ends the take into the selected instrument (Stop does this).
void FinishRecording(AppState& state, RecordPanelState& panel);

inline constexpr const char* kRecordWindowTitle = "Record sample";
