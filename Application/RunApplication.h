#pragma once
// Steps after the save folder is fixed: create the application object and its window,
// then run the main loop until it ends. Deletes the application object before returning.

#include <cstdint>
#include <functional>
#include <string>

namespace kestrin {

enum class RunResult {
    Finished,  // the main loop ran and ended
    Failed,    // the window or the boot script failed: the caller shows the start-up error
    NotBuilt,  // this build has no window yet: start-up ends here
};

// showCommand: how the window is first shown (1 normal). On Failed, failure (when given)
// says what is missing or too large, and where it was looked for.
RunResult RunApplication(int showCommand, std::string* failure = nullptr);

// Called once the window is made and the boot script read, before the main loop runs; empty,
// nothing happens.
std::function<void()>& AfterStartHook();

// Called once the main loop has ended, the game has left and its saves are written, before
// the application object and its window go: the kestrin executable guards its teardown here;
// empty (unit tests of the start-up), nothing happens.
std::function<void()>& AfterLeaveHook();

// The window style that "system.ini" asks for: frameless, resizable or a fixed frame.
uint32_t WindowStyleFromIni();

}  // namespace kestrin
