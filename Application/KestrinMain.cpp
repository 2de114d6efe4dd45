// The start-up and shutdown sequence of the kestrin executable.
#include "Application/ApplicationMessages.h"
#include "Application/RunApplication.h"
#include "CORE/CDynamicVariables.h"
#include "CORE/CGameLinkCensus.h"
#include "CORE/CInput.h"
#include "CORE/CLogWindow.h"
#include "CORE/CTimer.h"
#include "CORE/DisplayText.h"
#include "CORE/FolderWalk.h"
#include "CORE/Platform/IMessageBox.h"
#include "CORE/Platform/ProcessPaths.h"
#include "CORE/RuntimeConfiguration.h"
#include "CORE/StartUp.h"
#include "GRAPHICS/TweenRegistry.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace kestrin;

namespace {

const int kShowNormal = 1;

const char kUsage[] =
    "usage: kestrin [GAME] [/switch [value] ...]\n"
    "  GAME       a game folder, a game's .exe or its .pfs archive; without it, the folder of\n"
    "             this program\n"
    "  /fsr       draw with the software renderer\n"
    "  /s, /p     run or preview the game as a screen saver (SCREEN_SAVER=1 in system.ini)\n"
    "  Other switches and their values are passed to the game's scripts.\n"
    "Exit status: 0 when the game ends, 1 when it cannot start.\n"
    "Environment: KESTRIN_LOG_WINDOW=0 keeps the log window closed; SDL_VIDEODRIVER=dummy runs\n"
    "without a display.\n";

// "--help" anywhere; "-h" only alone, since games take "-h 480" as a switch of their own.
bool AsksForHelp(int argc, char** argv) {
    if (argc == 2 && argv[1] && std::strcmp(argv[1], "-h") == 0) return true;
    for (int i = 1; i < argc; ++i)
        if (argv[i] && std::strcmp(argv[i], "--help") == 0) return true;
    return false;
}

// Process-wide singletons, released in this order once the application object is gone.
void ReleaseSingletons() {
    CDynamicVariables::ReleaseInstance();
    CInput::ReleaseInstance();
    CLogWindow::ReleaseInstance();
    CTimer::ReleaseInstance();
    ClearTweenRegistry();
}

// What the player is told of a file of the game's code refused for another name, with what to do;
// "" when none was.
std::string LinkedCodeNotice() {
    const std::string file = FirstCodeRefusedForOtherNames();
    if (file.empty()) return std::string();
    return appmsg::kLinkedCodeBefore + file + appmsg::kLinkedCodeAfter + "\n\n" + file + appmsg::kLinkedCodeEnglish;
}

// What the player is told of saves an earlier version kept where they are not read, with what to do.
std::string OldSavesNotice(const std::vector<std::string>& folders, const std::string& saveFolder) {
    std::string shown;
    for (const std::string& folder : folders) shown += "\n" + PathToShow(folder);
    return appmsg::kOldSavesBefore + shown + "\n\n" + appmsg::kOldSavesMove + "\n" + PathToShow(saveFolder) + "\n\n" +
           appmsg::kOldSavesEnglish + "\n" + shown.substr(1) + "\n-> " + PathToShow(saveFolder);
}

// What the player is told of saves of a game gone from where it was, which may be this one's.
std::string FormerSavesNotice(const std::vector<SSaveFolderNotices::SFormer>& former, const std::string& saveFolder) {
    std::string shown;
    std::string english;
    for (const SSaveFolderNotices::SFormer& folder : former) {
        std::string paths;
        for (const std::string& path : folder.paths) paths += (paths.empty() ? "" : ", ") + PathToShow(path);
        shown += "\n" + PathToShow(folder.folder) + appmsg::kFormerSavesWas + paths + appmsg::kFormerSavesWasEnd;
        english += "\n" + PathToShow(folder.folder) + " (was at " + paths + ")";
    }
    return appmsg::kFormerSavesBefore + shown + "\n\n" + appmsg::kFormerSavesMove + "\n" + PathToShow(saveFolder) +
           "\n\n" + appmsg::kFormerSavesEnglish + english + "\n-> " + PathToShow(saveFolder);
}

}  // namespace

