// Files the program writes appear whole or not at all.
#include "core/atomic_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "core/firmware.h"
#include "core/ini.h"
#include "core/lines.h"
#include "core/messages.h"
#include "support/fresh_folder.h"

namespace fs = std::filesystem;

namespace quillon {
namespace {

class AtomicFileTest : public ::testing::Test {
  protected:
    void SetUp() override { dir = support::FreshTestFolder("core"); }
    // TearDown passes -1 to turn the injected disk-full budget off again. Without this, a budget
    // left by a failing test would make every later test's writes fail.
    void TearDown() override {
        AtomicFile::FailWritesAfterForTesting(-1);
        fs::remove_all(dir);
    }
    // Every name in the folder: a failed write must leave no stray temporary behind.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
        // Sorting makes the listing independent of the directory's iteration order. The expected
        // vectors are therefore written in sorted order.
        std::sort(names.begin(), names.end());
        return names;
    }
    fs::path dir;
};

TEST_F(AtomicFileTest, ReplacesTheWholeFileAndKeepsItsPermissions) {
    const std::string path = (dir / "table.txt").string();
    // The first write is 10000 bytes so that the later 5-byte write has to shrink the file. A
    // write that only overwrote in place would leave 9995 stray 'x' bytes after "short".
    ASSERT_EQ(WriteFileAtomically(path, std::string(10000, 'x')), "");
    // Mode 0640 is set after creation so the test can see whether the replacement carries the old
    // file's mode over instead of taking a default.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_EQ(WriteFileAtomically(path, std::string_view("short")), "");
    EXPECT_EQ(ReadWholeFile(path), "short");
    EXPECT_EQ(fs::status(path).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // Only the target name may be left, so the replace step must not leave its temporary in the
    // folder.
    EXPECT_EQ(Names(), std::vector<std::string>{"table.txt"});
}

TEST_F(AtomicFileTest, AFullDiskLeavesTheOldFileAndNoPartialOne) {
    const std::string path = (dir / "patch.spf").string();
    ASSERT_EQ(WriteFileAtomically(path, std::string_view("old contents")), "");
    struct Case {
        int64_t budget;  // bytes the disk takes before it is full
        size_t size;
    } cases[] = {{0, 10}, {4096, 100000}, {99999, 100000}};
    for (const Case& c : cases) {
        AtomicFile::FailWritesAfterForTesting(c.budget);
        // The expected text is the ENOSPC error text, so an injected failure reads exactly as a
        // real full disk would.
        EXPECT_EQ(WriteFileAtomically(path, std::string(c.size, 'n')), "No space left on device") << c.budget;
        EXPECT_EQ(ReadWholeFile(path), "old contents") << c.budget;
        EXPECT_EQ(Names(), std::vector<std::string>{"patch.spf"}) << c.budget;
    }
    // Streamed writes: the failure is kept, and Commit reports it.
    AtomicFile::FailWritesAfterForTesting(6);
    AtomicFile file(path);
    // With a budget of 6, "abc" needs 3 bytes and fits, while "defgh" would bring the total to 8
    // and fails.
    EXPECT_TRUE(file.Write(std::string_view("abc")));
    EXPECT_FALSE(file.Write(std::string_view("defgh")));
    // "ij" is refused even though it is small. Once a write has failed, every later write on the
    // same file fails too.
    EXPECT_FALSE(file.Write(std::string_view("ij")));
    // Commit returns the kept failure instead of putting the temporary in place of the target, so
    // the old contents survive.
    EXPECT_EQ(file.Commit(), "No space left on device");
    EXPECT_EQ(ReadWholeFile(path), "old contents");
    EXPECT_EQ(Names(), std::vector<std::string>{"patch.spf"});
}

TEST_F(AtomicFileTest, AnAbandonedWriteLeavesNothing) {
    const std::string path = (dir / "image.bmp").string();
    {
        // The file leaves scope without Commit, and the test expects that to leave neither the
        // target nor a temporary in the folder.
        AtomicFile file(path);
        ASSERT_TRUE(file.IsOpen());
        file.Write(std::string_view("half"));
    }
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(Names().empty());
}

TEST_F(AtomicFileTest, UnwritablePlacesAreReported) {
    // A regular file named "file" is made so that a path below it fails with "Not a directory"
    // rather than "No such file or directory".
    ASSERT_EQ(WriteFileAtomically((dir / "file").string(), std::string_view("x")), "");
    fs::create_directory(dir / "folder");
    struct Case {
        fs::path path;
        std::string why;
    } cases[] = {
        {dir / "file" / "below.txt", "Not a directory"},  // the parent is a file
        {dir / "missing" / "x.txt", "No such file or directory"},
        {dir / "folder", "it is a folder"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WriteFileAtomically(c.path.string(), std::string_view("y")), c.why) << c.path;
    // None of the refused writes may touch the existing file, including the case that addressed it
    // as a parent folder.
    EXPECT_EQ(ReadWholeFile((dir / "file").string()), "x");
}

TEST_F(AtomicFileTest, WritesAtOffsetsAndThroughALink) {
    const fs::path real = dir / "real.bin";
    ASSERT_EQ(WriteFileAtomically(real.string(), std::string_view("old")), "");
    fs::create_symlink(real, dir / "link.bin");
    AtomicFile file((dir / "link.bin").string());
    const uint8_t tail[] = {'c', 'd'}, head[] = {'a', 'b'};
    // Offset 2 is written before offset 0, yet the result is "abcd". Bytes are placed by position,
    // not by call order, and the four bytes cover all of "old".
    EXPECT_TRUE(file.WriteAt(2, tail));
    EXPECT_TRUE(file.WriteAt(0, head));
    EXPECT_EQ(file.Commit(), "");
    // Committing through the link must replace the file it points to, not swap a regular file in
    // place of the link.
    EXPECT_TRUE(fs::is_symlink(dir / "link.bin"));
    EXPECT_EQ(ReadWholeFile(real.string()), "abcd");
}

TEST_F(AtomicFileTest, GuardedFilesAreNeverWrittenOver) {
    const fs::path firmware = dir / "fw.bin", input = dir / "tune.mmf", fresh = dir / "new.spf";
    ASSERT_EQ(WriteFileAtomically(firmware.string(), std::string_view("firmware")), "");
    ASSERT_EQ(WriteFileAtomically(input.string(), std::string_view("melody")), "");
    fs::create_symlink(firmware, dir / "link.bin");
    const std::string firmwareWhy = "it is the open firmware; choose another file";
    const std::string inputWhy = "it is one of the files this output is made from; choose another file";
    {
        // Each guard holds for its object's lifetime. The inner block's closing brace ends all
        // three, and the final write after the block relies on that.
        GuardedFile open(firmware.string(), GuardedFile::Role::kFirmware);
        GuardedFile read(input.string(), GuardedFile::Role::kInput);
        // fresh does not exist yet, so it can only be guarded by its name.
        GuardedFile notYet(fresh.string(), GuardedFile::Role::kInput);
        struct Case {
            std::string target;
            std::string why;
        } cases[] = {
            {firmware.string(), firmwareWhy},
            {(dir / "link.bin").string(), firmwareWhy},  // another name, same file
            {(dir / "." / "fw.bin").string(), firmwareWhy},
            {input.string(), inputWhy},
            {fresh.string(), inputWhy},  // not there yet: by its name
            {(dir / "other.bin").string(), ""},
        };
        for (const Case& c : cases) {
            // The one-shot write and a streamed Open by name must give the same text: a refusal
            // for a guarded target, and "" for other.bin.
            EXPECT_EQ(WriteFileAtomically(c.target, std::string_view("output")), c.why) << c.target;
            AtomicFile streamed;
            EXPECT_EQ(streamed.Open(c.target, AtomicFile::Access::kByName), c.why) << c.target;
        }
        EXPECT_EQ(ReadWholeFile(firmware.string()), "firmware");
        EXPECT_EQ(ReadWholeFile(input.string()), "melody");
        EXPECT_FALSE(fs::exists(fresh));
        // other.bin is the only new name. The refused targets gained no file and no temporary, and
        // fresh was never created.
        EXPECT_EQ(Names(), (std::vector<std::string>{"fw.bin", "link.bin", "other.bin", "tune.mmf"}));
    }
    // The refusals are the message table's texts, so a language file translates them.
    const Messages messages;
    // Entries 300 and 301 of the message table must match the refusals word for word.
    EXPECT_EQ(messages[300], firmwareWhy);
    EXPECT_EQ(messages[301], inputWhy);
    // The guards end with their owners.
    EXPECT_EQ(WriteFileAtomically(firmware.string(), std::string_view("output")), "");
    EXPECT_EQ(ReadWholeFile(firmware.string()), "output");
}

TEST_F(AtomicFileTest, TheOpenFirmwareIsGuardedWhileItIsOpen) {
    const std::string path = (dir / "fw.bin").string();
    ASSERT_EQ(WriteFileAtomically(path, std::string(64, 'f')), "");
    Firmware fw;
    ASSERT_EQ(fw.Open(path, Firmware::Mode::kReadOnly), "");
    // A firmware opened even read-only guards its path; the Close below ends that guard.
    EXPECT_EQ(WriteFileAtomically(path, std::string_view("table")),
              "it is the open firmware; choose another file");
    EXPECT_EQ(ReadWholeFile(path), std::string(64, 'f'));
    fw.Close();
    EXPECT_EQ(WriteFileAtomically(path, std::string_view("table")), "");
}

TEST_F(AtomicFileTest, WithinACommandWhatItReadAndWroteStaysGuarded) {
    const std::string jar = (dir / "G.jar").string(), patch = (dir / "X.s3").string(),
                      ini = (dir / "Quillon.ini").string(), frame = (dir / "b_0.bmp").string();
    ASSERT_EQ(WriteFileAtomically(jar, std::string_view("archive")), "");
    ASSERT_EQ(WriteFileAtomically(ini, std::string_view("[Main]\r\n")), "");
    const std::string inputWhy = "it is one of the files this output is made from; choose another file";
    const std::string outputWhy = "it is another output of this command; choose another file";
    {
        // While command exists, files read or written in this block are remembered. The cases
        // below expect later writes to them to be refused.
        const CommandFiles command;
        // The JAR is read and closed at once, yet it stays guarded as an input for the rest of the
        // command.
        ASSERT_TRUE(ReadWholeFile(jar));  // read and closed again, as a JAR found beside a .jad
        ASSERT_EQ(WriteFileAtomically(patch, std::string_view("forward")), "");
        // A settings file may replace what it read itself, more than once.
        IniFile settings(ini);
        // Writing the same settings file twice is allowed, unlike patch, which the cases refuse as
        // another output of the command.
        EXPECT_EQ(settings.Write("Main", "Installed", "1"), "");
        EXPECT_EQ(settings.Write("Main", "Installed", "2"), "");
        // An output named before anything is written may be written once.
        EXPECT_EQ(PlanOutput(frame), "");
        EXPECT_EQ(PlanOutput(frame), outputWhy);
        EXPECT_EQ(WriteFileAtomically(frame, std::string_view("frame")), "");
        // A scratch file the command has removed may be made again.
        const std::string scratch = (dir / "Image0.tmp").string();
        // Once the command has removed its own scratch file, making it again is not treated as a
        // second output.
        ASSERT_EQ(WriteFileAtomically(scratch, std::string_view("one")), "");
        fs::remove(scratch);
        EXPECT_EQ(WriteFileAtomically(scratch, std::string_view("two")), "");
        // Any number of outputs may go to a device.
        EXPECT_EQ(PlanOutput("/dev/null"), "");
        EXPECT_EQ(PlanOutput("/dev/null"), "");
        struct Case {
            std::string target, why;
        } cases[] = {
            {jar, inputWhy},  {patch, outputWhy}, {(dir / "." / "X.s3").string(), outputWhy},
            {ini, outputWhy}, {frame, outputWhy}, {(dir / "restore.s3").string(), ""},
        };
        for (const Case& c : cases) {
            // Each target is checked both by planning and by writing. restore.s3 is new to the
            // command, so both checks expect "", and it comes last in the list.
            EXPECT_EQ(PlanOutput(c.target), c.why) << c.target;
            EXPECT_EQ(WriteFileAtomically(c.target, std::string_view("other")), c.why) << c.target;
        }
        EXPECT_EQ(ReadWholeFile(jar), "archive");
        EXPECT_EQ(ReadWholeFile(patch), "forward");
        EXPECT_EQ(ReadWholeFile(frame), "frame");
    }
    // Outside a command a file is guarded only while it is read or written.
    ASSERT_TRUE(ReadWholeFile(jar));
    // patch appears twice to show that, outside a command, even two writes in a row to the same
    // file are allowed.
    for (const std::string& target : {jar, patch, patch, ini, frame})
        EXPECT_EQ(WriteFileAtomically(target, std::string_view("again")), "") << target;
}

TEST_F(AtomicFileTest, TemporariesOfAWriterThatIsGoneAreRemovedByTheNextWrite) {
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ASSERT_GT(gone, 0);
    ::waitpid(gone, nullptr, 0);
    // The test process's parent is still running, so a temporary carrying its pid counts as
    // belonging to a live writer.
    const std::string alive = std::to_string(::getppid());
    const std::vector<std::string> kept = {
        ".out.s3." + alive + "-1.tmp",                 // its writer still runs
        ".notes.tmp",                                  // not one of ours
        ".out.s3." + std::to_string(gone) + "-x.tmp",  // not one of ours either
    };
    // Made without the program's own writer, which looks at a folder once per run.
    auto make = [this](const std::string& name) { std::ofstream(dir / name) << "left"; };
    for (const std::string& name : kept) make(name);
    // These two follow the .name.pid-N.tmp pattern with the gone pid and a numeric counter, so the
    // write must delete them. The .huge.bin one shows this applies even to temporaries of other
    // targets.
    make(".out.s3." + std::to_string(gone) + "-0.tmp");
    make(".huge.bin." + std::to_string(gone) + "-7.tmp");
    ASSERT_EQ(WriteFileAtomically((dir / "out.s3").string(), std::string_view("new")), "");
    std::vector<std::string> expected = kept;
    expected.push_back("out.s3");
    std::sort(expected.begin(), expected.end());
    // The expected listing is the three kept names plus out.s3, sorted to match Names.
    EXPECT_EQ(Names(), expected);
}

TEST_F(AtomicFileTest, AFirmwareAnotherQuillonEditsIsNeverWrittenOver) {
    const std::string path = (dir / "fw.bin").string();
    ASSERT_EQ(WriteFileAtomically(path, std::string_view("firmware")), "");
    struct Case {
        const char* program;  // the name the holder runs under
        std::string holder;
    } cases[] = {{"quillon", "another Quillon window"}, {"quillon-cli", "another Quillon program"}};
    for (const Case& c : cases) {
        // The locked pipe reports the child's lock outcome to the parent. The release pipe holds
        // the child until the parent has made its checks.
        int locked[2], release[2];
        ASSERT_EQ(::pipe(locked), 0);
        ASSERT_EQ(::pipe(release), 0);
        const pid_t holder = ::fork();
        if (holder == 0) {
            ::close(release[1]);  // so the parent's close ends the wait
            ::prctl(PR_SET_NAME, c.program);
            const int fd = ::open(path.c_str(), O_RDWR);
            // The child reports 'y' only if both the open and the exclusive flock succeeded.
            char byte = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
            // The child blocks reading release until the parent closes its write end, after which
            // the read returns 0.
            if (::write(locked[1], &byte, 1) != 1 || ::read(release[0], &byte, 1) < 0) ::_exit(1);
            ::_exit(0);
        }
        char byte = 0;
        // Waiting for the byte makes sure the lock is held before the write is tried.
        ASSERT_EQ(::read(locked[0], &byte, 1), 1);
        EXPECT_EQ(byte, 'y');
        EXPECT_EQ(WriteFileAtomically(path, std::string_view("output")),
                  c.holder + " has " + path + " open for editing; choose another file")
            << c.program;
        Firmware second;
        EXPECT_EQ(second.Open(path), c.holder + " has this firmware open for editing") << c.program;
        ::close(release[1]);
        ::waitpid(holder, nullptr, 0);
        // The parent closes its remaining pipe ends here; release[1] was already closed above to
        // let the child go.
        for (int fd : {locked[0], locked[1], release[0]}) ::close(fd);
        EXPECT_EQ(ReadWholeFile(path), "firmware");
    }
    // With every holder gone, their locks end with them and the write succeeds.
    EXPECT_EQ(WriteFileAtomically(path, std::string_view("output")), "");
}

TEST_F(AtomicFileTest, DevicesAndPipesAreWrittenDirectlyAndOtherKindsRefused) {
    // /dev/null takes the bytes and stays the device.
    for (auto access : {AtomicFile::Access::kWrites, AtomicFile::Access::kByName}) {
        AtomicFile null;
        ASSERT_EQ(null.Open("/dev/null", access), "");
        // Direct is true for /dev/null in both access modes, and after Commit the path is still a
        // character device.
        EXPECT_TRUE(null.Direct());
        EXPECT_TRUE(null.Write(std::string_view("nothing")));
        EXPECT_EQ(null.Commit(), "");
        EXPECT_TRUE(fs::is_character_file("/dev/null"));
    }

    // A named pipe gets the bytes in order, both when written to and when filled by name.
    const fs::path fifo = dir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (auto access : {AtomicFile::Access::kWrites, AtomicFile::Access::kByName}) {
        // The reader is started first because opening a FIFO for writing blocks until some process
        // opens it for reading.
        auto reader = std::async(std::launch::async, [&] { return ReadWholeFile(fifo.string()); });
        AtomicFile pipe;
        ASSERT_EQ(pipe.Open(fifo.string(), access), "");
        if (access == AtomicFile::Access::kByName) {
            // In by-name mode the caller fills TempPath itself, and Commit must then deliver those
            // bytes to the pipe's reader.
            ASSERT_FALSE(pipe.TempPath().empty());
            WriteWholeFile(pipe.TempPath(), "by name");
        } else {
            EXPECT_TRUE(pipe.Write(std::string_view("by name")));
        }
        EXPECT_EQ(pipe.Commit(), "");
        // get waits until the reader sees end of file, which happens only once the write side is
        // closed.
        EXPECT_EQ(reader.get(), "by name");
        EXPECT_TRUE(fs::is_fifo(fifo));
    }

    // A socket is neither written nor replaced.
    const fs::path socketPath = dir / "sock";
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Bound by a name relative to its folder: a socket's full path may not exceed 107 bytes.
    const fs::path cwd = fs::current_path();
    fs::current_path(dir);
    // Copying at most sizeof sun_path minus one bytes keeps the terminating zero left by the
    // zero-initialised address.
    std::strncpy(address.sun_path, "sock", sizeof address.sun_path - 1);
    const int bound = ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // The working directory is restored before the assertion so that a failed bind cannot leave
    // later tests running inside dir.
    fs::current_path(cwd);
    ASSERT_EQ(bound, 0);
    EXPECT_EQ(WriteFileAtomically(socketPath.string(), std::string_view("x")),
              "only a regular file, a character device or a pipe can be written");
    EXPECT_TRUE(fs::is_socket(socketPath));
    ::close(s);
    // Only the pipe and the socket remain. The device, pipe and refused socket writes left no
    // temporaries behind.
    EXPECT_EQ(Names(), (std::vector<std::string>{"pipe", "sock"}));
}

}  // namespace
}  // namespace quillon
