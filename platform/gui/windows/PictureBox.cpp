#include "platform/gui/PictureBox.h"

#include "platform/gui/windows/Native_p.h"
#include "platform/gui/windows/System_p.h"

#include <memory>

// A picture box is a child window of the adapter's class with the system's sunken client edge
// (2 pixels on each side, outside its client area). It is a control parent, so that the dialog
// manager's Tab and access keys reach the controls inside it, and it passes on what they tell
// their parent (a button's click) as the form does.

namespace pondmark {

namespace gui {

namespace {

constexpr wchar_t kPictureBoxClass[] = L"PondmarkPictureBox";

LRESULT CALLBACK PictureBoxProcedure(::HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    if (detail::HandleContainerMessage(window, message, wParam, lParam, result))
        return result;
    return ::DefWindowProcW(window, message, wParam, lParam);
}

::HWND MakePictureBox(::HWND parent)
{
    return ::CreateWindowExW(WS_EX_CLIENTEDGE | WS_EX_CONTROLPARENT, detail::PictureBoxClass(), L"",
                             WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, 0, 0, parent, nullptr,
                             ::GetModuleHandleW(nullptr), nullptr);
}

}

namespace detail {

const wchar_t* PictureBoxClass()
{
    static const bool registered = [] {
        WNDCLASSEXW windowClass {};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = &PictureBoxProcedure;
        windowClass.hInstance = ::GetModuleHandleW(nullptr);
        windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        windowClass.hbrBackground = ::GetSysColorBrush(COLOR_3DFACE);
        windowClass.lpszClassName = kPictureBoxClass;
        return ::RegisterClassExW(&windowClass) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }();
    return registered ? kPictureBoxClass : nullptr;
}

}

PictureBox::PictureBox(Container& container, const Placement& design)
    : Control(container, std::make_unique<Native>(MakePictureBox(container.Client().window)), design)
{
    Client(std::make_unique<ClientArea>(ClientArea { NativePart().window.get() }));
}

PictureBox::~PictureBox() = default;

}

}  // namespace pondmark
