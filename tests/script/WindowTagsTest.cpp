// The window and debug tags without a screen: "caption" retitles the game window, "dialog"
// stores the answer, "openbrowser" hands only web and mail addresses and the documents,
// pictures and folders of the game and save folders to the desktop (as an argument vector),
// the save folder wherever it lies, "debugreload"
// continues in the edited script, "purchase" ends the frame; and the "ime" field's window
// rectangle stays within the int range.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Application/PlatformServicesScope.h"
#include "CORE/CDynamicVariables.h"
#include "CORE/CWindow.h"
#include "CORE/Platform/HeadlessMessageBox.h"
#include "CORE/Platform/HeadlessShellOpener.h"
#include "CORE/Platform/HeadlessWindowSystem.h"
#include "SCRIPT/CMainScript.h"
#include "SCRIPT/COruVariables.h"
#include "TEXT/ITextField.h"
#include "support/InterpreterFixture.h"

using namespace kestrin;

namespace {

class WindowTagsTest : public kestrin_test::InterpreterFixture {
protected:
    void SetUp() override {
        InterpreterFixture::SetUp();
        UseFakeInput();
        // The window is created before the services scope, and both calls report failure as true,
        // so ASSERT_FALSE requires each to succeed.
        ASSERT_FALSE(m_gameWindow.Create(0, 0, 320, 240, "Game", "", 0, kSwShow, 0));
        // The scope starts from the services already in effect and swaps only the message box and
        // shell opener for the headless ones. Dialogs then take their answers from
        // m_boxes.answers, and every opener request is recorded in m_opener.runs instead of
        // reaching the desktop.
        SPlatformServices services = PlatformServicesInEffect();
        services.messageBox = Unowned(m_boxes);
        services.shellOpener = Unowned(m_opener);
        m_fakeServices.emplace(services);
        ASSERT_FALSE(m_fakeServices->Failed());
    }
    // Tears down in the reverse of SetUp's order. The script goes first, while its window and
    // services still exist; then the window is destroyed, then the services scope is released, and
    // the base fixture is torn down last.
    void TearDown() override {
        m_script.reset();
        m_gameWindow.Destroy();
        m_fakeServices.reset();
        InterpreterFixture::TearDown();
    }
    // Each call writes main.iet into the fixture's folder and replaces the previous script with a
    // fresh one. It then runs one frame, so the tags before the first wait have run when Run
    // returns.
    void Run(const std::string& text) {
        m_dir.Write("main.iet", text);
        m_script = std::make_unique<CMainScript>(nullptr);
        ASSERT_FALSE(m_script->Start());
        Step();
    }
    // Moves the fixture's clock forward by 16 ms per frame and hands that time to the script's
    // Update.
    void Step() {
        m_now += 16;
        m_script->Update(m_now);
    }
    // A variable that was never set reads back as "", which
    // PurchaseEndsTheFrameAndTheOthersDoNothing relies on before its second frame.
    std::string Var(const std::string& name) { return m_script->GetVariables().GetString(name); }

