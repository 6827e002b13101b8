#include "main_window/frmMain.h"

#include "platform/gui/Clipboard.h"
#include "platform/gui/Font.h"
#include "platform/gui/Screen.h"
#include "platform/runtime/RuntimeError.h"

namespace pondmark {

// The design: placements in twips (at 15 twips per pixel: the text box 201 x 33 pixels at the
// top, the container 201 x 33 pixels from row 32, the button 197 x 29 pixels filling the
// container inside its border).
frmMain::frmMain()
    : txtIP(*this, { 0.0f, 0.0f, 3015.0f, 495.0f }, true)
    , Picture1(*this, { 0.0f, 480.0f, 3015.0f, 495.0f })
    , cmbClip(Picture1, { 0.0f, 0.0f, 2955.0f, 435.0f })
{
    Caption(u"Pondmark");
    BorderStyle(gui::FormBorderStyle::vbFixedSingle);
    MinButton(false);
    MaxButton(false);
    Icon(u"pondmark");
    // The design size; the position is the platform's until the load centres the window.
    Width(4410.0f);
    Height(2550.0f);

    // Disabled, so it never takes the focus; locked, so it is never edited.
    txtIP.Enabled(false);
    txtIP.Locked(true);
    txtIP.Alignment(gui::AlignmentConstants::vbCenter);
    txtIP.Font({ u"ＭＳ ゴシック", 18.0f, true, gui::SHIFTJIS_CHARSET });
    // Disabled only to stay out of the focus: the address is drawn at full contrast.
    txtIP.ReadableWhenDisabled(true);
    // What a screen reader says the box holds; its text, the address, is read as the box's text.
    txtIP.AccessibleName(u"IPアドレス");

    cmbClip.Caption(u"ｸﾘｯﾌﾟﾎﾞｰﾄﾞにIPをｺﾋﾟｰ(&C)");
    cmbClip.Default(true);
    cmbClip.OnClick([this] { cmbClip_Click(); });
}

frmMain::~frmMain()
{
    // The listener must leave WskMain before this object goes.
    Unload();
}

void frmMain::Form_Load()
{
    WskMain = runtime::MakeRef<clsWinSock>();
    WskMain->AddListener(this);

    // Fit the client area to the text box's width and to the container's bottom edge, keeping
    // whatever frame the window has; then centre the window on the whole screen.
    Width(Width() - ScaleWidth() * gui::Screen::TwipsPerPixelX() + txtIP.Width() * gui::Screen::TwipsPerPixelX());
    Height(Height() - ScaleHeight() * gui::Screen::TwipsPerPixelY()
           + (Picture1.Top() + Picture1.Height()) * gui::Screen::TwipsPerPixelY());
    Left((gui::Screen::Width() - Width()) / 2.0f);
    Top((gui::Screen::Height() - Height()) / 2.0f);

    txtIP.Text(WskMain->LocalIP());
}

void frmMain::Form_Unload(std::int16_t& Cancel)
{
    static_cast<void>(Cancel);  // the window always closes
    if (WskMain) {
        WskMain->RemoveListener(this);
        WskMain = nullptr;
    }
}

void frmMain::cmbClip_Click()
{
    if (!WskMain)
        runtime::Raise(runtime::ErrorNumber::ObjectVariableNotSet);
    // A fresh lookup: the address may have changed since the one shown was read. The text box
    // keeps what it showed.
    gui::Clipboard::SetText(WskMain->LocalIP());
}

}  // namespace pondmark
