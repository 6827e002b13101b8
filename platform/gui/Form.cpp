#include "platform/gui/Form.h"

#include "platform/gui/AccessibleRole_p.h"
#include "platform/gui/FrameExtents_p.h"
#include "platform/gui/HandlerGuard.h"
#include "platform/gui/MotifHints_p.h"
#include "platform/gui/QtText.h"
#include "platform/gui/Screen.h"
#include "platform/gui/Twips.h"

#include <QCloseEvent>
#include <QEvent>
#include <QKeyEvent>
#include <QPushButton>
#include <QWidget>

#include <algorithm>

namespace gui {

// The top-level widget of a form: it turns the user's close into the form's unload and Enter
// into a click of the default button.
class FormWindow final : public QWidget {
public:
    explicit FormWindow(Form& form) : m_form(form) { }

protected:
    bool event(QEvent* event) override
    {
        // The native window is new, before it is first mapped: Qt has just written its own hints.
        if (event->type() == QEvent::WinIdChange)
            m_form.TellWindowManager();
        return QWidget::event(event);
    }

    void changeEvent(QEvent* event) override
    {
        // A form of fixed size has nothing to grow to, yet every window manager offers to show
        // any window full screen (and some maximize what they should not): it is given back at
        // its own size, where its controls are, instead of in a corner of an empty screen.
        if (event->type() == QEvent::WindowStateChange && m_form.m_borderStyle == FormBorderStyle::vbFixedSingle) {
            const Qt::WindowStates grown = windowState() & (Qt::WindowFullScreen | Qt::WindowMaximized);
            if (grown != Qt::WindowNoState)
                setWindowState(windowState() & ~grown);
        }
        QWidget::changeEvent(event);
    }

