#include "app/app_state.h"

#include <algorithm>

std::string FileNameOfPath(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

int SelectedInstrumentIndex(const AppState& state) {
    if (!state.song || state.song->instruments.empty()) return 0;
    const int count = static_cast<int>(state.song->instruments.size());
    return std::min(count - 1, std::max(state.currentInstrument - 1, 0));
}
