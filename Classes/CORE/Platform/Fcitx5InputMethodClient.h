#pragma once
// The fcitx5 input method over the session bus: an input context whose input panel (preedit,
// candidates) the client draws itself.
//
// The context names no X display: fcitx5 strips the client-drawn panel from contexts of an "x11:"
// display (unless its daemon runs with FCITX_X11_USE_CLIENT_SIDE_UI) and shows its own candidate
// window for them. A context outside its focus groups keeps the panel, and keeps its focus
// whatever other contexts of the window (SDL's own) ask for.
#include <memory>
#include <string>

#include "CORE/Platform/IDbusConnection.h"
#include "CORE/Platform/IInputMethodClient.h"
#include "CORE/Platform/InputMethodEvents.h"

namespace kestrin {

class Fcitx5InputMethodClient : public IInputMethodClient {
public:
    // Capabilities asked for: preedit, formatted preedit, the input panel drawn by the client.
    static constexpr uint64_t kCapabilities = (1ull << 1) | (1ull << 4) | (1ull << 39);

    // What the context gives fcitx5 as its display: a name of no focus group of fcitx5's.
    static constexpr const char* kDisplay = "kestrin";

    // How long a key waits for fcitx5's answer, longer than kCallTimeoutMs: fcitx5 answers the
    // first key of a new context, and Anthy the first conversion after the daemon started (it
    // reads its dictionary then), tens of milliseconds later than other keys, more on a busy
    // machine; a key answered late reaches the game as typed text beside the composition.
    static constexpr int kKeyTimeoutMs = 250;

    explicit Fcitx5InputMethodClient(std::unique_ptr<IDbusConnection> sessionBus);
    ~Fcitx5InputMethodClient() override;

    const char* GetName() const override { return "fcitx5"; }
    bool Open() override;
    bool IsUsable() const override { return m_usable; }
    void FocusIn() override;
    void FocusOut() override;
    void Reset() override;
    void SetCursorRect(int x, int y, int width, int height) override;
    bool ProcessKey(const SInputMethodKey& key, std::vector<SWindowEvent>& said) override;
    void Poll(std::vector<SWindowEvent>& out) override;

private:
    // ProcessKey without what was said meanwhile.
    bool AskAboutKey(const SInputMethodKey& key);
    void SendToContext(const char* member, std::vector<DbusValue> args = {});
    void Handle(const SDbusMessage& signal);
    // The composition: the preedit asked for, else the panel's (fcitx5 puts it there when the
    // player turned the preedit in applications off).
    void ShowComposition();
    void NoteMalformed(const char* what);
    void GiveUp(const char* why);

    std::unique_ptr<IDbusConnection> m_connection;
    std::string m_context;
    bool m_usable = false;
    int m_timeouts = 0;
    bool m_focusAgain = false;  // ask for the focus again before the next key
    bool m_notedMalformed = false;
    std::string m_preedit, m_panelPreedit;
    InputMethodEvents m_events;
};

}  // namespace kestrin
