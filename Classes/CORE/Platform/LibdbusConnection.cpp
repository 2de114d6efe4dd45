#include "CORE/Platform/LibdbusConnection.h"

#include <dbus/dbus.h>
#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>

#include "CORE/CTimer.h"
#include "CORE/Platform/IClock.h"

namespace kestrin {

namespace {

bool Append(DBusMessageIter* iter, const DbusValue& value);

bool AppendBasic(DBusMessageIter* iter, const DbusValue& value) {
    switch (value.type) {
        case 'y': {
            unsigned char v = static_cast<unsigned char>(value.number);
            return dbus_message_iter_append_basic(iter, DBUS_TYPE_BYTE, &v);
        }
        case 'b': {
            dbus_bool_t v = value.number ? TRUE : FALSE;
            return dbus_message_iter_append_basic(iter, DBUS_TYPE_BOOLEAN, &v);
        }
        case 'n':
        case 'q': {
            dbus_uint16_t v = static_cast<dbus_uint16_t>(value.number);
            return dbus_message_iter_append_basic(iter, value.type, &v);
        }
        case 'i':
        case 'u': {
            dbus_uint32_t v = static_cast<dbus_uint32_t>(value.number);
            return dbus_message_iter_append_basic(iter, value.type, &v);
        }
        case 'x':
        case 't': {
            dbus_uint64_t v = value.number;
            return dbus_message_iter_append_basic(iter, value.type, &v);
        }
        case 'd': {
            double v = value.real;
            return dbus_message_iter_append_basic(iter, DBUS_TYPE_DOUBLE, &v);
        }
        case 's':
        case 'o':
        case 'g': {
            const char* v = value.text.c_str();
            return dbus_message_iter_append_basic(iter, value.type, &v);
        }
        default: return false;
    }
}

bool AppendContainer(DBusMessageIter* iter, const DbusValue& value, int type, const char* signature) {
    DBusMessageIter sub;
    if (!dbus_message_iter_open_container(iter, type, signature, &sub)) return false;
    for (const DbusValue& item : value.items) {
        if (!Append(&sub, item)) {
            dbus_message_iter_abandon_container(iter, &sub);
            return false;
        }
    }
    return dbus_message_iter_close_container(iter, &sub);
}

bool Append(DBusMessageIter* iter, const DbusValue& value) {
    switch (value.type) {
        case 'a': return AppendContainer(iter, value, DBUS_TYPE_ARRAY, value.text.c_str());
        case '(': return AppendContainer(iter, value, DBUS_TYPE_STRUCT, nullptr);
        case '{': return AppendContainer(iter, value, DBUS_TYPE_DICT_ENTRY, nullptr);
        case 'v': {
            if (value.items.size() != 1) return false;
            const std::string inner = value.items[0].Signature();
            return AppendContainer(iter, value, DBUS_TYPE_VARIANT, inner.c_str());
        }
        default: return AppendBasic(iter, value);
    }
}

// libdbus has checked the message's nesting against the bus limits before it gets here.
DbusValue Read(DBusMessageIter* iter) {
    DbusValue value;
    const int type = dbus_message_iter_get_arg_type(iter);
    value.type = static_cast<char>(type);
    switch (type) {
        case DBUS_TYPE_BYTE: {
            unsigned char v = 0;
            dbus_message_iter_get_basic(iter, &v);
            value.number = v;
            break;
        }
        case DBUS_TYPE_BOOLEAN: {
            dbus_bool_t v = FALSE;
            dbus_message_iter_get_basic(iter, &v);
            value.number = v ? 1 : 0;
            break;
        }
        case DBUS_TYPE_INT16: {
            dbus_int16_t v = 0;
            dbus_message_iter_get_basic(iter, &v);
            value.number = static_cast<uint64_t>(static_cast<int64_t>(v));
            break;
        }
        case DBUS_TYPE_UINT16: {
            dbus_uint16_t v = 0;
            dbus_message_iter_get_basic(iter, &v);
            value.number = v;
            break;
        }
        case DBUS_TYPE_INT32: {
            dbus_int32_t v = 0;
            dbus_message_iter_get_basic(iter, &v);
            value.number = static_cast<uint64_t>(static_cast<int64_t>(v));
            break;
        }
        case DBUS_TYPE_UINT32: {
            dbus_uint32_t v = 0;
            dbus_message_iter_get_basic(iter, &v);
            value.number = v;
            break;
        }
        case DBUS_TYPE_INT64:
        case DBUS_TYPE_UINT64: {
            dbus_uint64_t v = 0;
            dbus_message_iter_get_basic(iter, &v);
            value.number = v;
            break;
        }
        case DBUS_TYPE_DOUBLE: {
            double v = 0;
            dbus_message_iter_get_basic(iter, &v);
            value.real = v;
            break;
        }
        case DBUS_TYPE_STRING:
        case DBUS_TYPE_OBJECT_PATH:
        case DBUS_TYPE_SIGNATURE: {
            const char* v = nullptr;
            dbus_message_iter_get_basic(iter, &v);
            if (v) value.text = v;
            break;
        }
        case DBUS_TYPE_UNIX_FD: {
            // Reading one duplicates the descriptor; nobody here wants it.
            int fd = -1;
            dbus_message_iter_get_basic(iter, &fd);
            if (fd >= 0) close(fd);
            break;
        }
        case DBUS_TYPE_ARRAY: {
            if (char* signature = dbus_message_iter_get_signature(iter)) {
                value.text = signature[0] ? signature + 1 : "";
                dbus_free(signature);
            }
            [[fallthrough]];
        }
        case DBUS_TYPE_STRUCT:
        case DBUS_TYPE_DICT_ENTRY:
        case DBUS_TYPE_VARIANT: {
            DBusMessageIter sub;
            dbus_message_iter_recurse(iter, &sub);
            while (dbus_message_iter_get_arg_type(&sub) != DBUS_TYPE_INVALID) {
                value.items.push_back(Read(&sub));
                dbus_message_iter_next(&sub);
            }
            if (type == DBUS_TYPE_STRUCT) value.type = '(';
            if (type == DBUS_TYPE_DICT_ENTRY) value.type = '{';
            break;
        }
        default: value.type = 0; break;
    }
    return value;
}

std::vector<DbusValue> ReadArgs(DBusMessage* message) {
    std::vector<DbusValue> args;
    DBusMessageIter iter;
    if (!dbus_message_iter_init(message, &iter)) return args;
    while (dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_INVALID) {
        args.push_back(Read(&iter));
        dbus_message_iter_next(&iter);
    }
    return args;
}

SDbusMessage SignalOf(DBusMessage* message) {
    const char* path = dbus_message_get_path(message);
    const char* interface = dbus_message_get_interface(message);
    const char* member = dbus_message_get_member(message);
    SDbusMessage out;
    out.path = path ? path : "";
    out.interface = interface ? interface : "";
    out.member = member ? member : "";
    out.args = ReadArgs(message);
    return out;
}

DBusMessage* NewCall(const SDbusMessage& call) {
    DBusMessage* message =
        dbus_message_new_method_call(call.destination.empty() ? nullptr : call.destination.c_str(), call.path.c_str(),
                                     call.interface.empty() ? nullptr : call.interface.c_str(), call.member.c_str());
    if (!message) return nullptr;
    DBusMessageIter iter;
    dbus_message_iter_init_append(message, &iter);
    for (const DbusValue& arg : call.args) {
        if (!Append(&iter, arg)) {
            dbus_message_unref(message);
            return nullptr;
        }
    }
    return message;
}

bool Valid(const SDbusMessage& call) {
    // libdbus aborts the program on a malformed name rather than report it.
    return dbus_validate_path(call.path.c_str(), nullptr) && dbus_validate_member(call.member.c_str(), nullptr) &&
           (call.interface.empty() || dbus_validate_interface(call.interface.c_str(), nullptr)) &&
           (call.destination.empty() || dbus_validate_bus_name(call.destination.c_str(), nullptr));
}

using Clock = std::chrono::steady_clock;

int MillisecondsUntil(Clock::time_point end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

// The end of a wait, and how much later it may still move while the machine is busy.
struct LibdbusConnection::SDeadline {
    Clock::time_point end;
    Clock::duration step;
    Clock::duration spare;

    // A wait of timeoutMs; the first exchange with a bus may be put off (busyExtra).
    SDeadline(int timeoutMs, bool busyExtra)
        : end(Clock::now() + std::chrono::milliseconds(timeoutMs)),
          step(std::chrono::milliseconds(std::max(timeoutMs, 100))),
          spare(std::chrono::milliseconds(busyExtra ? kBusyExtraMs : 0)) {}

    // Milliseconds left (0 once the end has passed). At the end, while the wall clock service
    // says the machine's processors are plainly busy and some time is spare, the end moves on
    // by the wait's own length.
    int Left() {
        int left = MillisecondsUntil(end);
        while (left == 0 && spare.count() > 0 && CTimer::GetWallClock().ProcessorsBusy()) {
            const Clock::duration more = std::min(step, spare);
            spare -= more;
            end = std::max(end, Clock::now()) + more;
            left = MillisecondsUntil(end);
        }
        return left;
    }
};

namespace {

// The socket of the first entry of a local address ("unix:path=..." or "unix:abstract=...");
// false for anything else.
bool SocketAddress(const std::string& address, sockaddr_un& out, socklen_t& length) {
    DBusAddressEntry** entries = nullptr;
    int count = 0;
    if (!dbus_parse_address(address.c_str(), &entries, &count, nullptr)) return false;
    bool found = false;
    if (count > 0 && std::strcmp(dbus_address_entry_get_method(entries[0]), "unix") == 0) {
        const char* path = dbus_address_entry_get_value(entries[0], "path");
        const char* abstract = dbus_address_entry_get_value(entries[0], "abstract");
        const char* name = path ? path : abstract;
        std::memset(&out, 0, sizeof out);
        out.sun_family = AF_UNIX;
        // An abstract name starts after a NUL byte and has no NUL of its own at the end.
        const size_t offset = path ? 0 : 1;
        if (name && std::strlen(name) + offset < sizeof out.sun_path) {
            std::memcpy(out.sun_path + offset, name, std::strlen(name));
            length =
                static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + std::strlen(name) + (path ? 1 : 0));
            found = true;
        }
    }
    dbus_address_entries_free(entries);
    return found;
}

// Connects without blocking and says the first words of the authentication; true once the
// server answered them before end. A server that accepts connections but reads nothing, or
// whose listen queue stays full, runs out the time instead of holding the caller; silent (when
// given) tells that case from a refusal.
bool ServerAnswers(const std::string& address, LibdbusConnection::SDeadline& deadline, std::string& error,
                   bool* silent = nullptr) {
    if (silent) *silent = false;
    sockaddr_un socketAddress;
    socklen_t length = 0;
    if (!SocketAddress(address, socketAddress, length)) {
        error = "not a local socket address: " + address;
        return false;
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::string("no socket: ") + std::strerror(errno);
        return false;
    }
    bool answered = false;
    error = "the server does not accept connections in time";
    for (;;) {
        if (connect(fd, reinterpret_cast<const sockaddr*>(&socketAddress), length) == 0) break;
        if (errno == EINTR) continue;
        if (errno != EAGAIN) {
            error = std::string("cannot connect: ") + std::strerror(errno);
            close(fd);
            return false;
        }
        // The listen queue is full: the server takes nobody now; look again shortly.
        const int left = deadline.Left();
        if (left <= 0) {
            if (silent) *silent = true;
            close(fd);
            return false;
        }
        poll(nullptr, 0, std::min(left, 5));
    }
    // A NUL byte, then a bare AUTH: every server answers with the mechanisms it takes.
    static const char kHello[] = "\0AUTH\r\n";
    if (send(fd, kHello, sizeof kHello - 1, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof kHello - 1)) {
        error = "the server does not answer in time";
        pollfd readable{fd, POLLIN, 0};
        int ready = 0;
        // A poll that ran out is tried again while the end moves on (a busy machine); one more
        // look of no time takes what came meanwhile.
        int left = deadline.Left();
        while ((ready = poll(&readable, 1, left)) < 0 ? errno == EINTR : ready == 0 && left > 0) {
            left = deadline.Left();
        }
        char reply[64];
        if (ready > 0 && recv(fd, reply, sizeof reply, MSG_DONTWAIT) > 0) {
            answered = true;
        } else if (ready > 0) {
            error = "the server closed the connection";
        } else if (silent) {
            *silent = true;
        }
    } else {
        error = "the server closed the connection";
    }
    close(fd);
    return answered;
}

}  // namespace

bool LibdbusConnection::Answers(const std::string& address, int timeoutMs, std::string& error) {
    SDeadline deadline(timeoutMs, true);
    return ServerAnswers(address, deadline, error);
}

std::unique_ptr<LibdbusConnection> LibdbusConnection::Open(const std::string& address, int timeoutMs,
                                                           std::string& error) {
    bool silent = false;
    return Open(address, timeoutMs, error, silent);
}

EBusAnswer LibdbusConnection::Probe(const std::string& address, int timeoutMs, std::string& error) {
    bool silent = false;
    if (Open(address, timeoutMs, error, silent)) return EBusAnswer::Answered;
    if (silent) return EBusAnswer::Silent;
    // Both ways of saying it that Open has for an address it does not try.
    return error.compare(0, 11, "not a local") == 0 ? EBusAnswer::NotLocal : EBusAnswer::Refused;
}

std::unique_ptr<LibdbusConnection> LibdbusConnection::Open(const std::string& address, int timeoutMs,
                                                           std::string& error, bool& silent) {
    silent = false;
    if (address.compare(0, 5, "unix:") != 0) {
        error = "not a local address: " + address;
        return nullptr;
    }
    SDeadline deadline(timeoutMs, true);
    // libdbus connects with a blocking connect(), which waits for as long as the server's listen
    // queue stays full. A server that has just answered a connection of ours is taking them.
    if (!ServerAnswers(address, deadline, error, &silent)) return nullptr;
    DBusError err;
    dbus_error_init(&err);
    DBusConnection* connection = dbus_connection_open_private(address.c_str(), &err);
    if (!connection) {
        error = err.message ? err.message : "cannot connect";
        dbus_error_free(&err);
        return nullptr;
    }
    dbus_connection_set_exit_on_disconnect(connection, FALSE);
    dbus_connection_set_max_message_size(connection, kMaxMessageBytes);
    dbus_connection_set_max_received_size(connection, kMaxWaitingBytes);
    std::unique_ptr<LibdbusConnection> result(new LibdbusConnection(connection));
    // The bus hands out our name; this is also where a bus that does not answer shows.
    SDbusMessage hello{"org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "Hello", {}};
    std::vector<DbusValue> reply;
    // At least a millisecond, as any call has.
    deadline.end = std::max(deadline.end, Clock::now() + std::chrono::milliseconds(1));
    const EDbusReply answer = result->CallUntil(hello, deadline, reply);
    if (answer != EDbusReply::Replied) {
        silent = answer == EDbusReply::TimedOut;
        error = silent ? "the bus did not answer in time" : "the bus refused the connection";
        return nullptr;
    }
    error.clear();
    return result;
}

LibdbusConnection::~LibdbusConnection() {
    for (DBusMessage* message : m_held) dbus_message_unref(message);
    if (!m_connection) return;
    dbus_connection_close(m_connection);
    dbus_connection_unref(m_connection);
}

EDbusReply LibdbusConnection::Call(const SDbusMessage& call, int timeoutMs, std::vector<DbusValue>& reply) {
    SDeadline deadline(std::max(timeoutMs, 1), false);
    return CallUntil(call, deadline, reply);
}

EDbusReply LibdbusConnection::CallUntil(const SDbusMessage& call, SDeadline& deadline, std::vector<DbusValue>& reply) {
    reply.clear();
    if (!IsConnected() || !Valid(call)) return EDbusReply::Failed;
    DBusMessage* message = NewCall(call);
    if (!message) return EDbusReply::Failed;
    dbus_uint32_t serial = 0;
    const bool sent = dbus_connection_send(m_connection, message, &serial);
    dbus_message_unref(message);
    if (!sent) return EDbusReply::Failed;
    // The time runs until the reply arrives, not until this thread gets to read it (libdbus's
    // own wait reads a few kilobytes after waking and then looks at the clock): once the time is
    // up, what the socket holds by then is still read. Signals on the way are kept, in order.
    bool last = false;
    for (;;) {
        while (DBusMessage* in = dbus_connection_pop_message(m_connection)) {
            const int type = dbus_message_get_type(in);
            if ((type == DBUS_MESSAGE_TYPE_METHOD_RETURN || type == DBUS_MESSAGE_TYPE_ERROR) &&
                dbus_message_get_reply_serial(in) == serial) {
                EDbusReply result = EDbusReply::Replied;
                if (type == DBUS_MESSAGE_TYPE_ERROR) {
                    result = EDbusReply::Failed;
                } else {
                    reply = ReadArgs(in);
                }
                dbus_message_unref(in);
                return result;
            }
            if (type == DBUS_MESSAGE_TYPE_SIGNAL) {
                m_held.push_back(in);
            } else {
                dbus_message_unref(in);  // a late reply to an earlier call, or a call to us
            }
        }
        if (!IsConnected()) return EDbusReply::Failed;
        if (last) return EDbusReply::TimedOut;
        const int left = deadline.Left();
        if (left > 0) {
            dbus_connection_read_write(m_connection, left);
            continue;
        }
        for (int round = 0; round < kReadRounds && Readable(); ++round) dbus_connection_read_write(m_connection, 0);
        last = true;
    }
}

bool LibdbusConnection::Send(const SDbusMessage& call) {
    if (!IsConnected() || !Valid(call)) return false;
    DBusMessage* message = NewCall(call);
    if (!message) return false;
    dbus_message_set_no_reply(message, TRUE);
    const bool sent = dbus_connection_send(m_connection, message, nullptr);
    dbus_message_unref(message);
    // Writes what the socket takes now; never waits for a peer that reads nothing.
    dbus_connection_read_write(m_connection, 0);
    return sent;
}

bool LibdbusConnection::TakeSignal(SDbusMessage& out) {
    if (!m_connection) return false;
    for (int round = 0; round < kReadRounds; ++round) {
        DBusMessage* message = nullptr;
        if (!m_held.empty()) {
            message = m_held.front();
            m_held.pop_front();
        } else {
            message = dbus_connection_pop_message(m_connection);
        }
        if (!message) {
            // One read takes a few kilobytes: read on while the socket has more and no whole
            // message is there yet. Bounded by what the peer has sent so far.
            if (!Readable()) return false;
            dbus_connection_read_write(m_connection, 0);
            if (dbus_connection_get_dispatch_status(m_connection) == DBUS_DISPATCH_COMPLETE && !Readable())
                return false;
            continue;
        }
        const bool isSignal = dbus_message_get_type(message) == DBUS_MESSAGE_TYPE_SIGNAL;
        if (isSignal) out = SignalOf(message);
        dbus_message_unref(message);
        if (isSignal) return true;
    }
    return false;
}

bool LibdbusConnection::TakeSignalBeforeReply(SDbusMessage& out) {
    // A call keeps every signal that came before its reply, and only those.
    if (m_held.empty()) return false;
    DBusMessage* message = m_held.front();
    m_held.pop_front();
    out = SignalOf(message);
    dbus_message_unref(message);
    return true;
}

bool LibdbusConnection::Readable() {
    int fd = -1;
    if (!IsConnected() || !dbus_connection_get_socket(m_connection, &fd) || fd < 0) return false;
    pollfd readable{fd, POLLIN, 0};
    return poll(&readable, 1, 0) > 0;
}

bool LibdbusConnection::IsConnected() { return m_connection && dbus_connection_get_is_connected(m_connection); }

}  // namespace kestrin
