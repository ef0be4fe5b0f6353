// The program's command line.
#include <gtest/gtest.h>

#include "app/command_line.h"

namespace {

using Action = CommandLine::Action;

// Each row gives arguments and the expected action, file and audio system; for usage errors a part
// of the message is checked as well.
TEST(CommandLine, ArgumentsAsATable) {
    struct Case {
        std::vector<std::string> args;
        Action action;
        std::string file;
        std::string errorPart;  // a part of the message, for usage errors
        // Defaults to none, so rows without --audio expect no system chosen.
        std::optional<AudioSystem> audio = std::nullopt;
    };
    // Rows cover "--" ending options so later words are taken as the file, help or list-keys
    // winning over a file on either side, two files or an empty argument being errors, and --audio
    // as a separate word or after "=".
    const Case cases[] = {
        {{}, Action::Run, "", ""},
        {{"song.mod"}, Action::Run, "song.mod", ""},
        {{"/music/a b.mod"}, Action::Run, "/music/a b.mod", ""},
        {{"-"}, Action::Run, "-", ""},
        {{"--", "-odd.mod"}, Action::Run, "-odd.mod", ""},
        {{"--help"}, Action::Help, "", ""},
        {{"-h"}, Action::Help, "", ""},
        {{"song.mod", "--help"}, Action::Help, "", ""},
        {{"--version"}, Action::Version, "", ""},
        {{"--list-keys"}, Action::ListKeys, "", ""},
        {{"song.mod", "--list-keys"}, Action::ListKeys, "", ""},
        {{"--", "--list-keys"}, Action::Run, "--list-keys", ""},
        {{"--", "--help"}, Action::Run, "--help", ""},
        {{"--verbose"}, Action::UsageError, "", "unknown option '--verbose'"},
        {{"-x", "song.mod"}, Action::UsageError, "", "unknown option '-x'"},
        {{"a.mod", "b.mod"}, Action::UsageError, "", "only one file"},
        {{""}, Action::UsageError, "", "empty"},
        {{"--audio", "jack", "song.mod"}, Action::Run, "song.mod", "", AudioSystem::kJack},
        {{"--audio=pulse"}, Action::Run, "", "", AudioSystem::kPulseAudio},
        {{"song.mod", "--audio", "alsa"}, Action::Run, "song.mod", "", AudioSystem::kAlsa},
        {{"--audio", "auto"}, Action::Run, "", "", AudioSystem::kAutomatic},
        {{"--", "--audio"}, Action::Run, "--audio", ""},
        {{"--audio", "oss"}, Action::UsageError, "", "auto, pulse, alsa or jack, not 'oss'"},
        {{"--audio"}, Action::UsageError, "", "--audio needs"},
    };
    for (const Case& c : cases) {
        std::string joined;
        // Brackets show empty and spaced arguments in failure output, e.g. a.mod and b.mod give
        // "[a.mod][b.mod]".
        for (const std::string& a : c.args) joined += "[" + a + "]";
        const CommandLine parsed = ParseCommandLine(c.args);
        EXPECT_EQ(parsed.action, c.action) << joined;
        EXPECT_EQ(parsed.file, c.file) << joined;
        EXPECT_EQ(parsed.audio, c.audio) << joined;
        // Only usage errors carry a message; every other action must leave it empty.
        if (c.action == Action::UsageError) {
            EXPECT_NE(parsed.error.find(c.errorPart), std::string::npos) << joined << ": " << parsed.error;
        } else {
            EXPECT_TRUE(parsed.error.empty()) << joined;
        }
    }
}

TEST(CommandLine, UsageAndVersionText) {
    // rfind with position 0 returning 0 is a prefix test.
    EXPECT_EQ(ProgramUsage().rfind("usage: orvane [--audio SYSTEM] [FILE.mod]\n", 0), 0u);
    EXPECT_EQ(ProgramUsage().back(), '\n');
    const std::string version = ProgramVersionLine();
    EXPECT_EQ(version.rfind("orvane ", 0), 0u);
    // Longer than the 7 characters of "orvane ", so something follows the name, all on a single
    // line.
    EXPECT_GT(version.size(), 7u);
    EXPECT_EQ(version.find('\n'), std::string::npos);
}

}  // namespace
