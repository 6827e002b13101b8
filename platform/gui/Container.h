#pragma once

// Something that holds controls: a form or a picture box. Its client area is measured in
// pixels (the scale that the program's forms and picture boxes use), and the controls placed
// in it are children of its client widget, with their origin at the client area's top-left.

#include "platform/Export.h"

class QWidget;

namespace gui {

class Form;

class PONDMARK_EXPORT Container {
public:
    Container(const Container&) = delete;
    Container& operator=(const Container&) = delete;

    // The widget whose children the controls are. Owned by the container.
    [[nodiscard]] virtual QWidget& ClientArea() = 0;
    // The form that this container is, or lies on.
    [[nodiscard]] virtual Form& OwnerForm() = 0;

    // The client area's size in the container's scale (pixels).
    [[nodiscard]] float ScaleWidth();
    [[nodiscard]] float ScaleHeight();

protected:
    Container() = default;
    ~Container() = default;
};

}
