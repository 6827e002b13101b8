/*
 * Holds the client area that controls are parented to, and reports its size in whole pixels.
 */
#include "platform/gui/Container.h"

#include "platform/gui/qt/Native_p.h"

#include <QWidget>

#include <utility>

namespace pondmark {

namespace gui {

Container::Container() = default;

Container::~Container() = default;

void Container::Client(std::unique_ptr<ClientArea> area) noexcept
{
    m_client = std::move(area);
}

float Container::ScaleWidth() const
{
    // Client must have been given an area before this is read, as Form's constructor does.
    return static_cast<float>(m_client->widget().width());
}

float Container::ScaleHeight() const
{
    return static_cast<float>(m_client->widget().height());
}

}

}  // namespace pondmark
