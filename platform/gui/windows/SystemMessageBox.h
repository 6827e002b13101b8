#pragma once

// The message box service on Windows: the system's MessageBoxW with the request's text,
// caption and style flags as they are (the run time's flags are the system's MB_ values), owned
// by the calling thread's active window. Show may be called on any thread and shows the box
// there, modal to that thread's windows, as the system's message box is.
//
// Once `abandon` is stopped the box is no longer wanted: one not shown yet is not shown, and
// one that is up is closed with the button that stands for its dismissal (its Cancel, or Abort,
// No, else OK), which is then the answer. The help file and help context are accepted and not
// used: the program has no help to open.

#include "platform/Export.h"
#include "platform/runtime/MessageBox.h"

#include <cstdint>
#include <stop_token>

namespace pondmark {

namespace gui {

class PONDMARK_EXPORT SystemMessageBox final : public runtime::MessageBoxService {
public:
    std::int32_t Show(const runtime::MessageBoxRequest& request, std::stop_token abandon) override;
};

}

}  // namespace pondmark
