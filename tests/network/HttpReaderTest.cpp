// The HTTP client's pieces without a network: URL parsing, multipart bodies, the request
// text, and the response reader fed through the socket double in chosen pieces.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Application/PlatformServicesScope.h"
#include "CORE/CBinaryStream.h"
#include "NETWORK/CHttpSocket.h"
#include "NETWORK/CMimeMultiPart.h"
#include "NETWORK/CUrl.h"
#include "NETWORK/Platform/HeadlessSocketService.h"
#include "support/TestSupport.h"

namespace {

using kestrin::CHttpSocket;
using kestrin::CUrl;
using kestrin::HeadlessSocketService;

// Each case checks all four accessors on one parse. The request target keeps the query, while
// GetQuery(false) returns it with its leading '?'. Dot segments collapse: "/a/../b" becomes "/b".
// A port of 0 means the URL named none.
TEST(Url, SplitsIntoHostPortPathAndQuery) {
    struct Case {
        const char* text;
        const char* host;
        int port;
        const char* target;
        const char* query;
    } cases[] = {
        {"http://example.com:8080/a/../b?x=1", "example.com", 8080, "/b?x=1", "?x=1"},
        {"http://example.com/a/./b/../c", "example.com", 0, "/a/c", ""},
        {"http://example.com/", "example.com", 0, "/", ""},
        {"http://example.com/a/", "example.com", 0, "/a/", ""},
        {"example.com/p?q", "example.com", 0, "/p?q", "?q"},
        // Without a path the root is meant; a query may follow the host at once.
        {"http://example.com", "example.com", 0, "/", ""},
        {"http://example.com:81?a=/b", "example.com", 81, "/?a=/b", "?a=/b"},
        {"example.com", "example.com", 0, "/", ""},
        {"http://h/\x83\x5c/x", "h", 0, "/\x83\x5c/x", ""},  // a trail byte 0x5C is no separator
        {"http://[::1]:8080/p", "[::1]", 8080, "/p", ""},    // the address's colons are no port
        {"http://h/../a/..", "h", 0, "/", ""},               // no climbing above the root
        // A blank inside would split the request line; the one before a dropped "." too.
        {"http://h/a b/c d?e f", "h", 0, "/a%20b/c%20d?e%20f", "?e%20f"},
        {"http://h/a /.", "h", 0, "/a%20", ""},
    };
    // Streaming c.text into every expectation names the failing URL in the output, since one loop
    // covers all cases.
    for (const Case& c : cases) {
        CUrl url(c.text);
        EXPECT_EQ(url.GetHost(), c.host) << c.text;
        EXPECT_EQ(url.GetPort(), c.port) << c.text;
        EXPECT_EQ(url.GetRequestTarget(), c.target) << c.text;
        EXPECT_EQ(url.GetQuery(false), c.query) << c.text;
    }
    // With true, GetQuery drops the leading '?', so "?x=1" comes back as "x=1".
    EXPECT_EQ(CUrl("http://h/p?x=1").GetQuery(true), "x=1");
    // GetFileName yields the last path segment, not the directory part.
    EXPECT_EQ(CUrl("http://h/d/file.txt").GetFileName(), "file.txt");
}

// What no plain TCP connection can reach is refused before anything is sent; the port
// given is the one checked (0 for the default, and for a refused port).
TEST(Url, RefusesWhatCannotBeReached) {
    // Port here is the value GetPort reports after parsing. It is 0 both when none is given and
    // when the port is refused.
    struct Case {
        const char* text;
        CUrl::EReach reach;
        int port;
        // clang-format off
    } cases[] = {
        {"http://h/", CUrl::kReachable, 0},            {"http://h:/", CUrl::kReachable, 0},
        {"http://h:1/", CUrl::kReachable, 1},          {"http://h:65535", CUrl::kReachable, 65535},
        {"http://h:65536/", CUrl::kBadPort, 0},        {"http://h:99999/", CUrl::kBadPort, 0},
        {"http://h:0/", CUrl::kBadPort, 0},            {"http://h:8o/", CUrl::kBadPort, 0},
        {"http://h:-80/", CUrl::kBadPort, 0},          {"http://h:000000080/", CUrl::kReachable, 80},
        {"http://[::1]:8080/", CUrl::kIpv6Host, 8080}, {"http://[::1]/", CUrl::kIpv6Host, 0},
        {"http://::1/", CUrl::kNoHost, 0},             {"http:///p", CUrl::kNoHost, 0},
        {"http://", CUrl::kNoHost, 0},                 {"", CUrl::kNoHost, 0},
        // No TLS: an https URL would go out in clear text.
        {"https://h/", CUrl::kTls, 0},                 {"HTTPS://h:8443/p", CUrl::kTls, 8443},
    };
    // clang-format on
    for (const Case& c : cases) {
        // Each expectation parses the text afresh, so CheckReachable and GetPort are seen on
        // independent objects.
        EXPECT_EQ(CUrl(c.text).CheckReachable(), c.reach) << c.text;
        EXPECT_EQ(CUrl(c.text).GetPort(), c.port) << c.text;
        // UnreachableText returns nullptr for kReachable and only for it. Every refusal therefore
        // has a message to show.
        EXPECT_EQ(CUrl::UnreachableText(c.reach) == nullptr, c.reach == CUrl::kReachable) << c.text;
    }
}

// Each part is laid out as "--boundary CRLF header CRLF CRLF content CRLF". The body ends with
// "--boundary--" and a CRLF.
TEST(Multipart, BodyLayoutAndBoundaryNeverInsideAPart) {
    std::list<std::shared_ptr<kestrin::CMimeMultiPart>> parts;
    parts.push_back(std::make_shared<kestrin::CMimeMultiPart>("Content-Disposition: form-data; name=\"a\"", "1"));
    parts.push_back(std::make_shared<kestrin::CMimeMultiPart>("Content-Disposition: form-data; name=\"b\"", "two"));
    kestrin::CBinaryStream stream;
    // BuildMultipartBody writes the body into the stream and returns the boundary it chose, so the
    // test can rebuild the expected text around it.
    const std::string boundary = kestrin::BuildMultipartBody(stream, parts);
    // GetMemory exposes the written bytes as a data pointer and a size, copied here into a string
    // for comparison.
    auto* flat = stream.GetMemory();
    const std::string body(reinterpret_cast<const char*>(flat->data), flat->size);
    const std::string d = "--" + boundary;
    EXPECT_EQ(body, d + "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n" + d +
                        "\r\nContent-Disposition: form-data; name=\"b\"\r\n\r\ntwo\r\n" + d + "--\r\n");
    // Random: two bodies get different boundaries.
    kestrin::CBinaryStream other;
    // A second build over the same parts must pick another boundary. A fixed boundary would fail
    // this.
    EXPECT_NE(kestrin::BuildMultipartBody(other, parts), boundary);
    // QuoteName percent-encodes the quote, CR and LF, which would otherwise end the quoted name or
    // the header line: '"' becomes %22, CR %0D, LF %0A.
    EXPECT_EQ(kestrin::CMimeMultiPart::QuoteName("a\"b\r\nc"), "a%22b%0D%0Ac");
}

// Builds a reply stream from one reply repeated, used for the interim-reply limit cases.
std::string Repeated(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}
// A minimal final reply with a one-byte body "x", appended after interim replies to show the
// reader reaches it.
const char kFinalX[] = "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nx";

// Plays the server of one CHttpSocket through the socket double.
class Reader : public ::testing::Test {
protected:
    // Connects to the double succeed only with acceptConnects set, and Start relies on that to get
    // a peer.
    void SetUp() override {
        m_service.acceptConnects = true;
        // Copies the services now in effect and replaces only the socket service, leaving the
        // others as they were.
        kestrin::SPlatformServices services = kestrin::PlatformServicesInEffect();
        services.socketService = kestrin::Unowned(m_service);
        // The scope installs the copied services. They stay in effect until m_services is reset in
        // TearDown.
        m_services.emplace(services);
        // An assert failing in SetUp stops the test before any socket is built on a half-installed
        // service set.
        ASSERT_FALSE(m_services->Failed());
    }
    // The socket is destroyed before the scope ends, so it closes through the double while the
    // double is still the installed service.
    void TearDown() override {
        m_socket.reset();
        m_services.reset();
    }
    // Starts a GET and sends it; returns what the server received.
    std::string Start(const std::string& target = "/x", const std::string& download = std::string()) {
        // A fresh socket per Start means no parse state carries over between cases or splits.
        m_socket = std::make_unique<CHttpSocket>("127.0.0.1", 8080);
        // Forced non-blocking mode makes each call return at once. The loops below can then step
        // the socket one call at a time.
        m_socket->SetForceNonBlocking(true);
        if (!download.empty()) m_socket->SetDownloadFile(download);
        // The socket's calls return true on failure, so false here means the GET was queued.
        EXPECT_FALSE(m_socket->Get(target));
        // Update sends queued request bytes. The loop is capped at four calls so a stalled send
        // fails the expectations instead of hanging.
        for (int i = 0; i < 4 && m_socket->GetQueuedBytes() != 0; ++i) EXPECT_FALSE(m_socket->Update());
        // The server end of the newest connection, used for all later sends, closes and takes.
        m_peer = m_service.lastConnectPeer;
        // PeerTake returns the bytes the socket wrote to this peer and consumes them, so a later
        // take sees only new output.
        return m_service.PeerTake(m_peer);
    }
    // Exactly one of failed and completed is set when Feed finds an outcome. Neither is set if its
    // call budget runs out. Step is filled only on failure.
    struct Result {
        bool failed = false;
        bool completed = false;
        int step = 0;
        std::string body;
    };
    // Feeds the pieces (one per call), then closes when asked, until an outcome.
    Result Feed(const std::vector<std::string>& pieces, bool closeAtEnd) {
        Result r;
        size_t next = 0;
        // The bound allows each piece a send call plus flush calls, with slack for reading after
        // the close. A reader that never decides returns with both flags false.
        for (size_t call = 0; call < 3 * pieces.size() + 20; ++call) {
            // Pending outgoing bytes are flushed first, and no piece is sent on such a call.
            if (m_socket->GetQueuedBytes() != 0) {
                m_socket->Update();
                continue;
            }
            // One piece per call makes the reader see the reply cut exactly at the chosen split.
            if (next < pieces.size()) {
                m_service.PeerSend(m_peer, pieces[next++]);
            } else if (closeAtEnd) {
                m_service.PeerClose(m_peer);
            }
            int length = 0;
            // A true return is a failure. GetErrorStep reports where in the reading it happened.
            if (m_socket->Receive(r.body, length)) {
                r.failed = true;
                r.step = m_socket->GetErrorStep();
                return r;
            }
            // Completion is checked only after a Receive that did not fail.
            if (m_socket->HasCompleted()) {
                r.completed = true;
                return r;
            }
        }
        // Reached only when the call budget ran out without an outcome.
        return r;
    }

