#pragma once
// "Record sample...": records from an audio input into the selected
// instrument. The input is chosen here (kept in the settings), a meter shows
// its level, Record and Stop make the take, which goes into the instrument
// through the import choices as one undoable step. The input is listed,
// tried, started and stopped on the capture device's own thread: the window
// only posts wishes and shows the answers, and says so when the input does
// not answer.

#include <string>
#include <utility>

#include "app/app_state.h"
#include "audio/capture_device.h"
#include "audio/recorder.h"

struct RecordPanelState {
    RecordPanelState() = default;
    // Tests: a capture driver of their own.
    explicit RecordPanelState(CaptureDevice::DriverMaker makeDriver) : capture(std::move(makeDriver)) {}

    bool open = false;
    // Declared before the device that pushes into it, so the device (and its
    // callback) is gone first.
    Recorder recorder;
    CaptureDevice capture;
    // The inputs are listed when the window opens; the chosen one is tried
    // then and when another is chosen (whether it cannot record is said
    // before Record is pressed).
    bool listed = false;
    std::string probedInput;
    float meter = 0.0f;  // the level shown, falling back slowly
    // The rows the window showed (the answers come later than it opens: a
    // row that comes or goes fits the window's height to it again), and its
    // width.
    int rows = -1;
    float width = 0.0f;
};

void DrawRecordWindow(AppState& state, RecordPanelState& panel);

// Ends the take into the selected instrument (Stop does this); a start not
// answered yet is called off instead.
void FinishRecording(AppState& state, RecordPanelState& panel);

inline constexpr const char* kRecordWindowTitle = "Record sample";
