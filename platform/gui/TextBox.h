#pragma once

// A text box. Multi-line is chosen when the box is made and cannot change afterwards. Locked
// makes it read-only; a disabled box never takes the focus. GUI thread only.

#include "platform/Export.h"
#include "platform/gui/Control.h"
#include "platform/gui/Font.h"

#include <string>
#include <string_view>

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

private:
    bool m_multiLine;
    AlignmentConstants m_alignment { AlignmentConstants::vbLeftJustify };
};

}
