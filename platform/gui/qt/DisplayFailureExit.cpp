#include "platform/gui/qt/DisplayFailureExit_p.h"

#include <QByteArray>
#include <QMessageLogContext>

#include <cstdio>
#include <cstdlib>

namespace pondmark {

namespace gui {

namespace {

// The one instance that Qt's messages go to (a message handler is a plain function).
DisplayFailureExit* g_active = nullptr;

bool IsPlatformMessage(const QMessageLogContext& context)
{
    return context.category && QByteArray(context.category).startsWith("qt.qpa.");
}

}

DisplayFailureExit::DisplayFailureExit(std::string_view programName)
    : m_programName(programName)
{
    g_active = this;
    m_previous = qInstallMessageHandler(&DisplayFailureExit::Handle);
}

DisplayFailureExit::~DisplayFailureExit()
{
    qInstallMessageHandler(m_previous);
    g_active = nullptr;
    // The start went well: what the platform said on the way (a missing X extension, say) is
    // worth seeing all the same.
    for (const HeldMessage& held : m_held) {
        const QByteArray category = held.category.toUtf8();
        const QMessageLogContext context(nullptr, 0, nullptr, category.constData());
        qt_message_output(held.type, context, held.text);
    }
}

void DisplayFailureExit::Handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    DisplayFailureExit& self = *g_active;
    if (type != QtFatalMsg) {
        if (IsPlatformMessage(context)) {
            self.m_held.push_back({ type, QString::fromUtf8(context.category), text });
            return;
        }
        if (self.m_previous)
            self.m_previous(type, context, text);
        else
            std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        return;
    }

    // The platform's own first word says why (Qt's fatal text only says that no plugin could be
    // started, and lists them).
    QString why = self.m_held.empty() ? text : self.m_held.front().text;
    why = why.section(QLatin1Char('\n'), 0, 0).trimmed();
    std::fprintf(stderr, "%s: cannot open the window: %s\n", self.m_programName.c_str(), why.toLocal8Bit().constData());
    std::fflush(stderr);
    // Qt is half made and would abort on return; nothing of it is worth tidying up, and exit's
    // handlers would tidy up after a QApplication that never came to be.
    std::_Exit(1);
}

}

}  // namespace pondmark
