#pragma once

// A text box. Multi-line is chosen when the box is made and cannot change afterwards. Locked
// makes it read-only; a disabled box never takes the focus. GUI thread only.

#include "platform/Export.h"
#include "platform/gui/Control.h"
#include "platform/gui/Font.h"

#include <string>
#include <string_view>

namespace pondmark {

namespace gui {

enum class AlignmentConstants {
    vbLeftJustify = 0,
    vbRightJustify = 1,
    vbCenter = 2,
};

class PONDMARK_EXPORT TextBox final : public Control {
public:
    TextBox(Container& container, const Placement& design, bool multiLine);

    [[nodiscard]] std::u16string Text() const;
    void Text(std::u16string_view value);
    [[nodiscard]] bool Locked() const;
    void Locked(bool value);
    [[nodiscard]] AlignmentConstants Alignment() const noexcept { return m_alignment; }
    void Alignment(AlignmentConstants value);
    void Font(const FontDescription& wanted);
    [[nodiscard]] bool MultiLine() const noexcept { return m_multiLine; }

    // For a box that is disabled only so that it never takes the focus: its text is drawn as
    // the window's own text on the window's own background (the colours of the style in use),
    // readable at full contrast, instead of greyed out as a disabled box's; the box keeps its
    // sunken border and has no field of its own that would invite typing. Off by default.
    void ReadableWhenDisabled(bool value);
    [[nodiscard]] bool ReadableWhenDisabled() const noexcept { return m_readableWhenDisabled; }

private:
    bool m_multiLine;
    AlignmentConstants m_alignment { AlignmentConstants::vbLeftJustify };
    bool m_readableWhenDisabled { false };
};

}

}  // namespace pondmark
