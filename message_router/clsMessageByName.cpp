#include "message_router/clsMessage.h"

#include "platform/runtime/RuntimeError.h"

#include <bit>
#include <cstdint>
#include <string_view>

namespace pondmark {

namespace {

// Runs before the arguments are indexed, because indexing a span checks no bounds.
void ExpectArguments(std::span<runtime::Variant> arguments, std::size_t count)
{
    if (arguments.size() != count)
        runtime::Raise(runtime::ErrorNumber::InvalidProcedureCall);
}

std::uint8_t ByteOf(const runtime::Variant& argument)
{
    // Without the range test, 256 would be cast to 0 and -1 to 255.
    const std::int32_t value = argument.ToI4();
    if (value < 0 || value > 255)
        runtime::Raise(runtime::ErrorNumber::Overflow);
    return static_cast<std::uint8_t>(value);
}

}

runtime::Variant clsMessage::Invoke(std::string_view name, std::span<runtime::Variant> arguments)
{
    using runtime::Variant;
    if (name == "CallBackWindow") {
        ExpectArguments(arguments, 4);
        // Read as 64 bits, since a UINT above 2147483647 does not fit a signed 32-bit number.
        const std::int64_t message = arguments[1].ToI8();
        if (message < 0 || message > UINT32_MAX)
            runtime::Raise(runtime::ErrorNumber::Overflow);
        // The bit cast keeps wParam's bits, so -1 arrives as the largest unsigned value.
        return Variant::FromI8(CallBackWindow(arguments[0].ToI4(), static_cast<win32::UINT>(message),
                                              static_cast<win32::WPARAM>(std::bit_cast<std::uint64_t>(arguments[2].ToI8())),
                                              arguments[3].ToI8()));
    }
    if (name == "AddMessage" || name == "AddChildMessage") {
        ExpectArguments(arguments, 3);
        runtime::Object* subscriber = arguments[0].AsObject();
        const win32::HWND window = arguments[1].ToI4();
        const runtime::Boolean deliver = arguments[2].ToBoolean();
        return Variant::FromBoolean(name == "AddMessage" ? AddMessage(subscriber, window, deliver)
                                                         : AddChildMessage(subscriber, window, deliver));
    }
    if (name == "DeleteMessage" || name == "DeleteChildMessage") {
        ExpectArguments(arguments, 2);
        runtime::Object* subscriber = arguments[0].AsObject();
        const win32::HWND window = arguments[1].ToI4();
        return Variant::FromBoolean(name == "DeleteMessage" ? DeleteMessage(subscriber, window)
                                                            : DeleteChildMessage(subscriber, window));
    }
    if (name == "MessageCount" || name == "ChildMessageCount") {
        ExpectArguments(arguments, 0);
        return Variant::FromI4(name == "MessageCount" ? MessageCount() : ChildMessageCount());
    }
    if (name == "MessageClass") {
        ExpectArguments(arguments, 1);
        // The variant counts the router while it holds it, and gives the count back with it.
        clsMessage* router = MessageClass(arguments[0].ToI4());
        // With no router the result is a default variant, not an object variant holding null.
        return router ? Variant::FromObject(runtime::Ref<runtime::Object>(router)) : Variant {};
    }
    if (name == "HIBYTE" || name == "LOBYTE") {
        ExpectArguments(arguments, 1);
        const std::int32_t value = arguments[0].ToI4();
        // Both bytes are unsigned, so the result is 0 to 255: 0x1234 gives 18 and 52.
        return Variant::FromI2(name == "HIBYTE" ? HIBYTE(value) : LOBYTE(value));
    }
    if (name == "MAKEWORD") {
        ExpectArguments(arguments, 2);
        // The low byte comes first: 52 and 18 give 4660, while 0 and 128 give -32768, as the word
        // is signed.
        return Variant::FromI4(MAKEWORD(ByteOf(arguments[0]), ByteOf(arguments[1])));
    }
    if (name == "MAKELONG") {
        ExpectArguments(arguments, 2);
        return Variant::FromI4(MAKELONG(arguments[0].ToI4(), arguments[1].ToI4()));
    }
    if (name == "HIWORD" || name == "LOWORD") {
        ExpectArguments(arguments, 1);
        // Taken as 64 bits, but only the low 32 count: 0x1FFFF gives high word 1 and low word -1.
        const auto value = static_cast<std::intptr_t>(arguments[0].ToI8());
        return Variant::FromI4(name == "HIWORD" ? HIWORD(value) : LOWORD(value));
    }
    return runtime::Object::Invoke(name, arguments);
}

}  // namespace pondmark
