#pragma once
// When the frame loop draws. Nothing is drawn while nothing changes: the loop
// waits for input instead. A frame is drawn
//   - for input, and for a few frames after it (Dear ImGui takes a frame or
//     more to act on some input: a key pressed and released at once, a
//     window that fits itself to new content);
//   - while input is still queued, a key or a mouse button is held (key
//     repeat, dragging), or the pointer moved in the last moments (tooltips
//     appear after the pointer rests a while);
//   - while the last frame changed the picture (something is still moving,
//     such as a meter falling back);
//   - while the song plays, every kPlayingFrameSeconds (the scopes, the
//     meters and the rows move smoothly at that rate, for half the drawing
//     of the display's rate); and whenever what the audio output shows
//     (position, tempo, levels) changed since the last frame, as a note
//     previewed while the song is paused;
//   - now and then while a text field is being edited, for its blinking cursor;
//   - at the timed wake the frame loop asks for (an autosave coming due);
//   - after a request from outside the interface (DrawSoon), as after input.
//   - until a whole frame has shown the song's revision as it is: the frame
//     in which the song changes (an undo, a tool) may have drawn some panels
//     before the change, so one more frame follows it, whatever else happens.
// The pausing of the audio output is polled even when nothing else happens,
// as a note previewed while the song is paused fades by itself.

#include <cstdint>

#include "engine/replay_engine.h"

class AudioBackend;

class FrameSchedule {
public:
    // Frames drawn after any input.
    static constexpr int kFramesAfterInput = 3;
    // How often a frame is drawn for a blinking text cursor, and how often
    // the audio output is looked at while nothing else happens.
    static constexpr double kCursorBlinkCheckSeconds = 0.05;
    static constexpr double kAudioCheckSeconds = 0.1;
    // The time between frames while the song plays.
    static constexpr double kPlayingFrameSeconds = 1.0 / 30.0;

    // Before a frame, after the events were handed to Dear ImGui: takes note
    // of the input it has queued, and of the song's revision the frame shows.
    void BeforeFrame(double now, uint64_t songRevision = 0);
    // After a frame; `pictureChanged` says whether it differed from the last.
    void AfterFrame(const TrackerEngine* engine, double now, bool pictureChanged);
    // How long the loop may wait for input before it draws the next frame:
    // 0 to draw it now (always while the song's revision is not the one the
    // last frame started with), a negative value to wait for input alone.
    double SecondsToWait(const TrackerEngine* engine, const AudioBackend* audio, double now,
                         uint64_t songRevision = 0) const;
    // Wakes the loop for a frame at `time` (on the clock of `now`) even when
    // nothing else happens; a negative time: no timed wake.
    void SetTimedWake(double time) { wakeAt_ = time; }
    // Whether the loop may take the next events from the window system:
    // not while Dear ImGui still holds events taken before (it hands a frame
    // at most one change of each key, and no key after typed text, so keys
    // typed faster than frames are drawn wait there), as the piano keys,
    // recorded as the events are taken, must not overtake a key pressed
    // before them (the instrument chosen with <, Tab to the next channel).
    static bool ReadyForEvents();
    // Draws the next frames as after input: for what came from elsewhere
    // (the window manager asking to close) and must show at once.
    void DrawSoon() { framesOwed_ = kFramesAfterInput; }

private:
    // What the panels show of the audio output.
    static PlaybackSnapshot ViewOf(const TrackerEngine* engine);
    static bool Playing(const TrackerEngine* engine, const AudioBackend* audio);

    int framesOwed_ = kFramesAfterInput;  // the first frames build the layout
    double pointerMovedAt_ = -1e9;
    double lastFrameAt_ = -1e9;
    bool pictureChanged_ = true;
    PlaybackSnapshot audioShown_;
    double wakeAt_ = -1.0;
    uint64_t revisionShown_ = 0;  // the song's revision as the last frame started
};
