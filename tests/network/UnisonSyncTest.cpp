// Save-data synchronisation against the tests' save-data server double.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "Application/PlatformServicesScope.h"
#include "CORE/CDynamicVariables.h"
#include "CORE/Platform/HeadlessClock.h"
#include "SuitePythonServer.h"
#include "NetworkTestSupport.h"
#include "NETWORK/UnisonSync.h"
#include "support/TestSupport.h"

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class Unison : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_python.Start(); }
    static void TearDownTestSuite() { s_python.Stop(); }
    void SetUp() override {
        ASSERT_TRUE(s_python.ready) << "the save-data server did not start";
        char cwd[PATH_MAX];
        ASSERT_TRUE(getcwd(cwd, sizeof cwd));
        m_cwd = cwd;
        auto* folders = kestrin::CDynamicVariables::GetInstance();
        folders->SetString("GameDataPath", m_game.Path());
        folders->SetString("SaveDataPath", m_save.Path());
        ASSERT_EQ(chdir(m_game.Path().c_str()), 0);
    }
    void TearDown() override {
        ASSERT_EQ(chdir(m_cwd.c_str()), 0);
        kestrin::CDynamicVariables::ReleaseInstance();
    }
    std::string Server() const { return "http://127.0.0.1:" + std::to_string(s_python.port) + "/save"; }
    std::string Sync(const std::string& file, const std::string& pass = "secret", int limitMs = 30000,
                     const std::string& server = std::string(), std::function<bool()> closeRequested = nullptr) {
        kestrin::SUnisonOptions options;
        options.textEncoding = 2;
        options.timeLimitMs = limitMs;
        options.closeRequested = std::move(closeRequested);
        std::string message =
            kestrin::UnisonSync(file, server.empty() ? Server() : server, "my game&1", "player", pass, options);
        char cwd[PATH_MAX];
        EXPECT_TRUE(getcwd(cwd, sizeof cwd));
        EXPECT_EQ(std::string(cwd), m_game.Path());  // the game folder is current again
        return message;
    }
    void ServerHas(const std::string& name, const std::string& bytes, const std::string& time) {
        s_python.store->Write(name, bytes);
        s_python.store->Write(name + ".time", time);
    }

    static kestrin_test::SuitePythonServer s_python;
    kestrin_test::TempDir m_game;
    kestrin_test::TempDir m_save;
    std::string m_cwd;
};
kestrin_test::SuitePythonServer Unison::s_python;

TEST_F(Unison, NewerServerCopyReplacesTheLocalFile) {
    ServerHas("down.dat", std::string("server\0copy", 11), "2000000000");
    m_save.Write("down.dat", "old local");
    EXPECT_EQ(Sync("down.dat"), "");
    EXPECT_EQ(ReadFile(m_save.Path() + "/down.dat"), std::string("server\0copy", 11));
    // The query carries the encoded names.
    EXPECT_NE(ReadFile(s_python.store->Path() + "/queries.log")
                  .find("appname=my%20game%261&id=player&pass=secret&filename=down.dat"),
              std::string::npos);
}

TEST_F(Unison, FailedDownloadLeavesTheSaveAlone) {
    s_python.store->Write("gone.dat.time", "2000000000");  // a time but no file: the download is a 404
    m_save.Write("gone.dat", "precious");
    EXPECT_EQ(Sync("gone.dat"), "サーバとの通信中に問題が発生しました");
    EXPECT_EQ(ReadFile(m_save.Path() + "/gone.dat"), "precious");
    int entries = 0;
    for (auto& e : std::filesystem::directory_iterator(m_save.Path())) entries += e.is_regular_file();
    EXPECT_EQ(entries, 1);
}

TEST_F(Unison, NewerLocalFileIsUploadedWithRawFields) {
    ServerHas("up.dat", "stale", "1");
    m_save.Write("sub/up.dat", std::string("local\0bytes", 11));
    utimbuf times{1500000000, 1500000000};
    ASSERT_EQ(utime((m_save.Path() + "/sub/up.dat").c_str(), &times), 0);
    EXPECT_EQ(Sync("sub\\up.dat"), "");
    EXPECT_EQ(ReadFile(s_python.store->Path() + "/up.dat"), std::string("local\0bytes", 11));
    EXPECT_EQ(ReadFile(s_python.store->Path() + "/up.dat.time"), "1500000000");
    const std::string upload = ReadFile(s_python.store->Path() + "/upload.json");
    EXPECT_NE(
        upload.find("\"name\": \"appname\", \"filename\": null, \"type\": \"text/plain\", \"data\": \"my game&1\""),
        std::string::npos)
        << upload;
    EXPECT_NE(upload.find("\"name\": \"filename\", \"filename\": null, \"type\": \"text/plain\", \"data\": \"up.dat\""),
              std::string::npos);
    // The file part names the file as the tag gave it (the email parser would unquote the '\').
    EXPECT_NE(ReadFile(s_python.store->Path() + "/upload.raw")
                  .find("Content-Disposition: form-data; name=\"file\"; filename=\"sub\\up.dat\"\r\n"
                        "Content-Type: application/octet-stream\r\n\r\nlocal"),
              std::string::npos);
}

