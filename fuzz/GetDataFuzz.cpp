// GetData and PeekData with any type code and any length, on a live connection over loopback
// that received arbitrary bytes. A model of the held bytes says what each call must give: the
// bytes (or, as text, the longest whole-character prefix) up to the length asked for, the
// length written back, and exactly those bytes taken by GetData, never more and never others.

#include "fuzz/FuzzSupport.h"
#include "platform/runtime/AnsiText.h"
#include "socket/clsWinSock.h"
#include "tests/support/TestSupport.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace {

struct Stage {
    Stage()
    {
        component->AddListener(&log);
        window.Own(*component);
        component->Connect(u"127.0.0.1", listener.Port());
        peer = listener.Accept();
        fuzzing::Check(peer.Valid(), "no connection to the listener");
        fuzzing::Check(testsupport::PumpUntil([&] { return log.Count("Connect") == 1; }), "Connect never came");
    }
    testsupport::OwnerWindow window;
    testsupport::PeerListener listener;
    runtime::Ref<clsWinSock> component = runtime::MakeRef<clsWinSock>();
    testsupport::EventRecorder log;
    testsupport::Fd peer;
};

Stage& TheStage()
{
    // Never taken down: at exit the platform's per-thread state goes before any static.
    static Stage* stage = new Stage;  // one connection for the whole run
    return *stage;
}

std::int32_t TypeCode(FuzzedDataProvider& input)
{
    switch (input.ConsumeIntegralInRange<int>(0, 4)) {
    case 0:
        return runtime::VT_BSTR;
    case 1:
        return runtime::VT_BYTE_ARRAY;
    case 2:
        return runtime::VT_EMPTY;
    case 3:
        return runtime::VT_BSTR | runtime::VT_ARRAY;
    default:
        return input.ConsumeIntegral<std::int32_t>();
    }
}

std::int32_t Length(FuzzedDataProvider& input, std::size_t held)
{
    switch (input.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
        return input.ConsumeIntegral<std::int32_t>();
    case 1:
        return 0;
    default:
        return input.ConsumeIntegralInRange<std::int32_t>(-2, static_cast<std::int32_t>(held) + 2);
    }
}

runtime::Variant Previous(FuzzedDataProvider& input)
{
    switch (input.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
        return runtime::Variant::FromText(u"before");
    case 1:
        return runtime::Variant::FromBytes({ 1, 2, 3 });
    case 2:
        return runtime::Variant::FromI4(7);
    default:
        return runtime::Variant();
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
    clsWinSock& component = *stage.component;

    // Several deliveries, so that the held bytes come from more than one read.
    std::vector<std::uint8_t> model;
    const int deliveries = input.ConsumeIntegralInRange<int>(1, 3);
    for (int d = 0; d < deliveries; ++d) {
        const std::string bytes = input.ConsumeRandomLengthString(4096);
        fuzzing::Check(testsupport::WriteAll(stage.peer.Get(), bytes), "the peer could not write");
        model.insert(model.end(), bytes.begin(), bytes.end());
        const auto expected = static_cast<std::int32_t>(model.size());
        fuzzing::Check(testsupport::PumpUntil([&] { return component.BytesReceived() == expected; }),
                       "the bytes never all arrived");
    }

    while (input.remaining_bytes() > 0) {
        const bool take = input.ConsumeBool();
        const std::int32_t type = TypeCode(input);
        std::int32_t lngMaxLen = Length(input, model.size());
        const std::int32_t asked = lngMaxLen;
        runtime::Variant varData = Previous(input);
        if (take)
            component.GetData(varData, type, lngMaxLen);
        else
            component.PeekData(varData, type, lngMaxLen);

        const auto total = static_cast<std::int32_t>(model.size());
        if (type != runtime::VT_BSTR && type != runtime::VT_BYTE_ARRAY) {
            fuzzing::Check(varData.IsEmpty(), "an unknown type code gave a value");
            fuzzing::Check(lngMaxLen == asked, "an unknown type code changed the length");
        } else {
            const std::int32_t clamped = asked <= 0 || asked > total ? total : asked;
            const std::span<const std::uint8_t> wanted(model.data(), static_cast<std::size_t>(clamped));
            std::size_t given = wanted.size();
            if (type == runtime::VT_BSTR) {
                given = runtime::CompleteCharacterPrefix(wanted);
                const std::u16string* text = varData.Text();
                fuzzing::Check(text != nullptr, "type code 8 gave no text");
                fuzzing::Check(*text == runtime::FromAnsi(wanted.first(given)), "the text is not the held bytes");
                const std::string back = runtime::ToAnsi(*text);
                const std::string bytes(reinterpret_cast<const char*>(wanted.data()), given);
                fuzzing::Check(back == bytes,
                               "the text does not convert back to the bytes it came from");
            } else {
                const std::vector<std::uint8_t>* bytes = varData.Bytes();
                fuzzing::Check(bytes != nullptr, "type code 8209 gave no bytes");
                fuzzing::Check(std::equal(bytes->begin(), bytes->end(), wanted.begin(), wanted.end()),
                               "the bytes are not the held ones");
            }
            fuzzing::Check(lngMaxLen == static_cast<std::int32_t>(given), "the length written back is not the count given");
            if (take)
                model.erase(model.begin(), model.begin() + static_cast<std::ptrdiff_t>(given));
        }
        fuzzing::Check(component.BytesReceived() == static_cast<std::int32_t>(model.size()), "BytesReceived disagrees");
    }

    // Whatever is left is taken whole, in order.
    runtime::Variant rest;
    std::int32_t all = 0;
    component.GetData(rest, runtime::VT_BYTE_ARRAY, all);
    fuzzing::Check(rest.Bytes() != nullptr && *rest.Bytes() == model, "the rest is not what was held");
    fuzzing::Check(component.BytesReceived() == 0, "bytes left after taking all");
    return 0;
}
