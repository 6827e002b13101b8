#pragma once

// A command button. An ampersand in its caption marks the access key (Alt with that letter
// clicks it); the form's default button is also clicked by Enter. Click handlers run on the
// GUI thread, inside the event loop, with errors that escape them ending the program.

#include "platform/Export.h"
#include "platform/gui/Control.h"

#include <functional>
#include <string>
#include <string_view>

namespace pondmark {

namespace gui {

class PONDMARK_EXPORT CommandButton final : public Control {
public:
    CommandButton(Container& container, const Placement& design);
    ~CommandButton() override;

    [[nodiscard]] std::u16string Caption() const;
    void Caption(std::u16string_view value);
    // Makes this the form's default button (or no longer, when false).
    void Default(bool value);
    [[nodiscard]] bool Default() const;

    // The Click event: a mouse click, Space while focused, Enter as the default button, or the
    // access key.
    void OnClick(std::function<void()> handler);
    void SetFocus();

    // The adapter's: the user pressed the button. Runs the Click handler (HandlerGuard.h).
    void RaiseClick();

private:
    std::function<void()> m_click;
};

}

}  // namespace pondmark
