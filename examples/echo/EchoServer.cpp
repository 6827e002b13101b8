#include "examples/echo/EchoServer.h"

#include "examples/common/ErrorLine.h"
#include "platform/runtime/AnsiText.h"
#include "platform/runtime/Variant.h"
#include "platform/win32/MessageQueue.h"

#include <string>
#include <string_view>
#include <utility>

namespace pondmark {

namespace example {

namespace {

// The program's own words for what the component's table has no text for.
constexpr std::u16string_view kAcceptingLater = u"(new connections wait until descriptors are free)";
const std::u16string kOutOfDescriptors = u"too many open files " + std::u16string(kAcceptingLater);

}

// One adopted connection: its component, and whether its peer has closed.
//
// Its memory stays bounded whatever the peer does: while more than kMostQueued bytes wait to be
// sent back, nothing more is taken from the component, which then stops reading once it holds
// kReceiveLimit bytes, so TCP holds the peer back; taking goes on at SendComplete. A peer that
// sends and never reads costs the server no more than these two amounts (and one read).
class EchoServer::Connection final : private clsWinSockEvents {
public:
    static constexpr std::int32_t kReceiveLimit = 1 << 20;
    static constexpr std::int64_t kMostQueued = 2 << 20;

    Connection(const ExampleWindow& window, win32::WPARAM number, bool timerMode, std::string peerName)
        : m_window(window)
        , m_number(number)
        , m_peerName(std::move(peerName))
        , m_socket(runtime::MakeRef<clsWinSock>())
    {
        m_socket->NonBlokingMode(timerMode ? 1 : 0);
        m_socket->ReceiveLimit(kReceiveLimit);
        m_socket->AddListener(this);
        m_socket->Owner(window.Handle());
    }

    ~Connection() override
    {
        // Detach first: once RemoveListener returns, no event reaches this object, also not
        // from the worker. The release then closes the socket and stops the worker.
        m_socket->RemoveListener(this);
        m_socket = nullptr;
    }

    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Takes over the connection that a ConnectionRequest under way offers. False when Accept
    // failed (the failure has been reported).
    [[nodiscard]] bool Adopt(std::intptr_t requestID)
    {
        m_socket->Accept(requestID);
        return m_socket->State() == wskConnected;
    }

    // The queue has gone (posted from SendComplete): take what waits, and close once the peer
    // has closed and nothing is left for it. The window's thread.
    void GoOn()
    {
        Echo();
        if (m_peerClosed && m_socket->BytesReceived() == 0 && m_socket->BytesQueued() == 0)
            m_window.Post(kReleaseConnection, m_number);
    }

private:
    // Sends back what is held, unless enough is queued already.
    void Echo()
    {
        if (m_socket->BytesQueued() > kMostQueued)
            return;
        runtime::Variant data;
        std::int32_t length = 0;  // comes back as the number of bytes taken: all held
        m_socket->GetData(data, runtime::VT_BYTE_ARRAY, length);
        if (length > 0)
            m_socket->SendData(std::move(data));  // the bytes become the send queue, uncopied
    }

    void DataArrival([[maybe_unused]] std::int32_t bytesTotal) override { Echo(); }

    void SendComplete() override
    {
        // Raised on the worker in thread mode: the window's thread goes on.
        m_window.Post(kQueueDrained, m_number);
    }

    void DisConnect() override
    {
        // The peer has closed its side, and every byte it sent is held or queued; what is still
        // to go goes first. The connection is released from the window's loop, not from inside
        // its own event.
        m_peerClosed = true;
        GoOn();
    }

    void Error(std::int16_t& number, std::u16string& Description, [[maybe_unused]] std::int32_t& Scode,
               [[maybe_unused]] std::u16string& Source, [[maybe_unused]] std::u16string& HelpFile,
               [[maybe_unused]] std::int32_t& HelpContext, [[maybe_unused]] runtime::Boolean& CancelDisplay) override
    {
        // A failed connection ends that connection only; the server goes on serving the others.
        // Its stream may have lost a block (no memory for it): the peer sees a reset, never an
        // orderly end that would pass for a whole stream. Reset first: short of memory, the
        // line printed after it may fail.
        m_socket->ResetConnection();
        m_window.Post(kReleaseConnection, m_number);
        PrintErrorLine(kProgramName, m_peerName, number, Description);
    }