int KestrinMain(int argc, char** argv) {
    if (AsksForHelp(argc, argv)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // The environment is read here, once; the engine asks the configuration.
    SetRuntimeConfiguration(ReadRuntimeConfiguration());
    // The program (not the tests or tools built from the same library) shows a log window.
    CLogWindow::SetWindowEnabled(true);
    CDynamicVariables* dv = CDynamicVariables::GetInstance();

    // Command line: GAME, then switches; GAME stays bare token "0".
    const int gameIndex = FindGameArgument(argc, argv);
    ArgumentMap arguments;
    ParseArgumentVector(argc, argv, gameIndex, arguments);
    dv->SetMap("ApplicationArguments", arguments);

    // Folders and the root archive.
    const std::string executable = GetExecutablePath(argc > 0 ? argv[0] : nullptr);
    GameLocation location;
    std::string error;
    if (EnterGame(gameIndex ? argv[gameIndex] : "", executable, location, error)) {
        LogConsole("Kestrin: %s", error.c_str());
        LogConsole(
            "usage: kestrin [GAME] [/switch [value] ...]  (GAME: a game folder, a game's .exe or a .pfs; "
            "--help tells more)");
        ReleaseSingletons();
        return 1;
    }

    LoadSystemIni();

    // Screen-saver mode: "p" (preview) ends at once; without "s" (run) the settings box shows.
    if (dv->GetBool("ini.ScreenSaver")) {
        if (arguments.count("p") || arguments.count("P")) {
            ReleaseSingletons();
            return 0;
        }
        if (!arguments.count("s") && !arguments.count("S")) {
            ShowMessageBox(dv->GetString("ini.ScreenSaverTitle"), "", kMessageBoxOk);
            ReleaseSingletons();
            return 0;
        }
    }

    SSaveFolderNotices saves;
    const std::string saveFolder = PrepareSaveFolder(location.gameDataPath, dv->GetString("ini.SavePath"), &saves);
    if (saves.stopped) {
        // Closed while the game's code was read to find its saves: nothing of the game ran or
        // was written, and there is nothing to leave.
        LogConsole("Kestrin: closed before the game started");
        ReleaseSingletons();
        return 0;
    }
    dv->SetString("SaveDataPath", saveFolder);
    LogConsole("Kestrin: save folder %s", PathToShow(saveFolder).c_str());
    // Until the player has moved them: stderr is not where a player looks. A screen saver shows
    // no box (the line is enough there; the game itself will show it).
    if (!dv->GetBool("ini.ScreenSaver")) {
        if (!saves.unrecorded.empty())
            ShowMessageBox(OldSavesNotice(saves.unrecorded, saveFolder), appmsg::kOldSavesCaption,
                           kMessageBoxIconWarning);
        if (!saves.former.empty())
            ShowMessageBox(FormerSavesNotice(saves.former, saveFolder), appmsg::kFormerSavesCaption,
                           kMessageBoxIconWarning);
    }

    // A start that fails says why on stderr, beside the box, and is not reported as success.
    // A file of the game's code refused for another name is named in the box, with what to do:
    // stderr is not where a player looks.
    std::string failure;
    int status = 0;
    ForgetCodeRefusedForOtherNames();
    CGameLinkCensus::Forget();
    // Once the game runs, at once: the game may go on without the file, or end for want of it.
    // A box is shown from the main thread only (code read elsewhere is said on stderr alone).
    AfterStartHook() = [main = std::this_thread::get_id()] {
        auto tell = [main](const std::string&) {
            if (std::this_thread::get_id() == main)
                ShowMessageBox(LinkedCodeNotice(), appmsg::kLinkedCodeCaption, kMessageBoxIconWarning);
        };
        if (!FirstCodeRefusedForOtherNames().empty()) tell(std::string());
        SetCodeRefusedForOtherNamesListener(tell);
    };
    const RunResult result = RunApplication(kShowNormal, &failure);
    SetCodeRefusedForOtherNamesListener(nullptr);
    AfterStartHook() = nullptr;
    if (result == RunResult::Failed && CGameLinkCensus::WasStopped()) {
        // Closed (SIGTERM or the window's close) while the game folder's names were counted:
        // the start was cut short as asked, which is no failure and has no box to wait on.
        LogConsole("Kestrin: closed before the game started");
    } else if (result == RunResult::Failed) {
        LogConsole("Kestrin: cannot start: %s", failure.c_str());
        const std::string notice = LinkedCodeNotice();
        ShowMessageBox(notice.empty() ? std::string(appmsg::kStartError) : appmsg::kStartError + ("\n\n" + notice),
                       appmsg::kStartErrorCaption, kMessageBoxIconError);
        status = 1;
    }

    ReleaseSingletons();
    return status;
}
