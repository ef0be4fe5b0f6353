#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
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

const std::vector<uint8_t> kOld = {'o', 'l', 'd', ' ', 'd', 'a', 't', 'a'};

std::vector<uint8_t> Pattern(size_t size) {
    std::vector<uint8_t> v(size);
    for (size_t i = 0; i < size; ++i) v[i] = static_cast<uint8_t>(i * 7 + 3);
    return v;
}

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

TEST(AtomicWrite, CreatesAndReplacesLeavingNothingElseBehind) {
    TempDir dir;
    const std::string target = dir.File("song.mod");
    ASSERT_EQ(WriteFileAtomically(target, kOld.data(), kOld.size()), WriteResult::kOk);
    EXPECT_EQ(ReadBytes(target), kOld);

    const std::vector<uint8_t> data = Pattern(100000);
    ASSERT_EQ(WriteFileAtomically(target, data.data(), data.size()), WriteResult::kOk);
    EXPECT_EQ(ReadBytes(target), data);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"song.mod"});

    ASSERT_EQ(WriteFileAtomically(target, nullptr, 0), WriteResult::kOk);
    EXPECT_TRUE(ReadBytes(target).empty());
}

TEST(AtomicWrite, KeepsTheReplacedFilesPermissions) {
    TempDir dir;
    const std::string target = dir.File("keep.mod");
    WriteBytes(target, kOld);
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    ASSERT_EQ(WriteFileAtomically(target, "new", 3), WriteResult::kOk);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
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
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ReadBytes(real), (std::vector<uint8_t>{'n', 'e', 'w'}));
}

TEST(AtomicWrite, OpenFailsForUnwritableTargets) {
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "sub");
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
        FileSizeLimit limit(4096);
        EXPECT_EQ(WriteFileAtomically(target, data.data(), data.size()), WriteResult::kWriteFailed);
    }
    EXPECT_EQ(ReadBytes(target), kOld);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"song.mod"});
}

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
    ASSERT_TRUE(WIFSIGNALED(status)) << "child exit " << WEXITSTATUS(status);
    EXPECT_EQ(ReadBytes(target), kOld);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"song.mod"});
}

// Runs fn in a child process whose view of `folder` is a read-only mount made
// after `before` ran. Returns the child's exit status, or -1 when this machine
// does not allow a private mount namespace.
template <typename Before, typename After>
int RunWithFolderTurnedReadOnly(const std::string& folder, Before before, After after) {
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        before();
        if (::unshare(CLONE_NEWNS) != 0) ::_exit(100);
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(100);
        if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0) ::_exit(100);
        if (::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) ::_exit(100);
        ::_exit(after() ? 0 : 1);
    }
    int status = 0;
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
        folder, [] {}, [&] { return WriteFileAtomically(target, "new", 3) == WriteResult::kOpenFailed; });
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
            const bool committed = writer->Commit();
            delete writer;
            return !committed;
        });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(ReadBytes(target), kOld);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"song.mod"});
}

TEST(FileErrors, TheSystemsReasonForAFailureIsKept) {
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "sub");
    WriteBytes(dir.File("a.bin"), kOld);

    struct Case {
        const char* what;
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
             FileSizeLimit limit(4096);
             const std::vector<uint8_t> data = Pattern(64 * 1024);
             return WriteFileAtomically(d.File("c.bin"), data.data(), data.size()) == WriteResult::kOk;
         },
         EFBIG},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(dir), c.reason == 0) << c.what;
        EXPECT_EQ(fileio::LastSystemError(), c.reason) << c.what;
    }
}

TEST(AtomicWrite, ATargetThatIsNoFileToReplaceIsWrittenInPlace) {
    TempDir dir;
    const std::string fifo = dir.File("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::vector<uint8_t> received;
    std::thread reader([&] { received = ReadBytes(fifo); });
    const std::vector<uint8_t> data = Pattern(100 * 1024);
    EXPECT_EQ(WriteFileAtomically(fifo, data.data(), data.size()), WriteResult::kOk);
    reader.join();
    EXPECT_EQ(received, data);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"pipe"});

    EXPECT_EQ(WriteFileAtomically("/dev/null", data.data(), data.size()), WriteResult::kOk);
}

}  // namespace
