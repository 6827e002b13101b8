// A program with names of its own that a library could easily have too: namespaces runtime
// and win32, functions DottedAddress and WinSockErrorText, a class SubscriberLink. It builds
// and links beside Pondmark, whose names are all in namespace pondmark, and uses the component
// by its qualified names (and clsWinSock by its plain one).

#include "platform/runtime/Object.h"
#include "socket/clsWinSock.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

namespace runtime {
int Version()
{
    return 1;
}
}

namespace win32 {
using HWND = int;
}

std::u16string DottedAddress(const std::array<std::uint8_t, 4>& bytes)
{
    std::u16string text;
    for (const auto byte : bytes) {
        if (!text.empty())
            text += u'.';
        for (const char digit : std::to_string(byte))
            text += static_cast<char16_t>(digit);
    }
    return text;
}

std::u16string WinSockErrorText(std::int32_t code)
{
    return code == 0 ? u"none" : u"some";
}

class SubscriberLink {
public:
    int count { 0 };
};

int main()
{
    const pondmark::runtime::Ref<clsWinSock> socket = pondmark::runtime::MakeRef<clsWinSock>();
    const win32::HWND own = runtime::Version();
    SubscriberLink link;
    link.count = own;
    const bool ours = DottedAddress({ 127, 0, 0, 1 }) == u"127.0.0.1" && WinSockErrorText(0) == u"none";
    const bool theirs = socket->State() == wskClosed && WinSockErrorText(1) == u"some";
    std::printf("%s\n", ours && theirs && link.count == 1 ? "own names: kept apart" : "own names: mixed up");
    return ours && theirs && link.count == 1 ? 0 : 1;
}
