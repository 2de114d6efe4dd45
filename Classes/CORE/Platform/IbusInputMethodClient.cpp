#include "CORE/Platform/IbusInputMethodClient.h"

#include <signal.h>
#include <sys/types.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "CORE/CLogWindow.h"
#include "CORE/Platform/LibdbusConnection.h"

namespace kestrin {

namespace {

const char kService[] = "org.freedesktop.IBus";
const char kContextInterface[] = "org.freedesktop.IBus.InputContext";
constexpr uint32_t kReleaseMask = 1u << 30;

std::string Env(const EnvironmentLookup& lookup, const char* name) {
    const char* value = lookup ? lookup(name) : std::getenv(name);
    return value ? value : "";
}

// The lines of a small text file, without their line ends; opened close-on-exec, as every
// descriptor of the engine is (std::ifstream's are not).
std::vector<std::string> ReadLines(const std::string& path, size_t most) {
    std::vector<std::string> lines;
    std::FILE* file = std::fopen(path.c_str(), "re");
    if (!file) return lines;
    char* buffer = nullptr;
    size_t capacity = 0;
    ssize_t length;
    while (lines.size() < most && (length = ::getline(&buffer, &capacity, file)) >= 0) {
        lines.emplace_back(buffer, static_cast<size_t>(length));
        if (!lines.back().empty() && lines.back().back() == '\n') lines.back().pop_back();
    }
    std::free(buffer);
    std::fclose(file);
    return lines;
}

std::string FirstLine(const std::string& path) {
    const std::vector<std::string> lines = ReadLines(path, 1);
    std::string line = lines.empty() ? std::string() : lines[0];
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r' || line.back() == '\t')) line.pop_back();
    return line;
}

// The text of a serialized IBusText: (name, attachments, text, attributes); false when the
// value has another shape.
bool ReadText(const DbusValue& value, std::string& out) {
    const DbusValue& text = value.Unwrapped();
    std::string name;
    if (text.type != '(' || !text.Item(0) || !text.Item(0)->GetString(name) || name != "IBusText") return false;
    const DbusValue* body = text.Item(2);
    return body && body->GetString(out);
}

}  // namespace

IbusInputMethodClient::IbusInputMethodClient(std::unique_ptr<IDbusConnection> connection)
    : m_connection(std::move(connection)) {}

IbusInputMethodClient::~IbusInputMethodClient() {
    if (m_usable) SendToContext("Destroy");
}

std::string IbusInputMethodClient::FindAddress(const EnvironmentLookup& lookup) {
    const std::string direct = Env(lookup, "IBUS_ADDRESS");
    if (!direct.empty()) return direct;
    std::string file = Env(lookup, "IBUS_ADDRESS_FILE");
    if (file.empty()) {
        std::string machine = FirstLine("/var/lib/dbus/machine-id");
        if (machine.empty()) machine = FirstLine("/etc/machine-id");
        if (machine.empty()) machine = "machine-id";
        // DISPLAY is host:number.screen; the host defaults to "unix", the number to 0.
        const std::string display = Env(lookup, "DISPLAY");
        const size_t colon = display.find(':');
        std::string host = display.substr(0, colon);
        std::string number = "0";
        if (colon != std::string::npos) {
            number = display.substr(colon + 1);
            number = number.substr(0, number.find('.'));
        }
        if (host.empty()) host = "unix";
        std::string config = Env(lookup, "XDG_CONFIG_HOME");
        if (config.empty()) {
            const std::string home = Env(lookup, "HOME");
            if (home.empty()) return std::string();
            config = home + "/.config";
        }
        file = config + "/ibus/bus/" + machine + "-" + host + "-" + number;
    }
    std::string address;
    long pid = -1;
    for (const std::string& line : ReadLines(file, SIZE_MAX)) {
        if (line.compare(0, 13, "IBUS_ADDRESS=") == 0) address = line.substr(13);
        if (line.compare(0, 16, "IBUS_DAEMON_PID=") == 0) pid = std::strtol(line.c_str() + 16, nullptr, 10);
    }
    // A file left behind by a daemon that has gone leads nowhere.
    if (pid <= 0 || kill(static_cast<pid_t>(pid), 0) != 0) return std::string();
    return address;
}

bool IbusDoesNotAnswer(std::string& error, const EnvironmentLookup& lookup) {
    const std::string address = IbusInputMethodClient::FindAddress(lookup);
    return !address.empty() && !LibdbusConnection::Answers(address, IInputMethodClient::kOpenTimeoutMs, error);
}

bool IbusInputMethodClient::Open() {
    SDbusMessage create{
        kService, "/org/freedesktop/IBus", kService, "CreateInputContext", {DbusValue::String("Kestrin")}};
    m_context = OpenInputContext(*m_connection, create, kContextInterface);
    if (m_context.empty()) return true;
    m_usable = true;
    SendToContext("SetCapabilities", {DbusValue::Uint32(kCapabilities)});
    // Told the preedit's mode, the client commits a composition that wants it when the focus
    // leaves; otherwise the daemon commits it itself, after our focus went, to a text that ended.
    SDbusMessage commitPreedit{kService,
                               m_context,
                               "org.freedesktop.DBus.Properties",
                               "Set",
                               {DbusValue::String(kContextInterface), DbusValue::String("ClientCommitPreedit"),
                                DbusValue::Variant(DbusValue::Struct({DbusValue::Bool(true)}))}};
    if (!m_connection->Send(commitPreedit)) GiveUp("the connection to IBus broke");
    return !m_usable;
}

void IbusInputMethodClient::SendToContext(const char* member, std::vector<DbusValue> args) {
    if (!m_usable) return;
    SDbusMessage call{kService, m_context, kContextInterface, member, std::move(args)};
    if (!m_connection->Send(call)) GiveUp("the connection to IBus broke");
}

void IbusInputMethodClient::FocusIn() {
    m_focused = true;
    m_focusTaken = false;
    // SDL's own context asks for the focus on the same window events over a connection of its
    // own, and the daemon may take its request after ours: ours then loses the engine, which
    // the daemon tells it (the preedit, auxiliary text and table are cleared), and SettleFocus
    // takes the focus back.
    TakeFocus();
}

void IbusInputMethodClient::TakeFocus() {
    // The daemon keeps a context whose focus another context took marked as focused and
    // ignores its FocusIn: a FocusOut first makes the FocusIn count.
    SendToContext("FocusOut");
    SendToContext("FocusIn");
}

bool IbusInputMethodClient::HoldsFocus() {
    std::vector<DbusValue> reply;
    SDbusMessage call{kService, "/org/freedesktop/IBus", kService, "CurrentInputContext", {}};
    const EDbusReply answer = m_connection->Call(call, kCallTimeoutMs, reply);
    // Only keys count time-outs; a daemon that is late here is not asked again until a key
    // gets its answer in time.
    if (answer == EDbusReply::TimedOut) m_focusUnknown = true;
    std::string focused;
    // An answer that names nothing says nothing.
    return answer != EDbusReply::Replied || reply.empty() || !reply[0].GetString(focused) || focused == m_context;
}

void IbusInputMethodClient::FocusOut() {
    m_focused = false;
    m_focusTaken = false;
    EndPreedit();
    SendToContext("FocusOut");
}

void IbusInputMethodClient::Reset() {
    EndPreedit();
    SendToContext("Reset");
}

void IbusInputMethodClient::EndPreedit() {
    if (m_preeditVisible && !m_preedit.empty() && m_preeditMode == kPreeditCommit) m_events.AddCommit(m_preedit);
    m_preedit.clear();
    m_preeditVisible = false;
    m_preeditMode = kPreeditClear;
}

void IbusInputMethodClient::SettleFocus() {
    if (!m_usable || !m_focused || !m_focusTaken) return;
    m_focusTaken = false;
    // The window system has read the display's events that came before the daemon's word: the
    // window still has the keyboard, so the context that took the engine is SDL's own (or one
    // that asked without a window focus change); ours takes it back.
    if (!m_focusUnknown && !HoldsFocus() && m_usable) TakeFocus();
}

void IbusInputMethodClient::SetCursorRect(int x, int y, int width, int height) {
    SendToContext("SetCursorLocation",
                  {DbusValue::Int32(x), DbusValue::Int32(y), DbusValue::Int32(width), DbusValue::Int32(height)});
}

bool IbusInputMethodClient::ProcessKey(const SInputMethodKey& key, std::vector<SWindowEvent>& said) {
    const bool taken = AskAboutKey(key);
    if (!m_usable) return taken;
    // An engine that passes a key on may commit first (a Hangul syllable before Return): the
    // daemon sends that before its answer.
    m_connection->TakeSignalsBeforeReply([this](const SDbusMessage& signal) {
        Handle(signal);
        return m_usable;
    });
    Flush(said);
    return taken;
}

bool IbusInputMethodClient::AskAboutKey(const SInputMethodKey& key) {
    if (!m_usable) return false;
    // A key goes to the engine of the focused context: SDL's own must not have the focus.
    if (!key.release && !m_focusUnknown && !HoldsFocus()) {
        if (!m_usable) return false;
        TakeFocus();
    }
    if (!m_usable) return false;
    // IBus counts key codes from the evdev code, 8 below X's.
    const uint32_t keycode = key.keycode >= 8 ? key.keycode - 8 : 0;
    const uint32_t state = key.state | (key.release ? kReleaseMask : 0u);
    SDbusMessage call{kService,
                      m_context,
                      kContextInterface,
                      "ProcessKeyEvent",
                      {DbusValue::Uint32(key.keysym), DbusValue::Uint32(keycode), DbusValue::Uint32(state)}};
    std::vector<DbusValue> reply;
    switch (m_connection->Call(call, kCallTimeoutMs, reply)) {
        case EDbusReply::TimedOut:
            if (++m_timeouts >= kTimeoutsToClose) GiveUp("IBus stopped answering");
            return false;
        case EDbusReply::Failed:
            if (!m_connection->IsConnected()) GiveUp("the connection to IBus broke");
            return false;
        case EDbusReply::Replied: break;
    }
    m_timeouts = 0;
    m_focusUnknown = false;
    bool handled = false;
    if (reply.empty() || !reply[0].GetBool(handled)) {
        NoteMalformed("key reply");
        return false;
    }
    return handled;
}

void IbusInputMethodClient::Poll(std::vector<SWindowEvent>& out) {
    if (!m_usable) return;
    m_connection->TakeSignals([this](const SDbusMessage& signal) {
        Handle(signal);
        return m_usable;
    });
    if (m_usable && !m_connection->IsConnected()) GiveUp("the connection to IBus broke");
    Flush(out);
}

void IbusInputMethodClient::Flush(std::vector<SWindowEvent>& out) {
    m_events.SetComposition(m_preeditVisible ? m_preedit : std::string());
    if (m_tableVisible) {
        m_events.SetCandidates(m_page, m_pageSelection);
    } else {
        m_events.SetCandidates({}, -1);
    }
    m_events.Flush(out);
}

void IbusInputMethodClient::Handle(const SDbusMessage& signal) {
    if (signal.interface == "org.freedesktop.DBus.Local" && signal.member == "Disconnected") {
        GiveUp("IBus closed the connection");
        return;
    }
    if (signal.interface != kContextInterface || signal.path != m_context) return;
    const std::vector<DbusValue>& args = signal.args;
    const std::string& member = signal.member;
    if (member == "CommitText") {
        std::string text;
        if (args.empty() || !ReadText(args[0], text)) return NoteMalformed("CommitText");
        m_events.AddCommit(text);
    } else if (member == "UpdatePreeditText" || member == "UpdatePreeditTextWithMode") {
        std::string text;
        bool visible = false;
        uint32_t mode = kPreeditClear;
        const bool withMode = member == "UpdatePreeditTextWithMode";
        if (args.size() < (withMode ? 4u : 3u) || !ReadText(args[0], text) || !args[2].GetBool(visible) ||
            (withMode && !args[3].GetUint32(mode))) {
            return NoteMalformed(member.c_str());
        }
        m_preedit = text;
        m_preeditVisible = visible;
        m_preeditMode = mode == kPreeditCommit ? kPreeditCommit : kPreeditClear;
        NoteCleared(!visible);
    } else if (member == "ShowPreeditText" || member == "HidePreeditText") {
        m_preeditVisible = member == "ShowPreeditText";
        NoteCleared(!m_preeditVisible);
    } else if (member == "UpdateAuxiliaryText" || member == "HideAuxiliaryText") {
        // The auxiliary text is not shown; that the daemon hides it may say that ours lost the engine.
        bool visible = false;
        NoteCleared(member == "HideAuxiliaryText" || (args.size() >= 2 && args[1].GetBool(visible) && !visible));
    } else if (member == "UpdateLookupTable") {
        // (name, attachments, page size, cursor, cursor shown, round, orientation, candidates,
        // labels); the game shows the cursor's page.
        bool visible = false;
        const DbusValue& table = args.empty() ? DbusValue() : args[0].Unwrapped();
        uint32_t pageSize = 0, cursor = 0;
        bool cursorShown = false;
        std::string name;
        const DbusValue* list = table.Item(7);
        if (args.size() < 2 || !args[1].GetBool(visible) || table.type != '(' || !table.Item(0) ||
            !table.Item(0)->GetString(name) || name != "IBusLookupTable" || !table.Item(2) ||
            !table.Item(2)->GetUint32(pageSize) || !table.Item(3) || !table.Item(3)->GetUint32(cursor) ||
            !table.Item(4) || !table.Item(4)->GetBool(cursorShown) || !list || list->type != 'a') {
            return NoteMalformed("UpdateLookupTable");
        }
        const size_t count = list->items.size();
        const size_t size = pageSize > 0 && pageSize <= kMaxPageSize ? pageSize : kMaxPageSize;
        const size_t first = cursor < count ? cursor - cursor % size : 0;
        std::vector<std::string> page;
        for (size_t i = first; i < count && i < first + size; ++i) {
            std::string text;
            if (!ReadText(list->items[i], text)) return NoteMalformed("UpdateLookupTable");
            page.push_back(text);
        }
        m_page = page;
        m_pageSelection = cursorShown && cursor < count ? static_cast<int>(cursor - first) : -1;
        m_tableVisible = visible;
        NoteCleared(!visible);
    } else if (member == "ShowLookupTable" || member == "HideLookupTable") {
        m_tableVisible = member == "ShowLookupTable";
        NoteCleared(!m_tableVisible);
    } else if (member == "ForwardKeyEvent") {
        uint32_t keysym = 0, keycode = 0, state = 0;
        if (args.size() < 3 || !args[0].GetUint32(keysym) || !args[1].GetUint32(keycode) || !args[2].GetUint32(state))
            return NoteMalformed("ForwardKeyEvent");
        m_events.AddKey(keysym, state & ~kReleaseMask, (state & kReleaseMask) != 0);
    }
}

void IbusInputMethodClient::NoteCleared(bool cleared) {
    // When another context takes the engine the daemon clears ours: preedit, auxiliary text
    // and table come hidden. Engines hide them too; SettleFocus asks who holds the focus.
    if (cleared && m_focused) m_focusTaken = true;
}

void IbusInputMethodClient::NoteMalformed(const char* what) {
    if (m_notedMalformed) return;
    m_notedMalformed = true;
    Log(ELogLevel::Warning, "input method", "IBus sent a malformed %s; it is ignored", what);
}

void IbusInputMethodClient::GiveUp(const char* why) {
    if (!m_usable) return;
    m_usable = false;
    Log(ELogLevel::Note, "input method", "%s; keys are typed without an input method from now on", why);
}

}  // namespace kestrin
