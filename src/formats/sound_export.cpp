#include "formats/sound_export.h"

#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "formats/aiff_sample.h"
#include "formats/file_io.h"
#include "formats/svx_sample.h"

namespace soundexport {
namespace {

std::string LowerExtension(const std::string& path) {
    const size_t sep = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return {};
    std::string ext = path.substr(dot + 1);
    for (char& c : ext) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return ext;
}

// libsndfile writing into a block of memory that grows as it is written.
struct MemoryImage {
    std::vector<uint8_t> bytes;
    sf_count_t pos = 0;
};

sf_count_t ImageLength(void* user) { return static_cast<sf_count_t>(static_cast<MemoryImage*>(user)->bytes.size()); }

sf_count_t ImageSeek(sf_count_t offset, int whence, void* user) {
    auto* image = static_cast<MemoryImage*>(user);
    sf_count_t base = 0;
    if (whence == SEEK_CUR) base = image->pos;
    if (whence == SEEK_END) base = static_cast<sf_count_t>(image->bytes.size());
    if (base + offset < 0) return -1;
    image->pos = base + offset;
    return image->pos;
}

sf_count_t ImageRead(void* ptr, sf_count_t count, void* user) {
    auto* image = static_cast<MemoryImage*>(user);
    const auto size = static_cast<sf_count_t>(image->bytes.size());
    if (count <= 0 || image->pos >= size) return 0;
    const sf_count_t n = std::min(count, size - image->pos);
    std::memcpy(ptr, image->bytes.data() + image->pos, static_cast<size_t>(n));
    image->pos += n;
    return n;
}

sf_count_t ImageWrite(const void* ptr, sf_count_t count, void* user) {
    auto* image = static_cast<MemoryImage*>(user);
    if (count <= 0) return 0;
    const auto end = static_cast<size_t>(image->pos + count);
    if (end > image->bytes.size()) image->bytes.resize(end);
    std::memcpy(image->bytes.data() + image->pos, ptr, static_cast<size_t>(count));
    image->pos += count;
    return count;
}

sf_count_t ImageTell(void* user) { return static_cast<MemoryImage*>(user)->pos; }

SF_VIRTUAL_IO ImageIo() { return SF_VIRTUAL_IO{ImageLength, ImageSeek, ImageRead, ImageWrite, ImageTell}; }

int SndfileFormat(FileType type) {
    switch (type) {
        case FileType::kAiff: return SF_FORMAT_AIFF | SF_FORMAT_PCM_16;
        case FileType::kFlac: return SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
        case FileType::kOgg: return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
        case FileType::kMp3: return SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
        default: return 0;
    }
}

bool Refuse(std::string& error, std::string message) {
    error = std::move(message);
    return false;
}

}  // namespace

FileType TypeOfPath(const std::string& path) {
    const std::string ext = LowerExtension(path);
    if (ext == "wav") return FileType::kWav;
    if (ext == "aif" || ext == "aiff" || ext == "aifc") return FileType::kAiff;
    if (ext == "flac") return FileType::kFlac;
    if (ext == "iff" || ext == "8svx" || ext == "svx") return FileType::kSvx;
    if (ext == "ogg" || ext == "oga") return FileType::kOgg;
    if (ext == "mp3") return FileType::kMp3;
    return FileType::kUnknown;
}

const char* SampleSavePatterns() { return "*.wav;*.aif;*.aiff;*.flac;*.iff;*.8svx"; }
const char* SongExportPatterns() { return "*.wav;*.flac;*.ogg;*.mp3"; }

bool SaveSample(const Sample& sample, const std::string& path, std::string& error) {
    const FileType type = TypeOfPath(path);
    if (type == FileType::kSvx) return svxsample::SaveSampleAsSvx(sample, wavsample::kSampleWavRate, path, error);
    if (type == FileType::kAiff) return aiffsample::SaveSampleAsAiff(sample, wavsample::kSampleWavRate, path, error);
    // Any other name (standard output too) is written as WAV.
    if (type != FileType::kFlac) return wavsample::SaveSampleAsWav(sample, path, error);
    if (sample.data.empty()) return Refuse(error, "Sample has no audio data");

    MemoryImage image;
    SF_VIRTUAL_IO io = ImageIo();
    SF_INFO info{};
    info.samplerate = wavsample::kSampleWavRate;
    info.channels = 1;
    info.format = SndfileFormat(type);
    SNDFILE* sf = sf_open_virtual(&io, SFM_WRITE, &info, &image);
    if (sf == nullptr) return Refuse(error, std::string("Cannot encode the sample: ") + sf_strerror(nullptr));
    if (!sample.name.empty()) sf_set_string(sf, SF_STR_TITLE, sample.name.c_str());
    const auto frames = static_cast<sf_count_t>(sample.data.size());
    const bool written = sf_writef_short(sf, sample.data.data(), frames) == frames;
    const bool closed = sf_close(sf) == 0;
    if (!written || !closed) return Refuse(error, "Cannot encode the sample");
    return fileio::SaveFile(path, image.bytes.data(), image.bytes.size(), "Write error while saving " + path, error);
}

struct SongFileWriter::Encoded {
    MemoryImage image;
    SF_VIRTUAL_IO io = ImageIo();
    SNDFILE* sf = nullptr;

