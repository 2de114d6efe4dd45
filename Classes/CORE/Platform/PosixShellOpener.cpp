#include "CORE/Platform/PosixShellOpener.h"

#include "CORE/CLogWindow.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <vector>

extern char** environ;

namespace kestrin {

namespace {
IShellOpener* g_shellOpener = nullptr;
std::vector<pid_t> g_children;

// Collects handlers that have exited, so no zombies pile up.
void ReapChildren() {
    for (size_t i = 0; i < g_children.size();) {
        int status = 0;
        pid_t r = waitpid(g_children[i], &status, WNOHANG);
        if (r == g_children[i] || (r < 0 && errno == ECHILD)) {
            g_children.erase(g_children.begin() + static_cast<long>(i));
        } else {
            ++i;
        }
    }
}
}  // namespace

void PosixShellOpener::Run(const std::vector<std::string>& arguments) {
    ReapChildren();
    if (arguments.empty()) return;
    std::vector<std::string> copies = arguments;
    std::vector<char*> argv;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // The handler starts with the signals' usual meaning: the game ignores SIGPIPE, and an
    // ignored signal would stay ignored across the exec.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    // The handler gets 0, 1 and 2 only. The engine opens everything close-on-exec, but a
    // library may not, and a browser that stays open would keep the game's files (its disc
    // or USB stick) busy and could read or write through them.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    int err = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (err != 0) {
        Log(ELogLevel::Error, "OpenWithShell", "cannot start %s: %s", argv[0], std::strerror(err));
        return;
    }
    g_children.push_back(pid);
}

IShellOpener* GetShellOpener() {
    static PosixShellOpener desktop;
    return g_shellOpener ? g_shellOpener : &desktop;
}

void SetShellOpener(IShellOpener* opener) { g_shellOpener = opener; }

}  // namespace kestrin
