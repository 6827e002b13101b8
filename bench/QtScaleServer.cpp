// The Qt echo server of the scale jobs: a QTcpServer and its QTcpSockets in one QThread, as a
// Qt program serves, with Qt's own event loop (whatever it costs with thousands of sockets).

#include "bench/Harness.h"
#include "bench/QtLoopThread.h"
#include "bench/ScaleServer.h"

#include <QAbstractSocket>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <limits>
#include <mutex>
#include <optional>

namespace pondmark {

namespace bench::scale {

namespace {

class QtServer final : public ScaleServer {
public:
    QtServer()
    {
        Signal up;
        m_thread.Run([this, &up] {
            Listen();
            up.Set();
        });
        if (!up.Wait())
            throw JobFailure("the Qt server did not start");
        if (m_port == 0) {
            DeleteServer();
            throw JobFailure("the Qt server did not listen: " + Failure());
        }
    }
    ~QtServer() override { DeleteServer(); }

    [[nodiscard]] std::uint16_t Port() const override { return m_port; }
    [[nodiscard]] std::string Failure() const override
    {
        std::lock_guard lock(m_mutex);
        return m_failure;
    }

private:
    void Fail(const std::string& why)
    {
        std::lock_guard lock(m_mutex);
        if (m_failure.empty())
            m_failure = why;
    }

    void DeleteServer()
    {
        // The server goes in its thread, and its connections, its children, with it.
        Signal gone;
        m_thread.Run([this, &gone] {
            delete m_server;
            m_server = nullptr;
            gone.Set();
        });
        (void)gone.Wait();
    }

    // In the server's thread.
    void Listen()
    {
        m_server = new QTcpServer;
        // As many waiting connections as the system allows, as the other servers have; Qt's own
        // default of 50 would turn a crowd away before its loop is ever asked.
        m_server->setListenBacklogSize(std::numeric_limits<int>::max());
        QObject::connect(m_server, &QTcpServer::newConnection, m_server, [this] {
            while (QTcpSocket* connection = m_server->nextPendingConnection())
                Adopt(connection);
        });
        QObject::connect(m_server, &QTcpServer::acceptError, m_server, [this](QAbstractSocket::SocketError) {
            Fail("QTcpServer: " + m_server->errorString().toStdString());
        });
        if (m_server->listen(QHostAddress::LocalHost, 0))
            m_port = m_server->serverPort();
        else
            Fail("QTcpServer::listen: " + m_server->errorString().toStdString());
    }

    static void Adopt(QTcpSocket* connection)
    {
        QObject::connect(connection, &QTcpSocket::readyRead, connection, [connection] { connection->write(connection->readAll()); });
        // The peer's close ends the connection; Qt closes its side then.
        QObject::connect(connection, &QTcpSocket::disconnected, connection, &QObject::deleteLater);
    }

    mutable std::mutex m_mutex;
    std::string m_failure;
    QTcpServer* m_server { nullptr };  // the server's thread only; its connections are its children
    std::uint16_t m_port { 0 };
    LoopThread m_thread;  // last: it ends before the state its jobs use goes
};

}

std::unique_ptr<ScaleServer> MakeQtServer()
{
    return std::make_unique<QtServer>();
}

}

}  // namespace pondmark