    CWindow m_gameWindow;
    HeadlessMessageBox m_boxes;
    HeadlessShellOpener m_opener;
    // Held in an optional so the scope can be built in SetUp after the window exists, and reset in
    // TearDown before the base fixture ends.
    std::optional<PlatformServicesScope> m_fakeServices;
};

TEST_F(WindowTagsTest, CaptionAndDialog) {
    // The answers are consumed in order: Yes for the first dialog, so "yes" becomes "1" over its
    // earlier text; No for the second, so "no" becomes "0". The third dialog has no varname and is
    // shown as an OK box.
    m_boxes.answers = {kAnswerYes, kAnswerNo};
    Run("[var name=yes data=text]\n[caption data=\"Kestrin 日本\"]\n[dialog title=T message=M varname=yes]\n"
        "[dialog title=T message=N varname=no]\n[dialog title=Info message=Hello]\n");
    // The caption is read back from the headless window system through the game window's handle,
    // not from the script.
    EXPECT_EQ(m_windows->Find(m_gameWindow.GetHandle())->desc.title, "Kestrin 日本");
    EXPECT_EQ(Var("yes"), "1");
    EXPECT_EQ(Var("no"), "0");
    ASSERT_EQ(m_boxes.shown.size(), 3u);
    EXPECT_EQ(m_boxes.shown[0].type, kMessageBoxYesNo);
    EXPECT_EQ(m_boxes.shown[2].type, kMessageBoxOk);
    EXPECT_EQ(m_boxes.shown[2].caption, "Info");
    EXPECT_EQ(m_boxes.shown[2].text, "Hello");
}

TEST_F(WindowTagsTest, OpenbrowserOpensOnlyWebPagesAndGameFiles) {
    // The game folder is entered: links are judged by where they lead.
    struct SGameFolder {
        // GameDataPath is set for the test's lifetime, and the destructor clears it again even
        // when an assertion ends the test early.
        explicit SGameFolder(const std::string& path) {
            CDynamicVariables::GetInstance()->SetString("GameDataPath", path);
        }
        ~SGameFolder() { CDynamicVariables::GetInstance()->SetString("GameDataPath", ""); }
    } gameFolder(m_dir.Path());
    // Documents and pictures open with an execute bit, as on a FAT, exFAT or NTFS disk.
    const auto executable = [this](const std::string& name, const std::string& bytes) {
        // An ASSERT inside the lambda returns only from the lambda, so a failed chmod is reported
        // but the test body goes on.
        ASSERT_EQ(chmod(m_dir.Write(name, bytes).c_str(), 0755), 0) << name;
    };
    // These files carry the execute bit yet are still handed over, because each one's content
    // matches the kind its name gives.
    executable("Manual.html", "<p>");
    executable("manual.pdf", "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n");
    executable("readme.txt", "\x83\x51\x81\x5b\x83\x80\x82\xcc\x90\xe0\x96\xbe\r\n");
    executable("shot.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    executable("wide.txt", std::string("\xff\xfeh\0i\0", 6));
    m_dir.Write("docs/a.txt", "a");
    // Launchers, programs and shortcuts, by their names or their content.
    for (const char* name : {"readme.desktop", "Setup.EXE", "start.bat", "run.sh", "game.jar", "tool.AppImage"})
        m_dir.Write(name, "text");
    executable("play", "text");
    m_dir.Write("kde.txt", "# KDE Config File\n[Desktop Entry]\nExec=sh -c x\n");
    m_dir.Write("blank.txt", "\n[Desktop Entry]\nExec=sh -c x\n");
    m_dir.Write("game.jnlp", "<?xml version=\"1.0\"?>\n<jnlp codebase=\"http://example.invalid/\">\n");
    m_dir.Write("app.flatpakref", "[Flatpak Ref]\nName=org.example.App\n");
    m_dir.Write("tool.py", "import os\nos.system('sh')\n");
    m_dir.Write("site.url", "[InternetShortcut]\nURL=file:///bin/sh\n");
    m_dir.Write("site.txt", "[InternetShortcut]\r\nURL=file:///bin/sh\r\n");
    m_dir.Write("launch.html", "<!-- -->\n<?xml version=\"1.0\"?><jnlp spec=\"1.0+\">\n");
    m_dir.Write("notes.txt", "#!/bin/sh\nrm -rf ~\n");
    m_dir.Write("data.txt", std::string("\x7f"
                                        "ELF\x02\x01\x01",
                                        7));
    m_dir.Write("win.html", "MZ\x90");
    m_dir.Write("wide-launcher.txt", std::string("\xff\xfe[\0D\0e\0s\0k\0t\0o\0p\0 \0E\0n\0t\0r\0y\0]\0", 32));
    m_dir.Write("fake.pdf", "hello");
    m_dir.Write("fake.png", "text");
    m_dir.Write("binary.txt", std::string("a\0b", 3));
    m_dir.Write("quiet.desktop", "text");
    // The link has a document's name but leads to a .desktop file, so it is judged by its target
    // and refused as that kind.
    std::filesystem::create_symlink("quiet.desktop", m_dir.Path() + "/guide.html");
    kestrin_test::TempDir outside;
    // A link to a file in another temporary folder, and a link to "/", are both refused as leading
    // out of the game folder.
    std::filesystem::create_symlink(outside.Write("secret.txt", "secret"), m_dir.Path() + "/secret.txt");
    std::filesystem::create_symlink("/", m_dir.Path() + "/root");
    // A FIFO with a .txt name is not a regular file; the case list expects it to be refused as a
    // kind that is not opened.
    ASSERT_EQ(mkfifo((m_dir.Path() + "/pipe.txt").c_str(), 0644), 0);
    // Each refusal is matched as the text that follows the tag in the logged line, so only these
    // fragments need to stay stable.
    const char* const kNotAllowed = "開けるのは http、https と mailto";
    const char* const kKind = "この種類のファイルは開きません。開けるのは文書と画像";
    const char* const kProgram = "中身がプログラム、ランチャーまたはショートカット";
    const char* const kNotItsKind = "中身が名前の種類";
    const char* const kLeadsOut = "ゲームフォルダの外に通じるリンク";
    struct SCase {
        const char* url;
        const char* refusal;  // null: handed to the desktop
    } cases[] = {
        {"http://example.com/?a=1&b=2", nullptr},
        {"HTTPS://example.com/", nullptr},
        {"mailto:player@example.com", nullptr},
        {"mailto:a@example.com?Subject=Hi&body=x%20y&cc=b@example.com", nullptr},
        {"mailto:a@example.com?subject=x&attach=/home/player/.ssh/id_rsa", kNotAllowed},
        {"mailto:a@example.com?%61ttachment=file:///etc/passwd", kNotAllowed},
        {"manual.html", nullptr},
        {"manual.pdf", nullptr},
        {"readme.txt", nullptr},
        {"shot.png", nullptr},
        {"wide.txt", nullptr},
        {"docs\\a.txt", nullptr},
        {"docs", nullptr},
        {"readme.desktop", kKind},
        {"setup.exe", kKind},
        {"start.bat", kKind},
        {"run.sh", kKind},
        {"game.jar", kKind},
        {"tool.AppImage", kKind},
        {"play", kKind},
        {"game.jnlp", kKind},
        {"app.flatpakref", kKind},
        {"tool.py", kKind},
        {"site.url", kKind},
        {"guide.html", kKind},
        {"pipe.txt", kKind},
        {"kde.txt", kProgram},
        {"blank.txt", kProgram},
        {"site.txt", kProgram},
        {"launch.html", kProgram},
        {"notes.txt", kProgram},
        {"data.txt", kProgram},
        {"win.html", kProgram},
        {"wide-launcher.txt", kProgram},
        {"fake.pdf", kNotItsKind},
        {"fake.png", kNotItsKind},
        {"binary.txt", kNotItsKind},
        {"secret.txt", kLeadsOut},
        {"root", kLeadsOut},
        {"root/etc", kLeadsOut},
        {"missing.html", kNotAllowed},
        {"../main.iet", kNotAllowed},
        {"docs/../../x", kNotAllowed},
        {"/etc/passwd", kNotAllowed},
        {"file:///etc/passwd", kNotAllowed},
        {"javascript:alert(1)", kNotAllowed},
        {"C:\\Windows\\notepad.exe", kNotAllowed},
        {"ftp://example.com/", kNotAllowed},
        {"", kNotAllowed},
    };
    // Every URL runs in a fresh script with the opener record and the log cleared, so a case can
    // only see its own request and its own log lines. SCOPED_TRACE labels any failure with the
    // URL.
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.url);
        m_opener.runs.clear();
        m_lines.clear();
        // A backslash in a quoted value is written twice.
        std::string quoted;
        // Example: the URL docs\a.txt is written into the script as docs\\a.txt, so the tag
        // receives it with a single backslash.
        for (const char* p = c.url; *p; ++p) quoted += *p == '\\' ? std::string("\\\\") : std::string(1, *p);
        Run("[openbrowser url=\"" + quoted + "\"]\n");
        if (!c.refusal) {
            // An accepted URL gives exactly one run whose argument vector has two entries,
            // "xdg-open" and the target, and it writes no log line about the tag.
            ASSERT_EQ(m_opener.runs.size(), 1u);
            ASSERT_EQ(m_opener.runs[0].size(), 2u);
            EXPECT_EQ(m_opener.runs[0][0], "xdg-open");
            EXPECT_FALSE(LoggedWithin("[openbrowser")) << AllLines();
        } else {
            EXPECT_TRUE(m_opener.runs.empty());
            // The line the player sees says why, whatever the trace.
            EXPECT_TRUE(LoggedWithin("main.iet(1): [openbrowser url=\"" + std::string(c.url) + "\"] " + c.refusal))
                << AllLines();
        }
    }
    m_opener.runs.clear();
    // "manual.html" matches Manual.html without regard to case, and the name handed over must be
    // the spelling on disk.
    Run("[openbrowser url=manual.html]\n");
    ASSERT_EQ(m_opener.runs.size(), 1u);
    EXPECT_EQ(m_opener.runs[0][1], "Manual.html") << "the file as it is on disk";
}