// Small files go up as the engine has always posted them: each field, then the file part
// with the file's bytes, whatever they are.
TEST_F(Unison, SmallUploadsPostTheBodyAsBefore) {
    for (const std::string& bytes : {std::string("local\0bytes\r\n", 13), std::string()}) {
        SCOPED_TRACE(bytes.size());
        m_save.Write("sub/small.dat", bytes);
        utimbuf times{1500000000, 1500000000};
        ASSERT_EQ(utime((m_save.Path() + "/sub/small.dat").c_str(), &times), 0);
        ServerHas("small.dat", "stale", "1");
        EXPECT_EQ(Sync("sub\\small.dat"), "");
        const std::string raw = ReadFile(s_python.store->Path() + "/upload.raw");
        const std::string delimiter = raw.substr(0, raw.find("\r\n"));
        auto part = [&delimiter](const std::string& header, const std::string& value) {
            return delimiter + "\r\n" + header + "\r\n\r\n" + value + "\r\n";
        };
        auto field = [&part](const std::string& name, const std::string& value) {
            return part("Content-Disposition: form-data; name=\"" + name + "\"", value);
        };
        EXPECT_EQ(raw, field("mode", "up") + field("appname", "my game&1") + field("id", "player") +
                           field("pass", "secret") + field("filename", "small.dat") + field("filetime", "1500000000") +
                           part("Content-Disposition: form-data; name=\"file\"; filename=\"sub\\small.dat\"\r\n"
                                "Content-Type: application/octet-stream",
                                bytes) +
                           delimiter + "--\r\n");
        EXPECT_EQ(ReadFile(s_python.store->Path() + "/small.dat"), bytes);
    }
}

// A large file is sent as it is read, announced with its length in 64 bits: the server gets the
// file whole between the body's head and its closing delimiter. A file past 4 GiB is announced
// with its own length (the server refuses it unread: only the announcement is looked at).
TEST_F(Unison, ALargeFileIsSentAsItIsReadWithItsLengthInSixtyFourBits) {
    const std::string path = m_save.Write("big.dat", "");
    const int64_t size = (int64_t(64) << 20) + 3;
    ASSERT_EQ(truncate(path.c_str(), size), 0);
    const std::string at = "http://127.0.0.1:" + std::to_string(s_python.port);
    EXPECT_EQ(Sync("big.dat", "secret", 30000, at + "/bigsave"), "");
    std::istringstream sink(ReadFile(s_python.store->Path() + "/bigsave.txt"));
    int64_t declared = 0, received = 0, fileBytes = 0, closed = 0;
    ASSERT_TRUE(sink >> declared >> received >> fileBytes >> closed);
    EXPECT_EQ(received, declared);
    EXPECT_EQ(fileBytes, size);
    EXPECT_EQ(closed, 1);

    const int64_t huge = (int64_t(5) << 30) + 7;
    ASSERT_EQ(truncate(path.c_str(), huge), 0);
    EXPECT_EQ(Sync("big.dat", "secret", 30000, at + "/headsave"), "サーバとの通信中に問題が発生しました");
    EXPECT_EQ(ReadFile(s_python.store->Path() + "/headsave.txt"), std::to_string(huge + declared - size));
}

// A close request while a large file goes up ends the upload at once.
TEST_F(Unison, ACloseRequestEndsAnUploadWhileTheFileIsSent) {
    const std::string path = m_save.Write("big.dat", "");
    ASSERT_EQ(truncate(path.c_str(), int64_t(1) << 30), 0);
    const std::string marker = s_python.store->Path() + "/slowsave.receiving";
    kestrin_test::LogCapture log;
    EXPECT_EQ(Sync("big.dat", "secret", 30000, "http://127.0.0.1:" + std::to_string(s_python.port) + "/slowsave",
                   [&marker] { return std::filesystem::exists(marker); }),
              "サーバとの通信中に問題が発生しました");
    EXPECT_EQ(log.CountWithin("unison: a request to close the game ended the exchange"), 1) << log.All();
}