    void closeEvent(QCloseEvent* event) override
    {
        if (!m_form.m_loaded) {
            event->accept();
            return;
        }
        std::int16_t cancel = 0;
        // An untrapped error in the handler ends the program; the form counts as unloaded.
        InvokeHandler([&] { m_form.Form_Unload(cancel); });
        if (cancel != 0) {
            event->ignore();
            return;
        }
        m_form.m_loaded = false;
        event->accept();
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        // Enter presses the focused button, or else the default one, as long as it can be
        // pressed. (Outside a dialog Qt's buttons leave Enter to their window.)
        const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
        QPushButton* button = qobject_cast<QPushButton*>(focusWidget());
        if (!button)
            button = m_form.DefaultButton();
        if (enter && modifiers == Qt::NoModifier && button && button->isEnabled() && button->isVisible()) {
            event->accept();
            button->click();
            return;
        }
        QWidget::keyPressEvent(event);
    }

private:
    Form& m_form;
};

Form::Form()
    : m_window(std::make_unique<FormWindow>(*this))
{
    ApplyWindowFlags();
    // A window with a title, to assistive technologies as to the user.
    SetAccessibleRole(*m_window, QAccessible::Window);
}

Form::~Form() = default;

void Form::Load()
{
    if (m_loaded)
        return;
    m_loaded = true;
    // The load sizes and places the window by its outer size, so the frame must be known before
    // the window is first seen; a window manager tells it only when asked before the first map.
    if (!m_window->isVisible())
        m_frameBeforeMap = FrameBeforeFirstMap(*m_window);
    Form_Load();
}

void Form::Show()
{
    Load();
    m_window->show();
    m_window->activateWindow();
}

bool Form::Unload()
{
    if (!m_loaded)
        return true;
    // Through the window's close, so that the user's close and this one take the same road
    // (and the application ends when its last window has gone).
    return m_window->close();
}

std::u16string Form::Caption() const
{
    return FromQString(m_window->windowTitle());
}

void Form::Caption(std::u16string_view value)
{
    m_window->setWindowTitle(ToQString(value));
}

void Form::Icon(const QIcon& icon)
{
    m_window->setWindowIcon(icon);
}

void Form::BorderStyle(FormBorderStyle value)
{
    m_borderStyle = value;
    ApplyWindowFlags();
    ApplyBorder();
}

void Form::MinButton(bool value)
{
    m_minButton = value;
    ApplyWindowFlags();
}

void Form::MaxButton(bool value)
{
    m_maxButton = value;
    ApplyWindowFlags();
}

void Form::ApplyWindowFlags()
{
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
        | Qt::WindowCloseButtonHint;
    if (m_minButton)
        flags |= Qt::WindowMinimizeButtonHint;
    // A window of fixed size has nothing to maximize to.
    if (m_maxButton && m_borderStyle == FormBorderStyle::vbSizable)
        flags |= Qt::WindowMaximizeButtonHint;
    if (m_window->windowFlags() != flags)
        m_window->setWindowFlags(flags);
    TellWindowManager();
}

void Form::TellWindowManager()
{
    // Qt's flags cannot say "no resizing" to the window manager; the fixed size alone does not
    // reach every one (IceWM offers to resize such a window).
    const bool sizable = m_borderStyle == FormBorderStyle::vbSizable;
    gui::TellWindowManager(*m_window, { sizable, m_minButton, m_maxButton && sizable });
}

void Form::ApplyBorder()
{
    if (m_borderStyle == FormBorderStyle::vbFixedSingle) {
        m_window->setFixedSize(m_window->size());
    } else {
        m_window->setMinimumSize(0, 0);
        m_window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
}

QSizeF Form::FrameExtra() const
{
    if (!m_window->isVisible()) {
        if (!m_frameBeforeMap)
            return { 0.0, 0.0 };
        return { m_frameBeforeMap->left() + m_frameBeforeMap->right(), m_frameBeforeMap->top() + m_frameBeforeMap->bottom() };
    }
    const QSize extra = m_window->frameGeometry().size() - m_window->geometry().size();
    return { static_cast<qreal>(std::max(0, extra.width())), static_cast<qreal>(std::max(0, extra.height())) };
}

QPointF Form::InsideOffset() const
{
    // Qt places a shown window by its outside itself, and one without a native window too; one
    // whose frame the window manager told before the first map is placed here by its inside.
    if (m_window->isVisible() || !m_frameBeforeMap)
        return { 0.0, 0.0 };
    return { m_frameBeforeMap->left(), m_frameBeforeMap->top() };
}

namespace {

// A length in pixels, whole or not (a frame where Qt scales), in twips.
float PixelsToTwipsF(qreal pixels, float twipsPerPixel) noexcept
{
    return static_cast<float>(pixels) * twipsPerPixel;
}

// Whole pixels for `twips` plus a length in pixels: rounded once, at the end, so that a frame of
// fractional pixels moves the result by what it is and not by what it rounds to.
int PixelsFor(float twips, qreal morePixels, float twipsPerPixel) noexcept
{
    return TwipsToPixels(twips + PixelsToTwipsF(morePixels, twipsPerPixel), twipsPerPixel);
}

}

float Form::Left() const
{
    return PixelsToTwipsF(m_window->x() - InsideOffset().x(), Screen::TwipsPerPixelX());
}

void Form::Left(float value)
{
    m_window->move(PixelsFor(value, InsideOffset().x(), Screen::TwipsPerPixelX()), m_window->y());
}

float Form::Top() const
{
    return PixelsToTwipsF(m_window->y() - InsideOffset().y(), Screen::TwipsPerPixelY());
}

void Form::Top(float value)
{
    m_window->move(m_window->x(), PixelsFor(value, InsideOffset().y(), Screen::TwipsPerPixelY()));
}

float Form::Width() const
{
    return PixelsToTwipsF(m_window->width() + FrameExtra().width(), Screen::TwipsPerPixelX());
}

void Form::Width(float value)
{
    const int client = std::max(0, PixelsFor(value, -FrameExtra().width(), Screen::TwipsPerPixelX()));
    if (m_borderStyle == FormBorderStyle::vbFixedSingle)
        m_window->setFixedSize(client, m_window->height());
    else
        m_window->resize(client, m_window->height());
}

float Form::Height() const
{
    return PixelsToTwipsF(m_window->height() + FrameExtra().height(), Screen::TwipsPerPixelY());
}

void Form::Height(float value)
{
    const int client = std::max(0, PixelsFor(value, -FrameExtra().height(), Screen::TwipsPerPixelY()));
    if (m_borderStyle == FormBorderStyle::vbFixedSingle)
        m_window->setFixedSize(m_window->width(), client);
    else
        m_window->resize(m_window->width(), client);
}

QWidget& Form::ClientArea()
{
    return *m_window;
}

QWidget& Form::Window() const noexcept
{
    return *m_window;
}

void Form::DefaultButton(QPushButton* button) noexcept
{
    m_defaultButton = button;
}

}
