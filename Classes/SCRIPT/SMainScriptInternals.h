#pragma once
// The interpreter's private state: what CMainScript keeps for itself and no includer of its
// header needs to see (the script cache, the frame's requests, the ime tag's inputs, the
// random generator, the frame budget). Read only by the interpreter's own sources.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_int_distribution.hpp>

#include "SCRIPT/CMainScript.h"
#include "SCRIPT/CScriptBlockList.h"

namespace kestrin {

class CInput;
class IIme;
class ITextField;

struct SMainScriptInternals {
    SMainScriptInternals(CInput* input, uint32_t seed) : input(input), random(seed) {}

    CInput* input = nullptr;
    uint32_t now = 0;
    int32_t currentLine = 0;
    std::vector<std::function<void()>> deferredCalls;
    // Boost's distribution: scripts may rely on the exact numbers it draws.
    boost::random::mt19937 random;
    boost::random::uniform_int_distribution<int> randomDistribution{0, 65535};

    std::map<std::string, CScriptBlockList> scripts;
    bool partialScripts = false;  // some script may be still in slices
    CScriptBlockList noBlocks;
    std::map<std::string, CReadBlockSet> readBlocks;
    // Macro files that could not be loaded: not tried again until the list changes.
    std::set<std::string> failedMacroFiles;
    // Failures of "lua" chunks run while the trace was off (file, line, Lua's text), traced
    // once it takes errors. At most kMaxKeptLuaErrors, of kMaxKeptLuaErrorBytes of text in all,
    // are kept (a chunk may fail with a text of any size).
    struct SKeptLuaError {
        std::string file;
        int32_t line = 0;
        std::string text;
    };
    static constexpr size_t kMaxKeptLuaErrors = 64;
    static constexpr size_t kMaxKeptLuaErrorBytes = 1 << 20;
    std::vector<SKeptLuaError> keptLuaErrors;
    size_t keptLuaErrorBytes = 0;
    // Set when a game save's state is restored: the "load" tag then shows the restored screen.
    bool gameRestored = false;

    // The "exec" tag's requests, served by the frame's user actions.
    bool rightClickRequest = false;
    bool hideRequest = false;
    bool backlogRequest = false;

    int screenDirection = 0;
    int screenDirectionPrevious = 0;
    int videoSkipMode = 0;

    // The ime tag: the field's rectangle in game pixels and the two input objects.
    int32_t textFieldRect[4] = {0, 0, 0, 0};
    std::shared_ptr<ITextField> textField;
    std::shared_ptr<IIme> ime;
    // The variable of the input the last "ime" tag opened, and whether that was the field.
    std::string textInputVariable;
    bool textInputInField = false;

    uint32_t frameBudgetMs = CMainScript::kDefaultFrameBudgetMs;
    std::function<uint64_t()> budgetClock;
};

}  // namespace kestrin
