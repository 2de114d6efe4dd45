// How a file whose bytes leave the machine (an upload) is opened: below the game or save
// folder one level at a time, a link followed only when it and every link on the way to
// its target are the engine's user's or root's, the file itself a regular file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "CORE/CLogWindow.h"
#include "CORE/FolderWalk.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using kestrin_test::PlantLinkOfAnotherUser;

// The whole content of an open stream, which is then closed.
std::string Drain(std::FILE* file) {
    std::string bytes;
    char buffer[256];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
    std::fclose(file);
    return bytes;
}

class UploadSource : public ::testing::Test {
protected:
    void SetUp() override {
        m_saves = m_root.Path() + "/saves";
        fs::create_directories(m_saves + "/mid");
        fs::create_directories(m_saves + "/folder");
        m_victim = m_root.Write("outside/secret/victim.dat", "victim");
        ASSERT_EQ(chmod(m_victim.c_str(), 0600), 0);
        ASSERT_EQ(chmod((m_root.Path() + "/outside/secret").c_str(), 0700), 0);
        m_root.Write("saves/plain.dat", "plain");
    }
    std::string Save(const std::string& relative) const { return m_saves + "/" + relative; }
    // Opens saves/relative below the current folder (as the engine names a game's files), the
    // log's lines collected.
    std::FILE* Open(const std::string& relative, std::string& error, std::vector<std::string>& lines) {
        const fs::path old = fs::current_path();
        fs::current_path(m_root.Path());
        kestrin::CLogWindow::SetLineSink([&](const std::string& line) { lines.push_back(line); });
        std::FILE* file = kestrin::OpenFileBelow("saves/" + relative, &error);
        kestrin::CLogWindow::SetLineSink(nullptr);
        fs::current_path(old);
        return file;
    }

    kestrin_test::TempDir m_root;
    std::string m_saves;
    std::string m_victim;
};

// A link of another user anywhere on the way, the file itself, a folder on the way, or a
// link of ours that leads through one of his, hands over nothing: refused with one line.
TEST_F(UploadSource, ALinkOfAnotherUserOnTheWayIsRefused) {
    const std::string secret = m_root.Path() + "/outside/secret";
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> foreignLinks;  // below saves: name, target
        std::vector<std::pair<std::string, std::string>> ownLinks;
        std::string read;
    } cases[] = {
        {"the file is his link", {{"up.dat", m_victim}}, {}, "up.dat"},
        {"the file is his relative link", {{"up.dat", "../outside/secret/victim.dat"}}, {}, "up.dat"},
        {"a folder on the way is his link", {{"sub", secret}}, {}, "sub/victim.dat"},
        {"our link to a file leads through his link", {{"mid/hop", m_victim}}, {{"own.dat", "mid/hop"}}, "own.dat"},
        {"our link to a file leads through his folder link",
         {{"mid/dir", secret}},
         {{"own.dat", "mid/dir/victim.dat"}},
         "own.dat"},
        {"our folder link leads through his", {{"mid/dir", secret}}, {{"own", "mid/dir"}}, "own/victim.dat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& link : c.foreignLinks) {
            if (!PlantLinkOfAnotherUser(link.second, Save(link.first)))
                GTEST_SKIP() << "giving a symbolic link to another user (lchown) needs root";
        }
        for (const auto& link : c.ownLinks) fs::create_symlink(link.second, Save(link.first));
        std::string error;
        std::vector<std::string> lines;
        std::FILE* file = Open(c.read, error, lines);
        if (file) ADD_FAILURE() << "read through: " << Drain(file);
        EXPECT_NE(error.find("refusing to follow the symbolic link"), std::string::npos) << error;
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("belongs to another user"), std::string::npos) << lines[0];
        for (const auto& link : c.foreignLinks) fs::remove(Save(link.first));
        for (const auto& link : c.ownLinks) fs::remove(Save(link.first));
    }
}

// Links the engine's user made (as a game ships them) are followed by relative and absolute
// targets and chains; what is no regular file is refused with a line (a FIFO without waiting
// for a writer); a missing file, a dangling link or a loop just fails.
TEST_F(UploadSource, OwnLinksAreFollowedAndOnlyRegularFilesRead) {
    fs::create_symlink(m_victim, Save("absolute.dat"));
    fs::create_symlink("../outside/secret/victim.dat", Save("relative.dat"));
    fs::create_symlink("../relative.dat", Save("mid/chain.dat"));
    fs::create_symlink(m_root.Path() + "/outside/secret", Save("slot"));
    fs::create_symlink("folder", Save("folderlink.dat"));
    fs::create_symlink("nowhere.dat", Save("dangling.dat"));
    fs::create_symlink("loop.dat", Save("loop.dat"));
    ASSERT_EQ(mkfifo(Save("pipe.dat").c_str(), 0600), 0);
    struct Case {
        const char* read;
        const char* bytes;    // null: refused or failed
        const char* refusal;  // the one line of a refusal, else none
        const char* error;    // a part of the description
    } cases[] = {
        {"plain.dat", "plain", nullptr, nullptr},
        {"absolute.dat", "victim", nullptr, nullptr},
        {"relative.dat", "victim", nullptr, nullptr},
        {"mid/chain.dat", "victim", nullptr, nullptr},
        {"slot/victim.dat", "victim", nullptr, nullptr},
        {"folder", nullptr, "is no regular file", "is no regular file"},
        {"folderlink.dat", nullptr, "is no regular file", "is no regular file"},
        {"pipe.dat", nullptr, "is no regular file", "is no regular file"},
        {"missing.dat", nullptr, nullptr, "No such file or directory"},
        {"dangling.dat", nullptr, nullptr, "No such file or directory"},
        {"loop.dat", nullptr, nullptr, "Too many levels of symbolic links"},
        {"mid/../plain.dat", nullptr, nullptr, "cannot read the file name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.read);
        std::string error;
        std::vector<std::string> lines;
        std::FILE* file = Open(c.read, error, lines);
        if (c.bytes) {
            ASSERT_NE(file, nullptr) << error;
            EXPECT_EQ(Drain(file), c.bytes);
            EXPECT_TRUE(lines.empty());
            continue;
        }
        if (file) ADD_FAILURE() << "read: " << Drain(file);
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        ASSERT_EQ(lines.size(), c.refusal ? 1u : 0u);
        if (c.refusal) {
            EXPECT_NE(lines[0].find(c.refusal), std::string::npos) << lines[0];
        }
    }
}

}  // namespace
