#include "platform/gui/PictureBox.h"

#include "platform/gui/qt/AccessibleRole_p.h"
#include "platform/gui/qt/Native_p.h"

#include <QFrame>
#include <QResizeEvent>

#include <memory>

namespace pondmark {

namespace gui {

namespace {

// The frame draws the border; the client widget inside it follows the frame's contents
// rectangle, so that a control at (0, 0) sits just inside the border.
class PictureFrame final : public QFrame {
public:
    PictureFrame()
        : m_client(new QWidget(this))
    {
        setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
        setLineWidth(PictureBox::BorderWidth);
        m_client->setGeometry(contentsRect());
        // A panel that holds controls, not the frame of a window.
        SetAccessibleRole(*this, QAccessible::Pane);
    }

    // Qt holds back the resize events of a widget that is not shown yet, so the client's
    // geometry is brought up to date whenever it is asked for, too.
    [[nodiscard]] QWidget& Client()
    {
        if (m_client->geometry() != contentsRect())
            m_client->setGeometry(contentsRect());
        return *m_client;
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QFrame::resizeEvent(event);
        m_client->setGeometry(contentsRect());
    }

private:
    QWidget* m_client;  // a child: Qt deletes it with the frame
};

}

PictureBox::PictureBox(Container& container, const Placement& design)
    : Control(container, std::make_unique<Native>(std::make_unique<PictureFrame>()), design)
{
    auto& frame = static_cast<PictureFrame&>(*NativePart().raw);
    Client(std::make_unique<ClientArea>(ClientArea { [&frame]() -> QWidget& { return frame.Client(); } }));
}

PictureBox::~PictureBox() = default;

}

}  // namespace pondmark
