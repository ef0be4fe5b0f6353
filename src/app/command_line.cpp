/*
 * Turns the program's arguments into one CommandLine. ParseCommandLine walks them once and stops
 * at the first help, version, list-keys or usage error; otherwise it collects at most one file and
 * an --audio choice. ProgramUsage and ProgramVersionLine give the text the caller prints for those
 * actions.
 */
#include "app/command_line.h"

#include "orvane_version.h"

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
    CommandLine result;
    // Every early end clears the file and the audio choice, so a Help, Version, ListKeys or
    // UsageError result carries only its action and its message.
    auto end = [&result](CommandLine::Action action, std::string message = {}) {
        result.action = action;
        result.error = std::move(message);
        result.file.clear();
        result.audio.reset();
        return result;
    };
    auto usageError = [&end](std::string message) { return end(CommandLine::Action::UsageError, std::move(message)); };
    bool optionsEnded = false;
    bool audioNext = false;
    for (const std::string& arg : args) {
        // The argument after a lone --audio is always taken as the system name, even after "--" or
        // when it begins with '-', and an unknown name ends the parse at once.
        if (audioNext || (!optionsEnded && arg.rfind("--audio=", 0) == 0)) {
            // substr(8) skips the eight characters of "--audio=", so "--audio=jack" gives "jack"
            // and "--audio=" gives an empty name.
            const std::string value = audioNext ? arg : arg.substr(8);
            audioNext = false;
            result.audio = AudioSystemFromId(value);
            if (!result.audio) return usageError("--audio takes auto, pulse, alsa or jack, not '" + value + "'");
        } else if (!optionsEnded && arg == "--audio") {
            audioNext = true;
        } else if (!optionsEnded && arg == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && (arg == "--help" || arg == "-h")) {
            return end(CommandLine::Action::Help);
        } else if (!optionsEnded && arg == "--version") {
            return end(CommandLine::Action::Version);
        } else if (!optionsEnded && arg == "--list-keys") {
            return end(CommandLine::Action::ListKeys);
        } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
            return usageError("unknown option '" + arg + "'");
        } else if (arg.empty()) {
            return usageError("the file name is empty");
        } else if (!result.file.empty()) {
            return usageError("only one file can be opened, not '" + result.file + "' and '" + arg + "'");
        } else {
            result.file = arg;
        }
    }
    // An --audio at the very end, with nothing after it, is a usage error rather than an option
    // that is quietly dropped.
    if (audioNext) return usageError("--audio needs auto, pulse, alsa or jack");
    return result;
}

std::string ProgramUsage() {
    return "usage: orvane [--audio SYSTEM] [FILE.mod]\n"
           "       orvane --help | --version | --list-keys\n"
           "Orvane, a tracker for 31-sample MOD songs: opens FILE.mod, or starts with a new song.\n"
           "  --audio SYSTEM  play through auto, pulse, alsa or jack for this run\n"
           "                  (the settings keep their own choice)\n"
           "  -h, --help      show this help and end\n"
           "  --version       show the version and end\n"
           "  --list-keys     print every command's id, keys and what it does, one a\n"
           "                  line, tab-separated (the layout and keys.ini applied), and end\n";
}

std::string ProgramVersionLine() { return std::string("orvane ") + kOrvaneVersion; }