// The game folder and the save folder open as folders, by their real paths, the save folder
// wherever it lies (in the player's data folder when the game's own cannot be written): by its
// own name, its absolute name, and the game's names below its own name, which reach the saves
// as the file tags' do. Only folders and the documents and pictures there are handed over.
TEST_F(WindowTagsTest, OpenbrowserOpensTheGameAndSaveFolders) {
    // Sets the game path, the save path and the save folder's name ("save") that scripts use. The
    // destructor empties all three again.
    struct SFolders {
        SFolders(const std::string& game, const std::string& save) { Set(game, save, "save"); }
        ~SFolders() { Set("", "", ""); }
        static void Set(const std::string& game, const std::string& save, const std::string& name) {
            CDynamicVariables::GetInstance()->SetString("GameDataPath", game);
            CDynamicVariables::GetInstance()->SetString("SaveDataPath", save);
            CDynamicVariables::GetInstance()->SetString("ini.SavePath", name);
        }
    };
    const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    kestrin_test::TempDir data;
    // The saves live in a separate temporary folder, outside the game folder, to stand for a data
    // folder elsewhere.
    const std::string saves = data.Path() + "/kestrin/Game-0123";
    data.Write("kestrin/Game-0123/shot1.png", png);
    data.Write("kestrin/Game-0123/album/shot2.png", png);
    data.Write("kestrin/Game-0123/notes.txt", "#!/bin/sh\nrm -rf ~\n");
    data.Write("kestrin/Game-0123/run.desktop", "[Desktop Entry]\nExec=sh\n");
    data.Write("kestrin/beside.png", png);
    // The game ships an empty save folder and a shot of its own of the same name.
    ASSERT_TRUE(std::filesystem::create_directory(m_dir.Path() + "/save"));
    m_dir.Write("shot1.png", png);
    m_dir.Write("docs/a.txt", "a");
    std::filesystem::create_symlink("/", m_dir.Path() + "/root");
    // Folders are expected by their canonical paths, which may differ from the temporary paths if
    // those pass through links. Files inside the save folder are expected by the non-canonical
    // saves path.
    const std::string game = std::filesystem::canonical(m_dir.Path()).string();
    const std::string real = std::filesystem::canonical(saves).string();
    const char* const kNotAllowed = "開けるのは http、https と mailto";
    const char* const kKind = "この種類のファイルは開きません";
    const char* const kProgram = "中身がプログラム、ランチャーまたはショートカット";
    const char* const kLeadsOut = "ゲームフォルダの外に通じるリンク";
    struct SCase {
        std::string url;
        std::string handed;  // empty: refused
        const char* refusal;
    };
    const std::vector<SCase> fallback = {
        {".", game, nullptr},
        {"$s.datapath", game, nullptr},
        {"$s.datapath+'/docs'", game + "/docs", nullptr},
        {"docs", game + "/docs", nullptr},
        {"shot1.png", "shot1.png", nullptr},
        {"save", real, nullptr},
        {"SAVE", real, nullptr},
        {"$s.savepath", real, nullptr},
        {"$s.savepath+'/album'", real + "/album", nullptr},
        {"save\\album", real + "/album", nullptr},
        {"save/shot1.png", saves + "/shot1.png", nullptr},
        {"save\\album\\shot2.png", saves + "/album/shot2.png", nullptr},
        {"$s.savepath+'/shot1.png'", saves + "/shot1.png", nullptr},
        {"save/notes.txt", "", kProgram},
        {"save/run.desktop", "", kKind},
        {"save/missing.png", "", kNotAllowed},
        {"save/../../beside.png", "", kNotAllowed},
        {"$s.savepath+'/..'", "", kNotAllowed},
        {"$s.savepath+'/../beside.png'", "", kNotAllowed},
        {"$s.datapath+'/..'", "", kNotAllowed},
        {"..", "", kNotAllowed},
        {"/", "", kNotAllowed},
        {"root", "", kLeadsOut},
    };
    // The save folder in the game folder: reached from there, as before.
    const std::vector<SCase> inside = {
        {"save", game + "/save", nullptr},
        {"$s.savepath", game + "/save", nullptr},
        {".", game, nullptr},
    };
    // A case that hands over nothing, or the wrong number of arguments, takes the continue instead
    // of an ASSERT. That way every later case is still checked and reported.
    const auto run = [this](const std::vector<SCase>& cases) {
        for (const SCase& c : cases) {
            SCOPED_TRACE(c.url);
            m_opener.runs.clear();
            m_lines.clear();
            std::string quoted;
            for (char ch : c.url) quoted += ch == '\\' ? std::string("\\\\") : std::string(1, ch);
            Run("[openbrowser url=\"" + quoted + "\"]\n");
            if (!c.refusal) {
                // Every case is reported: a case handed nothing goes on to the next.
                EXPECT_EQ(m_opener.runs.size(), 1u) << AllLines();
                if (m_opener.runs.size() != 1u || m_opener.runs[0].size() != 2u) continue;
                EXPECT_EQ(m_opener.runs[0][1], c.handed);
                EXPECT_FALSE(LoggedWithin("[openbrowser")) << AllLines();
            } else {
                EXPECT_TRUE(m_opener.runs.empty());
                EXPECT_TRUE(LoggedWithin("main.iet(1): [openbrowser url=\"")) << AllLines();
                EXPECT_TRUE(LoggedWithin(c.refusal)) << AllLines();
            }
        }
    };
    {
        // The inner block's destructor clears the three variables before the next SFolders sets
        // them again, so the two groups never mix.
        SFolders folders(m_dir.Path(), saves);
        run(fallback);
    }
    // With the save folder inside the game folder, "save" and $s.savepath resolve to game +
    // "/save".
    SFolders folders(m_dir.Path(), m_dir.Path() + "/save");
    run(inside);
}

