#pragma once
// A private connection to a D-Bus bus over libdbus, driven by hand from the frame thread: no
// main loop, no thread of its own, every wait bounded by the caller's time.
#include <deque>
#include <memory>
#include <string>

#include "CORE/Platform/IDbusConnection.h"

struct DBusConnection;
struct DBusMessage;

namespace kestrin {

// How a bus met a client that connected and said hello.
enum class EBusAnswer {
    Answered,
    Refused,   // nobody listens, or the bus closed the connection or refused it: at once
    Silent,    // the connect or an answer did not come in time (a bus that hangs)
    NotLocal,  // not a local socket address: not tried
};

class LibdbusConnection : public IDbusConnection {
public:
    // Connects to a bus address ("unix:path=...", "unix:abstract=...") and says hello to the
    // bus within timeoutMs; null (with the reason in error) when that fails. Only local
    // ("unix:") addresses are taken: anything else could keep the frame waiting on a network.
    // The connect itself never blocks: a server whose listen queue is full (one that hangs and
    // accepts nobody) counts as one that does not answer.
    static std::unique_ptr<LibdbusConnection> Open(const std::string& address, int timeoutMs, std::string& error);
    // Whether a server listens at the local address and answers a client's first words within
    // timeoutMs; false (with the reason in error) for one that hangs, is gone or is not local.
    static bool Answers(const std::string& address, int timeoutMs, std::string& error);
    // Opens a connection to the bus as Open does and closes it again: whether the whole first
    // exchange (connect, authentication, hello) is over within timeoutMs, and if not, how it
    // failed (error says more).
    static EBusAnswer Probe(const std::string& address, int timeoutMs, std::string& error);
    // The first exchange with a bus (Open, Answers, Probe) that has not answered when its time
    // is up gets that time again, and again, up to this much more in all, while the wall clock
    // service says the machine's processors are plainly busy (IClock::ProcessorsBusy): there a
    // working bus may take seconds to be run at all. One that hangs (stopped, or silent) runs
    // out the extra time too; on an idle machine it has none.
    static constexpr int kBusyExtraMs = 5000;
    // What libdbus may hold of a peer's messages: a bigger message breaks the connection, and
    // no more is read from the socket while this much waits unread.
    static constexpr long kMaxMessageBytes = 4l << 20;
    static constexpr long kMaxWaitingBytes = 8l << 20;
    ~LibdbusConnection() override;
    LibdbusConnection(const LibdbusConnection&) = delete;
    LibdbusConnection& operator=(const LibdbusConnection&) = delete;

    EDbusReply Call(const SDbusMessage& call, int timeoutMs, std::vector<DbusValue>& reply) override;
    bool Send(const SDbusMessage& call) override;
    bool TakeSignal(SDbusMessage& out) override;
    bool TakeSignalBeforeReply(SDbusMessage& out) override;
    bool IsConnected() override;

    struct SDeadline;

private:
    // silent: the failure was the time running out.
    static std::unique_ptr<LibdbusConnection> Open(const std::string& address, int timeoutMs, std::string& error,
                                                   bool& silent);
    explicit LibdbusConnection(DBusConnection* connection) : m_connection(connection) {}
    EDbusReply CallUntil(const SDbusMessage& call, SDeadline& deadline, std::vector<DbusValue>& reply);
    // The socket has bytes (or a hang-up) waiting.
    bool Readable();
    // Rounds of reading a few kilobytes or dropping a message that is no signal: enough for the
    // biggest message, and a peer that sends nothing but calls still lets go.
    static constexpr int kReadRounds = 4 * static_cast<int>(kMaxMessageBytes >> 11);

    DBusConnection* m_connection = nullptr;
    std::deque<DBusMessage*> m_held;  // signals read while a call waited, oldest first
};

}  // namespace kestrin
