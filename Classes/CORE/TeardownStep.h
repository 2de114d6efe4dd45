#pragma once
// Names a step of the program's teardown while it runs, so that the teardown guard
// (CORE/Platform/ExitGuard.h) can say what the teardown was doing when its time ran out.
// Steps nest: the innermost is named. Any thread may read the name.
namespace kestrin {

class TeardownStep {
public:
    // what must outlive the step (a literal).
    explicit TeardownStep(const char* what);
    ~TeardownStep();
    TeardownStep(const TeardownStep&) = delete;
    TeardownStep& operator=(const TeardownStep&) = delete;

    // The step under way, or null.
    static const char* Current();

private:
    const char* m_previous;
};

}  // namespace kestrin
