#pragma once

// A picture box used as a plain container: a control with the classic sunken 3-D border
// (2 pixels on each side), whose client area, inside the border, holds other controls and is
// measured in pixels. GUI thread only.

#include "platform/Export.h"
#include "platform/gui/Container.h"
#include "platform/gui/Control.h"

namespace pondmark {

namespace gui {

class PONDMARK_EXPORT PictureBox final : public Control, public Container {
public:
    PictureBox(Container& container, const Placement& design);
    ~PictureBox() override;

    Form& OwnerForm() override { return Control::OwnerForm(); }

    // The border's width on each side, in pixels.
    static constexpr int BorderWidth = 2;
};

}

}  // namespace pondmark