// Answers whose fields are followed by a long tail (250 MB, framed by its length or in chunks)
// give what their fields say, as short ones do, and the tail is never held: the information
// query's "OK" and time (the newer local file then goes up), the upload's "OK", an "NG" with its
// message.
TEST_F(Unison, AnswersAreReadOnlyAsFarAsTheirFields) {
    m_save.Write("tail.dat", "local bytes");
    const std::string server = "http://127.0.0.1:" + std::to_string(s_python.port) + "/tailed";
    rusage before{};
    ASSERT_EQ(getrusage(RUSAGE_SELF, &before), 0);
    EXPECT_EQ(Sync("tail.dat", "secret", 30000, server), "");
    EXPECT_NE(ReadFile(s_python.store->Path() + "/tailed.raw").find("\r\n\r\nlocal bytes\r\n"), std::string::npos);
    EXPECT_EQ(Sync("tail.dat", "wrong", 30000, server), "パスワードが違います");
    rusage after{};
    ASSERT_EQ(getrusage(RUSAGE_SELF, &after), 0);
    // The peak grew by far less than one tail (KiB).
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024);
}

TEST_F(Unison, MessagesForEachFailure) {
    struct Case {
        const char* file;
        const char* pass;
        int limitMs;
        std::string server;
        const char* message;
    } cases[] = {
        {"x.dat", "wrong", 30000, "", "パスワードが違います"},
        {"broken.dat", "secret", 30000, "", "情報取得中にサーバが不正な応答を返しました"},
        {"x.dat", "secret", 30000, "http://127.0.0.1:" + std::to_string(kestrin_test::FreePort()) + "/save",
         "サーバへの接続に失敗しました"},
        {"x.dat", "secret", 30000, "http://no-such-host.invalid/save", "サーバへの接続に失敗しました"},
        // A server that never answers: the time limit ends the exchange.
        {"x.dat", "secret", 200, "http://127.0.0.1:" + std::to_string(s_python.port) + "/hang",
         "サーバとの通信中に問題が発生しました"},
        {"..\\..\\etc\\passwd", "secret", 30000, "", "ゲームフォルダとセーブフォルダの外にあるファイルは扱えません。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + std::string(" ") + c.server);
        EXPECT_EQ(Sync(c.file, c.pass, c.limitMs, c.server), c.message);
    }
}

// A close request while a trickling server answers ends the sync at once as a failed
// exchange; a download cut short leaves the save as it was.
TEST_F(Unison, CloseRequestEndsTheExchangeAndLeavesTheSave) {
    struct Case {
        const char* file;
        const char* marker;  // the server writes it once it trickles
        bool partial;        // the close waits until a partial download is on disk
    } cases[] = {
        {"slowinfo.dat", "slowinfo.dat.sending", false},
        {"trickle.dat", "trickle.dat.sending", true},
    };
    auto files = [this] {
        int n = 0;
        for (auto& e : std::filesystem::directory_iterator(m_save.Path())) n += e.is_regular_file();
        return n;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        m_save.Write(c.file, "precious");
        const std::string marker = s_python.store->Path() + "/" + c.marker;
        std::filesystem::remove(marker);
        kestrin_test::LogCapture log;
        EXPECT_EQ(Sync(c.file, "secret", 30000, "",
                       [&] { return std::filesystem::exists(marker) && (!c.partial || files() > 1); }),
                  "サーバとの通信中に問題が発生しました");
        EXPECT_EQ(log.CountWithin("unison: a request to close the game ended the exchange"), 1) << log.All();
        EXPECT_EQ(ReadFile(m_save.Path() + "/" + c.file), "precious");
        EXPECT_EQ(files(), 1);
        std::filesystem::remove(m_save.Path() + "/" + c.file);
    }
}

// The time limit is the wall clock service's. On an idle machine the exchange ends at it, bytes
// moving or not. On a machine whose processors are plainly busy it goes on past it while bytes
// keep moving (a server that trickles its answer, here until a close request at three times the
// limit), and ends at it once nothing has moved for as long (a server that hangs).
TEST_F(Unison, ABusyMachineKeepsAnExchangeGoingWhileBytesMove) {
    auto clock = std::make_shared<kestrin::HeadlessClock>();
    // 5 ms at each look: the trickle's byte every 0.2 s comes within a few hundred looks.
    clock->SetOnRead([](kestrin::HeadlessClock& c) { c.Advance(5); });
    kestrin::SPlatformServices services = kestrin::PlatformServicesInEffect();
    services.wallClock = clock;
    kestrin::PlatformServicesScope scope(services);
    ASSERT_FALSE(scope.Failed());
    const uint32_t limit = 3000;
    const std::string hang = "http://127.0.0.1:" + std::to_string(s_python.port) + "/hang";
    const struct {
        bool busy;
        std::string server;
        bool closed;  // the close request ended it, not the limit
    } cases[] = {{false, "", false}, {true, "", true}, {true, hang, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.busy ? "busy " : "idle ") + (c.server.empty() ? "trickle" : "hang"));
        clock->SetProcessorsBusy(c.busy);
        const uint32_t start = clock->Now();
        bool closed = false;
        EXPECT_EQ(Sync("slowinfo.dat", "secret", static_cast<int>(limit), c.server,
                       [&] { return closed = clock->Now() - start >= 3 * limit; }),
                  "サーバとの通信中に問題が発生しました");
        EXPECT_EQ(closed, c.closed);
        EXPECT_GE(clock->Now() - start, limit);
    }
}

