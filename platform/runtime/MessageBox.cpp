#include "platform/runtime/MessageBox.h"

#include <utility>

namespace pondmark {

namespace runtime {

namespace {

struct InstalledService {
    std::mutex mutex;
    std::shared_ptr<MessageBoxService> service;
};

InstalledService& Installed()
{
    static InstalledService installed;
    return installed;
}

}

std::shared_ptr<MessageBoxService> SetMessageBoxService(std::shared_ptr<MessageBoxService> service)
{
    auto& installed = Installed();
    std::lock_guard lock(installed.mutex);
    return std::exchange(installed.service, std::move(service));
}

std::int32_t DismissedAnswer(std::int32_t style) noexcept
{
    switch (style & 0x0F) {
    case vbOKCancel:
    case vbYesNoCancel:
    case vbRetryCancel:
        return vbCancel;
    case vbAbortRetryIgnore:
        return vbAbort;
    case vbYesNo:
        return vbNo;
    default:
        return vbOK;  // vbOKOnly, and button sets that this system does not have
    }
}

std::int32_t MsgBox(const MessageBoxRequest& request, std::stop_token abandon)
{
    std::shared_ptr<MessageBoxService> service;
    {
        auto& installed = Installed();
        std::lock_guard lock(installed.mutex);
        service = installed.service;
    }
    // Shown outside the lock: a box is modal and may wait on the GUI thread for a long time,
    // and the service must stay alive for the whole of it even if another is installed.
    if (!service)
        return vbOK;
    return service->Show(request, std::move(abandon));
}

std::int32_t RecordingMessageBox::Show(const MessageBoxRequest& request, std::stop_token abandon)
{
    {
        std::lock_guard lock(m_mutex);
        m_requests.push_back(request);
    }
    m_recorded.notify_all();
    return abandon.stop_requested() ? DismissedAnswer(request.style) : vbOK;
}

std::vector<MessageBoxRequest> RecordingMessageBox::Requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

bool RecordingMessageBox::WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    return m_recorded.wait_for(lock, timeout, [&] { return m_requests.size() >= count; });
}

}

}  // namespace pondmark
