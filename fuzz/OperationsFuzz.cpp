// Random sequences of the component's public operations, with random arguments, on live
// components over loopback: ports outside 0..65535, made-up and stale requestIDs, any variant
// given to SendData, Owner values that are not windows, notifications handed to CallBackWindow
// by hand, and components created and released at any point. Connections go only to
// listeners of this process on 127.0.0.1. Nothing may crash, hang, leak or race, and State
// always holds one of its values.

#include "fuzz/FuzzSupport.h"
#include "platform/runtime/Variant.h"
#include "socket/clsWinSock.h"
#include "tests/support/TestSupport.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pondmark {

namespace {

constexpr std::size_t kSlots = 4;
constexpr int kMaxOperations = 96;

const std::array<const char16_t*, 6> kHosts {
    u"127.0.0.1", u"127.1", u"localhost", u"LocalHost.", u"nowhere.invalid", u"0x7f.0.0.1",
};

struct Slot {
    runtime::Ref<clsWinSock> component;
    testsupport::EventRecorder log;
};

struct Stage {
    testsupport::OwnerWindow window;
    testsupport::PeerListener peerListener { 64 };
    std::vector<testsupport::Fd> peers;
    std::array<Slot, kSlots> slots;
    std::intptr_t lastRequestID { 0 };
    FuzzedDataProvider* input { nullptr };
};

Stage& TheStage()
{
    // Never taken down: at exit the platform's per-thread state goes before any static.
    static Stage* stage = new Stage;
    return *stage;
}

std::size_t SlotIndex(FuzzedDataProvider& input)
{
    return input.ConsumeIntegralInRange<std::size_t>(0, kSlots - 1);
}

std::u16string Host(FuzzedDataProvider& input)
{
    const std::u16string host = kHosts[input.ConsumeIntegralInRange<std::size_t>(0, kHosts.size() - 1)];
    return fuzzing::StaysOnLoopback(host) ? host : u"127.0.0.1";
}

// A port that leads only to this process: the peer listener, a listening component, or a
// port where nothing listens; with its 16-bit aliases.
std::int32_t Port(FuzzedDataProvider& input, Stage& stage)
{
    std::vector<std::uint16_t> known { stage.peerListener.Port() };
    for (const Slot& slot : stage.slots) {
        if (slot.component && slot.component->State() == wskListening)
            known.push_back(testsupport::BoundPortOf(slot.component->SocketHandle()));
    }
    const std::uint16_t port = known[input.ConsumeIntegralInRange<std::size_t>(0, known.size() - 1)];
    return input.ConsumeBool() ? static_cast<std::int32_t>(port) : fuzzing::PortAlias(input, port);
}

runtime::Variant AnyVariant(FuzzedDataProvider& input)
{
    switch (input.ConsumeIntegralInRange<int>(0, 9)) {
    case 0:
        return runtime::Variant();
    case 1:
        return runtime::Variant::FromI2(input.ConsumeIntegral<std::int16_t>());
    case 2:
        return runtime::Variant::FromI4(input.ConsumeIntegral<std::int32_t>());
    case 3:
        return runtime::Variant::FromDouble(input.ConsumeFloatingPoint<double>());
    case 4:
        return runtime::Variant::FromDate(runtime::Date { input.ConsumeFloatingPoint<double>() });
    case 5:
        return runtime::Variant::FromBoolean(input.ConsumeIntegral<runtime::Boolean>());
    case 6:
        return runtime::Variant::FromObject(runtime::MakeRef<clsWinSock>());
    case 7:
        return runtime::Variant::FromText(fuzzing::TakeText(input, 2048));
    case 8: {
        // Now and then a block larger than a socket buffer, so that sends would block.
        const std::size_t length = input.ConsumeBool() ? input.ConsumeIntegralInRange<std::size_t>(0, 4096)
                                                       : input.ConsumeIntegralInRange<std::size_t>(0, 600000);
        const std::string bytes = testsupport::Pattern(length, input.ConsumeIntegral<std::uint64_t>());
        return runtime::Variant::FromBytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    }
    default: {
        const std::string bytes = input.ConsumeRandomLengthString(512);
        return runtime::Variant::FromBytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    }
    }
}

void Release(Slot& slot)
{
    if (!slot.component)
        return;
    slot.component->RemoveListener(&slot.log);
    slot.component = nullptr;
}

void Create(Slot& slot, Stage& stage, FuzzedDataProvider& input);

// A listener's handler that adopts the offered connection into an empty slot, or not.
void OnConnectionRequest(std::intptr_t requestID)
{
    Stage& stage = TheStage();
    stage.lastRequestID = requestID;
    if (!stage.input)
        return;
    FuzzedDataProvider& input = *stage.input;
    if (input.remaining_bytes() == 0 || !input.ConsumeBool())
        return;
    Slot& slot = stage.slots[SlotIndex(input)];
    if (!slot.component)
        Create(slot, stage, input);
    slot.component->Accept(input.ConsumeBool() ? requestID : input.ConsumeIntegral<std::intptr_t>());
}

void Create(Slot& slot, Stage& stage, FuzzedDataProvider& input)
{
    slot.component = runtime::MakeRef<clsWinSock>();
    slot.log.component = slot.component.get();
    slot.log.onConnectionRequest = &OnConnectionRequest;
    slot.component->AddListener(&slot.log);
    slot.component->NonBlokingMode(input.ConsumeIntegralInRange<std::int32_t>(-1, 1));
    if (input.ConsumeIntegralInRange<int>(0, 15) == 0)
        slot.component->Protocol(input.ConsumeIntegral<std::int32_t>());
    switch (input.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
        // No owner: notifications cannot be delivered.
        break;
    case 1:
        slot.component->Owner(input.ConsumeIntegral<win32::HWND>());
        break;
    default:
        stage.window.Own(*slot.component);
        break;
    }
}

void CheckState(const Slot& slot)
{
    if (!slot.component)
        return;
    const std::int32_t state = slot.component->State();
    fuzzing::Check(state == wskClosed || state == wskListening || state == wskResolvingHost || state == wskConnecting
                       || state == wskConnected || state == wskClosing || state == wskError,
                   "State holds a value that is not a state");
}

void Operate(Stage& stage, FuzzedDataProvider& input)
{
    Slot& slot = stage.slots[SlotIndex(input)];
    const int operation = input.ConsumeIntegralInRange<int>(0, 15);
    if (operation == 0) {
        Release(slot);
        Create(slot, stage, input);
        return;
    }
    if (!slot.component)
        return;
    clsWinSock& component = *slot.component;
    switch (operation) {
    case 1:
        Release(slot);
        break;
    case 2:
        component.Bind(input.ConsumeBool() ? fuzzing::PortAlias(input, 0) : input.ConsumeIntegral<std::int32_t>(), Host(input));
        break;
    case 3:
        // Without a socket Listen binds to this computer's own address; keep to loopback.
        if (component.SocketHandle() != winsock::INVALID_SOCKET)
            component.Listen();
        break;
    case 4:
        if (input.ConsumeBool()) {
            component.Connect(Host(input), Port(input, stage));
        } else {
            // The defaults: RemoteHost and RemotePort, both set to loopback values here.
            component.RemoteHost(Host(input));
            component.RemotePort(Port(input, stage));
            component.Connect(u"", 0);
        }
        break;
    case 5: {
        const int which = input.ConsumeIntegralInRange<int>(0, 2);
        component.Accept(which == 0 ? stage.lastRequestID : which == 1 ? 0 : input.ConsumeIntegral<std::intptr_t>());
        break;
    }
    case 6:
        component.SendData(AnyVariant(input));
        break;
    case 7: {
        runtime::Variant varData = AnyVariant(input);
        std::int32_t lngMaxLen = input.ConsumeIntegral<std::int32_t>();
        const std::int32_t type = input.ConsumeBool() ? input.PickValueInArray({ 0, 8, 8209, 3 }) : input.ConsumeIntegral<std::int32_t>();
        if (input.ConsumeBool())
            component.GetData(varData, type, lngMaxLen);
        else
            component.PeekData(varData, type, lngMaxLen);
        break;
    }
    case 8:
        component.DisConnect();
        break;
    case 9:
        component.LocalPort(input.ConsumeIntegral<std::int32_t>());
        component.NonBlokingMode(input.ConsumeIntegral<std::int32_t>());
        component.Protocol(input.ConsumeIntegralInRange<int>(0, 7) == 0 ? input.ConsumeIntegral<std::int32_t>() : 0);
        (void)component.RemoteHostIP();
        (void)component.BytesReceived();
        break;
    case 10:
        component.Owner(input.ConsumeBool() ? stage.window.Handle() : input.ConsumeIntegral<win32::HWND>());
        break;
    case 11: {
        // A notification made up by hand, for this component's socket or for anything.
        win32::HWND hWnd = stage.window.Handle();
        win32::UINT uMsg = input.ConsumeBool() ? WSKMSG_SELECT : input.PickValueInArray({ WSKMSG_HOSTBYNAME, win32::WM_TIMER, 0u });
        win32::WPARAM wParam = input.ConsumeBool() ? static_cast<win32::WPARAM>(component.SocketHandle())
                                                   : input.ConsumeIntegral<win32::WPARAM>();
        win32::LPARAM lParam = input.ConsumeBool()
            ? winsock::WSAMAKESELECTREPLY(input.PickValueInArray({ winsock::FD_READ, winsock::FD_WRITE, winsock::FD_ACCEPT,
                                                                   winsock::FD_CONNECT, winsock::FD_CLOSE }),
                                          input.ConsumeBool() ? 0 : input.ConsumeIntegral<std::uint16_t>())
            : input.ConsumeIntegral<win32::LPARAM>();
        runtime::Boolean booReturn = runtime::False;
        fuzzing::Check(component.CallBackWindow(hWnd, uMsg, wParam, lParam, booReturn) == 0, "CallBackWindow gave non-zero");
        fuzzing::Check(booReturn == runtime::False, "CallBackWindow set booReturn");
        break;
    }
    case 12: {
        // The foreign peer: take a connection, then write to it, close it or reset it.
        if (auto fd = stage.peerListener.TryAccept(); fd.Valid())
            stage.peers.push_back(std::move(fd));
        if (stage.peers.empty())
            break;
        const std::size_t which = input.ConsumeIntegralInRange<std::size_t>(0, stage.peers.size() - 1);
        switch (input.ConsumeIntegralInRange<int>(0, 2)) {
        case 0:
            (void)testsupport::WriteAll(stage.peers[which].Get(), input.ConsumeRandomLengthString(2048));
            break;
        case 1:
            stage.peers.erase(stage.peers.begin() + static_cast<std::ptrdiff_t>(which));
            break;
        default:
            testsupport::ResetClose(stage.peers[which]);
            stage.peers.erase(stage.peers.begin() + static_cast<std::ptrdiff_t>(which));
            break;
        }
        break;
    }
    case 13: {
        // Let the loop run until this component raises its next event, for a short while.
        const std::size_t before = slot.log.Log().size();
        (void)testsupport::PumpUntil([&] { return slot.log.Log().size() > before; }, std::chrono::milliseconds(150));
        break;
    }
    default:
        (void)testsupport::PumpPending();
        break;
    }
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
    stage.input = &input;
    for (int i = 0; i < kMaxOperations && input.remaining_bytes() > 0; ++i) {
        Operate(stage, input);
        for (const Slot& slot : stage.slots)
            CheckState(slot);
    }
    // Handlers that run from here on take nothing more from this input.
    stage.input = nullptr;
    for (Slot& slot : stage.slots)
        Release(slot);
    stage.peers.clear();
    while (stage.peerListener.TryAccept().Valid()) {
    }
    (void)testsupport::PumpPending();
    return 0;
}

}  // namespace pondmark