    ~Encoded() {
        if (sf != nullptr) sf_close(sf);
    }
};

SongFileWriter::SongFileWriter() = default;
SongFileWriter::~SongFileWriter() = default;

bool SongFileWriter::Open(const std::string& path, int rate, uint64_t frames, const std::string& title,
                          std::string& error) {
    Discard();
    path_ = path;
    type_ = TypeOfPath(path);
    // Any name but the compressed types' (standard output too) is written
    // as WAV.
    if (type_ != FileType::kFlac && type_ != FileType::kOgg && type_ != FileType::kMp3) type_ = FileType::kWav;
    if (type_ == FileType::kWav) {
        if (frames * 2 > UINT32_MAX) return Refuse(error, "Song too long to export as a WAV file");
        return wav_.Open(path, 2, rate, static_cast<uint32_t>(frames * 2), error);
    }
    if (frames == 0) return Refuse(error, "No audio data to export");
    // The file is opened now, so that a folder that cannot take it is said
    // before the song is rendered.
    if (!file_.Open(path)) return Refuse(error, fileio::OpenFailureMessage(path));
    encoded_ = std::make_unique<Encoded>();
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = SndfileFormat(type_);
    encoded_->sf = sf_open_virtual(&encoded_->io, SFM_WRITE, &info, &encoded_->image);
    if (encoded_->sf == nullptr) {
        encoded_.reset();
        return Refuse(error, std::string("Cannot encode the song: ") + sf_strerror(nullptr));
    }
    if (!title.empty()) sf_set_string(encoded_->sf, SF_STR_TITLE, title.c_str());
    sf_set_string(encoded_->sf, SF_STR_SOFTWARE, "Orvane");
    if (type_ == FileType::kOgg) {
        double quality = 0.5;  // about 160 kbit/s for stereo at 48 kHz
        sf_command(encoded_->sf, SFC_SET_VBR_ENCODING_QUALITY, &quality, sizeof quality);
    }
    return true;
}

bool SongFileWriter::Write(const int16_t* interleaved, size_t frames, std::string& error) {
    if (type_ == FileType::kWav) return wav_.Write(interleaved, frames * 2, error);
    if (!encoded_) return Refuse(error, "Write error while saving " + path_);
    const auto n = static_cast<sf_count_t>(frames);
    if (sf_writef_short(encoded_->sf, interleaved, n) != n) {
        Discard();
        return Refuse(error, "Cannot encode the song");
    }
    return true;
}

bool SongFileWriter::Finish(std::string& error) { return Complete(error) && Commit(error); }

bool SongFileWriter::Complete(std::string& error) {
    if (type_ == FileType::kWav) return wav_.Complete(error);
    if (!encoded_) return Refuse(error, "Write error while saving " + path_);
    const bool closed = sf_close(encoded_->sf) == 0;
    encoded_->sf = nullptr;
    if (!closed) {
        Discard();
        return Refuse(error, "Cannot encode the song");
    }
    const std::vector<uint8_t> bytes = std::move(encoded_->image.bytes);
    encoded_.reset();
    if (!file_.Write(bytes.data(), bytes.size()) || !file_.Sync()) {
        const std::string reason = fileio::WithSystemReason("Write error while saving " + path_);
        Discard();
        return Refuse(error, reason);
    }
    return true;
}

bool SongFileWriter::Commit(std::string& error) {
    if (type_ == FileType::kWav) return wav_.Commit(error);
    if (!file_.Commit()) {
        const std::string reason = fileio::WithSystemReason("Write error while saving " + path_);
        Discard();
        return Refuse(error, reason);
    }
    return true;
}

void SongFileWriter::Discard() {
    encoded_.reset();
    file_.Discard();
    if (type_ == FileType::kWav) wav_.Discard();
    type_ = FileType::kUnknown;
}

}  // namespace soundexport
