#pragma once

// A start-up of the Winsock layer of the test's own, for as long as it lives: the components'
// WSACleanup is then never the last one, whose closing of every socket and cancelling of every
// lookup would hide what a component's own release left undone.

#include "platform/winsock/Winsock.h"

namespace pondmark {

namespace testsupport {

class HeldStartup {
public:
    HeldStartup() { m_started = winsock::WSAStartup(0x0101, &m_data) == 0; }
    ~HeldStartup()
    {
        if (m_started)
            (void)winsock::WSACleanup();
    }
    HeldStartup(const HeldStartup&) = delete;
    HeldStartup& operator=(const HeldStartup&) = delete;
    [[nodiscard]] bool Started() const noexcept { return m_started; }

private:
    winsock::WSADATA m_data {};
    bool m_started { false };
};

}

}  // namespace pondmark
