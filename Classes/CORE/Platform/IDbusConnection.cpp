/*
 * Picks a connection's clock: the one UseClock set, else the wall clock.
 */
#include "CORE/Platform/IDbusConnection.h"

#include "CORE/CTimer.h"

namespace kestrin {

IClock& IDbusConnection::GetClock() { return m_clock ? *m_clock : CTimer::GetWallClock(); }

}  // namespace kestrin
