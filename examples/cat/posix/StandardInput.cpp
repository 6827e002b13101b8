#include "examples/cat/StandardInput.h"

#include <cerrno>
#include <sys/epoll.h>
#include <unistd.h>

namespace pondmark {

namespace example {

StandardInput::StandardInput(const ExampleWindow& window, win32::UINT readyMessage)
    : m_window(window)
    , m_readyMessage(readyMessage)
{
    // Created with its events, so that a descriptor that epoll refuses (a regular file,
    // /dev/null: EPERM) gives no watch and is read in turn; disarmed at once, before the loop
    // could run the callback. It runs on the window's thread; the watch goes before this
    // object does.
    m_watch = win32::FdWatch::Create(window.Handle(), STDIN_FILENO, EPOLLIN, [this](std::uint32_t) {
        m_watch->SetEvents(0);
        m_window.Post(m_readyMessage);
    });
    if (m_watch)
        m_watch->SetEvents(0);
}

void StandardInput::Arm()
{
    if (m_watch)
        m_watch->SetEvents(EPOLLIN);
    else
        m_window.Post(m_readyMessage);
}

ssize_t StandardInput::Read(std::span<std::uint8_t> buffer)
{
    for (;;) {
        const ssize_t count = read(STDIN_FILENO, buffer.data(), buffer.size());
        if (count >= 0 || errno != EINTR)
            return count;
    }
}

}

}  // namespace pondmark
