// The real MOD files shared with the project (none when the folder is missing).
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

// ORVANE_CORPUS_DIR in the environment names another folder (a checkout
// placed elsewhere than beside the shared files).
inline std::filesystem::path CorpusDir() {
    const char* other = std::getenv("ORVANE_CORPUS_DIR");
    return other != nullptr && *other != '\0' ? std::filesystem::path(other) : std::filesystem::path(ORVANE_CORPUS_DIR);
}

inline std::vector<std::filesystem::path> CorpusFiles() {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(CorpusDir(), ec)) {
        if (entry.path().extension() == ".mod") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}
