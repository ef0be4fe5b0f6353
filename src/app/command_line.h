#pragma once
// The program's command line: `orvane [--audio SYSTEM] [FILE.mod]`,
// `orvane --help`, `orvane --version`, `orvane --list-keys`.

#include <optional>
#include <string>
#include <vector>

#include "audio/audio_config.h"

struct CommandLine {
    enum class Action {
        Run,         // open the window, with `file` loaded when there is one
        Help,        // print the usage to standard output and end
        Version,     // print the version to standard output and end
        ListKeys,    // print every command's id, keys and help to standard output and end
        UsageError,  // print `error` and the usage to standard error and end with status 2
    };
    Action action = Action::Run;
    std::string file;
    std::optional<AudioSystem> audio;  // the sound system of this run (--audio)
    std::string error;
};

// Reads the arguments after the program's name. "--" ends the options, so a
// file whose name begins with '-' can follow it.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

// The usage text, a line break at the end of each line.
std::string ProgramUsage();
// "orvane " and the version.
std::string ProgramVersionLine();
