#include "platform/gui/Form.h"

#include "platform/gui/CommandButton.h"
#include "platform/gui/HandlerGuard.h"
#include "platform/gui/Screen.h"
#include "platform/gui/Twips.h"
#include "platform/gui/qt/AccessibleRole_p.h"
#include "platform/gui/qt/FormWindow_p.h"
#include "platform/gui/qt/FrameExtents_p.h"
#include "platform/gui/qt/MotifHints_p.h"
#include "platform/gui/qt/Native_p.h"
#include "platform/gui/qt/QtText.h"
#include "platform/gui/qt/QtWidgets.h"

#include <QCloseEvent>
#include <QDir>
#include <QEvent>
#include <QIcon>
#include <QImageReader>
#include <QKeyEvent>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <algorithm>

namespace pondmark {

namespace gui {

bool Form::Native::event(QEvent* event)
{
    // The native window is new, before it is first mapped: Qt has just written its own hints.
    if (event->type() == QEvent::WinIdChange)
        TellWindowManager();
    return QWidget::event(event);
}

void Form::Native::changeEvent(QEvent* event)
{
    // A form of fixed size has nothing to grow to, yet every window manager offers to show
    // any window full screen (and some maximize what they should not): it is given back at
    // its own size, where its controls are, instead of in a corner of an empty screen.
    if (event->type() == QEvent::WindowStateChange && form.m_borderStyle == FormBorderStyle::vbFixedSingle) {
        const Qt::WindowStates grown = windowState() & (Qt::WindowFullScreen | Qt::WindowMaximized);
        if (grown != Qt::WindowNoState)
            setWindowState(windowState() & ~grown);
    }
    QWidget::changeEvent(event);
}

void Form::Native::closeEvent(QCloseEvent* event)
{
    if (!form.m_loaded) {
        event->accept();
        return;
    }
    std::int16_t cancel = 0;
    // An untrapped error in the handler ends the program; the form counts as unloaded.
    InvokeHandler([&] { form.Form_Unload(cancel); });
    if (cancel != 0) {
        event->ignore();
        return;
    }
    form.m_loaded = false;
    event->accept();
}

void Form::Native::keyPressEvent(QKeyEvent* event)
{
    // Enter presses the focused button, or else the default one, as long as it can be
    // pressed. (Outside a dialog Qt's buttons leave Enter to their window.)
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
    QPushButton* button = qobject_cast<QPushButton*>(focusWidget());
    if (!button && form.DefaultButton())
        button = static_cast<QPushButton*>(&WidgetOf(*form.DefaultButton()));
    if (enter && modifiers == Qt::NoModifier && button && button->isEnabled() && button->isVisible()) {
        event->accept();
        button->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

Form::Form()
    : m_native(std::make_unique<Native>(*this))
{
    Client(std::make_unique<ClientArea>(ClientArea { [this]() -> QWidget& { return *m_native; } }));
    m_native->ApplyWindowFlags();
    // A window with a title, to assistive technologies as to the user.
    SetAccessibleRole(*m_native, QAccessible::Window);
}

Form::~Form() = default;

void Form::Load()
{
    if (m_loaded)
        return;
    m_loaded = true;
    // The load sizes and places the window by its outer size, so the frame must be known before
    // the window is first seen; a window manager tells it only when asked before the first map.
    if (!m_native->isVisible())
        m_native->frameBeforeMap = FrameBeforeFirstMap(*m_native);
    Form_Load();
}

void Form::Show()
{
    Load();
    m_native->show();
    m_native->activateWindow();
}

bool Form::Unload()
{
    if (!m_loaded)
        return true;
    // Through the window's close, so that the user's close and this one take the same road
    // (and the application ends when its last window has gone).
    return m_native->close();
}

std::u16string Form::Caption() const
{
    return FromQString(m_native->windowTitle());
}

void Form::Caption(std::u16string_view value)
{
    m_native->setWindowTitle(ToQString(value));
}

void Form::Icon(std::u16string_view resourceName)
{
    // Every picture of the resource folder, each at its own size.
    QIcon icon;
    const QDir folder(QStringLiteral(":/") + ToQString(resourceName));
    for (const QString& file : folder.entryList(QDir::Files, QDir::Name)) {
        const QString path = folder.filePath(file);
        icon.addFile(path, QImageReader(path).size());
    }
    m_native->setWindowIcon(icon);
}

void Form::BorderStyle(FormBorderStyle value)
{
    m_borderStyle = value;
    m_native->ApplyWindowFlags();
    m_native->ApplyBorder();
}

void Form::MinButton(bool value)
{
    m_minButton = value;
    m_native->ApplyWindowFlags();
}

void Form::MaxButton(bool value)
{
    m_maxButton = value;
    m_native->ApplyWindowFlags();
}

void Form::Native::ApplyWindowFlags()
{
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
        | Qt::WindowCloseButtonHint;
    if (form.m_minButton)
        flags |= Qt::WindowMinimizeButtonHint;
    // A window of fixed size has nothing to maximize to.
    if (form.m_maxButton && form.m_borderStyle == FormBorderStyle::vbSizable)
        flags |= Qt::WindowMaximizeButtonHint;
    if (windowFlags() != flags)
        setWindowFlags(flags);
    TellWindowManager();
}

void Form::Native::TellWindowManager()
{
    // Qt's flags cannot say "no resizing" to the window manager; the fixed size alone does not
    // reach every one (IceWM offers to resize such a window).
    const bool sizable = form.m_borderStyle == FormBorderStyle::vbSizable;
    gui::TellWindowManager(*this, { sizable, form.m_minButton, form.m_maxButton && sizable });
}

void Form::Native::ApplyBorder()
{
    if (form.m_borderStyle == FormBorderStyle::vbFixedSingle) {
        setFixedSize(size());
    } else {
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
}

QSizeF Form::Native::FrameExtra() const
{
    if (!isVisible()) {
        if (!frameBeforeMap)
            return { 0.0, 0.0 };
        return { frameBeforeMap->left() + frameBeforeMap->right(), frameBeforeMap->top() + frameBeforeMap->bottom() };
    }
    const QSize extra = frameGeometry().size() - geometry().size();
    return { static_cast<qreal>(std::max(0, extra.width())), static_cast<qreal>(std::max(0, extra.height())) };
}

QPointF Form::Native::InsideOffset() const
{
    // Qt places a shown window by its outside itself, and one without a native window too; one
    // whose frame the window manager told before the first map is placed here by its inside.
    if (isVisible() || !frameBeforeMap)
        return { 0.0, 0.0 };
    return { frameBeforeMap->left(), frameBeforeMap->top() };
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
    return PixelsToTwipsF(m_native->x() - m_native->InsideOffset().x(), Screen::TwipsPerPixelX());
}

void Form::Left(float value)
{
    m_native->move(PixelsFor(value, m_native->InsideOffset().x(), Screen::TwipsPerPixelX()), m_native->y());
}

float Form::Top() const
{
    return PixelsToTwipsF(m_native->y() - m_native->InsideOffset().y(), Screen::TwipsPerPixelY());
}

void Form::Top(float value)
{
    m_native->move(m_native->x(), PixelsFor(value, m_native->InsideOffset().y(), Screen::TwipsPerPixelY()));
}

float Form::Width() const
{
    return PixelsToTwipsF(m_native->width() + m_native->FrameExtra().width(), Screen::TwipsPerPixelX());
}

void Form::Width(float value)
{
    const int client = std::max(0, PixelsFor(value, -m_native->FrameExtra().width(), Screen::TwipsPerPixelX()));
    if (m_borderStyle == FormBorderStyle::vbFixedSingle)
        m_native->setFixedSize(client, m_native->height());
    else
        m_native->resize(client, m_native->height());
}

float Form::Height() const
{
    return PixelsToTwipsF(m_native->height() + m_native->FrameExtra().height(), Screen::TwipsPerPixelY());
}

void Form::Height(float value)
{
    const int client = std::max(0, PixelsFor(value, -m_native->FrameExtra().height(), Screen::TwipsPerPixelY()));
    if (m_borderStyle == FormBorderStyle::vbFixedSingle)
        m_native->setFixedSize(m_native->width(), client);
    else
        m_native->resize(m_native->width(), client);
}

QWidget& WindowOf(const Form& form) noexcept
{
    return form.NativePart();
}

}

}  // namespace pondmark
