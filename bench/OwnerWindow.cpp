/*
 * Sets a socket's owner window and adds the subscription itself if the router's message count has
 * not grown.
 */
#include "bench/OwnerWindow.h"

#include "message_router/clsMessage.h"
#include "platform/runtime/Object.h"
#include "socket/clsWinSock.h"

namespace pondmark {

namespace bench {

void SetOwner(clsWinSock& socket, win32::HWND window)
{
    clsMessage* router = clsMessage::MessageClass(window);
    const std::int32_t before = router ? router->MessageCount() : 0;
    socket.Owner(window);
    // Looked up again, since a router may exist now that did not before; the count then starts
    // from 0.
    router = clsMessage::MessageClass(window);
    if (router && router->MessageCount() > before)
        return;
    runtime::Ref<clsMessage> created;
    if (!router) {
        created = runtime::MakeRef<clsMessage>();
        router = created.get();
    }
    (void)router->AddMessage(&socket, window, runtime::True);
}

}

}  // namespace pondmark