    const ExampleWindow& m_window;
    const win32::WPARAM m_number;
    const std::string m_peerName;  // "ADDRESS port PORT" of the peer, for error lines
    runtime::Ref<clsWinSock> m_socket;
    bool m_peerClosed { false };  // the window's thread only
};

EchoServer::EchoServer(const ExampleWindow& window, bool timerMode)
    : m_window(window)
    , m_timerMode(timerMode)
    , m_listener(runtime::MakeRef<clsWinSock>())
{
    m_listener->AddListener(this);
    m_listener->Owner(window.Handle());
}

EchoServer::~EchoServer()
{
    m_connections.clear();
    m_listener->RemoveListener(this);
    m_listener = nullptr;
}

bool EchoServer::Listen(const std::string& address, std::int32_t port)
{
    m_listenerName = EndpointName(address, port);
    m_listener->Bind(port, runtime::FromAnsi(address));
    if (m_listener->SocketHandle() == winsock::INVALID_SOCKET)
        return false;  // Bind has reported why
    // From here on the port that the system chose is the one to name.
    m_listenerName = EndpointName(address, m_listener->BoundPort());
    m_listener->Listen();
    return m_listener->State() == wskListening;
}

void EchoServer::OnMessage(win32::UINT message, win32::WPARAM wParam)
{
    const auto found = m_connections.find(wParam);
    if (found == m_connections.end())
        return;  // released already
    if (message == kQueueDrained)
        found->second->GoOn();
    else if (message == kReleaseConnection)
        m_connections.erase(found);
    // Down to half the connections held when descriptors ran out: a shortage after this is
    // news again.
    if (m_connectionsWhenOut && m_connections.size() <= *m_connectionsWhenOut / 2)
        m_connectionsWhenOut.reset();
}

void EchoServer::ConnectionRequest(std::intptr_t requestID)
{
    // The offer holds only while this event runs: adopt it now, with a component of its own.
    const win32::WPARAM number = ++m_lastNumber;
    // The listener tells the offered connection's peer while this event runs.
    std::string peerName = EndpointName(runtime::ToAnsi(m_listener->RemoteHostIP()), m_listener->RemotePort());
    auto connection = std::make_unique<Connection>(m_window, number, m_timerMode, std::move(peerName));
    if (connection->Adopt(requestID))
        m_connections.emplace(number, std::move(connection));
}

void EchoServer::Error(std::int16_t& number, std::u16string& Description, [[maybe_unused]] std::int32_t& Scode,
                       [[maybe_unused]] std::u16string& Source, [[maybe_unused]] std::u16string& HelpFile,
                       [[maybe_unused]] std::int32_t& HelpContext, [[maybe_unused]] runtime::Boolean& CancelDisplay)
{
    // Raised on the window's thread. Out of descriptors (or of buffers for a new socket) the
    // listening socket stays: the component stops accepting and retries on its own, and those
    // who wait meanwhile are accepted when descriptors are free again. It reports once per
    // stretch without descriptors, which a busy server would still repeat at every connection
    // that comes and goes; so it is said once until the load has eased (see OnMessage).
    if (number == winsock::WSAEMFILE || number == winsock::WSAENOBUFS) {
        if (m_connectionsWhenOut)
            return;
        m_connectionsWhenOut = m_connections.size();
        PrintErrorLine(kProgramName, m_listenerName, number,
                       number == winsock::WSAEMFILE ? kOutOfDescriptors
                                                    : Description + u" " + std::u16string(kAcceptingLater));
        return;
    }
    // Any other failure of the listening socket: the server cannot go on.
    PrintErrorLine(kProgramName, m_listenerName, number, Description);
    win32::PostQuitMessage(1);
}

}

}  // namespace pondmark
