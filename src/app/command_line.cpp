#include "app/command_line.h"

#include "orvane_version.h"

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
    CommandLine result;
    auto end = [&result](CommandLine::Action action, std::string message = {}) {
        result.action = action;
        result.error = std::move(message);
        result.file.clear();
        return result;
    };
    auto usageError = [&end](std::string message) { return end(CommandLine::Action::UsageError, std::move(message)); };
    bool optionsEnded = false;
    for (const std::string& arg : args) {
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && (arg == "--help" || arg == "-h")) {
            return end(CommandLine::Action::Help);
        } else if (!optionsEnded && arg == "--version") {
            return end(CommandLine::Action::Version);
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
    return result;
}

std::string ProgramUsage() {
    return "usage: orvane [FILE.mod]\n"
           "       orvane --help | --version\n"
           "Orvane, a tracker for 31-sample MOD songs: opens FILE.mod, or starts with a new song.\n"
           "  -h, --help   show this help and end\n"
           "  --version    show the version and end\n";
}

std::string ProgramVersionLine() { return std::string("orvane ") + kOrvaneVersion; }
