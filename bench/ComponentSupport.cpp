/*
 * Jobs get a component from MakeSocket and give it back through Drop with the same listener; in
 * between, ListenOnLoopback opens a listening one and TakeAll empties a connected one.
 */
#include "bench/ComponentSupport.h"

#include "bench/Harness.h"
#include "bench/OwnerWindow.h"
#include "platform/runtime/Variant.h"
#include "platform/winsock/Winsock.h"

#include <utility>

namespace pondmark {

namespace bench::component {

using runtime::Ref;
using runtime::Variant;

Ref<clsWinSock> MakeSocket(win32::HWND window, PumpMode mode, clsWinSockEvents* listener)
{
    Ref<clsWinSock> socket = runtime::MakeRef<clsWinSock>();
    socket->NonBlokingMode(static_cast<std::int32_t>(mode));
    SetOwner(*socket, window);
    socket->AddListener(listener);
    return socket;
}

void Drop(Ref<clsWinSock>& socket, clsWinSockEvents* listener)
{
    if (!socket)
        return;
    // The listener goes first, so a component that another reference keeps alive no longer raises
    // events to it.
    socket->RemoveListener(listener);
    socket = nullptr;
}

std::uint16_t ListenOnLoopback(clsWinSock& socket)
{
    // Port 0 leaves the choice to the system, so getsockname has to read it back below.
    socket.Bind(0, u"127.0.0.1");
    socket.Listen();
    winsock::sockaddr_in address {};
    int length = sizeof address;
    if (socket.State() != wskListening ||
        winsock::getsockname(socket.SocketHandle(), reinterpret_cast<winsock::sockaddr*>(&address), &length) != 0)
        throw JobFailure("the component could not listen on 127.0.0.1");
    // From network to host order: the bytes 0x1F 0x90 give 8080.
    return (winsock::ntohs)(address.sin_port);
}

std::vector<std::uint8_t> TakeAll(clsWinSock& socket)
{
    Variant data;
    std::int32_t length = 0;
    socket.GetData(data, runtime::VT_BYTE_ARRAY, length);
    if (auto* bytes = data.Bytes())
        return std::move(*bytes);
    return { };
}

}

}  // namespace pondmark
