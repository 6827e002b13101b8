#pragma once

// The component's own steps that can run short: its buffers and texts, the text conversion,
// and the layer's calls that keep tables of their own. Short of memory (or of what the text
// conversion needs), such a step is the component's failure 10055, WSAENOBUFS ("使用できるバッ
// ファ領域がありません。"), reported as Error: never an exception in a caller's handler.
//
// Only the component's own work goes through these, never a call of a listener: an exception
// that a listener throws is the listener's, and passes on to whoever called the component.

#include "platform/winsock/Winsock.h"

#include <exception>
#include <utility>

namespace pondmark::detail {

// Runs `step`; false when it ran short (it then has had no effect that matters: each caller
// orders its step so).
template<typename Step>
[[nodiscard]] bool StepSucceeds(Step&& step) noexcept
{
    try {
        std::forward<Step>(step)();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Runs a layer call; when it ran short, gives `failure` with WSAGetLastError 10055, as the
// call gives its own failures, so that the caller's usual report tells it.
template<typename Call, typename Result>
[[nodiscard]] Result CallOrNoBuffers(Call&& call, Result failure) noexcept
{
    try {
        return std::forward<Call>(call)();
    } catch (const std::exception&) {
        winsock::WSASetLastError(winsock::WSAENOBUFS);
        return failure;
    }
}

}  // namespace pondmark::detail
