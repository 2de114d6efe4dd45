#include "NETWORK/UnisonSync.h"

#include <cstdio>
#include <cstdlib>
#include <list>
#include <memory>
#include <vector>

#include "CORE/CDynamicVariables.h"
#include "CORE/CLogWindow.h"
#include "CORE/CTimer.h"
#include "CORE/FileFunctions.h"
#include "CORE/FolderWalk.h"
#include "CORE/GamePath.h"
#include "CORE/Platform/IClock.h"
#include "CORE/Platform/IFileSystem.h"
#include "CORE/StringHelpers.h"
#include "NETWORK/CHttpSocket.h"
#include "NETWORK/CMimeMultiPart.h"
#include "NETWORK/CMultipartStream.h"
#include "NETWORK/CUrl.h"
#include "NETWORK/NetworkMessages.h"
#include "babel/babel.h"

namespace kestrin {

namespace {

// The game folder is current again whenever the exchange returns.
class CFolderGuard {
public:
    explicit CFolderGuard(const std::string& folder) : m_folder(folder) {}
    ~CFolderGuard() {
        if (!m_folder.empty()) ChangeDirectory(m_folder);
    }

private:
    std::string m_folder;
};

// A server given as "http://host" (no path) still names the root.
std::string WithPath(const std::string& server) {
    size_t scheme = server.find("://");
    size_t start = scheme == std::string::npos ? 0 : scheme + 3;
    if (server.find('/', start) == std::string::npos) return server + "/";
    return server;
}

// The server's URL was checked as reachable; a query after its path leaves host and port.
std::unique_ptr<CHttpSocket> MakeSocket(const CUrl& url) {
    auto socket = std::make_unique<CHttpSocket>(url.GetHost(), url.GetPort());
    socket->SetForceNonBlocking(true);
    return socket;
}

enum class EExchange { Done, ConnectFailed, Failed, Closed };

// The answers to the information query and to the upload mean their first two comma-separated
// fields ("OK" and a time, "NG" and a message): they are read only as far as those go (a
// server may send anything after them), and never more than this of them.
constexpr size_t kMaxAnswerBytes = 64 * 1024;

// The answer's fields, read in the game's encoding (a UTF-8 message's last byte is no Shift_JIS
// lead byte that would take the comma after it).
void SplitAnswer(const std::string& answer, int encoding, std::vector<std::string>& fields) {
    SplitString(answer.c_str(), fields, ",", encoding);
}

// A socket for a query whose answer is read only as far as both of its fields are whole: they
// end before a third, or at a zero byte (the answer is read as text up to there).
std::unique_ptr<CHttpSocket> MakeAnswerSocket(const CUrl& url, int encoding) {
    auto socket = MakeSocket(url);
    socket->SetBodyNeeded(kMaxAnswerBytes, [encoding](const std::string& body, size_t) {
        if (body.find('\0') != std::string::npos) return true;
        std::vector<std::string> fields;
        SplitAnswer(body, encoding, fields);
        return fields.size() >= 3;
    });
    return socket;
}

// The exchange's time limit, by the wall clock service. On a machine whose processors are
// plainly busy (IClock::ProcessorsBusy) the exchange goes on past it for as long as bytes keep
// moving: there the server, and the engine itself, may be run too seldom to be done in time,
// while a server that stalls moves nothing. So the exchange ends once the limit has passed
// and either the machine is not busy or no byte has moved for the limit's length.
class CExchangeTime {
public:
    explicit CExchangeTime(uint32_t limitMs)
        : m_clock(CTimer::GetWallClock()), m_start(m_clock.GetMilliseconds()), m_limit(limitMs), m_lastMove(m_start) {}
    // True once the exchange must end; moved is the bytes the socket has moved so far.
    bool Over(int64_t moved) {
        const uint32_t now = m_clock.GetMilliseconds();
        if (moved != m_moved) {
            m_moved = moved;
            m_lastMove = now;
        }
        if (now - m_start < m_limit) return false;
        if (now - m_lastMove >= m_limit) return true;
        // The machine's load is looked at a few times a second, not at every step.
        if (!m_busyKnown || now - m_busyAsked >= kBusyLookMs) {
            m_busy = m_clock.ProcessorsBusy();
            m_busyAsked = now;
            m_busyKnown = true;
        }
        return !m_busy;
    }

private:
    static constexpr uint32_t kBusyLookMs = 250;
    IClock& m_clock;
    const uint32_t m_start;
    const uint32_t m_limit;
    uint32_t m_lastMove;
    int64_t m_moved = -1;
    bool m_busyKnown = false;
    bool m_busy = false;
    uint32_t m_busyAsked = 0;
};

// A file is uploaded in pieces of this size, the next read once fewer bytes than
// kUploadQueued wait to be sent.
constexpr size_t kUploadPiece = 256 * 1024;
constexpr int kUploadQueued = 1 << 20;

// A connection the server refused is a failure to connect, not one of the exchange.
EExchange FailureOf(const CHttpSocket& socket) {
    const int step = socket.GetErrorStep();
    return step == CClientSocket::kStepHostNotFound || step == CClientSocket::kStepSocket ||
                   step == CClientSocket::kStepConnect || step == CClientSocket::kStepPendingConnect
               ? EExchange::ConnectFailed
               : EExchange::Failed;
}

// Sends what is queued and reads the reply, within the time limit and until a close request.
EExchange Exchange(CHttpSocket& socket, CExchangeTime& time, const SUnisonOptions& options, std::string& body) {
    for (;;) {
        if (time.Over(socket.GetBytesMoved())) return EExchange::Failed;
        if (options.closeRequested && options.closeRequested()) {
            LogConsole("unison: a request to close the game ended the exchange with the server");
            return EExchange::Closed;
        }
        if (socket.GetQueuedBytes() != 0) {
            if (socket.Update()) return FailureOf(socket);
        } else {
            int length = 0;
            if (socket.Receive(body, length)) return FailureOf(socket);
            if (socket.HasCompleted()) return EExchange::Done;
        }
        socket.WaitReady(1);
    }
}

// Sends the file's size bytes and the body's tail after the head already queued: a piece is
// read only when the socket has taken most of what waits, so the memory used does not grow
// with the file, and the time limit and a close request are looked at between two pieces.
// Done once everything is queued and the queue is sent.
EExchange SendFile(CHttpSocket& socket, std::FILE& input, CMultipartStream& body, int64_t size, CExchangeTime& time,
                   const SUnisonOptions& options) {
    std::vector<char> piece(kUploadPiece);
    int64_t left = size;
    bool tailQueued = false;
    for (;;) {
        if (time.Over(socket.GetBytesMoved())) {
            LogConsole("unison: the time limit ended the upload");
            return EExchange::Failed;
        }
        if (options.closeRequested && options.closeRequested()) {
            LogConsole("unison: a request to close the game ended the exchange with the server");
            return EExchange::Closed;
        }
        if (!tailQueued && socket.GetQueuedBytes() < kUploadQueued) {
            if (left > 0) {
                const size_t want = left < int64_t(kUploadPiece) ? static_cast<size_t>(left) : kUploadPiece;
                const size_t got = std::fread(piece.data(), 1, want, &input);
                if (got == 0) {
                    // Shorter than its size said: the body would not be what Content-Length
                    // announced; the connection is dropped so that the server keeps nothing.
                    Log(ELogLevel::Warning, "network", "unison: the file to upload could not be read to its end");
                    return EExchange::Failed;
                }
                if (!body.TakeFileBytes(piece.data(), got)) {
                    Log(ELogLevel::Warning, "network",
                        "unison: the file to upload holds the body's random boundary; nothing was sent whole");
                    return EExchange::Failed;
                }
                left -= static_cast<int64_t>(got);
                if (socket.SendBody(piece.data(), got)) return FailureOf(socket);
            } else {
                // A file that grew since its size was taken would be sent cut short.
                if (std::fgetc(&input) != EOF) {
                    Log(ELogLevel::Warning, "network", "unison: the file to upload grew while it was sent");
                    return EExchange::Failed;
                }
                tailQueued = true;
                if (socket.SendBody(body.GetTail().data(), body.GetTail().size())) return FailureOf(socket);
            }
            continue;
        }
        if (socket.GetQueuedBytes() == 0) return EExchange::Done;
        if (socket.Update()) return FailureOf(socket);
        socket.WaitReady(1);
    }
}

}  // namespace

std::string UnisonSync(const std::string& file, const std::string& server, const std::string& appname,
                       const std::string& id, const std::string& pass, const SUnisonOptions& options) {
    auto text = [&options](const char* utf8) {
        return options.textEncoding == kEncodingUtf8 ? std::string(utf8) : babel::utf8_to_sjis(utf8);
    };
    CExchangeTime time(static_cast<uint32_t>(options.timeLimitMs));
    // A save's name: relative to the save folder, or absolute inside the game or save folder.
    std::string placedFolder;
    std::string local;
    if (!PlaceGameName(file, true, placedFolder, local) || local.empty()) return text(netmsg::kOutsideFolders);
    size_t slash = file.find_last_of('\\');
    const std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
    // Blanks around the server's URL are no part of it: one left at its end would land inside
    // the request targets built below.
    const std::string base = WithPath(CUrl::TrimBlanks(server));
    const CUrl::EReach reach = CUrl(base).CheckReachable();
    if (reach != CUrl::kReachable) {
        std::string shown = server;
        for (char& c : shown) {
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
        }
        Log(ELogLevel::Warning, "network", "unison: nothing is sent to the server \"%s\": %s", shown.c_str(),
            CUrl::UnreachableText(reach));
        return text(netmsg::kConnectFailed);
    }
    const std::string query = "&appname=" + UrlEncode(appname) + "&id=" + UrlEncode(id) + "&pass=" + UrlEncode(pass) +
                              "&filename=" + UrlEncode(name);

    int32_t serverTime = 0;
    {
        CUrl url(base + "?mode=info" + query);
        auto socket = MakeAnswerSocket(url, options.textEncoding);
        if (socket->Get(url.GetRequestTarget())) return text(netmsg::kConnectFailed);
        std::string answer;
        const EExchange result = Exchange(*socket, time, options, answer);
        if (result != EExchange::Done)
            return text(result == EExchange::ConnectFailed ? netmsg::kConnectFailed : netmsg::kExchangeFailed);
        std::vector<std::string> fields;
        SplitAnswer(answer, options.textEncoding, fields);
        if (fields.size() >= 2 && fields[0] == "NG") return fields[1];
        if (fields.size() < 2 || fields[0] != "OK") return text(netmsg::kBadInfoReply);
        serverTime = ParseInt32(fields[1]);
    }

    CDynamicVariables* folders = CDynamicVariables::GetInstance();
    const std::string gameFolder = folders->GetString("GameDataPath");
    CFolderGuard guard(gameFolder);
    if (!placedFolder.empty()) ChangeDirectory(placedFolder);
    ClearGamePathCache();
    const std::string native = ResolveGamePathForWrite(local);
    const int32_t localTime = GetFileUpdateTime(native, nullptr);
    // A file there that cannot be read as an upload has no time to compare (it would tell the
    // server about what a link leads to): the sync fails as for a file that cannot be opened.
    SFileStatus status;
    if (localTime == 0 && !GetFileSystem()->Stat(native, status) && status.kind == EFileKind::Regular)
        return text(netmsg::kCannotOpen);

    if (localTime < serverTime) {
        CUrl url(base + "?mode=down" + query);
        auto socket = MakeSocket(url);
        MakeParentDirectories(native);
        // The reply goes to a temporary file that replaces the save only when complete.
        socket->SetDownloadFile(native);
        if (socket->Get(url.GetRequestTarget())) return text(netmsg::kConnectFailed);
        std::string unused;
        const EExchange result = Exchange(*socket, time, options, unused);
        if (result == EExchange::ConnectFailed) return text(netmsg::kConnectFailed);
        // Only a complete 200 reply replaced the file.
        if (result != EExchange::Done || socket->GetStatusCode() != 200) return text(netmsg::kExchangeFailed);
        ClearGamePathCache();
    } else if (serverTime < localTime) {
        // Reached as files are written: a link another user planted on the way is refused.
        std::FILE* input = OpenFileBelow(native, nullptr);
        if (!input) return text(netmsg::kCannotOpen);
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(input, &std::fclose);
        // The size of the file opened, in 64 bits, for Content-Length.
        int64_t size = -1;
        if (std::fseek(input, 0, SEEK_END) == 0) size = std::ftell(input);
        if (size < 0 || std::fseek(input, 0, SEEK_SET) != 0) {
            Log(ELogLevel::Warning, "network", "unison: the size of the file to upload cannot be read");
            return text(netmsg::kCannotOpen);
        }

        std::list<std::shared_ptr<CMimeMultiPart>> fields;
        auto field = [&fields](const char* fieldName, const std::string& value) {
            fields.push_back(std::make_shared<CMimeMultiPart>(
                std::string("Content-Disposition: form-data; name=\"") + fieldName + "\"", value));
        };
        field("mode", "up");
        field("appname", appname);
        field("id", id);
        field("pass", pass);
        field("filename", name);
        field("filetime", std::to_string(localTime));
        CMultipartStream body(fields,
                              "Content-Disposition: form-data; name=\"file\"; filename=\"" +
                                  CMimeMultiPart::QuoteName(file) + "\"\r\nContent-Type: application/octet-stream",
                              size);
        CUrl url(base);
        auto socket = MakeAnswerSocket(url, options.textEncoding);
        socket->SetRequestHeaders({{"Content-Type", "multipart/form-data; boundary=" + body.GetBoundary()}});
        if (socket->BeginPost(url.GetRequestTarget(), body.GetLength()) ||
            socket->SendBody(body.GetHead().data(), body.GetHead().size())) {
            return text(netmsg::kConnectFailed);
        }
        const EExchange sent = SendFile(*socket, *input, body, size, time, options);
        if (sent != EExchange::Done)
            return text(sent == EExchange::ConnectFailed ? netmsg::kConnectFailed : netmsg::kExchangeFailed);
        std::string answer;
        const EExchange result = Exchange(*socket, time, options, answer);
        if (result != EExchange::Done)
            return text(result == EExchange::ConnectFailed ? netmsg::kConnectFailed : netmsg::kExchangeFailed);
        std::vector<std::string> replyFields;
        SplitAnswer(answer, options.textEncoding, replyFields);
        if (replyFields.size() >= 2 && replyFields[0] == "NG") return replyFields[1];
        if (replyFields.empty() || replyFields[0] != "OK") return text(netmsg::kBadUploadReply);
    }
    return std::string();
}

}  // namespace kestrin
