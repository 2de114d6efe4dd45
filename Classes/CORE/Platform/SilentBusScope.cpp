#include "CORE/Platform/SilentBusScope.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "CORE/CLogWindow.h"
#include "CORE/Platform/LibdbusConnection.h"

namespace kestrin {

namespace {

// An address that libdbus fails on at once, without a word.
const char kNoBus[] = "disabled:";
const char kNotLocal[] = "not a local socket address, which could hold the start on a network";

}  // namespace

SilentBusScope::SilentBusScope() {
    const char* session = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!session) {
        Hide(m_session, "DBUS_SESSION_BUS_ADDRESS");
        return;
    }
    if (std::strcmp(session, kNoBus) == 0) return;
    const auto start = std::chrono::steady_clock::now();
    std::string error;
    switch (LibdbusConnection::Probe(session, kProbeMs, error)) {
        case EBusAnswer::Answered: break;
        case EBusAnswer::Refused:
            // libdbus fails as fast on its own; hidden all the same, since of an address of
            // several entries only the first was tried.
            Hide(m_session, "DBUS_SESSION_BUS_ADDRESS");
            return;
        case EBusAnswer::NotLocal: error = kNotLocal; [[fallthrough]];
        case EBusAnswer::Silent:
            Log(ELogLevel::Note, "session bus", "%s (%s); SDL and the input method go without it", error.c_str(),
                session);
            Hide(m_session, "DBUS_SESSION_BUS_ADDRESS");
            m_sessionSilent = true;
            return;
    }
    // The system bus: libdbus's default socket unless the environment names another. One that
    // refuses or is not there costs libdbus nothing, and SDL goes on without it.
    const char* system = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    const std::string systemAddress = system ? system : "unix:path=/var/run/dbus/system_bus_socket";
    if (systemAddress == kNoBus) return;
    const long spent = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    const int left = static_cast<int>(std::max(1L, kProbeMs - spent));
    const EBusAnswer answer = LibdbusConnection::Probe(systemAddress, left, error);
    if (answer == EBusAnswer::NotLocal) error = kNotLocal;
    if (answer == EBusAnswer::Silent || answer == EBusAnswer::NotLocal) {
        Log(ELogLevel::Note, "system bus", "%s (%s); SDL goes without it", error.c_str(), systemAddress.c_str());
        Hide(m_system, "DBUS_SYSTEM_BUS_ADDRESS");
    }
}

void SilentBusScope::Restore() {
    Put(m_system);
    Put(m_session);
}

void SilentBusScope::Hide(SHidden& saved, const char* variable) {
    saved.name = variable;
    if (const char* old = std::getenv(variable)) {
        saved.wasSet = true;
        saved.value = old;
    }
    saved.hidden = true;
    setenv(variable, kNoBus, 1);
}

void SilentBusScope::Put(SHidden& saved) {
    if (!saved.hidden) return;
    saved.hidden = false;
    if (saved.wasSet) {
        setenv(saved.name, saved.value.c_str(), 1);
    } else {
        unsetenv(saved.name);
    }
}

}  // namespace kestrin