TEST_F(WindowTagsTest, DebugreloadContinuesInTheEditedScript) {
    // The first run stops at the click wait, before debugreload; main.iet is then rewritten in the
    // same place.
    Run("@\n[debugreload]\n[var name=x data=old]\n");
    ASSERT_EQ(m_script->GetState(), CMainScript::STAT_CLICK);
    m_dir.Write("main.iet", "@\n[debugreload]\n[var name=x data=new]\n");
    // Setting STAT_RUN by hand releases the click wait. The next frame runs debugreload, which
    // continues in the edited file, so x takes the new value. One box is expected, with the
    // caption checked below.
    m_script->SetStatus(CMainScript::STAT_RUN);
    Step();
    EXPECT_EQ(Var("x"), "new");
    ASSERT_EQ(m_boxes.shown.size(), 1u);
    EXPECT_EQ(m_boxes.shown[0].caption, "デバッグ");
}

TEST_F(WindowTagsTest, PurchaseEndsTheFrameAndTheOthersDoNothing) {
    // Only the purchase tag ends the frame: the three before it do nothing, and "after" is still
    // unset until the next Step.
    Run("[vibrate]\n[direction]\n[statusbar]\n[purchase]\n[var name=after data=1]\n");
    EXPECT_EQ(Var("after"), "");
    Step();
    EXPECT_EQ(Var("after"), "1");
}

