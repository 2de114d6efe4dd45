/*
 * Builds the factories the application object takes: a screen that wraps a CMainScreen given a
 * frame presenter, and an adapter that puts CMainScript behind CKestrin::IScript. GetMainScreen
 * and GetMainScript recover the engine objects by dynamic_cast, so the script factory can hand the
 * interpreter the CMainScreen under either known screen type.
 */
#include "Application/EngineFactories.h"

#include <memory>

#include "Application/CKestrinScreen.h"
#include "GRAPHICS/CMainScreen.h"
#include "GRAPHICS/Platform/IFramePresenter.h"
#include "SCRIPT/CMainScript.h"

namespace kestrin {

namespace {

class CPresentingScreen : public CKestrin::IScreen {
public:
    CPresentingScreen(CKestrin& application, std::shared_ptr<IFramePresenter> presenter)
        : screen(new CMainScreen(&application, std::move(presenter))) {}
    void Update() override { screen->Update(); }
    void Draw() override { screen->Draw(); }
    void DrawLeftOut() override { screen->DrawLeftOut(); }
    bool IsSoftwareRender() const override { return screen->IsSoftware(); }

    std::unique_ptr<CMainScreen> screen;
};

class CScriptAdapter : public CKestrin::IScript {
public:
    explicit CScriptAdapter(CMainScreen* screen) : script(new CMainScript(screen)) {}
    // The mode is not used; the result is CMainScript::Start's, which counts as failure when true.
    bool Start(int mode) override {
        (void)mode;
        return script->Start();
    }
    void Update(uint32_t now) override { script->Update(now); }
    void Idle() override { script->Idle(); }
    int GetState() const override { return script->GetState(); }
    bool IsSkipping() const override { return script->IsSkipping(); }
    void Leave() override { script->Leave(); }
    void ToggleFullScreen() override { script->ToggleFullScreen(); }
    void UpdateTextFieldRect() override { script->UpdateTextFieldRect(); }

    std::unique_ptr<CMainScript> script;
};

}  // namespace

CKestrin::ScriptFactory MainScriptFactory() {
    return [](CKestrin&, CKestrin::IScreen* screen) -> std::unique_ptr<CKestrin::IScript> {
        // When the screen is null or neither known type, GetMainScreen gives nullptr and the
        // interpreter is built with that.
        return std::make_unique<CScriptAdapter>(GetMainScreen(screen));
    };
}

// Empty until the program assigns one; RunApplication passes on whatever it holds at that moment.
CKestrin::ScriptFactory& DefaultScriptFactory() {
    static CKestrin::ScriptFactory factory;
    return factory;
}

CKestrin::ScreenFactory PresentingScreenFactory(PresenterMaker presenter) {
    return [presenter](CKestrin& application) -> std::unique_ptr<CKestrin::IScreen> {
        // An empty PresenterMaker gives the screen a null presenter.
        return std::make_unique<CPresentingScreen>(application, presenter ? presenter(application) : nullptr);
    };
}

// Tries each known screen type in turn; any other IScreen gives nullptr.
CMainScreen* GetMainScreen(CKestrin::IScreen* screen) {
    if (auto* own = dynamic_cast<CPresentingScreen*>(screen)) return own->screen.get();
    if (auto* application = dynamic_cast<CKestrinScreen*>(screen)) return application->GetScreen();
    return nullptr;
}

CMainScript* GetMainScript(CKestrin::IScript* script) {
    auto* adapter = dynamic_cast<CScriptAdapter*>(script);
    return adapter ? adapter->script.get() : nullptr;
}

}  // namespace kestrin
