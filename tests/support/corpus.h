// The real MOD files shared with the project (none when the folder is missing).
#pragma once

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

inline std::vector<std::filesystem::path> CorpusFiles() {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(ORVANE_CORPUS_DIR, ec)) {
        if (entry.path().extension() == ".mod") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}
