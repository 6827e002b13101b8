#pragma once

// The peers' socket on Windows: an owned system socket, closed when it goes. It is handed
// around as an int, as the POSIX peers' descriptors are: the system's socket handles are
// pointer-wide, but they are kernel handles, whose values stay far below 2^31.

#include <utility>

namespace pondmark {

namespace testsupport {

class Fd {
public:
    Fd() = default;
    explicit Fd(int socket) noexcept : m_socket(socket) { }
    Fd(Fd&& other) noexcept : m_socket(std::exchange(other.m_socket, -1)) { }
    Fd& operator=(Fd&& other) noexcept
    {
        if (this != &other)
            Reset(std::exchange(other.m_socket, -1));
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { Reset(); }

    [[nodiscard]] int Get() const noexcept { return m_socket; }
    [[nodiscard]] bool Valid() const noexcept { return m_socket >= 0; }
    // Closes the socket held and takes `socket` (none by default) in its place.
    void Reset(int socket = -1) noexcept;

private:
    int m_socket { -1 };
};

}

}  // namespace pondmark
