// GetData and PeekData with any type code and any length, and the bounded byte takes, on a live
// connection over loopback that received arbitrary bytes. A model of the held bytes says what
// each call must give: as text, the longest whole-character prefix (by the model's own UTF-8
// rules) up to the length asked for; as bytes, everything held, or with the bounded takes the
// bytes up to the length; the length written back; and exactly those bytes taken by a take,
// never more and never others.

#include "fuzz/FuzzSupport.h"
#include "platform/runtime/AnsiText.h"
#include "socket/clsWinSock.h"
#include "tests/support/TestSupport.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

namespace pondmark {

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

// The model's own reading of the held bytes, written out from the rules of UTF-8 rather than
// taken from the conversion under test; the run's locale is made a UTF-8 one before the first
// conversion. A byte that is not part of a well-formed character stands for itself, as the lone
// surrogate U+DC00 + byte.
struct Utf8Character {
    std::size_t length { 0 };  // 0: no well-formed character starts here
    char32_t code { 0 };
    bool couldComplete { false };  // cut short by the end: more bytes could still make one
};

Utf8Character CharacterAt(std::span<const std::uint8_t> bytes)
{
    const std::uint8_t lead = bytes[0];
    if (lead < 0x80)
        return { 1, lead, false };
    std::size_t length = 0;
    char32_t code = 0;
    // The second byte's range rules out overlong forms, surrogates and values past U+10FFFF.
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0Fu;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07u;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return {};
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (i == bytes.size())
            return { 0, 0, true };
        const std::uint8_t next = bytes[i];
        if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF))
            return {};
        code = (code << 6) | (next & 0x3Fu);
    }
    return { length, code, false };
}

std::u16string ModelText(std::span<const std::uint8_t> bytes)
{
    std::u16string text;
    for (std::size_t i = 0; i < bytes.size();) {
        const Utf8Character character = CharacterAt(bytes.subspan(i));
        if (character.length == 0) {
            text.push_back(static_cast<char16_t>(0xDC00 + bytes[i]));
            ++i;
            continue;
        }
        if (character.code >= 0x10000) {
            const char32_t above = character.code - 0x10000;
            text.push_back(static_cast<char16_t>(0xD800 + (above >> 10)));
            text.push_back(static_cast<char16_t>(0xDC00 + (above & 0x3FF)));
        } else {
            text.push_back(static_cast<char16_t>(character.code));
        }
        i += character.length;
    }
    return text;
}

// The bytes up to a character cut short by the end, if one is: only a lead byte and up to two
// continuation bytes can be, and no earlier character can reach into them.
std::size_t ModelWholeCharacters(std::span<const std::uint8_t> bytes)
{
    const std::size_t first = bytes.size() > 3 ? bytes.size() - 3 : 0;
    for (std::size_t start = first; start < bytes.size(); ++start) {
        if (CharacterAt(bytes.subspan(start)).couldComplete)
            return start;
    }
    return bytes.size();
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
    // The code page is found once, on first use: the model knows UTF-8.
    (void)setenv("LC_ALL", "C.UTF-8", 1);
    fuzzing::Check(runtime::AnsiCodePage() == "UTF-8", "the ANSI code page is not UTF-8");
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
        const bool bounded = input.ConsumeBool();
        const std::int32_t type = bounded ? runtime::VT_BYTE_ARRAY : TypeCode(input);
        std::int32_t lngMaxLen = Length(input, model.size());
        const std::int32_t asked = lngMaxLen;
        runtime::Variant varData = Previous(input);
        if (bounded && take)
            component.GetDataUpTo(varData, lngMaxLen);
        else if (bounded)
            component.PeekDataUpTo(varData, lngMaxLen);
        else if (take)
            component.GetData(varData, type, lngMaxLen);
        else
            component.PeekData(varData, type, lngMaxLen);

        const auto total = static_cast<std::int32_t>(model.size());
        if (type != runtime::VT_BSTR && type != runtime::VT_BYTE_ARRAY) {
            fuzzing::Check(varData.IsEmpty(), "an unknown type code gave a value");
            fuzzing::Check(lngMaxLen == asked, "an unknown type code changed the length");
        } else {
            const std::int32_t clamped = asked <= 0 || asked > total ? total : asked;
            // A byte take by type code gives everything, whatever the length.
            const bool everything = type == runtime::VT_BYTE_ARRAY && !bounded;
            const std::span<const std::uint8_t> wanted(model.data(),
                                                       everything ? model.size() : static_cast<std::size_t>(clamped));
            std::size_t given = wanted.size();
            std::int32_t writtenBack = static_cast<std::int32_t>(given);
            if (type == runtime::VT_BSTR) {
                given = ModelWholeCharacters(wanted);
                writtenBack = static_cast<std::int32_t>(given);
                const std::u16string* text = varData.Text();
                fuzzing::Check(text != nullptr, "type code 8 gave no text");
                fuzzing::Check(*text == ModelText(wanted.first(given)), "the text is not the held bytes");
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
            if (everything)
                writtenBack = clamped;
            fuzzing::Check(lngMaxLen == writtenBack, "the length written back is not the one expected");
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

}  // namespace pondmark
