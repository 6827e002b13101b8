/*
 * Gives component tests a loopback listener on port 0, the port its socket really got, and its
 * received bytes as a string.
 */
#include "tests/examples/ComponentSupport.h"

#include "platform/runtime/Variant.h"

#include <stdexcept>

namespace pondmark {

namespace exampletest {

std::uint16_t BoundPortOf(const clsWinSock& component)
{
    return testsupport::BoundPortOf(component.SocketHandle());
}

runtime::Ref<clsWinSock> ListenOnLoopback(win32::HWND owner, EventRecorder& recorder)
{
    auto component = runtime::MakeRef<clsWinSock>();
    component->AddListener(&recorder);
    component->Owner(owner);
    component->Bind(0, u"127.0.0.1");
    component->Listen();
    // Neither call's outcome is checked above, so the state decides: anything but listening throws
    // and no component is returned.
    if (component->State() != wskListening)
        throw std::runtime_error("cannot listen on loopback");
    return component;
}

std::string TakeAll(clsWinSock& component)
{
    runtime::Variant data;
    std::int32_t length = 0;
    component.GetData(data, runtime::VT_BYTE_ARRAY, length);
    // The pointer may be null, which yields an empty string.
    const auto* bytes = data.Bytes();
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

}

}  // namespace pondmark
