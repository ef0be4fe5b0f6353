/*
 * Runs the built command-line tool as a real process and checks its info, resave, sample and
 * render commands from the outside: exit codes, messages and the bytes of the files it writes. Run
 * builds one shell command that puts the tool's path after an optional runAs prefix and sends both
 * streams to files in the fixture's temporary folder. It then reads those files back and deletes
 * them, so each test's folder holds only the files that test made. WriteSong makes the MOD file
 * most tests start from. Spawn forks and execs the tool without a shell for the tests that must
 * kill it or measure its memory.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "engine/song_export.h"
#include "formats/mod_loader.h"
#include "formats/wav_sample.h"
#include "support/song_builder.h"
#include "support/temp_dir.h"

namespace {

using enginetest::RampData;
using enginetest::SetSample;
using enginetest::SongBuilder;

// One run's exit code (-1 when the tool did not exit normally) and the full text of its two output
// streams.
struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Fixture with a fresh temporary folder per test. runAs stays empty unless a test sets it.
class CliTest : public ::testing::Test {
protected:
    // Runs the tool; its standard output goes to outTo when given (and is
    // then not read back).
    RunResult Run(const std::string& args, const std::string& outTo = {}) {
        const std::string outPath = outTo.empty() ? dir.File("stdout.txt") : outTo;
        const std::string errPath = dir.File("stderr.txt");
        const std::string command =
            runAs + "'" + ORVANE_CLI_PATH + "' " + args + " >'" + outPath + "' 2>'" + errPath + "'";
        const int raw = std::system(command.c_str());
        RunResult r;
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        const std::vector<uint8_t> o = outTo.empty() ? ReadBytes(outPath) : std::vector<uint8_t>{};
        const std::vector<uint8_t> e = ReadBytes(errPath);
        r.out.assign(o.begin(), o.end());
        r.err.assign(e.begin(), e.end());
        if (outTo.empty()) std::remove(outPath.c_str());
        std::remove(errPath.c_str());
        return r;
    }
    // Single quotes keep a path with spaces as one shell argument.
    std::string Quote(const std::string& path) { return "'" + path + "'"; }

    // A song with two samples, a known cell, and a pattern the order list does
    // not name, saved as a MOD file.
    std::string WriteSong(const std::string& name) {
        Song song = SongBuilder(4, 3).Build();
        song.title = "cli song";
        song.orders = {0, 1};
        Sample& a = SetSample(song, 1, RampData(2000, 3), 48);
        a.name = "lead";
        a.loopEnabled = true;
        a.loopStart = 200;
        a.loopEnd = 1800;
        a.finetune = -3;
        SetSample(song, 3, RampData(600, 9)).name = "bass";
        song.patterns[0].rows[0].cells[0] = Cell{37, 1, 0xC, 0x20};
        song.patterns[0].rows[1].cells[2] = Cell{38, 0x1F, 0xA, 0x0F};
        // Note 49 here is printed as C-4 by the info test; 37 and 38 above are printed as C-3 and
        // C#3.
        song.patterns[2].rows[5].cells[3] = Cell{49, 3, 0x0, 0x37};  // only in the unnamed pattern
        std::string error;
        EXPECT_TRUE(modloader::SaveModFile(song, dir.File(name), error)) << error;
        return dir.File(name);
    }

    TempDir dir;
    // When set, this command goes in front of the tool path in every Run, so the tool runs under
    // another user's identity.
    std::string runAs;  // a command that runs the tool as another user
};

TEST_F(CliTest, UsageErrorsSayWhatIsWrongAndExitWithTwo) {
    struct Case {
        const char* args;
        const char* message;
    };
    const Case cases[] = {
        {"", "no command given"},
        {"play x.mod", "unknown command 'play'"},
        {"info", "info takes one file, not 0"},
        {"info a.mod --everything", "info has no option '--everything'"},
        {"info a.mod b.mod", "info takes one file, not 2"},
        {"resave only-one.mod", "resave takes an input and an output file, not 1"},
        {"sample a.wav", "sample takes an input and an output file, not 1"},
        {"sample a.wav b.wav --seconds 2", "sample has no option '--seconds'"},
        {"render a.mod", "render takes an input and an output file, not 1"},
        {"render a.mod b.wav --seconds 0", "--seconds takes a whole number from 1 to 1800, not '0'"},
        {"render a.mod b.wav --seconds 1801", "--seconds takes a whole number from 1 to 1800, not '1801'"},
        {"render a.mod b.wav --seconds ten", "--seconds takes a whole number from 1 to 1800, not 'ten'"},
        {"render a.mod b.wav --seconds", "--seconds needs a number of seconds"},
        {"render a.mod b.wav --minutes 2", "render has no option '--minutes'"},
        {"render a.mod b.wav --once --seconds 2", "render takes --seconds or --once, not both"},
        {"info a.mod --once", "info has no option '--once'"},
        {"render a.mod b.wav --sound", "--sound needs a mode: linear, clean, a500 or a1200"},
        {"render a.mod b.wav --sound a600", "--sound takes linear, clean, a500 or a1200, not 'a600'"},
        {"info a.mod --sound a500", "info has no option '--sound'"},
        {"sample a.wav b.wav --at C-5", "--at takes C-3 or C-4, not 'C-5'"},
        {"sample a.wav b.wav --at", "--at needs a note, C-3 or C-4"},
        {"sample a.wav b.wav --channel both", "--channel takes mix, left or right, not 'both'"},
        {"sample a.wav b.wav --stems", "sample has no option '--stems'"},
        {"render a.mod b.wav --normalize", "render has no option '--normalize'"},
        {"render a.mod - --stems", "--stems writes files; it cannot write to standard output"},
    };
    for (const Case& c : cases) {
        const RunResult r = Run(c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        // rfind(prefix, 0) == 0 is a starts-with test. Standard error must begin with the program
        // name and the message, then a newline and the usage text.
        EXPECT_EQ(r.err.rfind(std::string("orvane-cli: ") + c.message + "\nusage: ", 0), 0u) << c.args << "\n" << r.err;
        EXPECT_TRUE(r.out.empty()) << c.args;
    }
}

TEST_F(CliTest, HelpAndVersionGoToStandardOutput) {
    // Help goes to standard output with status 0, also when it follows a command.
    for (const char* args : {"--help", "-h", "render --help"}) {
        const RunResult r = Run(args);
        EXPECT_EQ(r.status, 0) << args;
        EXPECT_EQ(r.out.rfind("usage: orvane-cli info FILE.mod", 0), 0u) << args << "\n" << r.out;
        EXPECT_TRUE(r.err.empty()) << args;
    }
    const RunResult r = Run("--version");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("orvane-cli ", 0), 0u) << r.out;
    // Something must follow the program name and the space: the version itself.
    EXPECT_GT(r.out.size(), std::string("orvane-cli \n").size());
    EXPECT_EQ(r.out.back(), '\n');
    EXPECT_TRUE(r.err.empty());
}

TEST_F(CliTest, ErrorsNameTheProgramAndTheSystemsReasonAndExitWithOne) {
    // 100 zero bytes: too short to hold a MOD header.
    WriteBytes(dir.File("tiny.mod"), std::vector<uint8_t>(100, 0));
    std::filesystem::create_directory(dir.File("folder.mod"));
    std::filesystem::create_directory(dir.File("folder.wav"));
    // A FIFO with no reader. The tool writing to it must report that nothing reads from the pipe,
    // not hang.
    ASSERT_EQ(::mkfifo(dir.File("fifo.mod").c_str(), 0600), 0);
    const std::string song = WriteSong("song.mod");
    struct Case {
        std::string args;
        std::string message;
    };
    // Each message is the path followed by a reason: the system's error text for open failures,
    // the loader's own text for bad content.
    const std::vector<Case> cases = {
        {"info " + Quote(dir.File("missing.mod")),
         "Cannot open file: " + dir.File("missing.mod") + ": No such file or directory"},
        {"info " + Quote(dir.File("folder.mod")), "Cannot open file: " + dir.File("folder.mod") + ": Is a directory"},
        {"info " + Quote(dir.File("tiny.mod")), dir.File("tiny.mod") + ": File too small for MOD header (size=100)"},
        {"resave " + Quote(dir.File("tiny.mod")) + " " + Quote(dir.File("x.mod")),
         dir.File("tiny.mod") + ": File too small for MOD header (size=100)"},
        {"resave " + Quote(song) + " " + Quote(dir.File("no/dir.mod")),
         "Cannot open file for writing: " + dir.File("no/dir.mod") + ": No such file or directory"},
        {"resave " + Quote(song) + " " + Quote(dir.File("folder.mod")),
         "Cannot open file for writing: " + dir.File("folder.mod") + ": Is a directory"},
        {"sample " + Quote(dir.File("tiny.mod")) + " " + Quote(dir.File("x.wav")),
         dir.File("tiny.mod") + ": Not a sound file of a known type (WAV, AIFF, FLAC, Ogg, Opus, MP3, 8SVX)"},
        {"sample " + Quote(dir.File("missing.wav")) + " " + Quote(dir.File("x.wav")),
         "Cannot open file: " + dir.File("missing.wav") + ": No such file or directory"},
        {"render " + Quote(dir.File("tiny.mod")) + " " + Quote(dir.File("x.wav")),
         dir.File("tiny.mod") + ": File too small for MOD header (size=100)"},
        {"render " + Quote(song) + " " + Quote(dir.File("folder.wav")) + " --seconds 1",
         "Cannot open file for writing: " + dir.File("folder.wav") + ": Is a directory"},
        {"resave " + Quote(song) + " " + Quote(dir.File("fifo.mod")),
         "Cannot open file for writing: " + dir.File("fifo.mod") + ": Nothing reads from this named pipe (FIFO)"},
    };
    for (const Case& c : cases) {
        const RunResult r = Run(c.args);
        EXPECT_EQ(r.status, 1) << c.args;
        EXPECT_EQ(r.err, "orvane-cli: " + c.message + "\n") << c.args;
    }
}

// Output that cannot be written is an error, however little was written.
TEST_F(CliTest, StandardOutputThatCannotBeWrittenIsAnError) {
    // /dev/full accepts the open, but every write fails with no space left. Even the short --help
    // and --version output must then end with status 1.
    const std::string song = WriteSong("song.mod");
    for (const std::string& args : {"info " + Quote(song), "info " + Quote(song) + " --patterns", std::string("--help"),
                                    std::string("--version")}) {
        const RunResult r = Run(args, "/dev/full");
        EXPECT_EQ(r.status, 1) << args;
        EXPECT_EQ(r.err, "orvane-cli: cannot write to standard output: No space left on device\n") << args;
    }
}

// What is not a file to read is refused before it is read: a device that
// never ends, a FIFO nobody writes to (which would block the open), or
// endless standard input past what a module can hold.
TEST_F(CliTest, InputsThatAreNoModuleFileAreRefusedWithoutReadingThem) {
    ASSERT_EQ(::mkfifo(dir.File("fifo.mod").c_str(), 0600), 0);
    const std::string song = WriteSong("song.mod");
    struct Case {
        std::string args;
        std::string message;
    };
    // /dev/zero is a device that never ends, and a FIFO would block the open. Both are refused as
    // not regular files. Standard input fed from /dev/zero is stopped once it passes
    // kMaxModFileBytes.
    const std::vector<Case> cases = {
        {"info /dev/zero", "Cannot open file: /dev/zero: Not a regular file"},
        {"info " + Quote(dir.File("fifo.mod")), "Cannot open file: " + dir.File("fifo.mod") + ": Not a regular file"},
        {"render " + Quote(dir.File("fifo.mod")) + " " + Quote(dir.File("x.wav")),
         "Cannot open file: " + dir.File("fifo.mod") + ": Not a regular file"},
        {"resave - " + Quote(dir.File("x.mod")) + " < /dev/zero",
         "Cannot open file: /dev/stdin: File too large (a MOD file holds at most " +
             std::to_string(modloader::kMaxModFileBytes) + " bytes)"},
        {"sample /dev/zero " + Quote(dir.File("x.wav")), "Cannot open file: /dev/zero: Not a regular file"},
    };
    for (const Case& c : cases) {
        const RunResult r = Run(c.args);
        EXPECT_EQ(r.status, 1) << c.args;
        EXPECT_EQ(r.err, "orvane-cli: " + c.message + "\n") << c.args;
    }
    // No refused case may leave an output file behind.
    EXPECT_FALSE(std::filesystem::exists(dir.File("x.mod")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("x.wav")));
}

// A song whose sample data the file cuts short loads with what is there;
// the tools say so as the program does. resave, whose new file keeps the
// samples short for good, ends with status 3; info and render with 0.
TEST_F(CliTest, SampleDataCutShortIsToldAndResaveEndsWithThree) {
    // A song with one 600-frame sample in slot 3. Cutting 100 bytes from the end of the file takes
    // 100 frames off that sample, leaving 500.
    Song song = SongBuilder(4, 1).Build();
    SetSample(song, 3, RampData(600, 9));
    const std::string whole = dir.File("whole.mod");
    std::string error;
    ASSERT_TRUE(modloader::SaveModFile(song, whole, error)) << error;
    std::vector<uint8_t> bytes = ReadBytes(whole);
    bytes.resize(bytes.size() - 100);  // the end of the sample
    WriteBytes(dir.File("short.mod"), bytes);
    const std::string notice = "orvane-cli: The file ends early: 1 sample is cut short\n";
    struct Case {
        std::string args;
        int status;
    };
    const Case cases[] = {
        {"resave " + Quote(dir.File("short.mod")) + " " + Quote(dir.File("out.mod")), 3},
        {"info " + Quote(dir.File("short.mod")), 0},
        {"render " + Quote(dir.File("short.mod")) + " " + Quote(dir.File("out.wav")) + " --seconds 1", 0},
    };
    // All three commands print the same notice. Only resave, whose output keeps the shortened
    // sample, ends with 3.
    for (const Case& c : cases) {
        const RunResult r = Run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args;
        EXPECT_EQ(r.err, notice) << c.args;
    }
    // The resaved file holds the 500 frames that were left; slot 3 is instruments[2].
    const std::optional<Song> resaved = modloader::LoadModFile(dir.File("out.mod"), error);
    ASSERT_TRUE(resaved) << error;
    EXPECT_EQ(resaved->instruments[2].samples[0].data.size(), 500u);

    // The uncut file gives no notice and status 0, so the notice and status 3 come only from the
    // cut.
    const RunResult r = Run("resave " + Quote(whole) + " " + Quote(dir.File("again.mod")));
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.err.empty()) << r.err;
}

// An output that is the input file (by any name) is refused before anything
// is written, except by resave, which rewrites a song in place; an output
// that is a link to a file not made yet is written through the link.
TEST_F(CliTest, TheInputIsNeverOverwrittenAndLinksAreWrittenThrough) {
    const std::string song = WriteSong("song.mod");
    const std::vector<uint8_t> original = ReadBytes(song);
    // A symbolic link and a hard link both name the song file. The check must compare the files
    // themselves, not the paths.
    std::filesystem::create_symlink(song, dir.File("alias.mod"));
    ASSERT_EQ(::link(song.c_str(), dir.File("hard.mod").c_str()), 0);
    // Under each of the three names, both render and sample refuse before writing, and the song's
    // bytes stay unchanged.
    for (const std::string& out : {song, dir.File("alias.mod"), dir.File("hard.mod")}) {
        for (const std::string& args : {"render " + Quote(song) + " " + Quote(out) + " --seconds 1",
                                        "sample " + Quote(song) + " " + Quote(out)}) {
            const RunResult r = Run(args);
            EXPECT_EQ(r.status, 1) << args;
            EXPECT_EQ(r.err, "orvane-cli: the output " + out + " is the input file: choose another output\n");
            EXPECT_EQ(ReadBytes(song), original) << args;
        }
    }
    // resave through the link rewrites the song in place. Its bytes stay the same because resave
    // reproduces this file exactly (shown again below).
    RunResult r = Run("resave " + Quote(song) + " " + Quote(dir.File("alias.mod")));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadBytes(song), original);

    std::filesystem::create_directory(dir.File("renders"));
    // A relative link to a file not made yet. The target is resolved from the link's folder, so
    // the render must create renders/song.wav and leave the link a link.
    std::filesystem::create_symlink("renders/song.wav", dir.File("latest.wav"));
    r = Run("render " + Quote(song) + " " + Quote(dir.File("latest.wav")) + " --seconds 1");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::is_symlink(dir.File("latest.wav")));
    // One second is 44100 frames of 4 bytes: 176400 data bytes after the 44-byte header.
    EXPECT_EQ(std::filesystem::file_size(dir.File("renders/song.wav")), 44u + 176400u);
}

// Every file render --stems writes is checked against the input before any
// is written: a song named like one of the stems, or a link named like one.
TEST_F(CliTest, NoStemIsTheInput) {
    const std::string song = WriteSong("song.mod");
    // The song copied as x-ch2.wav becomes the input of the first case. Rendering x.wav with
    // --stems would produce a stem named x-ch2.wav, the input itself.
    std::filesystem::copy_file(song, dir.File("x-ch2.wav"));
    // A link named like the channel-4 stem of y.flac that points at the song. The second case's
    // stem would write through it onto its input.
    std::filesystem::create_symlink(song, dir.File("y-ch4.flac"));
    struct Case {
        std::string input;
        std::string output;
        std::string stem;  // the one that is the input
    };
    const std::vector<Case> cases = {
        {dir.File("x-ch2.wav"), dir.File("x.wav"), dir.File("x-ch2.wav")},
        {song, dir.File("y.flac"), dir.File("y-ch4.flac")},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> before = ReadBytes(c.input);
        const RunResult r = Run("render " + Quote(c.input) + " " + Quote(c.output) + " --seconds 1 --stems");
        EXPECT_EQ(r.status, 1) << c.output;
        EXPECT_EQ(r.err, "orvane-cli: the output " + c.stem + " is the input file: choose another output\n");
        EXPECT_EQ(ReadBytes(c.input), before);
        // The first stem's path from StemPath must not exist, so the check ran before any stem was
        // written.
        EXPECT_FALSE(std::filesystem::exists(wavsample::StemPath(c.output, 0))) << "nothing is written";
    }
}

// A file written has the type its name says; a name of no type the command
// writes is refused with the list of types, before anything is read.
TEST_F(CliTest, OutputsHaveTheTypeTheirNameSays) {
    const std::string song = WriteSong("song.mod");
    // A one-second render that the sample cases below import.
    ASSERT_EQ(Run("render " + Quote(song) + " " + Quote(dir.File("in.wav")) + " --seconds 1").status, 0);
    struct Case {
        std::string args;
        std::string output;
        const char* magic;  // the file's first bytes, or nullptr when refused
        std::string message;
    };
    // The exact type lists the refusal messages must end with, one for samples and one for songs.
    const std::string sampleTypes = "WAV (.wav), AIFF (.aif, .aiff), FLAC (.flac) or 8SVX (.iff, .8svx)";
    const std::string songTypes = "WAV (.wav), FLAC (.flac), Ogg Vorbis (.ogg), MP3 (.mp3) or AIFF (.aif, .aiff)";
    const std::vector<Case> cases = {
        {"render " + Quote(song), "song.aiff", "FORM", ""},
        {"render " + Quote(song), "song.AIF", "FORM", ""},
        {"render " + Quote(song), "song.flac", "fLaC", ""},
        {"render " + Quote(song), "song.ogg", "OggS", ""},
        {"render " + Quote(song), "song.txt", nullptr, "names no type a song is exported as: " + songTypes},
        {"render " + Quote(song), "song", nullptr, "names no type a song is exported as: " + songTypes},
        {"sample " + Quote(dir.File("in.wav")), "s.aif", "FORM", ""},
        {"sample " + Quote(dir.File("in.wav")), "s.8svx", "FORM", ""},
        {"sample " + Quote(dir.File("in.wav")), "s.flac", "fLaC", ""},
        {"sample " + Quote(dir.File("in.wav")), "s.ogg", nullptr, "names no type a sample is saved as: " + sampleTypes},
        {"sample " + Quote(dir.File("in.wav")), "s.mp3", nullptr, "names no type a sample is saved as: " + sampleTypes},
    };
    for (const Case& c : cases) {
        const std::string out = dir.File(c.output);
        // Render cases get --seconds 1, keeping each render to one second.
        const RunResult r = Run(c.args + " " + Quote(out) + (c.args.rfind("render", 0) == 0 ? " --seconds 1" : ""));
        // A null magic marks a case that must be refused, with status 1 and no file made.
        if (c.magic == nullptr) {
            EXPECT_EQ(r.status, 1) << c.output;
            EXPECT_EQ(r.err, "orvane-cli: The name " + out + " " + c.message + "\n");
            EXPECT_FALSE(std::filesystem::exists(out));
        } else {
            ASSERT_EQ(r.status, 0) << c.output << ": " << r.err;
            const std::vector<uint8_t> bytes = ReadBytes(out);
            ASSERT_GE(bytes.size(), 4u);
            // AIFF and 8SVX are IFF files and both begin with FORM; FLAC begins with fLaC and Ogg
            // with OggS.
            EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), c.magic) << c.output;
        }
    }
}

TEST_F(CliTest, PermissionDeniedIsGivenAsTheReason) {
    // The superuser is never denied permission: the tool then runs as nobody.
    if (::geteuid() == 0) {
        // Skipped where setpriv is missing, since root would otherwise never see a permission
        // error.
        if (std::system("setpriv --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no setpriv to drop privileges";
        // Runs the tool as user and group 65534 with no extra groups, so the file modes below
        // apply to it.
        runAs = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    }
    namespace fs = std::filesystem;
    const std::string song = WriteSong("song.mod");
    // With no permission bits, opening the song for reading fails with permission denied.
    fs::permissions(song, fs::perms::none);
    RunResult r = Run("info " + Quote(song));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "orvane-cli: Cannot open file: " + song + ": Permission denied\n");

    fs::permissions(song, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::create_directory(dir.File("locked"));
    // Read and execute but no write: the folder can be listed and entered, but no new file can be
    // made in it.
    fs::permissions(dir.File("locked"), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                            fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    // The folder refuses the new file, and is named.
    r = Run("resave " + Quote(song) + " " + Quote(dir.File("locked/out.mod")));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "orvane-cli: Cannot write into the folder " + dir.File("locked") + ": Permission denied\n");
}

TEST_F(CliTest, ADashReadsStandardInputAndWritesStandardOutput) {
    const std::string song = WriteSong("song.mod");
    const std::vector<uint8_t> songBytes = ReadBytes(song);

    // The listing of a song read from standard input is that of the file.
    RunResult r = Run("info - --patterns < " + Quote(song));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, Run("info " + Quote(song) + " --patterns").out);

    // Reading - and writing - must pass the song through byte for byte.
    r = Run("resave - - < " + Quote(song));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::vector<uint8_t>(r.out.begin(), r.out.end()) == songBytes);

    // A render written to standard output, whether that is a file or a pipe,
    // is the render written to a file; its header holds the real sizes.
    ASSERT_EQ(Run("render " + Quote(song) + " " + Quote(dir.File("file.wav")) + " --seconds 1").status, 0);
    const std::vector<uint8_t> rendered = ReadBytes(dir.File("file.wav"));
    ASSERT_EQ(rendered.size(), 44u + 176400u);
    // An empty tail leaves standard output a regular file, and " | cat" makes it a pipe. In both
    // cases the header must hold the real sizes, as in the file render.
    for (const std::string& tail : {std::string(), std::string(" | cat")}) {
        r = Run("render " + Quote(song) + " - --seconds 1" + tail);
        ASSERT_EQ(r.status, 0) << tail << r.err;
        EXPECT_TRUE(std::vector<uint8_t>(r.out.begin(), r.out.end()) == rendered) << tail;
    }

    // A sample made from a render on standard input, written to standard
    // output, is that sample written to a file.
    ASSERT_EQ(Run("sample " + Quote(dir.File("file.wav")) + " " + Quote(dir.File("sample.wav"))).status, 0);
    // The sample is made from a WAV on standard input and written to a pipe. It must match the
    // sample written to a file.
    r = Run("sample - - < " + Quote(dir.File("file.wav")) + " | cat");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::vector<uint8_t>(r.out.begin(), r.out.end()) == ReadBytes(dir.File("sample.wav")));
}

TEST_F(CliTest, InfoEscapesBytesATerminalWouldNotShow) {
    Song song = SongBuilder(4, 1).Build();
    // The literal is split after \x01 because a hex escape would otherwise run into the 'b'. The
    // title holds a control byte, a backslash and a byte above 0x7F.
    song.title = std::string("a\x01"
                             "b\\c\xE9");
    SetSample(song, 2, RampData(100, 1)).name = std::string("tab\there\x7F");
    std::string error;
    ASSERT_TRUE(modloader::SaveModFile(song, dir.File("odd.mod"), error)) << error;
    const RunResult r = Run("info " + Quote(dir.File("odd.mod")));
    ASSERT_EQ(r.status, 0) << r.err;
    // The backslash is escaped too, as \x5C, so every escape in the output can be read back as one
    // byte.
    EXPECT_NE(r.out.find("Title: a\\x01b\\x5Cc\\xE9\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("02 tab\\x09here\\x7F "), std::string::npos) << r.out;
}

TEST_F(CliTest, InfoListsTheSongAndItsPatterns) {
    const std::string song = WriteSong("song.mod");
    RunResult r = Run("info " + Quote(song));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Title: cli song\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Tag: M.K.\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Channels: 4\n"), std::string::npos) << r.out;
    // Two order steps, restart position 0, then the steps themselves.
    EXPECT_NE(r.out.find("Orders (2, restart 0): 0 1\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Patterns: 3\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("01 lead"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("length 2000 volume 48 finetune -3 loop 200..1800"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("03 bass"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("length 600 volume 64 finetune 0 loop off"), std::string::npos) << r.out;
    // Slot 2 was left empty and must not be listed.
    EXPECT_EQ(r.out.find("02 "), std::string::npos) << "empty slots are not listed\n" << r.out;
    // Patterns are listed only when --patterns is given.
    EXPECT_EQ(r.out.find("Pattern 0"), std::string::npos);

    r = Run("info " + Quote(song) + " --patterns");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Pattern 2 (64 rows)"), std::string::npos);
    // Each row is the row number, then per channel the note, the two-digit hex instrument, and the
    // effect with its two-digit parameter.
    EXPECT_NE(r.out.find("00 | C-3 01 C20 | --- 00 000 | --- 00 000 | --- 00 000\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("01 | --- 00 000 | --- 00 000 | C#3 1F A0F | --- 00 000\n"), std::string::npos);
    EXPECT_NE(r.out.find("05 | --- 00 000 | --- 00 000 | --- 00 000 | C-4 03 037\n"), std::string::npos);
}

TEST_F(CliTest, ResaveKeepsAnUnnamedPatternAndEverySampleByte) {
    const std::string in = WriteSong("in.mod");
    const std::string out = dir.File("out.mod");
    const RunResult r = Run("resave " + Quote(in) + " " + Quote(out));
    ASSERT_EQ(r.status, 0) << r.err;

    std::string error;
    const std::optional<Song> a = modloader::LoadModFile(in, error);
    const std::optional<Song> b = modloader::LoadModFile(out, error);
    ASSERT_TRUE(a && b) << error;
    ASSERT_EQ(b->patterns.size(), 3u);
    EXPECT_EQ(b->patterns[2].rows[5].cells[3].note, 49);
    EXPECT_EQ(b->patterns[2].rows[5].cells[3].param, 0x37);
    // Compares the samples of every slot, 0 to 30, in the two loaded songs.
    for (size_t i = 0; i < 31; ++i) {
        ASSERT_EQ(a->instruments[i].samples.size(), b->instruments[i].samples.size());
        if (!a->instruments[i].samples.empty()) {
            EXPECT_EQ(a->instruments[i].samples[0].data, b->instruments[i].samples[0].data) << i;
        }
    }
    EXPECT_EQ(b->instruments[0].samples[0].data, RampData(2000, 3));
    EXPECT_EQ(b->instruments[2].samples[0].data, RampData(600, 9));
    // Beyond equal contents, the resaved file must match the input byte for byte.
    EXPECT_TRUE(ReadBytes(in) == ReadBytes(out));
}

TEST_F(CliTest, SampleImportsAndWritesTheSample) {
    // 4410 frames of a sine with both channels equal, so mixing them changes nothing.
    std::vector<int16_t> stereo;
    for (int i = 0; i < 4410; ++i) {
        const int16_t v = static_cast<int16_t>(std::lround(12000 * std::sin(i * 0.05)));
        stereo.push_back(v);
        stereo.push_back(v);
    }
    std::string error;
    ASSERT_TRUE(wavsample::SaveStereoPcmWav(stereo, 44100, dir.File("in.wav"), error)) << error;
    const RunResult r = Run("sample " + Quote(dir.File("in.wav")) + " " + Quote(dir.File("out.wav")));
    ASSERT_EQ(r.status, 0) << r.err;

    const std::optional<Sample> direct = wavsample::LoadWavAsSample(dir.File("in.wav"), error);
    ASSERT_TRUE(direct) << error;
    const std::vector<uint8_t> out = ReadBytes(dir.File("out.wav"));
    // A 44-byte header, then 2 bytes per frame of the imported sample. The data must be exactly
    // what LoadWavAsSample gives for the same file.
    ASSERT_EQ(out.size(), 44 + 2 * direct->data.size());
    EXPECT_EQ(0, std::memcmp(out.data() + 44, direct->data.data(), 2 * direct->data.size()));
}

TEST_F(CliTest, RenderWritesTheRequestedSeconds) {
    const std::string song = WriteSong("song.mod");
    const RunResult r = Run("render " + Quote(song) + " " + Quote(dir.File("out.wav")) + " --seconds 2");
    ASSERT_EQ(r.status, 0) << r.err;
    // Two seconds of 176400 data bytes each, after the 44-byte header.
    EXPECT_EQ(ReadBytes(dir.File("out.wav")).size(), 44u + 2 * 176400u);
}

// Each sound mode renders the same length, each its own sound.
TEST_F(CliTest, RenderTakesASoundMode) {
    const std::string song = WriteSong("song.mod");
    std::vector<std::vector<uint8_t>> renders;
    for (const char* mode : {"linear", "clean", "a500", "a1200"}) {
        const std::string out = dir.File(std::string(mode) + ".wav");
        const RunResult r = Run("render " + Quote(song) + " " + Quote(out) + " --seconds 1 --sound " + mode);
        ASSERT_EQ(r.status, 0) << mode << ": " << r.err;
        renders.push_back(ReadBytes(out));
        EXPECT_EQ(renders.back().size(), renders.front().size()) << mode;
    }
    for (size_t a = 0; a < renders.size(); ++a) {
        // No two modes may render the same bytes.
        for (size_t b = a + 1; b < renders.size(); ++b) EXPECT_NE(renders[a], renders[b]) << a << " " << b;
    }
    const std::string plain = dir.File("plain.wav");
    ASSERT_EQ(Run("render " + Quote(song) + " " + Quote(plain) + " --seconds 1").status, 0);
    // Without --sound the render must equal the linear one.
    EXPECT_EQ(ReadBytes(plain), renders.front());  // linear is the default
}

// The song of WriteSong plays its two orders of 64 rows (six ticks of 882
// frames each) and ends where the order list would wrap. Written to standard
// output, the header holds the same sizes.
TEST_F(CliTest, RenderOnceWritesTheSongToItsEnd) {
    const std::string song = WriteSong("song.mod");
    // 2 orders * 64 rows * 6 ticks * 882 frames * 4 bytes = 2709504 data bytes.
    const uint32_t dataBytes = 2 * 64 * 6 * 882 * 4;
    RunResult r = Run("render " + Quote(song) + " " + Quote(dir.File("out.wav")) + " --once");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<uint8_t> file = ReadBytes(dir.File("out.wav"));
    ASSERT_EQ(file.size(), 44u + dataBytes);
    // Reads a little-endian 32-bit value. Offset 40 is the data chunk's size in a 44-byte WAV
    // header.
    auto u32 = [&file](size_t at) {
        return file[at] | file[at + 1] << 8 | file[at + 2] << 16 | uint32_t(file[at + 3]) << 24;
    };
    EXPECT_EQ(u32(40), dataBytes);

    r = Run("render " + Quote(song) + " - --once");
    ASSERT_EQ(r.status, 0) << r.err;
    // The render on standard output, header included, must be the same bytes as the file.
    EXPECT_TRUE(std::string(file.begin(), file.end()) == r.out);
}

}  // namespace

namespace {

// Forks the tool without a shell. The child builds a null-terminated argv, silences both streams
// and execs args[0] by path, with no PATH search. If the exec fails, the child exits with 127. The
// parent gets the child's pid, or -1 if fork failed.
pid_t Spawn(const std::vector<std::string>& args) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> argv;
        // const_cast is only there because execv takes char* const[]. The strings outlive the exec
        // because the child's copy of args stays in place until then.
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::freopen("/dev/null", "w", stdout);
        ::freopen("/dev/null", "w", stderr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

TEST_F(CliTest, KillingALongRenderLeavesTheOldFileAlone) {
    const std::string song = WriteSong("song.mod");
    const std::string target = dir.File("out.wav");
    const std::vector<uint8_t> old = {'k', 'e', 'e', 'p'};
    WriteBytes(target, old);

    // A 1800-second render runs long enough to be killed partway through.
    const pid_t pid = Spawn({ORVANE_CLI_PATH, "render", song, target, "--seconds", "1800"});
    ASSERT_GT(pid, 0);
    ::usleep(200 * 1000);
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // If the render exited on its own within the 200 ms, it was never interrupted and the test
    // cannot show anything.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the render finished before it could be interrupted";
    // The old contents, "keep", must survive the kill.
    EXPECT_EQ(ReadBytes(target), old);
    // Only the song and the untouched target may remain: the killed render leaves no other file.
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"out.wav", "song.mod"}));
}

#if !defined(__SANITIZE_ADDRESS__)
// Compiled out under AddressSanitizer, whose own memory use would count against the limit.
TEST_F(CliTest, ALongRenderNeedsOnlyAFewMegabytes) {
    const std::string song = WriteSong("song.mod");
    const pid_t pid = Spawn({ORVANE_CLI_PATH, "render", song, dir.File("out.wav"), "--seconds", "600"});
    ASSERT_GT(pid, 0);
    int status = 0;
    rusage usage{};
    ASSERT_EQ(::wait4(pid, &status, 0, &usage), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // 600 seconds is 44 + 600 * 176400 = 105840044 bytes. The file must be complete even though
    // the process must stay under 32 MiB, shown by ru_maxrss in KiB below.
    EXPECT_EQ(std::filesystem::file_size(dir.File("out.wav")), 44u + 600u * 176400u);
    // Holding the whole render would take over 100 MB.
    EXPECT_LT(usage.ru_maxrss, 32 * 1024) << "peak resident set in KiB";
}
#endif

}  // namespace
