// A complete client built on clsWinSock: it connects to an echo server, sends a line of text
// and a block of bytes, reads them back (the text as text, the bytes as bytes), and ends with
// status 0 when both came back unchanged.
//
// Usage: echo-client HOST PORT      (for example against "pondmark-echo --bind 127.0.0.1 0")

#include "platform/runtime/AnsiText.h"
#include "platform/runtime/Object.h"
#include "platform/runtime/Variant.h"
#include "platform/win32/MessageQueue.h"
#include "platform/win32/Timer.h"
#include "platform/win32/Window.h"
#include "socket/clsWinSock.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

// Pondmark's names without pondmark:: before each: the layer's runtime::, win32::, and the
// components' own.
using namespace pondmark;

namespace {

constexpr std::u16string_view kText = u"Hello from clsWinSock\n";
constexpr std::array<std::uint8_t, 8> kBytes { 0x00, 0x01, 0x7F, 0x80, 0xFE, 0xFF, 0x0D, 0x0A };

// Posted to the owner window when the client is done, with the exit status in wParam. The
// component's own messages lie below WM_USER + 0x100.
constexpr win32::UINT kDone = win32::WM_USER + 0x100;

// The component has no connect timeout of its own (the system's may take minutes against an
// address that does not answer), so a timer of the owner window makes one.
constexpr win32::UINT_PTR kConnectTimer = 1;
constexpr win32::UINT kConnectTimeoutMilliseconds = 10'000;

win32::LRESULT OwnerProcedure(win32::HWND window, win32::UINT message, win32::WPARAM wParam, win32::LPARAM lParam)
{
    if (message == kDone) {
        win32::PostQuitMessage(static_cast<int>(wParam));
        return 0;
    }
    if (message == win32::WM_TIMER && wParam == kConnectTimer) {
        // Ending the loop releases the component, which closes the attempt.
        (void)win32::KillTimer(window, kConnectTimer);
        std::fprintf(stderr, "echo-client: no connection within %u ms\n", kConnectTimeoutMilliseconds);
        win32::PostQuitMessage(1);
        return 0;
    }
    return win32::DefWindowProc(window, message, wParam, lParam);
}

class EchoClient final : private clsWinSockEvents {
public:
    explicit EchoClient(win32::HWND window)
        : m_window(window)
    {
        m_socket->AddListener(this);
        m_socket->Owner(window);
    }

    ~EchoClient() override
    {
        // Detach first: once RemoveListener returns, no event reaches this object.
        m_socket->RemoveListener(this);
        m_socket = nullptr;
    }

    EchoClient(const EchoClient&) = delete;
    EchoClient& operator=(const EchoClient&) = delete;

    void Start(const std::u16string& host, std::int32_t port)
    {
        m_socket->Connect(host, port);
        (void)win32::SetTimer(m_window, kConnectTimer, kConnectTimeoutMilliseconds, nullptr);
    }

private:
    void Connect() override
    {
        (void)win32::KillTimer(m_window, kConnectTimer);
        // Both blocks join the send queue; the pump sends them in order.
        m_socket->SendData(runtime::Variant::FromText(std::u16string(kText)));
        m_socket->SendData(runtime::Variant::FromBytes({ kBytes.begin(), kBytes.end() }));
    }

    void DataArrival([[maybe_unused]] std::int32_t bytesTotal) override
    {
        runtime::Variant data;
        if (m_textBytesLeft > 0) {
            // The text first, as text: no more bytes than it was sent as. On return, length
            // holds the number of bytes taken; the rest stays held for the next call.
            std::int32_t length = m_textBytesLeft;
            m_socket->GetData(data, runtime::VT_BSTR, length);
            if (const std::u16string* text = data.Text())
                m_text += *text;
            m_textBytesLeft -= length;
        }
        if (m_textBytesLeft == 0 && m_socket->BytesReceived() > 0) {
            // Then the bytes, as bytes, unchanged: a byte take gives everything held.
            std::int32_t length = 0;
            m_socket->GetData(data, runtime::VT_BYTE_ARRAY, length);
            if (const std::vector<std::uint8_t>* bytes = data.Bytes())
                m_bytes.insert(m_bytes.end(), bytes->begin(), bytes->end());
        }
        if (m_textBytesLeft == 0 && m_bytes.size() >= kBytes.size())
            CheckEcho();
    }

    void DisConnect() override
    {
        std::fprintf(stderr, "echo-client: the server closed before everything came back\n");
        Finish(1);
    }

    // In thread mode (the default) a failed send is reported on the send worker, so this only
    // prints and posts.
    void Error(std::int16_t& number, std::u16string& Description, [[maybe_unused]] std::int32_t& Scode,
               [[maybe_unused]] std::u16string& Source, [[maybe_unused]] std::u16string& HelpFile,
               [[maybe_unused]] std::int32_t& HelpContext, [[maybe_unused]] runtime::Boolean& CancelDisplay) override
    {
        std::fprintf(stderr, "echo-client: %d %s\n", number, runtime::ToUtf8(Description).c_str());
        Finish(1);
    }

    void CheckEcho()
    {
        const bool same = m_text == kText && std::equal(m_bytes.begin(), m_bytes.end(), kBytes.begin(), kBytes.end());
        std::printf("%s: %s", same ? "echoed" : "garbled", runtime::ToUtf8(m_text).c_str());
        m_socket->DisConnect();
        Finish(same ? 0 : 1);
    }

    void Finish(int status)
    {
        if (!m_finished.exchange(true))
            (void)win32::PostMessage(m_window, kDone, static_cast<win32::WPARAM>(status), 0);
    }

    const win32::HWND m_window;
    runtime::Ref<clsWinSock> m_socket = runtime::MakeRef<clsWinSock>();
    std::int32_t m_textBytesLeft = static_cast<std::int32_t>(runtime::ToAnsi(kText).size());
    std::u16string m_text;
    std::vector<std::uint8_t> m_bytes;
    std::atomic<bool> m_finished { false };
};

}

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: echo-client HOST PORT\n");
        return 2;
    }
    // The owner window belongs to this thread, which runs the message loop below: everything
    // the component does in answer to the network happens while the loop dispatches.
    const win32::HWND window = win32::CreateWindow(OwnerProcedure);
    int status = 1;
    {
        EchoClient client(window);
        client.Start(runtime::FromUtf8(argv[1]), std::atoi(argv[2]));
        win32::MSG msg;
        win32::BOOL result = 0;
        while ((result = win32::GetMessage(&msg, 0, 0, 0)) > 0)
            (void)win32::DispatchMessage(&msg);
        if (result == 0)
            status = static_cast<int>(msg.wParam);
    }
    (void)win32::DestroyWindow(window);
    return status;
}
