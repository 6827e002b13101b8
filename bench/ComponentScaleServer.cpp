// The component's echo server of the scale jobs, served as pondmark-echo serves: a listening
// clsWinSock on an owner window's thread offers each connection through ConnectionRequest, a
// new component adopts it with Accept and sends back what DataArrival brings, and a connection
// whose peer has closed is released from the window's loop, once the event that said so is
// over.

#include "bench/ComponentSupport.h"
#include "bench/MessageThread.h"
#include "bench/ProcessorPin.h"
#include "bench/ScaleServer.h"
#include "platform/runtime/Variant.h"

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace pondmark {

namespace bench::scale {

namespace {

using component::PumpMode;
using runtime::Ref;

class ComponentServer final : public ScaleServer {
public:
    explicit ComponentServer(PumpMode mode) : m_mode(mode)
    {
        m_thread.RunAndWait([this] {
            m_listener = component::MakeSocket(m_thread.Window(), m_mode, &m_listening);
            try {
                m_port = component::ListenOnLoopback(*m_listener);
            } catch (...) {
                component::Drop(m_listener, &m_listening);
                throw;
            }
        });
    }
    ~ComponentServer() override
    {
        try {
            m_thread.RunAndWait([this] {
                for (auto& [number, connection] : m_connections)
                    component::Drop(connection->socket, connection.get());
                m_connections.clear();
                component::Drop(m_listener, &m_listening);
            });
        } catch (const std::exception& error) {
            Fail(error.what());
        }
    }

    [[nodiscard]] std::uint16_t Port() const override { return m_port; }
    [[nodiscard]] std::string Failure() const override
    {
        std::lock_guard lock(m_mutex);
        return m_failure;
    }

private:
    // One adopted connection. In thread mode its send events and a send's Error come from the
    // pooled worker of the run.
    struct Connection final : clsWinSockEvents {
        Connection(ComponentServer& owner, std::uint64_t id) : server(owner), number(id) { }
        void DataArrival(std::int32_t) override { socket->SendData(runtime::Variant::FromBytes(component::TakeAll(*socket))); }
        void DisConnect() override { server.Release(number); }
        void Error(std::int16_t& code, std::u16string&, std::int32_t&, std::u16string&, std::u16string&, std::int32_t&,
                   runtime::Boolean&) override
        {
            server.Fail("Error event " + std::to_string(code) + " on a connection");
            server.Release(number);
        }
        // The pooled worker of a run joins the job's processors, as the server's own thread has.
        void SendProgress(std::int32_t, std::int32_t) override { PinToTheJobsProcessors(); }
        void SendComplete() override { PinToTheJobsProcessors(); }

        ComponentServer& server;
        const std::uint64_t number;
        Ref<clsWinSock> socket;
    };

    // The listening component's events: the window's thread.
    struct Listening final : clsWinSockEvents {
        explicit Listening(ComponentServer& owner) : server(owner) { }
        void ConnectionRequest(std::intptr_t requestID) override { server.Adopt(requestID); }
        void Error(std::int16_t& code, std::u16string&, std::int32_t&, std::u16string&, std::u16string&, std::int32_t&,
                   runtime::Boolean&) override
        {
            server.Fail("Error event " + std::to_string(code) + " on the listening component");
        }

        ComponentServer& server;
    };

    void Fail(const std::string& why)
    {
        std::lock_guard lock(m_mutex);
        if (m_failure.empty())
            m_failure = why;
    }

    void Adopt(std::intptr_t requestID)
    {
        // The offer holds only while ConnectionRequest runs: adopted now, by a component of its own.
        auto connection = std::make_unique<Connection>(*this, ++m_lastNumber);
        connection->socket = component::MakeSocket(m_thread.Window(), m_mode, connection.get());
        connection->socket->Accept(requestID);
        if (connection->socket->State() != wskConnected) {
            component::Drop(connection->socket, connection.get());
            return;  // the Error event has told why
        }
        const std::uint64_t number = connection->number;
        m_connections.emplace(number, std::move(connection));
    }

    // Any thread; the connection goes on the window's thread, once the event under way is over.
    // It is named by its number, never by its address: a second release (an Error, then
    // DisConnect) finds nothing, not a newer connection at the same address.
    void Release(std::uint64_t number)
    {
        try {
            m_thread.Run([this, number] {
                const auto found = m_connections.find(number);
                if (found == m_connections.end())
                    return;
                found->second->socket->DisConnect();
                component::Drop(found->second->socket, found->second.get());
                m_connections.erase(found);
            });
        } catch (const std::exception& error) {
            Fail(error.what());  // nothing may leave an event handler
        }
    }

    const PumpMode m_mode;
    mutable std::mutex m_mutex;
    std::string m_failure;
    Listening m_listening { *this };
    // The window's thread only.
    Ref<clsWinSock> m_listener;
    std::map<std::uint64_t, std::unique_ptr<Connection>> m_connections;
    std::uint64_t m_lastNumber { 0 };
    std::uint16_t m_port { 0 };
    MessageThread m_thread;  // last: it ends before the state its jobs use goes
};

}

std::unique_ptr<ScaleServer> MakeComponentServer(PumpMode mode)
{
    return std::make_unique<ComponentServer>(mode);
}

}

}  // namespace pondmark
