// A program the game starts ("openbrowser" hands a page to the desktop's opener) holds
// descriptors 0, 1 and 2 only: the files the engine opens are close-on-exec, and the opener
// closes in the child whatever a library left open, so a browser that keeps running keeps no
// file of the game (its disc or USB stick) busy.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "CORE/Platform/IFileSystem.h"
#include "CORE/Platform/PosixFileSystem.h"
#include "CORE/Platform/PosixShellOpener.h"
#include "support/TestSupport.h"

namespace {

using kestrin::IFolder;
using kestrin::PosixFileSystem;
using kestrin_test::ReadFileBytes;
using kestrin_test::TempDir;

bool CloseOnExec(std::FILE* file) {
    const int flags = ::fcntl(::fileno(file), F_GETFD);
    return flags >= 0 && (flags & FD_CLOEXEC) != 0;
}

TEST(CloseOnExec, EveryFileTheFileLayerOpensIsClosedOnExec) {
    TempDir dir;
    dir.Write("data.txt", "bytes");
    PosixFileSystem files;
    std::unique_ptr<IFolder> folder = files.OpenFolder(dir.Path());
    ASSERT_TRUE(folder);
    struct SCase {
        const char* how;
        std::function<std::FILE*()> open;
    } cases[] = {
        {"OpenRead", [&] { return files.OpenRead(dir.Path() + "/data.txt"); }},
        {"OpenWrite", [&] { return files.OpenWrite(dir.Path() + "/written.txt"); }},
        {"IFolder::OpenRead", [&] { return folder->OpenRead("data.txt"); }},
        {"IFolder::CreateNewFile", [&] { return folder->CreateNewFile("new.txt", -1); }},
        {"IFolder::OpenWrite", [&] { return folder->OpenWrite("data.txt", "ab"); }},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.how);
        std::FILE* file = c.open();
        ASSERT_NE(file, nullptr) << std::strerror(errno);
        EXPECT_TRUE(CloseOnExec(file));
        std::fclose(file);
    }
}

// A descriptor left open without close-on-exec, as a library's call may leave one, does not
// reach the program started; the engine keeps its own.
TEST(CloseOnExec, TheOpenerStartsWithTheStandardDescriptorsOnly) {
    TempDir dir;
    const std::string leftOpen = dir.Write("left-open.txt", "library data");
    const int fd = ::open(leftOpen.c_str(), O_RDONLY);
    ASSERT_GE(fd, 3);
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const std::string log = dir.Path() + "/opener.log";
    ASSERT_EQ(setenv("KESTRIN_OPENER_LOG", log.c_str(), 1), 0);

    kestrin::PosixShellOpener opener;
    opener.Run({std::string(KESTRIN_BINARY_DIR) + "/tests/fake_opener/xdg-open", "manual.html"});
    // The opener is this process's child: its line is written once it has ended.
    int status = 0;
    while (ReadFileBytes(log).empty() && ::waitpid(-1, &status, 0) > 0) {
    }
    unsetenv("KESTRIN_OPENER_LOG");
    EXPECT_EQ(ReadFileBytes(log), "manual.html held:\n");
    EXPECT_GE(::fcntl(fd, F_GETFD), 0) << "the engine's own descriptor stays open";
    ::close(fd);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
}

}  // namespace
