/*
 * Tests the fileio reading and atomic-save calls and the system reason each call records for
 * LastSystemError to return. Tests share three helpers: kOld as the content a target holds before
 * a replace, Pattern for bytes whose misplacement shows, and a fresh TempDir whose Entries listing
 * proves that no temporary file was left. Tests that need another process state fork a child and
 * report through its exit status or a pipe. These states are a redirected standard input, a kill
 * in mid-save, dropped privileges and a private read-only mount. A successful call is expected to
 * leave 0 as the last reason; a failed one leaves the errno value or a fileio code such as
 * kNotARegularFile or kNoReader.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <thread>

#include "formats/file_io.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"

namespace {

using fileio::AtomicFileWriter;
using fileio::WriteFileAtomically;
using fileio::WriteResult;

// Written before each replace; finding these bytes afterwards proves that a failed or uncommitted
// save left the old file alone.
const std::vector<uint8_t> kOld = {'o', 'l', 'd', ' ', 'd', 'a', 't', 'a'};

// Byte i is (i*7+3) mod 256, e.g. 3, 10, 17, and i=37 gives 262-256=6; since 7 is odd the values
// repeat only every 256 bytes, so a shift by any other amount changes the comparison.
std::vector<uint8_t> Pattern(size_t size) {
    std::vector<uint8_t> v(size);
    for (size_t i = 0; i < size; ++i) v[i] = static_cast<uint8_t>(i * 7 + 3);
    return v;
}

// A 200000-byte file comes back whole and an empty file reads as an empty vector, while a missing
// path, a directory and an empty path all return false.
TEST(ReadWholeFile, ReadsEveryByteAndRefusesWhatIsNoFile) {
    TempDir dir;
    const std::vector<uint8_t> data = Pattern(200000);
    WriteBytes(dir.File("a.bin"), data);
    std::vector<uint8_t> got;
    ASSERT_TRUE(fileio::ReadWholeFile(dir.File("a.bin"), got));
    EXPECT_EQ(got, data);

    WriteBytes(dir.File("empty"), {});
    ASSERT_TRUE(fileio::ReadWholeFile(dir.File("empty"), got));
    EXPECT_TRUE(got.empty());

    EXPECT_FALSE(fileio::ReadWholeFile(dir.File("missing"), got));
    EXPECT_FALSE(fileio::ReadWholeFile(dir.path().string(), got));
    EXPECT_FALSE(fileio::ReadWholeFile("", got));
}

// Only regular files are read: anything else is refused before it is
// opened for reading (a FIFO without a writer would block the open, a
// device such as /dev/zero never ends), and nothing larger than the limit is
// read, whether the size shows beforehand or not.
TEST(ReadWholeFile, RefusesWhatIsNoRegularFileAndWhatIsOverTheLimit) {
    TempDir dir;
    WriteBytes(dir.File("four"), {1, 2, 3, 4});
    ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
    std::filesystem::create_symlink(dir.File("four"), dir.File("link"));
    std::filesystem::create_symlink("/dev/zero", dir.File("zero-link"));
    struct Case {
        std::string path;
        size_t limit;
        // Expected LastSystemError after the call; 0 also means the read must succeed.
        int reason;  // 0: read
    };
    // The 4-byte file read with limit 4 but refused with limit 3 shows that the limit is
    // inclusive. A link is followed to what it names, so a link to /dev/zero is refused like
    // /dev/zero itself.
    const Case cases[] = {
        {dir.File("four"), 4, 0},
        {dir.File("four"), 3, EFBIG},
        {dir.File("link"), 4, 0},
        {dir.File("fifo"), 4, fileio::kNotARegularFile},
        {"/dev/zero", 4, fileio::kNotARegularFile},
        {dir.File("zero-link"), 4, fileio::kNotARegularFile},
        {"/dev/null", 4, fileio::kNotARegularFile},
        {dir.path().string(), 4, EISDIR},
    };
    for (const Case& c : cases) {
        // Preset to {9} so that a failed read that cleared or partly filled the output would show.
        std::vector<uint8_t> got = {9};
        EXPECT_EQ(fileio::ReadWholeFile(c.path, got, c.limit), c.reason == 0) << c.path;
        EXPECT_EQ(fileio::LastSystemError(), c.reason) << c.path;
        if (c.reason == 0) {
            EXPECT_EQ(got, (std::vector<uint8_t>{1, 2, 3, 4})) << c.path;
        } else {
            EXPECT_EQ(got, std::vector<uint8_t>{9}) << c.path << ": untouched on failure";
        }
    }
    EXPECT_EQ(fileio::ReasonText(fileio::kNotARegularFile), "Not a regular file");
}

// Standard input is read whatever it is, but never past the limit: endless
// input (here /dev/zero) is refused once the limit is passed.
TEST(ReadWholeFile, StandardInputStopsAtTheLimit) {
    // Each pass forks its own child, so redirecting stdin never touches the test runner's own
    // input.
    for (const bool endless : {false, true}) {
        TempDir dir;
        WriteBytes(dir.File("in"), std::vector<uint8_t>(1000, 7));
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const int fd = ::open(endless ? "/dev/zero" : dir.File("in").c_str(), O_RDONLY);
            // Exit code 3 marks a setup failure, kept apart from 1 and 2, which are wrong results
            // of the read.
            if (fd < 0 || ::dup2(fd, STDIN_FILENO) < 0) ::_exit(3);
            std::vector<uint8_t> got;
            fileio::UseStandardStreams(true);
            // The limit is 1 << 20 = 1048576 bytes: the 1000-byte file fits, while /dev/zero
            // passes it and must end in EFBIG.
            const bool read = fileio::ReadWholeFile(fileio::kStandardInput, got, 1 << 20);
            if (endless) ::_exit(!read && fileio::LastSystemError() == EFBIG ? 0 : 1);
            ::_exit(read && got == std::vector<uint8_t>(1000, 7) ? 0 : 2);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // Any nonzero code or a signal fails here; the status is printed so the cause can be told
        // apart.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "endless " << endless << " status " << status;
    }
}

TEST(AtomicWrite, CreatesAndReplacesLeavingNothingElseBehind) {
    TempDir dir;
    const std::string target = dir.File("song.mod");
    ASSERT_EQ(WriteFileAtomically(target, kOld.data(), kOld.size()), WriteResult::kOk);
    EXPECT_EQ(ReadBytes(target), kOld);

    const std::vector<uint8_t> data = Pattern(100000);
    ASSERT_EQ(WriteFileAtomically(target, data.data(), data.size()), WriteResult::kOk);
    EXPECT_EQ(ReadBytes(target), data);
    // Exactly one entry means that the replace left no temporary file beside the target.
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"song.mod"});

    // A null buffer with size 0 is accepted and leaves the target empty.
    ASSERT_EQ(WriteFileAtomically(target, nullptr, 0), WriteResult::kOk);
    EXPECT_TRUE(ReadBytes(target).empty());
}

// A file written in large pieces (past the page cache where the file system
// takes direct writes, as usual where it does not: tmpfs on older systems)
// holds exactly the bytes written, in writes of every size across the
// pieces' edges, with bytes put back in place (an encoder completing its
// header) and read back; the old file stays until Commit.
TEST(AtomicWrite, LargePiecesHoldExactlyTheBytesWritten) {
    TempDir disk;
    std::vector<std::string> folders = {disk.path().string()};
    // The folder name carries the pid so parallel runs don't collide; when mkdir fails only the
    // disk folder is tested.
    const std::string shm = "/dev/shm/orvane-test-" + std::to_string(::getpid());
    if (::mkdir(shm.c_str(), 0700) == 0) folders.push_back(shm);
    // 3 MiB + 12345 = 3158073 bytes, so the last piece is partial.
    const std::vector<uint8_t> data = Pattern((3 << 20) + 12345);
    // The sizes cycle so that writes start and end on every side of 4096-byte and 1 MiB edges,
    // including a single byte and one write larger than 1 MiB.
    const std::vector<size_t> sizes = {44, 1, 4095, 70001, 1 << 20, 333, (1 << 20) + 4096};
    for (const std::string& folder : folders) {
        for (const bool putBack : {false, true}) {
            SCOPED_TRACE(folder + (putBack ? ", header put back" : ""));
            const std::string target = folder + "/render.wav";
            WriteBytes(target, kOld);
            std::vector<uint8_t> expected = data;
            AtomicFileWriter writer;
            ASSERT_TRUE(writer.Open(target));
            writer.WriteInLargePieces();
            size_t done = 0;
            for (size_t call = 0; done < data.size(); ++call) {
                // The last call is clipped to what remains, so done ends exactly at data.size().
                const size_t n = std::min(sizes[call % sizes.size()], data.size() - done);
                ASSERT_TRUE(writer.Write(data.data() + done, n));
                done += n;
            }
            if (putBack) {
                const uint8_t header[4] = {'R', 'I', 'F', 'F'};
                // Overwrites the first four bytes after the data has gone out in pieces; expected
                // gets the same change.
                ASSERT_TRUE(writer.WriteAt(header, sizeof header, 0));
                std::copy(header, header + 4, expected.begin());
                uint8_t back[3] = {};
                // Reads back the last 3 bytes written, which may lie in a piece not yet flushed;
                // the return value is the count read.
                ASSERT_EQ(writer.ReadAt(back, 3, data.size() - 3), 3);
                EXPECT_TRUE(std::equal(back, back + 3, data.end() - 3));
                // This Write lands after the previous end, not after the header, so WriteAt must
                // not move the position that Write appends at.
                ASSERT_TRUE(writer.Write(data.data(), 100));
                expected.insert(expected.end(), data.begin(), data.begin() + 100);
            }
            // Until Commit the target still reads as the old bytes.
            EXPECT_EQ(ReadBytes(target), kOld);
            ASSERT_TRUE(writer.Commit());
            EXPECT_EQ(ReadBytes(target), expected);
            ::unlink(target.c_str());
        }
    }
    // Removed only when this test made it.
    if (folders.size() > 1) ::rmdir(shm.c_str());
}

// A disk that fills up while the pieces go out (a later Write, or Commit,
// fails) keeps the old file and leaves no temporary one.
TEST(AtomicWrite, LargePiecesOnAFullDiskKeepTheOldFile) {
    // 1 << 19 = 524288 bytes fails early in the writes; 3 MiB + 100 = 3145828 is 4900 bytes short
    // of the 3150728 bytes of data, so the failure may show only at the final piece or in Commit.
    for (const size_t room : {size_t{1} << 19, (size_t{3} << 20) + 100}) {
        SCOPED_TRACE(room);
        TempDir dir;
        const std::string target = dir.File("render.wav");
        WriteBytes(target, kOld);
        const std::vector<uint8_t> data = Pattern((3 << 20) + 5000);
        bool written = true;
        {
            FileSizeLimit limit(room);
            AtomicFileWriter writer;
            ASSERT_TRUE(writer.Open(target));
            writer.WriteInLargePieces();
            // Stops at the first Write that fails.
            for (size_t done = 0; written && done < data.size(); done += 100000) {
                written = writer.Write(data.data() + done, std::min<size_t>(100000, data.size() - done));
            }
            // Commit is tried only when every Write succeeded; either way one step must have
            // failed.
            written = written && writer.Commit();
            // EFBIG is expected whichever step failed.
            EXPECT_EQ(fileio::LastSystemError(), EFBIG);
        }
        // The writer and the limit are destroyed at the closing brace, so these checks also cover
        // the writer's cleanup.
        EXPECT_FALSE(written);
        EXPECT_EQ(ReadBytes(target), kOld);
        EXPECT_EQ(dir.Entries(), std::vector<std::string>{"render.wav"});
    }
}

TEST(AtomicWrite, KeepsTheReplacedFilesPermissions) {
    TempDir dir;
    const std::string target = dir.File("keep.mod");
    WriteBytes(target, kOld);
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    ASSERT_EQ(WriteFileAtomically(target, "new", 3), WriteResult::kOk);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The mask drops the file-type bits, leaving permission, setuid, setgid and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(AtomicWrite, WritesThroughASymbolicLinkAndKeepsTheLink) {
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "real");
    const std::string real = (dir.path() / "real" / "song.mod").string();
    WriteBytes(real, kOld);
    const std::string link = dir.File("link.mod");
    std::filesystem::create_symlink(real, link);

    ASSERT_EQ(WriteFileAtomically(link, "new", 3), WriteResult::kOk);
    // The link survives as a link and the new bytes reach the file it names.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ReadBytes(real), (std::vector<uint8_t>{'n', 'e', 'w'}));
}

// A link to a file that does not exist yet is written through, as editors
// do: the link stays and the file it names is made (links to links too).
TEST(AtomicWrite, WritesThroughADanglingSymbolicLink) {
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "real");
    const std::string link = dir.File("link.mod");
    // The relative target is resolved from the link's own folder, so it names dir/real/new.mod,
    // which doesn't exist yet.
    std::filesystem::create_symlink("real/new.mod", link);
    const std::string chain = dir.File("chain.mod");
    // chain names link, which names a missing file, so two links must be followed.
    std::filesystem::create_symlink(link, chain);

    ASSERT_EQ(WriteFileAtomically(chain, "new", 3), WriteResult::kOk);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_TRUE(std::filesystem::is_symlink(chain));
    EXPECT_EQ(ReadBytes(dir.File("real/new.mod")), (std::vector<uint8_t>{'n', 'e', 'w'}));
    // Only the two links and the folder remain, so neither link was replaced by a regular file.
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"chain.mod", "link.mod", "real"}));
}

TEST(AtomicWrite, OpenFailsForUnwritableTargets) {
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "sub");
    // A missing folder chain, a directory as target and an empty path all fail at open, not at
    // write.
    EXPECT_EQ(WriteFileAtomically(dir.File("no/such/folder/x.mod"), "x", 1), WriteResult::kOpenFailed);
    EXPECT_EQ(WriteFileAtomically(dir.File("sub"), "x", 1), WriteResult::kOpenFailed);
    EXPECT_EQ(WriteFileAtomically("", "x", 1), WriteResult::kOpenFailed);
}

TEST(AtomicWrite, AFailedWriteLeavesTheOldFileAndNoTemporaryFile) {
    TempDir dir;
    const std::string target = dir.File("song.mod");
    WriteBytes(target, kOld);
    const std::vector<uint8_t> data = Pattern(64 * 1024);
    {
        // With only 4096 bytes allowed, 64 KiB fails after the open succeeded, hence kWriteFailed.
        FileSizeLimit limit(4096);
        EXPECT_EQ(WriteFileAtomically(target, data.data(), data.size()), WriteResult::kWriteFailed);
    }
    EXPECT_EQ(ReadBytes(target), kOld);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"song.mod"});
}

// The writer is destroyed without Commit; its partial write must vanish with it.
TEST(AtomicWrite, AnAbandonedWriterChangesNothing) {
    TempDir dir;
    const std::string target = dir.File("song.mod");
    WriteBytes(target, kOld);
    {
        AtomicFileWriter writer;
        ASSERT_TRUE(writer.Open(target));
        ASSERT_TRUE(writer.Write("partial", 7));
    }
    EXPECT_EQ(ReadBytes(target), kOld);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"song.mod"});
}

// SIGKILL runs no destructor, so an empty folder listing shows that no named temporary file
// remains even without cleanup.
TEST(AtomicWrite, AProcessKilledWhileSavingLeavesTheOldFileAndNoTemporaryFile) {
    TempDir dir;
    const std::string target = dir.File("song.mod");
    WriteBytes(target, kOld);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        AtomicFileWriter writer;
        if (!writer.Open(target)) ::_exit(3);
        const std::vector<uint8_t> half = Pattern(1 << 20);
        writer.Write(half.data(), half.size());
        ::raise(SIGKILL);
        ::_exit(4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The child must die of the signal; a normal exit means the kill was never reached.
    ASSERT_TRUE(WIFSIGNALED(status)) << "child exit " << WEXITSTATUS(status);
    EXPECT_EQ(ReadBytes(target), kOld);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"song.mod"});
}

// Runs fn in a child process whose view of `folder` is a read-only mount made
// after `before` ran. Returns the child's exit status, or -1 when this machine
// does not allow a private mount namespace.
template <typename Before, typename After>
int RunWithFolderTurnedReadOnly(const std::string& folder, Before before, After after) {
    // before() runs ahead of the namespace change, so anything it opens was opened while the
    // folder was still writable. Both callbacks run in the same child.
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        before();
        // Exit code 100 is kept for setup failures and maps to -1; an exit of 100 from after()
        // would be read the same way.
        if (::unshare(CLONE_NEWNS) != 0) ::_exit(100);
        // Making every mount private keeps the bind mount below from reaching the parent's
        // namespace.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(100);
        // A bind mount of the folder onto itself, then a remount of that bind as read-only, which
        // the first mount call cannot set.
        if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0) ::_exit(100);
        if (::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) ::_exit(100);
        ::_exit(after() ? 0 : 1);
    }
    int status = 0;
    // A child that died of a signal, or a failed wait, gives -2.
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -2;
    return WEXITSTATUS(status) == 100 ? -1 : WEXITSTATUS(status);
}

TEST(AtomicWrite, ASaveIntoAFolderThatTurnedReadOnlyFailsAndKeepsTheOldFile) {
    TempDir dir;
    const std::string target = dir.File("song.mod");
    WriteBytes(target, kOld);
    const std::string folder = dir.path().string();

    // Read-only before the save starts.
    int rc = RunWithFolderTurnedReadOnly(
        folder, [] {},
        [&] {
            std::string error;
            // An existing target's message names the file, while a new file's message names the
            // folder that refused it.
            return !fileio::SaveFile(target, "new", 3, "Error writing", error) &&
                   error == "Cannot open file for writing: " + target + ": Read-only file system" &&
                   !fileio::SaveFile(dir.File("new.mod"), "new", 3, "Error writing", error) &&
                   error == "Cannot write into the folder " + folder + ": Read-only file system";
        });
    if (rc == -1) GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(ReadBytes(target), kOld);

    // Read-only in the middle of the save.
    AtomicFileWriter* writer = nullptr;
    rc = RunWithFolderTurnedReadOnly(
        folder,
        [&] {
            writer = new AtomicFileWriter;
            if (!writer->Open(target) || !writer->Write("new data", 8)) ::_exit(2);
        },
        [&] {
            // The folder is read-only only now, after the open and write, so Commit must be what
            // fails.
            const bool committed = writer->Commit();
            delete writer;
            return !committed;
        });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(ReadBytes(target), kOld);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"song.mod"});
}

// A save that fails says why, as the system gives it, and names the folder
// when the folder is what refuses the new file. Run as an ordinary user
// (the superuser is never refused).
TEST(FileErrors, ASaveThatFailsSaysWhyAndNamesWhatRefused) {
    TempDir dir;
    namespace fs = std::filesystem;
    fs::permissions(dir.path(), fs::perms::all);
    fs::create_directory(dir.path() / "locked");
    fs::create_directory(dir.path() / "open");
    WriteBytes(dir.File("open/read-only.mod"), kOld);
    fs::permissions(dir.path() / "open", fs::perms::all);
    // Owner and others may read but nobody may write, so opening the existing file fails.
    fs::permissions(dir.File("open/read-only.mod"), fs::perms::owner_read | fs::perms::others_read);
    // The folder can be listed and entered but not written, so creating a new file in it fails.
    fs::permissions(dir.path() / "locked",
                    fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read | fs::perms::others_exec);
    struct Case {
        std::string path;
        std::string message;
    };
    const std::vector<Case> cases = {
        {dir.File("locked/new.mod"), "Cannot write into the folder " + dir.File("locked") + ": Permission denied"},
        {dir.File("open/read-only.mod"),
         "Cannot open file for writing: " + dir.File("open/read-only.mod") + ": Permission denied"},
        {dir.File("missing/new.mod"),
         "Cannot open file for writing: " + dir.File("missing/new.mod") + ": No such file or directory"},
    };
    for (const Case& c : cases) {
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipeFds[0]);
            // Root would pass every check, so the child drops to uid and gid 65534, whom the
            // others bits govern; setgid comes first because after setuid it would be refused.
            if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
            std::string error;
            const bool saved = fileio::SaveFile(c.path, "x", 1, "Error writing", error);
            ::write(pipeFds[1], error.data(), error.size());
            ::_exit(saved ? 1 : 0);
        }
        ::close(pipeFds[1]);
        std::string message;
        char buf[512];
        // Reads until end of file, which comes once the child exits, as the parent closed its own
        // write end.
        for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;) message.append(buf, static_cast<size_t>(n));
        ::close(pipeFds[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // Exit 0 means the save returned false as it should.
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.path << " status " << status;
        EXPECT_EQ(message, c.message);
    }
}

TEST(FileErrors, TheSystemsReasonForAFailureIsKept) {
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "sub");
    WriteBytes(dir.File("a.bin"), kOld);

    struct Case {
        const char* what;
        // Each case lambda has no captures, so it converts to this plain function pointer.
        bool (*call)(const TempDir&);
        int reason;
    };
    const Case cases[] = {
        {"read a file",
         [](const TempDir& d) {
             std::vector<uint8_t> out;
             return fileio::ReadWholeFile(d.File("a.bin"), out);
         },
         0},
        {"read a missing file",
         [](const TempDir& d) {
             std::vector<uint8_t> out;
             return fileio::ReadWholeFile(d.File("missing"), out);
         },
         ENOENT},
        {"read a folder",
         [](const TempDir& d) {
             std::vector<uint8_t> out;
             return fileio::ReadWholeFile(d.File("sub"), out);
         },
         EISDIR},
        {"write into a missing folder",
         [](const TempDir& d) { return WriteFileAtomically(d.File("no/such/x.mod"), "x", 1) == WriteResult::kOk; },
         ENOENT},
        {"write over a folder",
         [](const TempDir& d) { return WriteFileAtomically(d.File("sub"), "x", 1) == WriteResult::kOk; }, EISDIR},
        {"write a file",
         [](const TempDir& d) { return WriteFileAtomically(d.File("b.bin"), "x", 1) == WriteResult::kOk; }, 0},
        {"write past the size limit",
         [](const TempDir& d) {
             // The limit lives only for this call.
             FileSizeLimit limit(4096);
             const std::vector<uint8_t> data = Pattern(64 * 1024);
             return WriteFileAtomically(d.File("c.bin"), data.data(), data.size()) == WriteResult::kOk;
         },
         EFBIG},
    };
    // Successes come after failures in the list, so a success must reset the last reason to 0, not
    // keep the earlier one.
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(dir), c.reason == 0) << c.what;
        EXPECT_EQ(fileio::LastSystemError(), c.reason) << c.what;
    }
}

TEST(AtomicWrite, ATargetThatIsNoFileToReplaceIsWrittenInPlace) {
    TempDir dir;
    const std::string fifo = dir.File("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::vector<uint8_t> data = Pattern(100 * 1024);
    // Nobody reads: refused at once instead of waiting for a reader.
    EXPECT_EQ(WriteFileAtomically(fifo, data.data(), data.size()), WriteResult::kOpenFailed);
    EXPECT_EQ(fileio::LastSystemError(), fileio::kNoReader);
    EXPECT_EQ(fileio::ReasonText(fileio::LastSystemError()), "Nothing reads from this named pipe (FIFO)");

    // A reader is there (this end is held open before the writer comes).
    const int held = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(held, 0);
    std::vector<uint8_t> received;
    // 100 KiB is more than a default Linux pipe buffer holds, so the write only finishes while
    // this thread drains the pipe.
    std::thread reader([&] { received = ReadBytes(fifo); });
    EXPECT_EQ(WriteFileAtomically(fifo, data.data(), data.size()), WriteResult::kOk);
    reader.join();
    ::close(held);
    EXPECT_EQ(received, data);
    // The pipe was written in place: it is still the only entry.
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"pipe"});

    // A device is also written in place and reports success.
    EXPECT_EQ(WriteFileAtomically("/dev/null", data.data(), data.size()), WriteResult::kOk);
}

}  // namespace
