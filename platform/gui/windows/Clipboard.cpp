#include "platform/gui/Clipboard.h"

#include "platform/gui/windows/System_p.h"
#include "platform/runtime/RuntimeError.h"

#include <cstring>
#include <memory>
#include <string>

// The system clipboard as CF_UNICODETEXT, which every Windows program reads (and the system
// converts to CF_TEXT in the reader's code page). The clipboard is opened for a message-only
// window of the GUI thread's own: with no window the system gives the clipboard no owner, and
// SetClipboardData then fails.

namespace pondmark {

namespace gui::Clipboard {

namespace {

void RequireText(std::int32_t format)
{
    if (format != vbCFText)
        runtime::Raise(runtime::ErrorNumber::InvalidProcedureCall);
}

::HWND OwnerWindow()
{
    static const ::HWND owner = ::CreateWindowExW(0, L"STATIC", L"Pondmark clipboard", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                                  nullptr, ::GetModuleHandleW(nullptr), nullptr);
    return owner;
}

// The clipboard, open while this lives. Another program may have it open for a moment: that
// is a failure the caller sees, as the run time has always reported it.
class OpenClipboard {
public:
    OpenClipboard() : m_open(::OpenClipboard(OwnerWindow()) != 0)
    {
        if (!m_open)
            throw runtime::RuntimeError(runtime::ErrorNumber::InvalidProcedureCall, "the clipboard cannot be opened");
    }
    ~OpenClipboard()
    {
        if (m_open)
            ::CloseClipboard();
    }
    OpenClipboard(const OpenClipboard&) = delete;
    OpenClipboard& operator=(const OpenClipboard&) = delete;

private:
    bool m_open;
};

struct GlobalFreer {
    void operator()(::HGLOBAL memory) const noexcept { ::GlobalFree(memory); }
};

}

void SetText(std::u16string_view text, std::int32_t format)
{
    RequireText(format);
    const std::size_t bytes = (text.size() + 1) * sizeof(char16_t);
    std::unique_ptr<void, GlobalFreer> memory(::GlobalAlloc(GMEM_MOVEABLE, bytes));
    if (!memory)
        runtime::Raise(runtime::ErrorNumber::OutOfMemory);
    void* locked = ::GlobalLock(memory.get());
    if (!locked)
        runtime::Raise(runtime::ErrorNumber::OutOfMemory);
    std::memcpy(locked, text.data(), text.size() * sizeof(char16_t));
    static_cast<char16_t*>(locked)[text.size()] = u'\0';
    ::GlobalUnlock(memory.get());

    const OpenClipboard clipboard;
    ::EmptyClipboard();
    // The system owns the memory once it has taken it.
    if (::SetClipboardData(CF_UNICODETEXT, memory.get()) != nullptr)
        (void)memory.release();
}

std::u16string GetText(std::int32_t format)
{
    RequireText(format);
    const OpenClipboard clipboard;
    const ::HANDLE data = ::GetClipboardData(CF_UNICODETEXT);
    if (!data)
        return {};
    const auto* text = static_cast<const char16_t*>(::GlobalLock(data));
    if (!text)
        return {};
    // Up to the first NUL, and never past the block.
    const std::size_t most = ::GlobalSize(data) / sizeof(char16_t);
    std::size_t length = 0;
    while (length < most && text[length] != u'\0')
        ++length;
    std::u16string result(text, length);
    ::GlobalUnlock(data);
    return result;
}

void Clear()
{
    const OpenClipboard clipboard;
    ::EmptyClipboard();
}

}

}  // namespace pondmark
