/*
 * Each step swaps its name into one atomic and restores the previous name on destruction, so the
 * innermost step shows.
 */
#include "CORE/TeardownStep.h"

#include <atomic>

namespace kestrin {

namespace {
std::atomic<const char*> g_step{nullptr};
}  // namespace

TeardownStep::TeardownStep(const char* what) : m_previous(g_step.exchange(what)) {}

TeardownStep::~TeardownStep() { g_step.store(m_previous); }

const char* TeardownStep::Current() { return g_step.load(); }

}  // namespace kestrin
