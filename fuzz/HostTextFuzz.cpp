// Host texts through the component's public operations: Bind and Connect with any text, as
// the component resolves it (inet_addr, then the synchronous or the asynchronous lookup).
// Only texts that can lead nowhere but loopback are used; a connection goes to a listener of
// this process. Every operation must settle with the result it reports: bound or connected
// without an error, or exactly one Error event and no socket.

#include "fuzz/FuzzSupport.h"
#include "socket/clsWinSock.h"
#include "tests/support/TestSupport.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace pondmark {

namespace {

struct Stage {
    testsupport::OwnerWindow window;
    testsupport::PeerListener listener { 64 };
};

Stage& TheStage()
{
    // Never taken down: at exit the platform's per-thread state goes before any static.
    static Stage* stage = new Stage;
    return *stage;
}

std::u16string HostFrom(FuzzedDataProvider& input)
{
    const auto shape = input.ConsumeIntegralInRange<int>(0, 3);
    std::u16string text = fuzzing::TakeText(input, 300);
    switch (shape) {
    case 1:
        return text + u".invalid";
    case 2:
        return text + u".localhost";
    case 3:
        return u"127." + text;
    default:
        return text;
    }
}

void CheckSettled(const clsWinSock& component, const testsupport::EventRecorder& log, bool connecting)
{
    const auto errors = log.Count("Error");
    if (component.SocketHandle() == winsock::INVALID_SOCKET) {
        fuzzing::Check(errors == 1, "a failed operation did not report exactly one Error");
        fuzzing::Check(component.State() == wskClosed, "a failed operation left a state other than closed");
        for (const auto& report : log.Errors())
            fuzzing::Check(report.stateDuringEvent == wskError, "the Error event did not see wskError");
        return;
    }
    fuzzing::Check(errors == 0, "an Error event, and yet the socket is kept");
    if (connecting)
        fuzzing::Check(component.State() == wskConnected && log.Count("Connect") == 1, "connected without Connect");
    else
        fuzzing::Check(component.State() == wskClosed, "Bind changed the state");
}

}

// The stage lives for the whole run; made before the first input, so that the leak check
// that libFuzzer runs after an input does not count it.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    (void)TheStage();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    Stage& stage = TheStage();
    const bool connect = input.ConsumeBool();
    const std::u16string host = HostFrom(input);
    if (!fuzzing::StaysOnLoopback(host))
        return 0;

    auto component = runtime::MakeRef<clsWinSock>();
    testsupport::EventRecorder log;
    log.component = component.get();
    component->AddListener(&log);
    stage.window.Own(*component);

    if (connect) {
        component->Connect(host, fuzzing::PortAlias(input, stage.listener.Port()));
        const bool settled = testsupport::PumpUntil([&] {
            const auto state = component->State();
            return state != wskResolvingHost && state != wskConnecting;
        });
        fuzzing::Check(settled, "Connect never settled");
        CheckSettled(*component, log, true);
    } else {
        // Port 0 or any alias of it: a port of the system's choosing, so nothing collides.
        const std::int32_t port = input.ConsumeBool() ? fuzzing::PortAlias(input, 0) : input.ConsumeIntegral<std::int32_t>();
        component->Bind(port, host);
        CheckSettled(*component, log, false);
    }

    component->DisConnect();
    component->RemoveListener(&log);
    component = nullptr;
    while (stage.listener.TryAccept().Valid()) {
    }
    (void)testsupport::PumpPending();
    return 0;
}

}  // namespace pondmark
