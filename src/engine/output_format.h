// What the engine renders for the audio output and the song export, and the
// level meters it keeps for the user interface.
#pragma once

// Frames per second of the exports; the audio output plays the engine at
// the device's rate (AudioBackend::OutputRate), this one until a device opens.
inline constexpr int kOutputRate = 44100;

// Channels with a level meter (the first ones); channels above have none.
inline constexpr int kMeterChannels = 16;

// Channels whose playing sample and position the engine reports for display
// (the first ones); as many as a MOD file has at most.
inline constexpr int kReportedChannels = 32;