    HeadlessSocketService m_service;
    // Held in an optional so it is built in SetUp, after the service is configured, and ended
    // explicitly in TearDown.
    std::optional<kestrin::PlatformServicesScope> m_services;
    std::unique_ptr<CHttpSocket> m_socket;
    // Stays -1 until Start records the connection's peer.
    int m_peer = -1;
};

// The headers were given as X-B then X-A but go out as X-A then X-B, after the fixed headers. The
// Host header carries the port, and the target "p?q=1" gains a leading '/'.
TEST_F(Reader, RequestTextNamesHostWithItsPortAndHeadersInOrder) {
    m_socket = std::make_unique<CHttpSocket>("127.0.0.1", 8080);
    m_socket->SetForceNonBlocking(true);
    m_socket->SetRequestHeaders({{"X-B", "2"}, {"X-A", "1"}});
    // Request sends a POST whose Content-Length comes from the third argument, here the 3 bytes of
    // "k=v".
    ASSERT_FALSE(m_socket->Request("p?q=1", "k=v", 3));
    while (m_socket->GetQueuedBytes() != 0) ASSERT_FALSE(m_socket->Update());
    EXPECT_EQ(m_service.PeerTake(m_service.lastConnectPeer),
              "POST /p?q=1 HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nUser-Agent: CHttpSocket/1.0 (Windows) Kestrin "
              "Framework\r\nConnection: Keep-Alive\r\nCache-Control: no-cache\r\nContent-Length: 3\r\nX-A: 1\r\nX-B: "
              "2\r\n\r\nk=v");
}

// Each reply, whole and split at every byte, gives one outcome.
TEST_F(Reader, RepliesGiveTheSameOutcomeWhateverTheSplit) {
    // Step is 0 for every completing case and the expected error step for every failing one.
    struct Case {
        const char* name;
        std::string reply;
        bool close;
        bool completed;
        int step;
        std::string body;
    } cases[] = {
        {"length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", false, true, 0, "hello"},
        {"short body", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nhello", true, false, 160, ""},
        {"chunked with trailer",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;e=1\r\nhello\r\n1\r\n!\r\n0\r\nT: 1\r\n\r\n", false,
         true, 0, "hello!"},
        {"chunk without CRLF", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhelloXX0\r\n\r\n", false,
         false, 470, ""},
        {"bad chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", false, false, 430, ""},
        {"huge chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffffff\r\n", false, false,
         430, ""},
        {"conflicting lengths", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\nhello!", false, false,
         300, ""},
        {"equal lengths", "HTTP/1.1 200 OK\r\nContent-Length: 2, 2\r\n\r\nok", false, true, 0, "ok"},
        {"length overflow", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n", false, false, 300, ""},
        {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", false, false, 300, ""},
        {"too large for memory", "HTTP/1.1 200 OK\r\nContent-Length: 999999999999\r\n\r\n", false, false, 335, ""},
        {"204 has no body", "HTTP/1.1 204 No Content\r\n\r\n", false, true, 0, ""},
        {"304 has no body", "HTTP/1.1 304 Not Modified\r\nContent-Length: 10\r\n\r\n", false, true, 0, ""},
        {"interim then final", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nx", false,
         true, 0, "x"},
        {"eight interim replies", Repeated("HTTP/1.1 102 Processing\r\n\r\n", 8) + kFinalX, false, true, 0, "x"},
        {"nine interim replies", Repeated("HTTP/1.1 100 Continue\r\n\r\n", 9) + kFinalX, false, false,
         CHttpSocket::kStepInterimLimit, ""},
        // Neither length nor chunking, also when a bare CR or a blank before the colon hides
        // the framing header: the reply is refused, never read up to the close.
        {"no framing", "HTTP/1.0 200 OK\r\n\r\nall of it", true, false, 328, ""},
        {"CR hides the length", "HTTP/1.1 200 OK\r\rContent-Length: 4\r\n\r\nEvil", true, false, 328, ""},
        {"blank before colon", "HTTP/1.1 200 OK\r\nContent-Length : 4\r\n\r\nEvil", true, false, 328, ""},
        {"closed in header", "HTTP/1.1 200 OK\r\nContent-", true, false, 160, ""},
        {"coding with capitals", "HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\n", false, false, 319, ""},
        {"empty name", "HTTP/1.1 200 OK\r\n: x\r\n\r\n", false, false, 251, ""},
        {"bad status", "HTTP/1.1 2x0 OK\r\n\r\n", false, false, 231, ""},
        {"too many lines",
         "HTTP/1.1 200 OK\r\n" +
             [] {
                 // Builds 200 header lines, enough to pass the line limit before the blank line is
                 // reached.
                 std::string s;
                 for (int i = 0; i < 200; ++i) s += "X: 1\r\n";
                 return s;
             }() +
             "\r\n",
         false, false, 240, ""},
        {"header too large", "HTTP/1.1 200 OK\r\nX: " + std::string(70000, 'a'), false, false, 240, ""},
    };
    for (const Case& c : cases) {
        // Every reply is read whole, in single bytes and in pieces of 7. Replies over 1000 bytes
        // use 997-byte pieces instead of single bytes, which keeps the piece count small.
        const std::vector<size_t> splits = c.reply.size() > 1000 ? std::vector<size_t>{c.reply.size(), 997}
                                                                 : std::vector<size_t>{c.reply.size(), 1, 7};
        for (size_t split : splits) {
            // Names the case and split in any failure, since one test body runs them all.
            SCOPED_TRACE(std::string(c.name) + " in pieces of " + std::to_string(split));
            // Each split starts a new socket and connection, so earlier cases leave no state
            // behind.
            Start();
            std::vector<std::string> pieces;
            // The last piece holds what remains and may be shorter than the split.
            for (size_t at = 0; at < c.reply.size(); at += split) pieces.push_back(c.reply.substr(at, split));
            Result r = Feed(pieces, c.close);
            EXPECT_EQ(r.completed, c.completed);
            // Failure is expected exactly when completion is not, so a run that ends without an
            // outcome fails here.
            EXPECT_EQ(r.failed, !c.completed);
            EXPECT_EQ(r.step, c.step);
            EXPECT_EQ(r.body, c.body);
        }
    }
}

// An endless chunked body in memory fails at the limit, and its block never grows past it.
TEST_F(Reader, EndlessChunkedBodyStopsAtTheLimitWithoutReservingBeyondIt) {
    // 1 MiB, 1048576 bytes, far below what 200 chunks would deliver.
    const int64_t limit = int64_t(1) << 20;
    Start();
    // Set after Start but before any reply byte arrives, so it governs the whole body.
    m_socket->SetMemoryBodyLimit(limit);
    m_service.PeerSend(m_peer, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
    // Each chunk carries 0x8000 = 32768 bytes, so about 32 chunks reach the limit, well inside the
    // 200 calls.
    const std::string chunk = "8000\r\n" + std::string(0x8000, 'c') + "\r\n";
    size_t largest = 0;
    bool failed = false;
    for (int call = 0; call < 200 && !failed; ++call) {
        m_service.PeerSend(m_peer, chunk);
        std::string body;
        int length = 0;
        failed = m_socket->Receive(body, length);
        // The body never sends a zero-size chunk, so completion would mean the reader invented an
        // end.
        ASSERT_FALSE(m_socket->HasCompleted());
        // Records the largest block the socket reserved at any point, not just the final one.
        largest = std::max(largest, m_socket->GetBodyCapacity());
    }
    ASSERT_TRUE(failed);
    EXPECT_EQ(m_socket->GetErrorStep(), CHttpSocket::kStepBodyTooLarge);
    // Above limit/2 (524288) shows the block really grew toward the limit. The upper bound allows
    // the limit plus one byte.
    EXPECT_GT(largest, static_cast<size_t>(limit / 2));
    EXPECT_LE(largest, static_cast<size_t>(limit) + 1);
}

// A caller that needs only the start of a body gets the reply complete once that start is read,
// however long the body says it is (also past the memory limit) and in either framing: the rest
// is left unread, the connection closed, and the block kept never grows past what is needed.
TEST_F(Reader, ABodyNeededOnlyInPartEndsWhereItsMeaningDoes) {
    // Sizes the bodies: "OK,1," is 5 bytes, so Content-Length 200005 covers it plus this tail. The
    // chunk size 0x30d42 is 200002, covering "1," plus the tail.
    const std::string tail(200000, 'x');
    // The body is enough once it holds two commas. The size argument is ignored.
    auto twoFields = [](const std::string& body, size_t) { return std::count(body.begin(), body.end(), ',') >= 2; };
    struct Case {
        const char* name;
        std::string reply;
        std::string fields;  // what the body kept starts with
        bool cut;            // the rest is left unread
    } cases[] = {
        {"length", "HTTP/1.1 200 OK\r\nContent-Length: 200005\r\n\r\nOK,1," + tail, "OK,1,", true},
        {"chunked",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nOK,\r\n30d42\r\n1," + tail + "\r\n0\r\n\r\n",
         "OK,1,", true},
        {"past the memory limit", "HTTP/1.1 200 OK\r\nContent-Length: 999999999999\r\n\r\nNG,why," + tail, "NG,why,",
         true},
        {"fields without end", "HTTP/1.1 200 OK\r\nContent-Length: 200005\r\n\r\nNG,1" + tail,
         "NG,1" + tail.substr(0, 996), true},
        {"shorter than needed", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nOK,1", "OK,1", false},
    };
    // The "past the memory limit" case declares a length the memory limit would refuse, yet it
    // completes because only its start is kept.
    for (const Case& c : cases) {
        for (size_t split : {c.reply.size(), size_t(997), size_t(7)}) {
            SCOPED_TRACE(std::string(c.name) + " in pieces of " + std::to_string(split));
            const int64_t sent = static_cast<int64_t>(Start().size());
            // Keeps at most 1000 body bytes and stops once the predicate holds. In "fields without
            // end" no second comma comes, so the cap ends it at "NG,1" plus 996 bytes.
            m_socket->SetBodyNeeded(1000, twoFields);
            // The whole reply is queued on the peer before any read, so stopping early shows the
            // reader chose to stop, not that data ran out.
            for (size_t at = 0; at < c.reply.size(); at += split) m_service.PeerSend(m_peer, c.reply.substr(at, split));
            size_t largest = 0;
            Result r;
            // Each iteration reads once and records both outcome and block size. The loop ends at
            // the first outcome.
            for (int call = 0; call < 100000 && !r.completed && !r.failed; ++call) {
                int length = 0;
                r.failed = m_socket->Receive(r.body, length);
                r.completed = m_socket->HasCompleted();
                largest = std::max(largest, m_socket->GetBodyCapacity());
            }
            ASSERT_TRUE(r.completed);
            EXPECT_EQ(r.body.compare(0, c.fields.size(), c.fields), 0) << r.body.substr(0, 20);
            EXPECT_LE(r.body.size(), size_t(1000));
            EXPECT_LE(largest, size_t(1000));
            // Subtracting the request's length from GetBytesMoved leaves the bytes read from the
            // reply.
            const int64_t received = m_socket->GetBytesMoved() - sent;
            if (c.cut) {
                // A cut reply must have been read to under a quarter of its size, about 50000
                // bytes for the 200000-byte tails.
                EXPECT_LT(received, static_cast<int64_t>(c.reply.size() / 4));
            }
            // The connection is dropped exactly when the rest was left unread. A reply read to its
            // declared end keeps the connection.
            EXPECT_EQ(m_service.IsPeerDropped(m_peer), c.cut);
        }
    }
}

// A redirect to another host or port carries every header but the credentials; one to the
// same host and port carries them all.
TEST_F(Reader, RedirectElsewhereDropsTheCredentials) {
    struct Case {
        const char* location;
        const char* host;  // the Host header of the redirected request
        bool credentials;
    } cases[] = {
        {"/next", "127.0.0.1:8080", true},
        {"HTTP://127.0.0.1:8080/next", "127.0.0.1:8080", true},
        {"http://127.0.0.1:8081/next", "127.0.0.1:8081", false},
        {"http://127.0.0.2:8080/next", "127.0.0.2:8080", false},
        {"//127.0.0.2:8080/next", "127.0.0.2:8080", false},
        {"http://127.0.0.2/next", "127.0.0.2", false},
    };
    // The credential headers keep the case of the names given, as the request text is searched for
    // these exact lines.
    const char* credentials[] = {"Authorization: Basic eDp5\r\n", "cookie: s=1\r\n", "PROXY-Authorization: p\r\n"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location);
        // A fresh socket per case, so each first request carries all four headers again.
        m_socket = std::make_unique<CHttpSocket>("127.0.0.1", 8080);
        m_socket->SetForceNonBlocking(true);
        m_socket->SetRequestHeaders(
            {{"Authorization", "Basic eDp5"}, {"cookie", "s=1"}, {"PROXY-Authorization", "p"}, {"X-Keep", "1"}});
        ASSERT_FALSE(m_socket->Get("/first"));
        while (m_socket->GetQueuedBytes() != 0) ASSERT_FALSE(m_socket->Update());
        const int first = m_service.lastConnectPeer;
        const std::string firstRequest = m_service.PeerTake(first);
        // Confirms all three credentials went out on the first request, so their absence later
        // comes from the redirect.
        for (const char* header : credentials) EXPECT_NE(firstRequest.find(header), std::string::npos) << header;
        // A 302 with an empty body, so the Location header alone drives the next request.
        m_service.PeerSend(
            first, std::string("HTTP/1.1 302 Found\r\nLocation: ") + c.location + "\r\nContent-Length: 0\r\n\r\n");
        std::string body;
        int length = 0;
        // Receiving the 302 makes the socket follow it without reporting failure.
        ASSERT_FALSE(m_socket->Receive(body, length));
        while (m_socket->GetQueuedBytes() != 0) ASSERT_FALSE(m_socket->Update());
        // Even a redirect to the same host and port opens a new connection.
        ASSERT_NE(m_service.lastConnectPeer, first);
        const std::string request = m_service.PeerTake(m_service.lastConnectPeer);
        EXPECT_NE(request.find(std::string("GET /next HTTP/1.1\r\nHost: ") + c.host + "\r\n"), std::string::npos)
            << request;
        // Ordinary headers survive every redirect. Only the three credentials depend on the host
        // and port.
        EXPECT_NE(request.find("X-Keep: 1\r\n"), std::string::npos) << request;
        for (const char* header : credentials)
            EXPECT_EQ(request.find(header) != std::string::npos, c.credentials) << header << request;
    }
}

TEST_F(Reader, BytesAfterAReplyStartTheNextOnTheSameConnection) {
    Start();
    // Both replies arrive in one piece. The bytes after the first body must be kept for the next
    // reply, not dropped or read as part of it.
    Result first =
        Feed({"HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\naHTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nb"}, false);
    ASSERT_TRUE(first.completed);
    EXPECT_EQ(first.body, "a");
    // The second GET reuses the connection that already holds the next reply.
    ASSERT_FALSE(m_socket->Get("/y"));
    // No pieces and no close: the second reply must come entirely from bytes already buffered.
    Result second = Feed({}, false);
    ASSERT_TRUE(second.completed);
    EXPECT_EQ(second.body, "b");
}

TEST_F(Reader, ReceiveBufferDoublesWhenFilledAndStopsGrowing) {
    Start();
    m_service.PeerSend(m_peer, std::string(4095, 'x'));
    char* block = nullptr;
    int length = 0;
    // Calls the base socket's Receive, bypassing HTTP reading. It hands back a new[] block the
    // caller deletes.
    ASSERT_FALSE(m_socket->kestrin::CClientSocket::Receive(block, length));
    delete[] block;
    EXPECT_EQ(length, 4095);
    // The 4095-byte read filled the buffer, so its size doubled: 4095 becomes 8190.
    EXPECT_EQ(m_socket->GetReceiveSize(), 8190);
    // Each round sends exactly the current size so every read fills the buffer. Twelve doublings
    // from 8190 pass the cap, leaving the size at kMaxReceiveSize.
    for (int i = 0; i < 12; ++i) {
        m_service.PeerSend(m_peer, std::string(m_socket->GetReceiveSize(), 'x'));
        ASSERT_FALSE(m_socket->kestrin::CClientSocket::Receive(block, length));
        delete[] block;
    }
    EXPECT_EQ(m_socket->GetReceiveSize(), CHttpSocket::kMaxReceiveSize);
}

// A download replaces the target only after a complete 200 reply.
TEST_F(Reader, DownloadKeepsTheOldFileUnlessComplete) {
    kestrin_test::TempDir dir;
    // Write returns the path of the file it created with the old contents.
    const std::string target = dir.Write("save.dat", "old save");
    // Reads the target whole in binary mode, so the comparison sees every byte.
    auto read = [&] {
        std::ifstream in(target, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    // Counts every entry other than the target, so temporary files left by a download show up as
    // leftovers.
    auto leftovers = [&] {
        int n = 0;
        for (auto& entry : std::filesystem::directory_iterator(dir.Path())) n += entry.path().filename() != "save.dat";
        return n;
    };
    struct Case {
        const char* reply;
        bool close;
        bool completed;
        const char* after;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 20\r\n\r\npartial", true, false, "old save"},
        {"HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\nnope", false, true, "old save"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", false, false, "old save"},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nnew\r\n0\r\n\r\n", false, true, "new"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        // Passing the target sends the body to the file instead of memory. The same file serves
        // every case, so each must leave it as expected.
        Start("/x", target);
        Result r = Feed({c.reply}, c.close);
        EXPECT_EQ(r.completed, c.completed);
        EXPECT_EQ(read(), c.after);
        // No case, completed or not, may leave any other file in the directory.
        EXPECT_EQ(leftovers(), 0);
    }
}

}  // namespace
