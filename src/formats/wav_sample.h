// WAV files: importing one as a sample, and writing 16-bit PCM files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formats/decoded_sound.h"
#include "formats/file_io.h"
#include "song/song.h"

namespace wavsample {

// Imported samples are resampled to the rate at which note C-3 (period 428)
// plays them at their own pitch.
inline constexpr double kTargetRate = 8287.136915887852;
inline constexpr int kSampleWavRate = 8287;

// The largest sound file read: more than any file whose sound fits a sample
// (131070 frames at 8287 Hz) at the usual rates, channel counts and sample
// widths (192 kHz, 8 channels of 32 bits: 93 MiB). Larger files are refused
// without being read whole.
inline constexpr size_t kMaxWavFileBytes = size_t{128} << 20;

// The four fields of the 'fmt ' chunk the reader uses.
struct WavFormat {
    uint16_t formatCode = 0;
    uint16_t channelCount = 0;
    uint32_t sampleRate = 0;
    uint16_t bitsPerSample = 0;
};

// Decodes a PCM or float WAV file: its channels, rate and the first loop of
// its 'smpl' chunk. Fails, with the message of a sample too long, when the
// frames would not fit in a sample at targetRate, and at once for a rate
// beyond soundimport::kMaxFileRate. A data chunk whose size is a stream's
// placeholder (0x7ffff000 or 0xffffffff, written by a program that could not
// go back to fill it in) runs to the end of the file. When the failure is
// an encoding this reader does not decode, *unsupported is set.
std::optional<DecodedSound> DecodeWav(const uint8_t* data, size_t size, double targetRate, std::string& error,
                                      bool* unsupported = nullptr);

// Reads a PCM or float WAV file as a mono 16-bit sample at kTargetRate
// (soundimport::SampleFromSound with the default choices).
// On failure returns nothing and replaces error.
std::optional<Sample> LoadWavAsSample(const std::string& path, std::string& error);

// The same for a WAV file already in memory. The sample is named after the
// file name in nameSourcePath (folders and extension removed, 22 bytes kept);
// nothing is read from that path.
std::optional<Sample> LoadWavFromMemory(const uint8_t* data, size_t size, const std::string& nameSourcePath,
                                        std::string& error);

// Writes interleaved 16-bit stereo frames as a PCM WAV file.
bool SaveStereoPcmWav(const std::vector<int16_t>& interleaved, int sampleRate, const std::string& path,
                      std::string& error);

// Writes a sample's frames as a mono 16-bit PCM WAV file at kSampleWavRate.
bool SaveSampleAsWav(const Sample& sample, const std::string& path, std::string& error);

// Writes a 16-bit PCM WAV file whose length is known before the audio is,
// block by block, so a long render never has to be held in memory whole.
// The file replaces the one at path only when Finish succeeds; until then
// (and after any failure) the old file stays as it was.
// Every call returns false and replaces error on failure, and leaves error
// untouched on success. The messages are those of SaveStereoPcmWav.
class PcmWavStreamWriter {
public:
    // totalValues counts int16 values, all channels together.
    bool Open(const std::string& path, int channels, int sampleRate, uint32_t totalValues, std::string& error);
    // Appends values; more than Open announced is an error.
    bool Write(const int16_t* values, size_t count, std::string& error);
    // Checks that exactly the announced number of values arrived and moves
    // the file into place: Complete, then Commit.
    bool Finish(std::string& error);
    // Checks the values and flushes the file to disk, leaving only the move
    // into place to Commit (several files complete before any replaces an
    // old one).
    bool Complete(std::string& error);
    bool Commit(std::string& error);
    // Drops what was written; the file at the path stays as it was.
    void Discard() {
        file_.Discard();
        open_ = false;
    }

private:
    bool Fail(std::string& error);

    fileio::AtomicFileWriter file_;
    std::string path_;
    uint32_t totalValues_ = 0;
    uint32_t written_ = 0;
    bool open_ = false;
};

}  // namespace wavsample
