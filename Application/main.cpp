// Entry point of the kestrin executable: kestrin [GAME] [switches...]
#include "Application/EngineFactories.h"
#include "Application/PlatformServicesScope.h"
#include "Application/RunApplication.h"
#include "CORE/Platform/DisplayLoss.h"
#include "CORE/Platform/ExitGuard.h"
#include "CORE/Platform/ICloseSignals.h"

int KestrinMain(int argc, char** argv);

int main(int argc, char** argv) {
    // The desktop's services, for the whole run; the start-up tests call KestrinMain with
    // their own.
    kestrin::PlatformServicesScope services(kestrin::RealPlatformServices());
    // First of all: from here on SIGINT, SIGTERM and SIGHUP close the game through its leave
    // path, even when they arrive during start-up; SIGPIPE no longer ends it.
    kestrin::GetCloseSignals()->Install();
    // The application object runs the game's interpreter (start-up tests leave it out).
    kestrin::DefaultScriptFactory() = kestrin::MainScriptFactory();
    // Once the game has left and saved, the process ends within a second whatever SDL's
    // teardown still waits on (a stopped sound or X server).
    kestrin::AfterLeaveHook() = [] { kestrin::ExitGuard::ArmForTeardown(); };
    const int status = KestrinMain(argc, argv);
    // The game has left and saved. Once the display went away, what would still be released
    // here (the window system's SDL video, the GL driver) sits on the dead connection.
    kestrin::DisplayLoss::ExitIfLost(status);
    return status;
}
