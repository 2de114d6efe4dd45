#include "Application/PlatformServices.h"
#include "Application/PlatformServicesScope.h"
#include "CORE/CLogWindow.h"
#include "CORE/CTimer.h"
#include "CORE/Platform/HeadlessClock.h"
#include "CORE/Platform/HeadlessTextRasterizer.h"
#include "CORE/Platform/IClock.h"
#include "CORE/Platform/ICloseSignals.h"
#include "CORE/Platform/IFileSystem.h"
#include "CORE/Platform/IMessageBox.h"
#include "CORE/Platform/IShellOpener.h"
#include "CORE/WindowMessages.h"
#include "GRAPHICS/Platform/HeadlessFramePresenter.h"
#include "GRAPHICS/Platform/HeadlessRenderDevice.h"
#include "GRAPHICS/Platform/HeadlessVideoDecoder.h"
#include "NETWORK/Platform/ISharedMemoryService.h"
#include "NETWORK/Platform/ISocketService.h"
#include "support/AggregateSlots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

using namespace kestrin;

namespace {

// How the engine reaches each member, by its name in PlatformServiceNames: an instance's probe
// returns the object its area uses now; a maker's probe has its area make one object (the
// test counts the maker's calls).
const std::map<std::string, std::function<const void*()>>& Probes() {
    static const std::map<std::string, std::function<const void*()>> probes{
        {"clock", [] { return static_cast<const void*>(&CTimer::GetClock()); }},
        {"wallClock", [] { return static_cast<const void*>(&CTimer::GetWallClock()); }},
        {"windowSystem", [] { return static_cast<const void*>(&GetWindowSystem()); }},
        {"fileSystem", [] { return static_cast<const void*>(GetFileSystem()); }},
        {"messageBox", [] { return static_cast<const void*>(GetMessageBox()); }},
        {"shellOpener", [] { return static_cast<const void*>(GetShellOpener()); }},
        {"closeSignals", [] { return static_cast<const void*>(GetCloseSignals()); }},
        {"socketService", [] { return static_cast<const void*>(GetSocketService()); }},
        {"sharedMemoryService", [] { return static_cast<const void*>(GetSharedMemoryService()); }},
        {"renderDevice", [] { return static_cast<const void*>(CreateRenderDevice().get()); }},
        {"framePresenter", [] { return static_cast<const void*>(CreateFramePresenter().get()); }},
        {"videoDecoder", [] { return static_cast<const void*>(CreateVideoDecoder().get()); }},
        {"textRasterizer", [] { return static_cast<const void*>(MakeTextRasterizer().get()); }},
        {"audioOutput",
         [] {
             CloseAudioOutput();
             const void* mixer = GetAudioMixer().get();
             CloseAudioOutput();
             return mixer;
         }},
    };
    return probes;
}

template <class T>
struct IsInstance : std::false_type {};
template <class T>
struct IsInstance<std::shared_ptr<T>> : std::true_type {};

// Calls visit(index, member) for every member of the set, in declaration order, whatever its
// members are: the set's own fields, not a list of them.
template <class Set, class Visit>
void ForEachMember(Set& s, Visit&& visit) {
    constexpr size_t count = kestrin_test::AggregateSlots<Set>();
    static_assert(count >= 14 && count <= 18, "the set has a new number of members: add its case below");
    auto each = [&visit](auto&... members) {
        size_t index = 0;
        (visit(index++, members), ...);
    };
    if constexpr (count == 14) {
        auto& [a, b, c, d, e, f, g, h, i, j, k, l, m, n] = s;
        each(a, b, c, d, e, f, g, h, i, j, k, l, m, n);
    } else if constexpr (count == 15) {
        auto& [a, b, c, d, e, f, g, h, i, j, k, l, m, n, o] = s;
        each(a, b, c, d, e, f, g, h, i, j, k, l, m, n, o);
    } else if constexpr (count == 16) {
        auto& [a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p] = s;
        each(a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p);
    } else if constexpr (count == 17) {
        auto& [a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q] = s;
        each(a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q);
    } else {
        auto& [a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q, r] = s;
        each(a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q, r);
    }
}

// Each instance member and the object the engine reaches for it now.
std::vector<std::pair<const void*, const void*>> InstancesInUse(SPlatformServices s) {
    std::vector<std::pair<const void*, const void*>> pairs;
    ForEachMember(s, [&pairs](size_t index, auto& member) {
        if constexpr (IsInstance<std::decay_t<decltype(member)>>::value) {
            // A member without a probe fails EveryMemberIsWhatTheEngineUsesWhileItsSetIsInstalled.
            const auto probe = Probes().find(PlatformServiceNames()[index]);
            if (probe != Probes().end()) pairs.emplace_back(member.get(), probe->second());
        }
    });
    return pairs;
}

std::string SourceOf(const std::string& relative) {
    std::ifstream in(std::string(KESTRIN_SOURCE_DIR) + "/" + relative);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The body of a function defined in a source, from its "name(" to the next line that closes a
// block at the start of the line.
std::string BodyOf(const std::string& source, const std::string& signature) {
    const size_t start = source.find(signature);
    if (start == std::string::npos) return std::string();
    const size_t end = source.find("\n}", start);
    return source.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The registration points InstallPlatformServices calls, by the member each one is given.
std::map<std::string, std::string> RegistrationPoints() {
    const std::string body = BodyOf(SourceOf("Application/PlatformServices.cpp"), "bool InstallPlatformServices(");
    const std::regex call(R"(([A-Za-z_][A-Za-z_0-9]*)\s*\(\s*s\.([A-Za-z_][A-Za-z_0-9]*))");
    std::map<std::string, std::string> points;
    for (std::sregex_iterator it(body.begin(), body.end(), call), end; it != end; ++it)
        points[(*it)[2].str()] = (*it)[1].str();
    return points;
}

const char* const kInstallIt =
    ": put it in place in InstallPlatformServices through its area's registration point and clear it in "
    "UninstallPlatformServices (Application/PlatformServices.cpp; docs/internals.md, \"To add a platform service\")";

}  // namespace

// A member added to the set without its name, or left empty by either maker, fails here.
TEST(PlatformServices, EveryMemberIsNamedAndFilledByBothMakers) {
    constexpr size_t members = kestrin_test::AggregateSlots<SPlatformServices>();
    EXPECT_EQ(PlatformServiceNames().size(), members);
    EXPECT_EQ(MissingPlatformServices(SPlatformServices()), PlatformServiceNames());
    EXPECT_EQ(MissingPlatformServices(HeadlessPlatformServices()), std::vector<std::string>());
    EXPECT_EQ(MissingPlatformServices(RealPlatformServices()), std::vector<std::string>());
}

// A member the set holds but InstallPlatformServices never puts in place would leave the real
// service running under the harness and every fixture: each member, whatever it is, must be
// what the engine reaches while the set is installed, and not once the set is gone.
TEST(PlatformServices, EveryMemberIsWhatTheEngineUsesWhileItsSetIsInstalled) {
    const std::vector<std::string>& names = PlatformServiceNames();
    SPlatformServices services = HeadlessPlatformServices();
    std::vector<int> made(names.size(), 0);
    ForEachMember(services, [&made](size_t index, auto& member) {
        using Member = std::decay_t<decltype(member)>;
        if constexpr (!IsInstance<Member>::value) {
            member = [&made, index, maker = member]() {
                ++made[index];
                return maker();
            };
        }
    });
    for (const auto& probe : Probes()) {
        EXPECT_NE(std::find(names.begin(), names.end(), probe.first), names.end())
            << "Probes() names " << probe.first << ", which the set does not have";
    }
    for (const auto& name : names) {
        EXPECT_EQ(Probes().count(name), 1u)
            << "no probe for the member " << name
            << ": add how the engine reaches it to Probes() in tests/app/PlatformServicesTest.cpp";
    }
    // Whether the engine reaches the set's member (a member without a probe is failed above).
    auto reaches = [&](size_t index, auto& member) {
        using Member = std::decay_t<decltype(member)>;
        const auto probe = Probes().find(names[index]);
        if (probe == Probes().end()) return std::optional<bool>();
        made[index] = 0;
        const void* inUse = probe->second();
        if constexpr (IsInstance<Member>::value) {
            return std::optional<bool>(inUse == member.get());
        } else {
            return std::optional<bool>(made[index] == 1);
        }
    };
    {
        PlatformServicesScope scope(services);
        ASSERT_FALSE(scope.Failed());
        ForEachMember(services, [&](size_t index, auto& member) {
            EXPECT_NE(reaches(index, member), false)
                << "the engine does not use the set's " << names[index] << kInstallIt;
        });
        // Another set installed over it replaces every member (makers included, which the real
        // services would make with real devices).
        {
            PlatformServicesScope other(HeadlessPlatformServices());
            ASSERT_FALSE(other.Failed());
            ForEachMember(services, [&](size_t index, auto& member) {
                EXPECT_NE(reaches(index, member), true)
                    << "the engine still uses the " << names[index] << " of the set installed before" << kInstallIt;
            });
        }
        CTimer::ReleaseInstance();
    }
    ForEachMember(services, [&](size_t index, auto& member) {
        if constexpr (IsInstance<std::decay_t<decltype(member)>>::value) {
            EXPECT_NE(reaches(index, member), true)
                << "the engine still uses the " << names[index] << " of a set no longer installed" << kInstallIt;
        }
    });

    // Every member is given to its registration point once, each point its own.
    const std::map<std::string, std::string> points = RegistrationPoints();
    std::set<std::string> called;
    for (const auto& name : names) {
        const auto point = points.find(name);
        EXPECT_TRUE(point != points.end()) << "InstallPlatformServices passes no s." << name << kInstallIt;
        if (point != points.end()) {
            EXPECT_TRUE(called.insert(point->second).second) << point->second << " is given two members";
        }
    }
}

TEST(PlatformServices, TheHeadlessSetReplacesEveryRealService) {
    SPlatformServices services = HeadlessPlatformServices();
    services.wallClock = std::make_shared<HeadlessClock>(4242);
    int audioOutputs = 0;
    auto silent = services.audioOutput;
    services.audioOutput = [&audioOutputs, silent]() {
        ++audioOutputs;
        return silent();
    };
    {
        PlatformServicesScope scope(services);
        ASSERT_FALSE(scope.Failed());
        for (const auto& instance : InstancesInUse(services)) EXPECT_EQ(instance.first, instance.second);
        EXPECT_EQ(CTimer::GetInstance()->GetWallTime(), 4242u);
        CTimer::ReleaseInstance();
        EXPECT_TRUE(std::dynamic_pointer_cast<HeadlessRenderDevice>(CreateRenderDevice()));
        EXPECT_TRUE(std::dynamic_pointer_cast<HeadlessFramePresenter>(CreateFramePresenter()));
        EXPECT_TRUE(dynamic_cast<HeadlessVideoDecoder*>(CreateVideoDecoder().get()));
        EXPECT_TRUE(dynamic_cast<HeadlessTextRasterizer*>(MakeTextRasterizer().get()));
        CloseAudioOutput();
        EXPECT_TRUE(GetAudioMixer());
        EXPECT_EQ(audioOutputs, 1);
        CloseAudioOutput();
    }
    // Gone with the scope: every area is back on its own default.
    for (const auto& instance : InstancesInUse(services)) EXPECT_NE(instance.first, instance.second);
    EXPECT_FALSE(std::dynamic_pointer_cast<HeadlessRenderDevice>(CreateRenderDevice()));
    EXPECT_FALSE(dynamic_cast<HeadlessVideoDecoder*>(CreateVideoDecoder().get()));
    EXPECT_EQ(MissingPlatformServices(InstalledPlatformServices()), PlatformServiceNames());
}

// The harness once ran without its shell opener: a set missing a member changes nothing.
TEST(PlatformServices, AnIncompleteSetIsRefusedAndScopesNest) {
    std::vector<std::string> lines;
    CLogWindow::SetLineSink([&lines](const std::string& line) { lines.push_back(line); });
    const SPlatformServices outer = HeadlessPlatformServices();
    {
        PlatformServicesScope outerScope(outer);
        SPlatformServices incomplete = HeadlessPlatformServices();
        incomplete.shellOpener.reset();
        {
            PlatformServicesScope refused(incomplete);
            EXPECT_TRUE(refused.Failed());
            EXPECT_EQ(GetMessageBox(), outer.messageBox.get());
        }
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("shellOpener"), std::string::npos) << lines[0];

        const SPlatformServices inner = HeadlessPlatformServices();
        {
            PlatformServicesScope innerScope(inner);
            EXPECT_EQ(GetShellOpener(), inner.shellOpener.get());
        }
        for (const auto& instance : InstancesInUse(outer)) EXPECT_EQ(instance.first, instance.second);
    }
    CLogWindow::SetLineSink(nullptr);
    CLogWindow::ReleaseInstance();
}

// A test stands in for one service by changing that member of the set in effect: the
// installed set's other members stay, and without one the real services are what it changes.
TEST(PlatformServices, OneMemberChangedKeepsTheRestOfTheSetInEffect) {
    struct SilentOpener : IShellOpener {
        void Run(const std::vector<std::string>&) override {}
    } opener;
    const SPlatformServices outer = HeadlessPlatformServices();
    {
        PlatformServicesScope outerScope(outer);
        SPlatformServices changed = PlatformServicesInEffect();
        changed.shellOpener = Unowned(opener);
        PlatformServicesScope scope(changed);
        ASSERT_FALSE(scope.Failed());
        EXPECT_EQ(GetShellOpener(), &opener);
        EXPECT_EQ(GetFileSystem(), outer.fileSystem.get());
    }
    EXPECT_EQ(MissingPlatformServices(InstalledPlatformServices()).size(), PlatformServiceNames().size());
    const SPlatformServices fallback = PlatformServicesInEffect();
    EXPECT_TRUE(MissingPlatformServices(fallback).empty());
    EXPECT_NE(fallback.fileSystem.get(), outer.fileSystem.get());
}

// Only InstallPlatformServices plugs a service: a call of an area's registration point
// anywhere else (a test swapping one service by hand) would bring back a second way, and one
// set the harness or a fixture forgot. However it is spelled, a call is a name and a "(".
TEST(PlatformServices, OnlyTheInstallerCallsTheRegistrationPoints) {
    // The points are the ones the installer calls, so a new one is watched as soon as it is used.
    std::string points;
    for (const auto& point : RegistrationPoints()) points += (points.empty() ? "" : "|") + point.second;
    ASSERT_FALSE(points.empty()) << "no registration point found in InstallPlatformServices";
    const std::regex call("\\b(" + points + ")\\s*\\(");
    std::vector<std::string> offenders;
    for (const char* folder : {"/Application", "/Classes", "/tests", "/bench", "/fuzz", "/tools"}) {
        const std::string root = std::string(KESTRIN_SOURCE_DIR) + folder;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
            const std::string ext = entry.path().extension().string();
            if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
            const std::string path = entry.path().string();
            const std::string name = entry.path().filename().string();
            if (name == "PlatformServices.cpp" || name == "PlatformServicesTest.cpp") continue;
            std::ifstream in(path);
            std::string line;
            for (int number = 1; std::getline(in, line); ++number) {
                std::smatch found;
                if (!std::regex_search(line, found, call)) continue;
                // Declarations and definitions of the points themselves are not calls.
                const bool declares = line.find("void ") != std::string::npos;
                if (!declares)
                    offenders.push_back(path.substr(root.size() - std::strlen(folder)) + ":" + std::to_string(number) +
                                        ": " + found.str(0));
            }
        }
    }
    std::string list;
    for (const auto& offender : offenders) list += "\n  " + offender;
    EXPECT_TRUE(offenders.empty()) << "plug services with a set (PlatformServicesInEffect, PlatformServicesScope):"
                                   << list;
}
