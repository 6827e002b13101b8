// The system's message box as the run time's service, in this process under Wine on a private
// display: the box that the system shows is watched from a hook on the thread that shows it.

#include "platform/gui/Clipboard.h"
#include "platform/gui/windows/SystemMessageBox.h"
#include "platform/runtime/MessageBox.h"
#include "platform/gui/windows/System_p.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

namespace pondmark {

namespace {

using namespace std::chrono_literals;

constexpr auto kSafetyTimeout = 30s;

// The box of the next Show on `thread`, once the system activates it.
class BoxWatch {
public:
    explicit BoxWatch(DWORD thread)
    {
        s_watch = this;
        m_hook = ::SetWindowsHookExW(WH_CBT, &BoxWatch::Hook, nullptr, thread);
    }
    ~BoxWatch()
    {
        ::UnhookWindowsHookEx(m_hook);
        s_watch = nullptr;
    }
    BoxWatch(const BoxWatch&) = delete;
    BoxWatch& operator=(const BoxWatch&) = delete;

    [[nodiscard]] ::HWND Wait()
    {
        std::unique_lock lock(m_mutex);
        m_shown.wait_for(lock, kSafetyTimeout, [this] { return m_box != nullptr; });
        return m_box;
    }

    // What the box showed, read on its own thread as it came up.
    std::wstring caption;
    std::wstring text;
    bool hasYes { false };
    bool hasNo { false };
    bool hasCancel { false };

private:
    static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam)
    {
        if (code == HCBT_ACTIVATE && s_watch) {
            const auto box = reinterpret_cast<::HWND>(wParam);
            std::array<wchar_t, 256> buffer {};
            ::GetWindowTextW(box, buffer.data(), static_cast<int>(buffer.size()));
            s_watch->caption = buffer.data();
            buffer.fill(L'\0');
            ::GetDlgItemTextW(box, 0xFFFF, buffer.data(), static_cast<int>(buffer.size()));
            s_watch->text = buffer.data();
            s_watch->hasYes = ::GetDlgItem(box, IDYES) != nullptr;
            s_watch->hasNo = ::GetDlgItem(box, IDNO) != nullptr;
            s_watch->hasCancel = ::GetDlgItem(box, IDCANCEL) != nullptr;
            {
                const std::lock_guard lock(s_watch->m_mutex);
                s_watch->m_box = box;
            }
            s_watch->m_shown.notify_all();
        }
        return ::CallNextHookEx(nullptr, code, wParam, lParam);
    }

    static inline BoxWatch* s_watch = nullptr;
    ::HHOOK m_hook { nullptr };
    std::mutex m_mutex;
    std::condition_variable m_shown;
    ::HWND m_box { nullptr };
};

// Show on a worker thread of its own, whose answer the test waits for.
struct ShownOnWorker {
    explicit ShownOnWorker(runtime::MessageBoxRequest request, std::stop_token abandon = {})
        : worker([this, request, abandon] {
            {
                const std::lock_guard readyLock(mutex);
                ready.store(::GetCurrentThreadId());
            }
            started.notify_all();
            // The watch is set on this thread before the box comes.
            std::unique_lock lock(mutex);
            watching.wait(lock, [this] { return watched; });
            lock.unlock();
            answer = gui::SystemMessageBox().Show(request, abandon);
        })
    {
        // Not ready.wait(0): libstdc++'s atomic waits without a futex (MinGW's) can miss the
        // wake-up that ends them.
        std::unique_lock lock(mutex);
        started.wait(lock, [this] { return ready.load() != 0; });
    }
    void Watched()
    {
        {
            const std::lock_guard lock(mutex);
            watched = true;
        }
        watching.notify_all();
    }

    std::atomic<DWORD> ready { 0 };
    std::mutex mutex;
    std::condition_variable started;
    std::condition_variable watching;
    bool watched { false };
    std::int32_t answer { -1 };
    std::jthread worker;
};

TEST(SystemMessageBox, ShowsTheTextCaptionAndButtonsItIsGivenAndAnswersThePressedButton)
{
    ShownOnWorker shown({ u"接続できません", runtime::vbYesNo | runtime::vbExclamation, u"Pondmark", {}, 0 });
    BoxWatch watch(shown.ready.load());
    shown.Watched();
    const ::HWND box = watch.Wait();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(watch.caption, L"Pondmark");
    EXPECT_EQ(watch.text, L"接続できません");
    EXPECT_TRUE(watch.hasYes);
    EXPECT_TRUE(watch.hasNo);
    EXPECT_FALSE(watch.hasCancel);
    ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDYES, BN_CLICKED), 0);
    shown.worker.join();
    EXPECT_EQ(shown.answer, runtime::vbYes);
}

// Abandoned while it is up, from another thread: the box closes, and the answer is the one that
// stands for its dismissal (No, for a box of Yes and No, which has no Cancel).
TEST(SystemMessageBox, AbandonedWhileUpClosesWithTheDismissedAnswer)
{
    std::stop_source abandon;
    ShownOnWorker shown({ u"?", runtime::vbYesNo, u"Pondmark", {}, 0 }, abandon.get_token());
    BoxWatch watch(shown.ready.load());
    shown.Watched();
    const ::HWND box = watch.Wait();
    ASSERT_NE(box, nullptr);
    abandon.request_stop();
    shown.worker.join();
    EXPECT_EQ(shown.answer, runtime::vbNo);
    EXPECT_FALSE(::IsWindow(box));
}

TEST(SystemMessageBox, AbandonedBeforeItIsShownShowsNothing)
{
    std::stop_source abandon;
    abandon.request_stop();
    EXPECT_EQ(gui::SystemMessageBox().Show({ u"?", runtime::vbOKCancel, u"Pondmark", {}, 0 }, abandon.get_token()),
              runtime::vbCancel);
}

// The clipboard's text as CF_UNICODETEXT, read back whole; other programs of the system's code
// page get it converted (CF_TEXT, in code page 932 here).
TEST(WindowsClipboard, TextRoundTripsAndReachesCodePageReaders)
{
    gui::Clipboard::SetText(u"something else first");
    gui::Clipboard::SetText(u"ｸﾘｯﾌﾟ 192.168.0.5");
    EXPECT_EQ(gui::Clipboard::GetText(), u"ｸﾘｯﾌﾟ 192.168.0.5");
    ASSERT_TRUE(::OpenClipboard(nullptr));
    const ::HANDLE data = ::GetClipboardData(CF_TEXT);
    std::string narrow;
    if (data) {
        narrow = static_cast<const char*>(::GlobalLock(data));
        ::GlobalUnlock(data);
    }
    ::CloseClipboard();
    EXPECT_EQ(narrow, std::string("\xB8\xD8\xAF\xCC\xDF 192.168.0.5"));
    gui::Clipboard::Clear();
    EXPECT_EQ(gui::Clipboard::GetText(), u"");
}

}

}  // namespace pondmark