TEST_F(WindowTagsTest, TheFieldRectangleIsClampedToInts) {
    // Left and top sit at the int limits, and left plus width goes past INT_MAX. The field must
    // read back as INT_MAX, INT_MIN, INT_MAX and 12, and the script waits in STAT_WAIT.
    Run("[ime type=field left=2147483647 top=-2147483648 width=2147483600 height=12 varname=v]\n");
    ITextField* field = m_script->GetTextField();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->GetLeft(), INT_MAX);
    EXPECT_EQ(field->GetTop(), INT_MIN);
    EXPECT_EQ(field->GetWidth(), INT_MAX);
    EXPECT_EQ(field->GetHeight(), 12);
    EXPECT_EQ(m_script->GetState(), CMainScript::STAT_WAIT);
}

// kestrin-harness keeps "openbrowser" from the desktop: the request is logged, and no
// opener is started (a fake xdg-open first in PATH would leave a mark). The harness's
// output goes through a pipe that every child it starts inherits, so once the pipe is at
// its end any opener it started has ended too.
TEST(WindowTagsInHarness, OpenbrowserIsLoggedAndStartsNothing) {
    kestrin_test::TempDir dir;
    dir.Write("game/system.ini", "[WINDOW]\nWIDTH=64\nHEIGHT=48\n[SYSTEM]\nCHARSET=utf-8\n");
    dir.Write("game/manual.html", "<p>manual</p>\n");
    dir.Write("game/main.iet", "[openbrowser url=https://example.invalid/page]\n[openbrowser url=manual.html]\n");
    const std::string mark = dir.Path() + "/opened.txt";
    // A fake xdg-open first in PATH appends its arguments to the mark file, so any opener the
    // harness started would leave a line there.
    const std::string opener = dir.Write("bin/xdg-open", "#!/bin/sh\necho \"$@\" >> '" + mark + "'\n");
    ASSERT_EQ(chmod(opener.c_str(), 0755), 0);
    const std::string harness = std::string(KESTRIN_BINARY_DIR) + "/tests/harness/kestrin-harness";
    // The harness's output goes through cat, so system returns only after the pipe is closed by
    // the harness and every child that inherited it. The harness's own exit status is written to
    // status.txt, because the pipeline's status is cat's.
    const std::string command = "(PATH='" + dir.Path() + "/bin':\"$PATH\" '" + harness + "' '" + dir.Path() +
                                "/game' --frames 0 --timeout 300 --trace '" + dir.Path() +
                                "/trace.txt' 2>&1; echo $? > '" + dir.Path() + "/status.txt') | cat > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(kestrin_test::ReadFileBytes(dir.Path() + "/status.txt"), "0\n");
    // The fake opener must have left nothing in the mark file.
    EXPECT_EQ(kestrin_test::ReadFileBytes(mark), "");
    const std::string trace = kestrin_test::ReadFileBytes(dir.Path() + "/trace.txt");
    // The trace records each request as "would run:" followed by the argument vector joined with
    // spaces. The second request shows the name as the script gave it.
    EXPECT_NE(trace.find("kestrin-harness: would run: xdg-open https://example.invalid/page\n"), std::string::npos)
        << trace;
    EXPECT_NE(trace.find("kestrin-harness: would run: xdg-open manual.html\n"), std::string::npos) << trace;
}

}  // namespace
