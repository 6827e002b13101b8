#pragma once

// frmMain: the program's only window. It shows this computer's IPv4 address in large type and
// copies the address, read afresh, to the clipboard when its button is pressed (a click,
// Enter or Alt+C). It owns the clsWinSock that answers LocalIP: created on load, released on
// unload. It listens to that instance's events and handles none of them, so a Winsock failure
// on the way to the address is raised and shown nowhere. GUI thread only.

#include "platform/gui/CommandButton.h"
#include "platform/gui/Form.h"
#include "platform/gui/PictureBox.h"
#include "platform/gui/TextBox.h"
#include "platform/runtime/Object.h"
#include "socket/clsWinSock.h"

#include <cstdint>

namespace pondmark {

class frmMain final : public gui::Form, private clsWinSockEvents {
public:
    frmMain();
    ~frmMain() override;

    // The controls, in the order they are drawn: each one above those before it, so the
    // container covers the text box's bottom row.
    gui::TextBox txtIP;
    gui::PictureBox Picture1;
    gui::CommandButton cmbClip;

private:
    void Form_Load() override;
    void Form_Unload(std::int16_t& Cancel) override;
    void cmbClip_Click();

    runtime::Ref<clsWinSock> WskMain;
};

}  // namespace pondmark
