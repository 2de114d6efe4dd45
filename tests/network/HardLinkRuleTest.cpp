// The rule for a game file with more than one name refuses only what an unpacker running as the
// player could have made (a hard link to any file of his): a name in the game folder (one script
// under two names in an author's archive) is no name elsewhere, a Windows short name on an NTFS
// disk (ntfs-3g counts it as a second link) is no second name, and a file the player neither owns
// nor may write is read as any file while the kernel protects hard links. What stays refused is
// told to the player in a message box with what to do, and what it says works. Games run by
// kestrin-harness and by the program.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// The value of name in a --dump-vars file, "(unset)" when it is not there.
std::string VarOf(const std::string& vars, const std::string& name) {
    const std::string text = "\n" + vars;
    const size_t at = text.find("\n" + name + "=");
    if (at == std::string::npos) return "(unset)";
    const size_t start = at + name.size() + 2;
    return text.substr(start, text.find('\n', start) - start);
}

const std::string kHarness = std::string(KESTRIN_BINARY_DIR) + "/tests/harness/kestrin-harness";

// Runs the game with kestrin-harness (the one at harness) until its script ends; prefix goes before
// the command (a change of user). The trace and the variables land in out.
void RunHarness(const std::string& game, const std::string& save, const std::string& out,
                const std::string& prefix = std::string(), const std::string& harness = kHarness) {
    const std::string command = prefix + harness + " " + game + " --frames 0 --timeout 300 --save-dir " + save +
                                " --trace " + out + "/trace.txt --dump-vars " + out + "/vars.txt >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

// Runs the program on the game with dummy drivers (a message box then goes to stderr); returns
// its exit status and leaves what it printed in output.
int RunProgram(const std::string& game, const std::string& home, std::string& output) {
    const std::string log = home + "/kestrin.log";
    const std::string command = "HOME=" + home +
                                " SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy KESTRIN_LOG_WINDOW=0 timeout 120 " +
                                std::string(KESTRIN_BINARY_DIR) + "/kestrin " + game + " > " + log + " 2>&1";
    const int status = std::system(command.c_str());
    output = kestrin_test::ReadFileBytes(log);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// An NTFS image mounted with ntfs-3g at mnt below folder, unmounted when the object dies.
class NtfsMount {
public:
    explicit NtfsMount(const std::string& folder) : m_image(folder + "/ntfs.img"), m_point(folder + "/mnt") {}
    ~NtfsMount() {
        if (m_mounted) std::system(("fusermount -u " + m_point + " || umount " + m_point).c_str());
    }
    // "" once mounted, else why not; skip: the machine has no FUSE to mount it with.
    std::string Mount(bool& skip) {
        skip = false;
        if (::access("/dev/fuse", R_OK | W_OK) != 0) {
            skip = true;
            return "no usable /dev/fuse (FUSE is missing), so no NTFS image can be mounted with ntfs-3g";
        }
        fs::create_directories(m_point);
        if (std::system(("truncate -s 32M " + m_image + " && PATH=\"$PATH:/usr/sbin:/sbin\" mkntfs -F -Q -q " +
                         m_image + " >/dev/null 2>&1")
                            .c_str()) != 0)
            return "mkntfs could not make an image (tools/setup.sh installs ntfs-3g)";
        if (std::system(("ntfs-3g " + m_image + " " + m_point + " >/dev/null 2>&1").c_str()) != 0) {
            skip = true;
            return "ntfs-3g could not mount the image (FUSE is not usable here)";
        }
        m_mounted = true;
        return std::string();
    }
    const std::string& Point() const { return m_point; }

private:
    std::string m_image;
    std::string m_point;
    bool m_mounted = false;
};

void Put(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// The folder bind-mounted read-only over itself, unmounted when the object dies.
class ReadOnlyBind {
public:
    ~ReadOnlyBind() {
        if (!m_folder.empty()) std::system(("umount " + m_folder).c_str());
    }
    bool Mount(const std::string& folder) {
        if (std::system(("mount --bind " + folder + " " + folder).c_str()) != 0) return false;
        m_folder = folder;
        return std::system(("mount -o remount,bind,ro " + folder).c_str()) == 0;
    }

private:
    std::string m_folder;
};

// Gives the file on NTFS the Windows short name, as Windows does for a long name on its drive.
void GiveShortName(const std::string& path, const std::string& shortName) {
    ASSERT_EQ(std::system(("setfattr -n system.ntfs_dos_name -v '" + shortName + "' " + path).c_str()), 0) << path;
}

// A game on a Windows disk, its files with short names beside their long ones: its scripts run, its
// archive starts it, its saves load, and the file functions tell of them. A real second name on
// the disk outside the game folder (a hard link, with or without a short name too) stays refused;
// two names in the game folder read.
TEST(HardLinkRule, AWindowsShortNameIsNoSecondName) {
    kestrin_test::TempDir dir;
    NtfsMount ntfs(dir.Path());
    bool skip = false;
    const std::string why = ntfs.Mount(skip);
    if (skip) GTEST_SKIP() << why;
    ASSERT_EQ(why, "");
    const std::string game = ntfs.Point() + "/Hoshizora";
    Put(game + "/system.ini", "[SYSTEM]\nBOOT=main.iet\nCHARSET=utf-8\nSAVEPATH=save\n");
    Put(game + "/scenario_01.iet", "[var name=\"g.scenario\" data=\"1\"]\n[return]\n");
    const std::string elsewhere = ntfs.Point() + "/Downloads";
    Put(elsewhere + "/scenario_02.iet", "[var name=\"g.linked\" data=\"1\"]\n[return]\n");
    Put(elsewhere + "/scenario_03.iet", "[var name=\"g.plain\" data=\"1\"]\n[return]\n");
    Put(game + "/twin.iet", "[var name=\"g.twin\" data=\"1\"]\n[return]\n");
    Put(game + "/main.iet",
        "[var system=\"file_exist\" name=\"e_short\" file=\"scenario_01.iet\"]\n"
        "[var system=\"file_crc\" name=\"c_short\" file=\"scenario_01.iet\"]\n"
        "[var system=\"file_exist\" name=\"e_linked\" file=\"linked.iet\"]\n"
        "[var system=\"file_exist\" name=\"e_slot\" file=\"save_slot01.dat\" save]\n"
        "[var name=\"g.runs\" data=\"$g.runs+1\"]\n"
        "[call file=\"scenario_01.iet\"]\n[call file=\"linked.iet\"]\n[call file=\"plain.iet\"]\n"
        "[call file=\"twin_backup.iet\"]\n"
        "[save file=\"save_slot01.dat\"]\n[exit]\n");
    const std::string out = dir.Path() + "/out";
    fs::create_directories(out);
    RunHarness(game, game + "/save", out);
    ASSERT_TRUE(fs::is_regular_file(game + "/save/save_slot01.dat"));

    // Windows's short names, as on its system drive; a hard link with a short name on its first
    // name (three links) and a plain one (two).
    GiveShortName(game + "/scenario_01.iet", "SCENAR~1.IET");
    GiveShortName(elsewhere + "/scenario_02.iet", "SCENAR~2.IET");
    ASSERT_EQ(::link((elsewhere + "/scenario_02.iet").c_str(), (game + "/linked.iet").c_str()), 0);
    ASSERT_EQ(::link((elsewhere + "/scenario_03.iet").c_str(), (game + "/plain.iet").c_str()), 0);
    ASSERT_EQ(::link((game + "/twin.iet").c_str(), (game + "/twin_backup.iet").c_str()), 0);
    GiveShortName(game + "/save/save_slot01.dat", "SAVE_S~1.DAT");
    for (const std::string& name : {std::string("/save/saveg.dat"), std::string("/main.iet")}) {
        const std::string path = game + name;
        const std::string shortName = name == "/main.iet" ? "MAIN~1.IET" : "SAVEG~1.DAT";
        GiveShortName(path, shortName);
        struct stat st;
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        ASSERT_EQ(st.st_nlink, 2u) << path << ": ntfs-3g counts the short name as a link";
    }
    fs::remove(out + "/vars.txt");
    RunHarness(game, game + "/save", out);
    const std::string vars = kestrin_test::ReadFileBytes(out + "/vars.txt");
    const std::string trace = kestrin_test::ReadFileBytes(out + "/trace.txt");
    EXPECT_EQ(VarOf(vars, "g.runs"), "2") << "the global save with a short name was not loaded\n" << trace;
    EXPECT_EQ(VarOf(vars, "g.scenario"), "1") << trace;
    EXPECT_EQ(VarOf(vars, "g.twin"), "1") << trace;
    EXPECT_EQ(VarOf(vars, "e_short"), "1");
    EXPECT_NE(VarOf(vars, "c_short"), "");
    EXPECT_EQ(VarOf(vars, "e_slot"), "1");
    // Real second names stay refused.
    EXPECT_EQ(VarOf(vars, "e_linked"), "1");
    EXPECT_EQ(VarOf(vars, "g.linked"), "(unset)") << trace;
    EXPECT_EQ(VarOf(vars, "g.plain"), "(unset)") << trace;
    EXPECT_NE(trace.find("refusing to read linked.iet as the game's code: it has more than one name"),
              std::string::npos)
        << trace;
    EXPECT_NE(trace.find("refusing to read plain.iet as the game's code: it has more than one name"), std::string::npos)
        << trace;
    EXPECT_EQ(trace.find("refusing to read scenario_01.iet"), std::string::npos) << trace;

    // A packed game whose archive has a short name starts from it.
    const std::string packed = ntfs.Point() + "/Packed";
    const std::string source = dir.Path() + "/source";
    Put(source + "/system.ini", "[SYSTEM]\nBOOT=main.iet\nCHARSET=utf-8\nSAVEPATH=save\n");
    Put(source + "/main.iet", "[var name=\"g.packed\" data=\"1\"]\n[exit]\n");
    fs::create_directories(packed + "/save");
    ASSERT_EQ(std::system((std::string(KESTRIN_BINARY_DIR) + "/tools/kpack " + source + " " + packed +
                           "/hoshizora_full.pfs > /dev/null")
                              .c_str()),
              0);
    GiveShortName(packed + "/hoshizora_full.pfs", "HOSHIZ~1.PFS");
    fs::remove(out + "/vars.txt");
    RunHarness(packed + "/hoshizora_full.pfs", packed + "/save", out);
    EXPECT_EQ(VarOf(kestrin_test::ReadFileBytes(out + "/vars.txt"), "g.packed"), "1")
        << kestrin_test::ReadFileBytes(out + "/trace.txt");
}

// The command the box tells the player to copy the game folder with, for the folders from and to;
// "" when the box names none.
std::string AdvisedCopy(const std::string& box, const std::string& from, const std::string& to) {
    const std::string placeholders = " FOLDER COPY\")";
    const size_t end = box.find(placeholders);
    const size_t start = box.rfind("(\"", end);
    if (end == std::string::npos || start == std::string::npos) return std::string();
    return box.substr(start + 2, end - start - 2) + " '" + from + "' '" + to + "'";
}

// The box the program showed (the only one), "" when none.
std::string OnlyBox(const std::string& output) {
    const size_t box = output.find("[message box]");
    if (box == std::string::npos) return std::string();
    EXPECT_EQ(output.find("[message box]", box + 1), std::string::npos) << output;
    return output.substr(box);
}

// A game folder copied with "cp -al" (every file a second name, in the original folder, that the
// player's programs made) stays refused, and the start-up box (the only one) names the file and
// says how to copy the folder without its hard links; that copy starts. A script refused later in
// the game is told in a box at once, and the game goes on. Run by the program, whose boxes go to
// stderr without a display.
TEST(HardLinkRule, WhatStaysRefusedIsToldInTheBoxWithWhatToDo) {
    kestrin_test::TempDir dir;
    const std::string original = dir.Path() + "/original";
    const std::string copy = dir.Path() + "/copy";
    const std::string copied = dir.Path() + "/copied";
    Put(original + "/system.ini", "[SYSTEM]\nBOOT=main.iet\nCHARSET=utf-8\nSAVEPATH=save\n");
    Put(original + "/main.iet", "[exit]\n");
    fs::create_directories(original + "/save");
    ASSERT_EQ(std::system(("cp -al " + original + " " + copy).c_str()), 0);
    std::string output;
    EXPECT_EQ(RunProgram(copy, dir.Path(), output), 1) << output;
    const std::string shown = OnlyBox(output);
    ASSERT_EQ(shown.rfind("[message box] 起動エラー: ", 0), 0u) << output;
    EXPECT_NE(
        shown.find(
            "ゲームフォルダのファイル「main.iet」には、ゲームフォルダの中に見つからない別の名前（ハードリンク）があるため"),
        std::string::npos)
        << shown;
    EXPECT_NE(shown.find("main.iet has more than one name"), std::string::npos) << shown;
    EXPECT_NE(shown.find("copy the game folder without its hard links"), std::string::npos) << shown;
    // The copy the box asks for, made from the folder refused, starts.
    const std::string command = AdvisedCopy(shown, copy, copied);
    ASSERT_NE(command, "") << shown;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    EXPECT_EQ(RunProgram(copied, dir.Path(), output), 0) << output;
    EXPECT_EQ(output.find("[message box]"), std::string::npos) << output;

    // A script the game calls later, its other name outside the game folder: the box tells, and the
    // game goes on to its end.
    Put(copied + "/main.iet", "[call file=\"chapter.iet\"]\n[exit]\n");
    Put(dir.Path() + "/elsewhere/chapter.iet", "[return]\n");
    ASSERT_EQ(::link((dir.Path() + "/elsewhere/chapter.iet").c_str(), (copied + "/chapter.iet").c_str()), 0);
    EXPECT_EQ(RunProgram(copied, dir.Path(), output), 0) << output;
    EXPECT_NE(output.find("[message box] ゲームフォルダのハードリンク: ゲームフォルダのファイル「chapter.iet」"),
              std::string::npos)
        << output;
}

// An author's game made into an archive by tar, where one script has two names (main.iet and
// main_backup.iet: a hard link in the archive) and a chapter three in two folders, unpacked by tar
// as the player: the game starts and reads its scripts by any of their names. Once the player's
// programs give the script a name outside the game folder (a tool that deduplicates his files), it
// is refused, and the copy the box asks for (which, unlike "cp -a", keeps no hard links) starts.
TEST(HardLinkRule, AGameUnpackedByTarWithOneScriptUnderTwoNamesStarts) {
    kestrin_test::TempDir dir;
    const std::string author = dir.Path() + "/author";
    Put(author + "/Hoshizora/system.ini", "[SYSTEM]\nBOOT=main.iet\nCHARSET=utf-8\nSAVEPATH=save\n");
    Put(author + "/Hoshizora/main.iet",
        "[var name=\"g.runs\" data=\"$g.runs+1\"]\n[call file=\"scenario/chapter.iet\"]\n"
        "[call file=\"old/chapter_1.iet\"]\n[exit]\n");
    Put(author + "/Hoshizora/scenario/chapter.iet", "[var name=\"g.chapter\" data=\"$g.chapter+1\"]\n[return]\n");
    ASSERT_EQ(::link((author + "/Hoshizora/main.iet").c_str(), (author + "/Hoshizora/main_backup.iet").c_str()), 0);
    fs::create_directories(author + "/Hoshizora/old");
    for (const char* name : {"/scenario/chapter_backup.iet", "/old/chapter_1.iet"})
        ASSERT_EQ(::link((author + "/Hoshizora/scenario/chapter.iet").c_str(), (author + "/Hoshizora" + name).c_str()),
                  0);
    const std::string archive = dir.Path() + "/Hoshizora.tar";
    ASSERT_EQ(std::system(("tar -cf " + archive + " -C " + author + " Hoshizora").c_str()), 0);
    const std::string listing = dir.Path() + "/listing.txt";
    ASSERT_EQ(std::system(("tar -tvf " + archive + " > " + listing).c_str()), 0);
    EXPECT_NE(kestrin_test::ReadFileBytes(listing).find(" link to Hoshizora/"), std::string::npos)
        << kestrin_test::ReadFileBytes(listing);

    const std::string player = dir.Path() + "/games";
    const std::string game = player + "/Hoshizora";
    fs::create_directories(player);
    ASSERT_EQ(std::system(("tar -xf " + archive + " -C " + player).c_str()), 0);
    struct stat st;
    ASSERT_EQ(::stat((game + "/main.iet").c_str(), &st), 0);
    EXPECT_EQ(st.st_nlink, 2u);
    ASSERT_EQ(::stat((game + "/old/chapter_1.iet").c_str(), &st), 0);
    EXPECT_EQ(st.st_nlink, 3u);
    const std::string out = dir.Path() + "/out";
    fs::create_directories(out);
    RunHarness(game, game + "/save", out);
    const std::string vars = kestrin_test::ReadFileBytes(out + "/vars.txt");
    const std::string trace = kestrin_test::ReadFileBytes(out + "/trace.txt");
    EXPECT_EQ(VarOf(vars, "g.runs"), "1") << trace;
    EXPECT_EQ(VarOf(vars, "g.chapter"), "2") << trace;
    EXPECT_EQ(trace.find("more than one name"), std::string::npos) << trace;
    std::string output;
    EXPECT_EQ(RunProgram(game, dir.Path(), output), 0) << output;
    EXPECT_EQ(output.find("[message box]"), std::string::npos) << output;

    // A name outside the game folder: refused, and the box's copy starts with every file of one name.
    fs::create_directories(dir.Path() + "/deduplicated");
    ASSERT_EQ(::link((game + "/main.iet").c_str(), (dir.Path() + "/deduplicated/main.iet").c_str()), 0);
    EXPECT_EQ(RunProgram(game, dir.Path(), output), 1) << output;
    const std::string command = AdvisedCopy(OnlyBox(output), game, player + "/Hoshizora copy");
    ASSERT_NE(command, "") << output;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    for (const char* name : {"/main.iet", "/main_backup.iet", "/old/chapter_1.iet", "/scenario/chapter.iet"}) {
        ASSERT_EQ(::stat((player + "/Hoshizora copy" + name).c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_nlink, 1u) << name;
    }
    EXPECT_EQ(RunProgram("'" + player + "/Hoshizora copy'", dir.Path(), output), 0) << output;
    EXPECT_EQ(output.find("[message box]"), std::string::npos) << output;
}

// Under a user of its own (the player), while the kernel protects hard links: a file of another
// user that the player may not write, with a second name outside the game folder, is read as any
// file (the player's programs could not have linked it), and the file functions tell of it as of
// any file; one the player owns or may write stays refused as code, and "file_crc" tells nothing of
// it, while "file_exist" finds it (its being there tells nothing of its other name); one of his with
// both names in the game folder reads. The game, its saves and the harness lie where that user can
// reach them (not below the build folder, which may lie in a home of mode 0700).
TEST(HardLinkRule, AFileThePlayerCouldNotHaveLinkedReadsAsAnyFile) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving files to other users and running as one needs root";
    if (kestrin_test::ReadFileBytes("/proc/sys/fs/protected_hardlinks").rfind("1", 0) != 0)
        GTEST_SKIP() << "the kernel does not protect hard links here (fs.protected_hardlinks is not 1)";
    const unsigned player = 4242;
    kestrin_test::SharedTempDir dir;
    ASSERT_NE(dir.Path(), "");
    const std::string harness = dir.CopyProgram(kHarness);
    ASSERT_NE(harness, "");
    const std::string game = dir.Path() + "/game";
    const std::string out = dir.Path() + "/out";
    const std::string save = dir.Path() + "/save";
    fs::create_directories(out);
    fs::create_directories(save);
    ASSERT_EQ(::chown(out.c_str(), player, player), 0);
    ASSERT_EQ(::chown(save.c_str(), player, player), 0);
    Put(game + "/system.ini", "[SYSTEM]\nBOOT=main.iet\nCHARSET=utf-8\n");
    struct Case {
        const char* name;
        unsigned owner;
        mode_t mode;
        const char* store;  // where its other name lies
        bool reads;
    } cases[] = {
        {"theirs", kestrin_test::kOtherUser, 0444, "store", true},     // a store of another user's (Nix, Flatpak)
        {"system", 0, 0644, "store", true},                            // root's, as a package installs it
        {"mine", player, 0444, "store", false},                        // the player's own: he could link it
        {"writable", kestrin_test::kOtherUser, 0666, "store", false},  // another's he may write: likewise
        {"twin", player, 0444, "game/backup", true},                   // his, both names in the game folder
    };
    std::string script;
    for (const Case& c : cases) {
        const std::string file = dir.Path() + "/" + c.store + "/" + c.name + ".iet";
        Put(file, std::string("[var name=\"g.") + c.name + "\" data=\"1\"]\n[return]\n");
        ASSERT_EQ(::chown(file.c_str(), c.owner, c.owner), 0);
        ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
        ASSERT_EQ(::link(file.c_str(), (game + "/" + c.name + ".iet").c_str()), 0);
        script += std::string("[call file=\"") + c.name + ".iet\"]\n[var system=\"file_exist\" name=\"e_" + c.name +
                  "\" file=\"" + c.name + ".iet\"]\n[var system=\"file_crc\" name=\"c_" + c.name + "\" file=\"" +
                  c.name + ".iet\"]\n";
    }
    Put(game + "/main.iet", script + "[exit]\n");
    // As it lies, then mounted read-only (as a Nix store is), where no link can be made now but the
    // bits still say whom the file lets write it.
    for (const bool readOnly : {false, true}) {
        SCOPED_TRACE(readOnly ? "read-only" : "writable file system");
        ReadOnlyBind bind;
        if (readOnly) {
            ASSERT_TRUE(bind.Mount(game)) << "cannot bind-mount the game read-only";
        }
        fs::remove(out + "/vars.txt");
        RunHarness(game, save, out,
                   "HOME=" + out + " setpriv --reuid=" + std::to_string(player) + " --regid=" + std::to_string(player) +
                       " --clear-groups ",
                   harness);
        const std::string vars = kestrin_test::ReadFileBytes(out + "/vars.txt");
        const std::string trace = kestrin_test::ReadFileBytes(out + "/trace.txt");
        ASSERT_FALSE(vars.empty()) << trace;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(VarOf(vars, std::string("g.") + c.name), c.reads ? "1" : "(unset)") << trace;
            EXPECT_EQ(VarOf(vars, std::string("e_") + c.name), "1");
            EXPECT_EQ(VarOf(vars, std::string("c_") + c.name) != "", c.reads);
            const std::string refused =
                std::string("refusing to read ") + c.name + ".iet as the game's code: it has more than one name";
            EXPECT_EQ(trace.find(refused) != std::string::npos, !c.reads) << trace;
        }
    }
}

}  // namespace
