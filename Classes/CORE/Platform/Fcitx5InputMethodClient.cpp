/*
 * Speaks to fcitx5 over the session bus through an IDbusConnection it owns. Open creates an input
 * context and asks for a panel the client draws. The focus, cursor and reset calls go to that
 * context, and each key is a call that waits for fcitx5's answer. Signals for the context, taken
 * after a key's reply or on Poll, become commits, composition, candidates and forwarded keys in
 * m_events, which ProcessKey and Poll flush to the caller. Once GiveUp has run, every later call
 * is dropped.
 */
#include "CORE/Platform/Fcitx5InputMethodClient.h"

#include <algorithm>
#include <chrono>

#include "CORE/CLogWindow.h"

namespace kestrin {

namespace {

const char kService[] = "org.fcitx.Fcitx5";
const char kContextInterface[] = "org.fcitx.Fcitx.InputContext1";

// A formatted text, a(si): its pieces' strings joined; false when the value has another shape.
bool ReadFormatted(const DbusValue& value, std::string& out) {
    const DbusValue& list = value.Unwrapped();
    if (list.type != 'a') return false;
    // Cleared first, so a failure partway leaves only the earlier pieces in out, which callers
    // drop on false. An empty array gives true and an empty string.
    out.clear();
    for (const DbusValue& piece : list.items) {
        std::string text;
        if (piece.type != '(' || !piece.Item(0) || !piece.Item(0)->GetString(text)) return false;
        out += text;
    }
    return true;
}

}  // namespace

Fcitx5InputMethodClient::Fcitx5InputMethodClient(std::unique_ptr<IDbusConnection> sessionBus)
    : m_connection(std::move(sessionBus)) {}

Fcitx5InputMethodClient::~Fcitx5InputMethodClient() {
    // Only a context that opened and was not given up is destroyed; SendToContext would drop the
    // call anyway once m_usable is false.
    if (m_usable) SendToContext("DestroyIC");
}

bool Fcitx5InputMethodClient::Open() {
    auto pair = [](const char* key, const std::string& value) {
        return DbusValue::Struct({DbusValue::String(key), DbusValue::String(value)});
    };
    SDbusMessage create{kService,
                        "/org/freedesktop/portal/inputmethod",
                        "org.fcitx.Fcitx.InputMethod1",
                        "CreateInputContext",
                        {DbusValue::Array("(ss)", {pair("program", "kestrin"), pair("display", kDisplay)})}};
    // An empty path means no context was created. Open then returns true, and it returns false
    // once the context is usable.
    m_context = OpenInputContext(*m_connection, create, kContextInterface);
    if (m_context.empty()) return true;
    // Set before SetCapability, since SendToContext drops every call while m_usable is false.
    m_usable = true;
    SendToContext("SetCapability", {DbusValue::Uint64(kCapabilities)});
    return false;
}

void Fcitx5InputMethodClient::SendToContext(const char* member, std::vector<DbusValue> args) {
    if (!m_usable) return;
    SDbusMessage call{kService, m_context, kContextInterface, member, std::move(args)};
    if (!m_connection->Send(call)) GiveUp("the connection to fcitx5 broke");
}

void Fcitx5InputMethodClient::FocusIn() {
    SendToContext("FocusIn");
    // SDL's own context asks for the focus on the same window events, and fcitx5 may take its
    // request after ours: the next key asks again.
    m_focusAgain = true;
}

void Fcitx5InputMethodClient::FocusOut() {
    // Cleared before the FocusOut, so a later key press does not ask for the focus again after the
    // window lost it.
    m_focusAgain = false;
    SendToContext("FocusOut");
}

void Fcitx5InputMethodClient::Reset() { SendToContext("Reset"); }

void Fcitx5InputMethodClient::SetCursorRect(int x, int y, int width, int height) {
    SendToContext("SetCursorRect",
                  {DbusValue::Int32(x), DbusValue::Int32(y), DbusValue::Int32(width), DbusValue::Int32(height)});
}

bool Fcitx5InputMethodClient::ProcessKey(const SInputMethodKey& key, std::vector<SWindowEvent>& said) {
    const bool taken = AskAboutKey(key);
    // AskAboutKey may have given up (a broken connection, too many timeouts). Then no signals are
    // taken and nothing is flushed, and the callback below stops being usable the moment Handle
    // gives up too.
    if (!m_usable) return taken;
    // fcitx5 sends a commit that comes of a key it passes on before its answer.
    m_connection->TakeSignalsBeforeReply([this](const SDbusMessage& signal) {
        Handle(signal);
        return m_usable;
    });
    m_events.Flush(said);
    return taken;
}

bool Fcitx5InputMethodClient::AskAboutKey(const SInputMethodKey& key) {
    if (!m_usable) return false;
    // Only a press sends the pending FocusIn; a release leaves m_focusAgain set for the next
    // press.
    if (m_focusAgain && !key.release) {
        m_focusAgain = false;
        SendToContext("FocusIn");
    }
    SDbusMessage call{kService,
                      m_context,
                      kContextInterface,
                      "ProcessKeyEvent",
                      {DbusValue::Uint32(key.keysym), DbusValue::Uint32(key.keycode), DbusValue::Uint32(key.state),
                       DbusValue::Bool(key.release), DbusValue::Uint32(0)}};
    std::vector<DbusValue> reply;
    switch (m_connection->Call(call, kKeyTimeoutMs, reply)) {
        case EDbusReply::TimedOut:
            // Timeouts count only in a row, since any reply resets m_timeouts. A key that timed
            // out counts as not taken.
            if (++m_timeouts >= kTimeoutsToClose) GiveUp("fcitx5 stopped answering");
            return false;
        case EDbusReply::Failed:
            // A failed call on a live connection costs only this key, which counts as not taken.
            if (!m_connection->IsConnected()) GiveUp("the connection to fcitx5 broke");
            return false;
        case EDbusReply::Replied: break;
    }
    m_timeouts = 0;
    bool handled = false;
    // The first reply argument must be a boolean. Anything else is noted as malformed and the key
    // counts as not taken.
    if (reply.empty() || !reply[0].GetBool(handled)) {
        NoteMalformed("key reply");
        return false;
    }
    return handled;
}

void Fcitx5InputMethodClient::Poll(std::vector<SWindowEvent>& out) {
    if (!m_usable) return;
    m_connection->TakeSignals([this](const SDbusMessage& signal) {
        Handle(signal);
        return m_usable;
    });
    // Catches a connection gone without a Disconnected signal; what Handle gathered is still
    // flushed below.
    if (m_usable && !m_connection->IsConnected()) GiveUp("the connection to fcitx5 broke");
    m_events.Flush(out);
}

void Fcitx5InputMethodClient::Handle(const SDbusMessage& signal) {
    if (signal.interface == "org.freedesktop.DBus.Local" && signal.member == "Disconnected") {
        GiveUp("the session bus closed the connection");
        return;
    }
    if (signal.interface != kContextInterface || signal.path != m_context) return;
    const std::vector<DbusValue>& args = signal.args;
    const std::string& member = signal.member;
    if (member == "CommitString") {
        std::string text;
        if (args.empty() || !args[0].GetString(text)) return NoteMalformed("CommitString");
        m_events.AddCommit(text);
        // The commit ends the composition and the list; fcitx5 says what follows in signals of
        // its own, which may come a frame later: the old ones must not be drawn again meanwhile.
        m_preedit.clear();
        m_panelPreedit.clear();
        ShowComposition();
        m_events.SetCandidates({}, -1);
    } else if (member == "UpdateFormattedPreedit") {
        std::string text;
        if (args.empty() || !ReadFormatted(args[0], text)) return NoteMalformed("UpdateFormattedPreedit");
        m_preedit = text;
        ShowComposition();
    } else if (member == "UpdateClientSideUI") {
        // The panel's preedit (empty while the client shows its own; it follows the
        // UpdateFormattedPreedit of the same key), cursor, auxiliary up and down (not shown),
        // candidates as (label, text), selected index, layout, previous and next page.
        std::string preedit, auxUp, auxDown;
        int32_t selected = -1;
        // Every argument is checked before any state changes, so a malformed update leaves the
        // last preedit and candidates in place. args[1] is never read, and the auxiliary texts are
        // read only to check their shape.
        if (args.size() < 6 || !ReadFormatted(args[0], preedit) || !ReadFormatted(args[2], auxUp) ||
            !ReadFormatted(args[3], auxDown) || args[4].Unwrapped().type != 'a' || !args[5].GetInt32(selected)) {
            return NoteMalformed("UpdateClientSideUI");
        }
        std::vector<std::string> candidates;
        // A candidate's text is its second item, and its label is dropped. One bad candidate
        // rejects the whole update before m_panelPreedit is touched.
        for (const DbusValue& candidate : args[4].Unwrapped().items) {
            std::string text;
            if (candidate.type != '(' || !candidate.Item(1) || !candidate.Item(1)->GetString(text))
                return NoteMalformed("UpdateClientSideUI");
            candidates.push_back(text);
        }
        m_panelPreedit = preedit;
        ShowComposition();
        m_events.SetCandidates(candidates, selected);
    } else if (member == "ForwardKey") {
        uint32_t keysym = 0, state = 0;
        bool release = false;
        if (args.size() < 3 || !args[0].GetUint32(keysym) || !args[1].GetUint32(state) || !args[2].GetBool(release))
            return NoteMalformed("ForwardKey");
        m_events.AddKey(keysym, state, release);
    }
}

void Fcitx5InputMethodClient::ShowComposition() {
    // A non-empty preedit wins. The panel's preedit shows only when it is empty, and both empty
    // clear the composition.
    m_events.SetComposition(m_preedit.empty() ? m_panelPreedit : m_preedit);
}

void Fcitx5InputMethodClient::NoteMalformed(const char* what) {
    // Noted once for the client's whole life, whatever was malformed first.
    if (m_notedMalformed) return;
    m_notedMalformed = true;
    Log(ELogLevel::Warning, "input method", "fcitx5 sent a malformed %s; it is ignored", what);
}

void Fcitx5InputMethodClient::GiveUp(const char* why) {
    if (!m_usable) return;
    m_usable = false;
    Log(ELogLevel::Note, "input method", "%s; keys are typed without an input method from now on", why);
}

}  // namespace kestrin
