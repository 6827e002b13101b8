// The variants that SendData and GetData take: how to make them and how to read them. Each
// claim the guide makes about them is checked here; the program ends with status 0 when all
// hold.

#include "platform/runtime/AnsiText.h"
#include "platform/runtime/Variant.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

// Pondmark's names without pondmark:: before each: the layer's runtime::, win32::, and the
// components' own.
using namespace pondmark;

namespace {

int failures = 0;

void Expect(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "variants: not so: %s\n", what);
        ++failures;
    }
}

// What a DataArrival handler does with the variant that GetData filled in.
std::size_t Consume(const runtime::Variant& data)
{
    switch (data.Type()) {
    case runtime::VT_BSTR:  // text (8), converted from the system's code page
        std::printf("text: %s\n", runtime::ToUtf8(*data.Text()).c_str());
        return data.Text()->size();
    case runtime::VT_BYTE_ARRAY:  // bytes (8209), exactly as received
        std::printf("%zu bytes\n", data.Bytes()->size());
        return data.Bytes()->size();
    default:  // VT_EMPTY: nothing was held, or the type asked for was neither
        return 0;
    }
}

}

int main()
{
    // Text: UTF-16. SendData converts it to the system's code page on the way out.
    const runtime::Variant greeting = runtime::Variant::FromText(u"GET / HTTP/1.0\r\n\r\n");
    const runtime::Variant name = runtime::Variant::FromText(runtime::FromUtf8("caf\xC3\xA9"));
    // Bytes: sent exactly as they are.
    const runtime::Variant record = runtime::Variant::FromBytes({ 0x16, 0x03, 0x01, 0x00, 0x00 });
    std::vector<std::uint8_t> block(4096, 0xAB);
    runtime::Variant large = runtime::Variant::FromBytes(std::move(block));

    Expect(greeting.Type() == runtime::VT_BSTR && runtime::VT_BSTR == 8, "a text variant has type 8");
    Expect(record.Type() == runtime::VT_BYTE_ARRAY && runtime::VT_BYTE_ARRAY == 8209, "a byte variant has type 8209");
    Expect(runtime::Variant().Type() == runtime::VT_EMPTY && runtime::Variant().IsEmpty(), "a new variant is empty");
    Expect(*name.Text() == u"caf\u00E9", "FromUtf8 gives the UTF-16 text");
    Expect(runtime::ToUtf8(*name.Text()) == "caf\xC3\xA9", "ToUtf8 gives the UTF-8 back");
    Expect(record.Text() == nullptr && greeting.Bytes() == nullptr, "the exact accessors are null for the other type");
    Expect(large.Bytes()->size() == 4096, "a moved-in vector keeps its bytes");

    // The bytes that a text is sent as, and the text that received bytes are read as.
    const std::string wire = runtime::ToAnsi(u"ping\n");
    Expect(wire == "ping\n", "ASCII text is sent as its ASCII bytes");
    Expect(runtime::FromAnsi(wire) == u"ping\n", "the two conversions are each other's reverse");

    Expect(Consume(greeting) == 18 && Consume(record) == 5 && Consume(runtime::Variant()) == 0,
           "a handler tells the variants apart by Type()");
    return failures == 0 ? 0 : 1;
}
