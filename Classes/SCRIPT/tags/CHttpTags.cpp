/*
 * Runs the HTTP and unison tags for the interpreter. An "httpget" or "httppost" tag sets the wait
 * status, hands a copy of its block to a COruHttp made on first use and then reused, and Update is
 * polled each frame until the wait ends. COruHttp reports back through the private IHttpScriptHost
 * overrides, which read the cancel variable, store results in script variables and rebuild the tag
 * as a block to run its completion. "unison" runs its synchronisation in one call and stores any
 * failure message.
 */
#include "SCRIPT/tags/CHttpTags.h"

#include <utility>

#include "CORE/WindowMessages.h"
#include "NETWORK/COruHttp.h"
#include "NETWORK/UnisonSync.h"
#include "SCRIPT/COruVariables.h"
#include "SCRIPT/CVariant.h"
#include "SCRIPT/IHttpTagHost.h"
#include "SCRIPT/tags/TagMessages.h"

namespace kestrin {

CHttpTags::CHttpTags(IHttpTagHost& host) : m_host(host) {}

CHttpTags::~CHttpTags() = default;

bool CHttpTags::TagHttpget(CScriptBlock block, bool replay) {
    (void)replay;
    // The cancel flag is reset before the request starts, so a cancel left from an earlier request
    // does not end this one at once.
    m_host.BeginHttpWait();
    m_host.GetHttpVariables().SetInt("s.http.cancel", 0);
    // COruHttp is handed this object through its private IHttpScriptHost base.
    IHttpScriptHost* self = this;
    if (!m_http) {
        m_http = std::make_unique<COruHttp>(self);
        // A body the script could not read whole is not received into a variable.
        m_http->SetMemoryBodyLimit(static_cast<int64_t>(CVariant::kMaxTagValueBytes));
    }
    // The name, line and attributes are copied, so the request keeps the tag's values as they were
    // when it ran.
    SHttpTag tag;
    tag.name = block.GetName();
    tag.line = block.GetLine();
    tag.attributes = block.GetAttributes();
    m_http->Request(tag);
    return false;
}

// With no client made yet, there is nothing to wait for.
bool CHttpTags::Update() { return !m_http || m_http->Update(); }

bool CHttpTags::GetHeldRequest(CScriptBlock& out) const {
    const SHttpTag* tag = m_http ? m_http->GetHeldTag() : nullptr;
    if (!tag) return false;
    out = CScriptBlock(CScriptBlock::kTag, tag->line, std::string(tag->name),
                       CScriptBlock::AttributeMap(tag->attributes));
    return true;
}

void CHttpTags::TraceHttp(const char* format, va_list args) { m_host.TraceHttpRequest(0, format, args); }

std::string CHttpTags::EngineText(const char* utf8) const { return m_host.EngineText(utf8); }

// Any nonzero value of the cancel variable counts as a cancel.
bool CHttpTags::IsHttpCancelled() { return m_host.GetHttpVariables().GetInt("s.http.cancel") != 0; }

void CHttpTags::SetHttpResult(const std::string& variable, int32_t value) {
    m_host.GetHttpVariables().SetInt(variable, value);
}

void CHttpTags::SetHttpResult(const std::string& variable, std::string&& value) {
    m_host.GetHttpVariables().SetString(variable, std::move(value));
}

void CHttpTags::RunHttpCompletion(const SHttpTag& tag) {
    m_host.RunHttpCompletion(
        CScriptBlock(CScriptBlock::kTag, tag.line, std::string(tag.name), CScriptBlock::AttributeMap(tag.attributes)));
}

bool CHttpTags::TagUnison(CScriptBlock block, bool replay) {
    (void)replay;
    SUnisonOptions options;
    options.textEncoding = m_host.GetHttpTextEncoding();
    // The close itself stays queued: the main loop closes the game (and autosaves) as usual.
    options.closeRequested = [] { return IsCloseRequested(); };
    const std::string message =
        UnisonSync(block.GetAttribute("file"), block.GetAttribute("server"), block.GetAttribute("appname"),
                   block.GetAttribute("id"), block.GetAttribute("pass"), options);
    // An empty message means the sync succeeded; otherwise it is traced and stored in "s.result".
    if (!message.empty()) {
        TraceAt(1, block, tagmsg::kTagFailed, block.GetName().c_str(), message.c_str());
        m_host.GetHttpVariables().SetString("s.result", message);
    }
    return false;
}

void CHttpTags::TraceAt(int level, const CScriptBlock& block, const char* format, ...) {
    va_list args;
    va_start(args, format);
    m_host.TraceTagAt(level, block, format, args);
    va_end(args);
}

}  // namespace kestrin
