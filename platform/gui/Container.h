#pragma once

// Something that holds controls: a form or a picture box. Its client area is measured in
// pixels (the scale that the program's forms and picture boxes use), and the controls placed
// in it are children of its client area, with their origin at the client area's top-left.
// The client area itself is the adapter's (ClientArea): a widget, or a window of the system's.

#include "platform/Export.h"

#include <memory>

namespace pondmark {

namespace gui {

class Form;
struct ClientArea;  // the adapter's

class PONDMARK_EXPORT Container {
public:
    Container(const Container&) = delete;
    Container& operator=(const Container&) = delete;

    // What the controls are placed in. Owned by the container.
    [[nodiscard]] ClientArea& Client() const noexcept { return *m_client; }
    // The form that this container is, or lies on.
    [[nodiscard]] virtual Form& OwnerForm() = 0;

    // The client area's size in the container's scale (pixels).
    [[nodiscard]] float ScaleWidth() const;
    [[nodiscard]] float ScaleHeight() const;

protected:
    Container();
    ~Container();
    // Set once, by the form or the picture box, as soon as its native part exists.
    void Client(std::unique_ptr<ClientArea> area) noexcept;

private:
    std::unique_ptr<ClientArea> m_client;
};

}

}  // namespace pondmark
