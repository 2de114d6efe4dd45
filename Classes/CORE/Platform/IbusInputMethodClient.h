#pragma once
// The IBus input method over its own bus: an input context that asks for the preedit, the
// auxiliary text and the lookup table, so that IBus draws none of them itself.
#include <memory>
#include <string>

#include "CORE/Platform/IDbusConnection.h"
#include "CORE/Platform/IInputMethodClient.h"
#include "CORE/Platform/InputMethodEvents.h"

namespace kestrin {

class IbusInputMethodClient : public IInputMethodClient {
public:
    // Capabilities asked for: preedit, auxiliary text, lookup table, focus.
    static constexpr uint32_t kCapabilities = 1u | 2u | 4u | 8u;
    // The preedit's focus-out modes: dropped, or committed when the focus leaves or the text
    // input is reset. The client asks to be told the mode and commits itself, as GTK's does.
    static constexpr uint32_t kPreeditClear = 0;
    static constexpr uint32_t kPreeditCommit = 1;
    // Lookup tables have at most this many candidates to a page.
    static constexpr uint32_t kMaxPageSize = 16;

    explicit IbusInputMethodClient(std::unique_ptr<IDbusConnection> connection);
    ~IbusInputMethodClient() override;

    // The address of the running IBus bus: IBUS_ADDRESS, else the address file that
    // ibus-daemon writes ($XDG_CONFIG_HOME/ibus/bus/<machine id>-<display host>-<display
    // number>, or IBUS_ADDRESS_FILE) while its process lives. Empty when there is none.
    static std::string FindAddress(const EnvironmentLookup& lookup);

    const char* GetName() const override { return "IBus"; }
    bool Open() override;
    bool IsUsable() const override { return m_usable; }
    void FocusIn() override;
    void FocusOut() override;
    void Reset() override;
    void SetCursorRect(int x, int y, int width, int height) override;
    bool ProcessKey(const SInputMethodKey& key, std::vector<SWindowEvent>& said) override;
    void Poll(std::vector<SWindowEvent>& out) override;
    void SettleFocus() override;

private:
    // ProcessKey without what was said meanwhile.
    bool AskAboutKey(const SInputMethodKey& key);
    // Appends the events of what was said until now.
    void Flush(std::vector<SWindowEvent>& out);
    void SendToContext(const char* member, std::vector<DbusValue> args = {});
    void TakeFocus();
    // False when the daemon names another context as focused.
    bool HoldsFocus();
    void Handle(const SDbusMessage& signal);
    // The composition ends as its mode says: committed or dropped.
    void EndPreedit();
    void NoteCleared(bool cleared);
    void NoteMalformed(const char* what);
    void GiveUp(const char* why);

    std::unique_ptr<IDbusConnection> m_connection;
    std::string m_context;  // object path of our input context
    bool m_usable = false;
    int m_timeouts = 0;
    bool m_focused = false;
    bool m_focusUnknown = false;  // the last question about the focus went unanswered
    // The daemon took the engine from our context while the window had the focus (another
    // context asked for it): SettleFocus looks who holds it.
    bool m_focusTaken = false;
    bool m_notedMalformed = false;
    std::string m_preedit;
    bool m_preeditVisible = false;
    uint32_t m_preeditMode = kPreeditClear;
    std::vector<std::string> m_page;
    int m_pageSelection = -1;
    bool m_tableVisible = false;
    InputMethodEvents m_events;
};

}  // namespace kestrin
