// System variables and the interpreter's shutdown.
#include <cstdio>

#include "CORE/CDynamicVariables.h"
#include "CORE/CGameFileNames.h"
#include "CORE/COruKeyConfig.h"
#include "SCRIPT/CBackLog.h"
#include "SCRIPT/CMainScript.h"
#include "SCRIPT/SMainScriptInternals.h"
#include "SCRIPT/CLuaScriptHostAdapter.h"
#include "SCRIPT/COruVariables.h"
#include "SCRIPT/tags/CDebugTagHostAdapter.h"
#include "SCRIPT/tags/CDebugTags.h"
#include "SCRIPT/tags/CEventTagHostAdapter.h"
#include "SCRIPT/tags/CEventTags.h"
#include "SCRIPT/tags/CHttpTagHostAdapter.h"
#include "SCRIPT/tags/CHttpTags.h"
#include "SCRIPT/tags/CMessageTagHostAdapter.h"
#include "SCRIPT/tags/CMessageTags.h"
#include "SCRIPT/tags/CSoundTagHostAdapter.h"
#include "SCRIPT/tags/CSoundTags.h"
#include "SCRIPT/tags/CTweenTagHostAdapter.h"
#include "SCRIPT/tags/CTweenTags.h"

namespace kestrin {

void CMainScript::InitSystemVariables() {
    CDynamicVariables* dynamic = CDynamicVariables::GetInstance();
    bool gles2 = false;
    // A true return from TryGetBool sets the variable to 0; only a false return with the flag read
    // as true gives 1.
    m_variables->SetInt("s.opengles2capable", dynamic->TryGetBool("OpenGLES2Capable", gles2) ? 0 : (gles2 ? 1 : 0));
    char version[64];
    // The four parts are printed as dotted decimals; snprintf keeps the text within the 64-byte
    // buffer and terminates it.
    std::snprintf(version, sizeof version, "%d.%d.%d.%d", 1, 40, 0, 1316);
    m_variables->SetString("s.engineversion", version);
    m_variables->SetInt("s.minimumsupportversion", 1103);
    m_variables->SetInt("s.savedataversion", 1000);
    // Folder names as the script's own strings are, which the file layer maps back.
    m_variables->SetString("s.datapath",
                           CGameFileNames::FromNative(dynamic->GetString("GameDataPath"), m_textEncoding));
    m_variables->SetString("s.savepath",
                           CGameFileNames::FromNative(dynamic->GetString("SaveDataPath"), m_textEncoding));
    // The automatic-mode and skip statuses all start off at 0 for every run.
    m_variables->SetInt("s.status.automode", 0);
    m_variables->SetInt("s.status.commandskip", 0);
    m_variables->SetInt("s.status.controlskip", 0);
    m_variables->SetString("s.builddate", "Sat Dec 17 18:44:07 2011");
}

CMainScript::~CMainScript() {
    // The loaded scripts go first, before the debugger is told to exit and the links are released.
    m_in->scripts.clear();
    static const char kExit[] = "EXIT";
    // The size includes the terminating null, so five bytes are sent; ReleaseServices then hands
    // this last queued message over before the channel closes.
    m_debug->Send(kExit, sizeof kExit);
    ReleaseServices();
}

}  // namespace kestrin
