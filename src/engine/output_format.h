// What the engine renders for the audio output and the song export, and the
// level meters it keeps for the user interface.
#pragma once

// Frames per second of every render: the audio device and the WAV export.
inline constexpr int kOutputRate = 44100;

// Channels with a level meter (the first ones); channels above have none.
inline constexpr int kMeterChannels = 16;
