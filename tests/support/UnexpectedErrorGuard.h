#pragma once

// A listener that fails the running test on every Error event it was not told to expect: a
// socket test that meets an error it did not look for would otherwise pass on whatever else it
// checks. GoogleTest only; the fuzz targets do not include it.

#include "platform/runtime/AnsiText.h"
#include "socket/clsWinSock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>

namespace pondmark {

namespace testsupport {

class UnexpectedErrorGuard final : public clsWinSockEvents {
public:
    // From now on, Error events are part of what the test checks itself.
    void ExpectErrors() noexcept { m_expected.store(true); }

    void Error(std::int16_t& number, std::u16string& Description, [[maybe_unused]] std::int32_t& Scode,
               [[maybe_unused]] std::u16string& Source, [[maybe_unused]] std::u16string& HelpFile,
               [[maybe_unused]] std::int32_t& HelpContext, [[maybe_unused]] runtime::Boolean& CancelDisplay) override
    {
        if (m_expected.load())
            return;
        ADD_FAILURE() << "unexpected Error " << number << ": " << runtime::ToUtf8(Description);
    }

private:
    std::atomic<bool> m_expected { false };
};

}

}  // namespace pondmark
