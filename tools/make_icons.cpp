// orvane-icons: writes the program's icon for the desktop's icon theme, at
// build time: OUT/hicolor/NxN/apps/orvane.png for each size and
// OUT/hicolor/scalable/apps/orvane.svg, all drawn by the program's own icon
// code.
//   orvane-icons OUT
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/app_icon.h"

namespace {

// Each size becomes an NxN folder under hicolor with its own PNG.
constexpr int kSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

// Reflected CRC-32 with polynomial 0xEDB88320, as PNG chunks need. Inverting on entry and exit
// lets a CRC returned here be passed back in to continue over more data.
uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc = 0) {
    crc = ~crc;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
        // polynomial is XORed in only for odd values, without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Most significant byte first, as PNG and zlib store integers: 0x0000010A becomes 00 00 01 0A.
void PutBe32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// The length counts only the body, while the CRC covers the four type bytes plus the body, hence
// the combined buffer. type must have at least four characters.
void Chunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& body) {
    PutBe32(png, static_cast<uint32_t>(body.size()));
    std::vector<uint8_t> typed(type, type + 4);
    typed.insert(typed.end(), body.begin(), body.end());
    png.insert(png.end(), typed.begin(), typed.end());
    PutBe32(png, Crc32(typed.data(), typed.size()));
}

// An RGBA PNG file. The pixel data goes into the zlib stream uncompressed
// (stored blocks): icons are small, and no compression library is needed.
std::vector<uint8_t> EncodePng(const std::vector<uint8_t>& rgba, int size) {
    // Each scanline gets a leading filter byte of 0. rgba must hold size*size*4 bytes.
    std::vector<uint8_t> raw;
    const size_t rowBytes = static_cast<size_t>(size) * 4;
    for (int y = 0; y < size; ++y) {
        raw.push_back(0);  // no filter
        const auto row = rgba.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(y) * rowBytes);
        raw.insert(raw.end(), row, row + static_cast<std::ptrdiff_t>(rowBytes));
    }
    // Deflate with a 32K window; 0x7801 is 30721 = 31 * 991, which passes zlib's header check.
    std::vector<uint8_t> zlib = {0x78, 0x01};
    size_t done = 0;
    // Stored blocks hold at most 65535 bytes. A 256-pixel icon has 256 * 1025 = 262400 raw bytes,
    // giving four full blocks and a last one of 260. The do-while writes a block even when raw is
    // empty.
    do {
        const size_t n = std::min<size_t>(65535, raw.size() - done);
        const bool last = done + n == raw.size();
        // The first bit marks the final block; block type 0 means stored.
        zlib.push_back(last ? 1 : 0);
        zlib.push_back(static_cast<uint8_t>(n));
        zlib.push_back(static_cast<uint8_t>(n >> 8));
        zlib.push_back(static_cast<uint8_t>(~n));
        zlib.push_back(static_cast<uint8_t>(~n >> 8));
        zlib.insert(zlib.end(), raw.begin() + static_cast<std::ptrdiff_t>(done),
                    raw.begin() + static_cast<std::ptrdiff_t>(done + n));
        done += n;
    } while (done < raw.size());
    // Adler-32 of the uncompressed bytes, with a starting at 1, closes the zlib stream.
    uint32_t a = 1;
    uint32_t b = 0;
    for (uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    PutBe32(zlib, (b << 16) | a);

    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    PutBe32(header, static_cast<uint32_t>(size));
    PutBe32(header, static_cast<uint32_t>(size));
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no filter, no interlace
    Chunk(png, "IHDR", header);
    Chunk(png, "IDAT", zlib);
    Chunk(png, "IEND", {});
    return png;
}

bool WriteFile(const std::filesystem::path& path, const void* data, size_t size) {
    std::error_code ec;
    // A directory error is ignored here; it shows up below as a failed write.
    std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    // Closing before the check makes a failed flush count as an error too.
    out.close();
    if (!out) {
        std::fprintf(stderr, "orvane-icons: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: orvane-icons OUT\n");
        return 2;
    }
    const std::filesystem::path theme = std::filesystem::path(argv[1]) / "hicolor";
    for (const int size : kSizes) {
        const std::vector<uint8_t> png = EncodePng(platform::MakeAppIconRgba(size), size);
        const std::string folder = std::to_string(size) + "x" + std::to_string(size);
        // The first failure stops the run, and files already written stay.
        if (!WriteFile(theme / folder / "apps" / "orvane.png", png.data(), png.size())) return 1;
    }
    const std::string svg = platform::MakeAppIconSvg(256);
    if (!WriteFile(theme / "scalable" / "apps" / "orvane.svg", svg.data(), svg.size())) return 1;
    return 0;
}
