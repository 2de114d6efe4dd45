#pragma once
// SDL's video start connects to the session bus (for its input-method and screen-saver
// support) and, once that answered, to the system bus, each with a blocking connect and an
// authentication that waits without a time-out: a bus that hangs (its daemon stopped, or a
// socket that accepts and never answers) would hold the start, and SIGTERM with it, for good.
// For as long as this scope lives, a bus that does not answer is hidden from libdbus.
#include <string>

namespace kestrin {

class SilentBusScope {
public:
    // Tries the session bus and then the system bus, the whole first exchange of both (connect,
    // authentication, hello) within kProbeMs (more on a plainly busy machine: see
    // LibdbusConnection::kBusyExtraMs). A bus that is silent in that time, or whose
    // address cannot be tried in a bounded time (not a local socket), gets an address that
    // libdbus fails on at once, with one line on stderr saying which bus and why. So does a
    // session bus that refuses (nothing to lose) and a missing session bus address, for which
    // libdbus would autolaunch a bus: a fork of "dbus-launch" on every start, tens of
    // milliseconds, to find no input method anyway. SDL remembers a session bus that failed and
    // goes without D-Bus for the whole run.
    SilentBusScope();
    // Puts the addresses back (children started later get the player's environment).
    ~SilentBusScope() { Restore(); }
    SilentBusScope(const SilentBusScope&) = delete;
    SilentBusScope& operator=(const SilentBusScope&) = delete;

    void Restore();
    // The session bus was there but did not answer in time (or could not be tried): later
    // clients (fcitx5's) should not wait on it again.
    bool SessionBusSilent() const { return m_sessionSilent; }

    static constexpr int kProbeMs = 200;

private:
    struct SHidden {
        const char* name = nullptr;
        bool hidden = false;
        bool wasSet = false;
        std::string value;
    };
    static void Hide(SHidden& saved, const char* variable);
    static void Put(SHidden& saved);

    SHidden m_session;
    SHidden m_system;
    bool m_sessionSilent = false;
};

}  // namespace kestrin
