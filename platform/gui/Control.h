#pragma once

// The part that every control shares: its placement in the container's scale (pixels), and
// whether it is enabled and visible. GUI thread only.
//
// A control owns its native part (Native), which the adapter defines: a widget with the Qt
// adapter (platform/gui/qt/), a child window of the system's with the Win32 one
// (platform/gui/windows/). The native part is a child of the container's client area.

#include "platform/Export.h"
#include "platform/gui/Twips.h"

#include <memory>
#include <string>
#include <string_view>

namespace pondmark {

namespace gui {

class Container;
class Form;

class PONDMARK_EXPORT Control {
public:
    struct Native;  // the adapter's

    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;
    virtual ~Control();

    [[nodiscard]] float Left() const;
    void Left(float value);
    [[nodiscard]] float Top() const;
    void Top(float value);
    [[nodiscard]] float Width() const;
    void Width(float value);
    [[nodiscard]] float Height() const;
    void Height(float value);
    void Move(float left, float top, float width, float height);

    [[nodiscard]] bool Enabled() const;
    void Enabled(bool value);
    [[nodiscard]] bool Visible() const;
    void Visible(bool value);

    // What assistive technologies call the control (a screen reader reads it before the
    // control's text).
    void AccessibleName(std::u16string_view value);

    // The form the control lies on.
    [[nodiscard]] Form& OwnerForm() const noexcept { return m_form; }
    // The adapter's part, for the adapter's own files (and for tests, through the adapter's
    // header).
    [[nodiscard]] Native& NativePart() const noexcept { return *m_native; }

protected:
    // Takes `native` into the container's client area at `design`, a placement in twips that is
    // turned into pixels at the screen's twips per pixel.
    Control(Container& container, std::unique_ptr<Native> native, const Placement& design);

private:
    Form& m_form;
    std::unique_ptr<Native> m_native;  // never null
};

}

}  // namespace pondmark