// The upload is reached as files are written: a link another user planted in the save
// folder, in front of the player's private file or of its folder, sends nothing, and the
// sync fails as for a file it cannot open; the game's own link to it is followed.
TEST_F(Unison, AnUploadNeverReadsThroughALinkOfAnotherUser) {
    kestrin_test::TempDir elsewhere;
    const std::string secret = "SECRET-UNISON-BYTES";
    const std::string victim = elsewhere.Write("private/victim.dat", secret);
    ASSERT_EQ(chmod(victim.c_str(), 0600), 0);
    ASSERT_EQ(chmod((elsewhere.Path() + "/private").c_str(), 0700), 0);
    const bool planted = kestrin_test::PlantLinkOfAnotherUser(victim, m_save.Path() + "/mine.dat") &&
                         kestrin_test::PlantLinkOfAnotherUser(elsewhere.Path() + "/private", m_save.Path() + "/sub");
    if (!planted) GTEST_SKIP() << "giving a symbolic link to another user (lchown) needs root; that case was not run";
    struct Case {
        const char* file;
        const char* refusal;
    } cases[] = {
        {"mine.dat", "refusing to follow the symbolic link mine.dat"},
        {"sub\\victim.dat", "refusing to follow the symbolic link sub"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        kestrin_test::LogCapture log;
        EXPECT_EQ(Sync(c.file), "指定されたファイルが開けません");
        EXPECT_EQ(log.CountWithin(c.refusal), 1) << log.All();
    }
    EXPECT_EQ(ReadFile(s_python.store->Path() + "/upload.raw").find(secret), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(s_python.store->Path() + "/mine.dat"));
    EXPECT_FALSE(std::filesystem::exists(s_python.store->Path() + "/victim.dat"));
    // The same file through a link of the player's own goes up.
    std::filesystem::create_symlink(elsewhere.Path() + "/private", m_save.Path() + "/own");
    EXPECT_EQ(Sync("own\\victim.dat"), "");
    EXPECT_EQ(ReadFile(s_python.store->Path() + "/victim.dat"), secret);
}

// The server's URL is judged without the blanks and tabs around it; only an http server is
// asked, whatever the spelling of another scheme, and a control character is refused.
TEST_F(Unison, OnlyAnHttpServerIsAskedHoweverItsUrlIsSpelt) {
    kestrin_test::SilentListener listener;
    ASSERT_NE(listener.Port(), 0);
    const std::string at = "127.0.0.1:" + std::to_string(listener.Port()) + "/save";
    for (const std::string& server :
         {" https://" + at, "\thttps://" + at, "HTTPS://" + at, "ftp://" + at, "wss://" + at, "https ://" + at,
          "http://" + at + "\r\nX-Evil: 1", "http://" + at + "\x01"}) {
        SCOPED_TRACE(server);
        kestrin_test::LogCapture log;
        EXPECT_EQ(Sync("x.dat", "secret", 5000, server), "サーバへの接続に失敗しました");
        EXPECT_EQ(log.CountWithin("unison: nothing is sent to the server"), 1) << log.All();
        EXPECT_EQ(listener.Connections(), 0);
    }
    // Blanks around an http server's URL, in any letter case, do not reach its requests.
    const std::string server = "\t HTTP://127.0.0.1:" + std::to_string(s_python.port) + "/save \t";
    ServerHas("spelt.dat", "from the server", "2000000000");
    EXPECT_EQ(Sync("spelt.dat", "secret", 30000, server), "");
    EXPECT_EQ(ReadFile(m_save.Path() + "/spelt.dat"), "from the server");
}

TEST_F(Unison, EqualTimesTransferNothing) {
    // A missing local file has time 0, as has a file the server does not know.
    EXPECT_EQ(Sync("nowhere.dat"), "");
    EXPECT_FALSE(std::filesystem::exists(m_save.Path() + "/nowhere.dat"));
    EXPECT_EQ(ReadFile(s_python.store->Path() + "/queries.log")
                  .find("mode=down&appname=my%20game%261&id=player&pass=secret&filename=nowhere.dat"),
              std::string::npos);
}

}  // namespace
