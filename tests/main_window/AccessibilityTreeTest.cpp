// The program as a screen reader finds it: started with accessibility on a private session bus,
// its AT-SPI tree is read over D-Bus from this process, as assistive technologies read it.

#include "tests/main_window/AddressOracle.h"
#include "tests/main_window/ProgramUnderTest.h"
#include "tests/main_window/SessionBus.h"
#include "tests/platform/gui/GuiTestSupport.h"

#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <optional>
#include <string>
#include <vector>

namespace pondmark {

namespace {

constexpr char Registry[] = "org.a11y.atspi.Registry";
constexpr char RootPath[] = "/org/a11y/atspi/accessible/root";
constexpr char Accessible[] = "org.a11y.atspi.Accessible";

struct Node {
    QString service;
    QString path;
};

struct Seen {
    std::string role;
    std::string name;
    std::optional<std::string> text;  // when the node has the Text interface
    std::vector<Seen> children;
};

class Tree {
public:
    explicit Tree(QDBusConnection bus) : m_bus(std::move(bus)) { }

    QDBusMessage Call(const Node& node, const char* interface, const char* method, const QVariantList& arguments = { })
    {
        QDBusMessage call = QDBusMessage::createMethodCall(node.service, node.path, QString::fromUtf8(interface),
                                                           QString::fromUtf8(method));
        call.setArguments(arguments);
        return m_bus.call(call, QDBus::Block, static_cast<int>(guitest::SafetyTimeout.count()));
    }

    std::vector<Node> Children(const Node& node)
    {
        std::vector<Node> children;
        const QDBusMessage reply = Call(node, Accessible, "GetChildren");
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return children;
        const auto list = reply.arguments().at(0).value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            QString service;
            QDBusObjectPath path;
            list.beginStructure();
            list >> service >> path;
            list.endStructure();
            children.push_back({ service, path.path() });
        }
        list.endArray();
        return children;
    }

    std::string Name(const Node& node)
    {
        const QDBusMessage reply = Call(node, "org.freedesktop.DBus.Properties", "Get",
                                        { QString::fromUtf8(Accessible), QStringLiteral("Name") });
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return "(no name)";
        return reply.arguments().at(0).value<QDBusVariant>().variant().toString().toStdString();
    }

    Seen Read(const Node& node)
    {
        Seen seen;
        const QDBusMessage role = Call(node, Accessible, "GetRoleName");
        seen.role = role.arguments().isEmpty() ? "(no role)" : role.arguments().at(0).toString().toStdString();
        seen.name = Name(node);
        const QDBusMessage interfaces = Call(node, Accessible, "GetInterfaces");
        if (!interfaces.arguments().isEmpty() && interfaces.arguments().at(0).toStringList().contains(QStringLiteral("org.a11y.atspi.Text"))) {
            const QDBusMessage text = Call(node, "org.a11y.atspi.Text", "GetText", { 0, -1 });
            if (!text.arguments().isEmpty())
                seen.text = text.arguments().at(0).toString().toStdString();
        }
        for (const Node& child : Children(node))
            seen.children.push_back(Read(child));
        return seen;
    }

private:
    QDBusConnection m_bus;
};

void Collect(const Seen& seen, const std::string& role, std::vector<const Seen*>& found)
{
    if (seen.role == role)
        found.push_back(&seen);
    for (const Seen& child : seen.children)
        Collect(child, role, found);
}

TEST(PondmarkProgram, IsReadByAssistiveTechnologiesAsAWindowWithItsAddress)
{
    mainwindowtest::SessionBus session;
    ASSERT_FALSE(session.Address().isEmpty()) << session.Error().toStdString();
    QDBusConnection sessionBus = QDBusConnection::connectToBus(session.Address(), QStringLiteral("pondmark-test-session"));
    ASSERT_TRUE(sessionBus.isConnected());
    // The accessibility bus, started on demand by the session bus.
    const QDBusMessage addressReply = sessionBus.call(
        QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus"),
                                       QStringLiteral("GetAddress")),
        QDBus::Block, static_cast<int>(guitest::SafetyTimeout.count()));
    ASSERT_EQ(addressReply.type(), QDBusMessage::ReplyMessage) << addressReply.errorMessage().toStdString();
    QDBusConnection a11y = QDBusConnection::connectToBus(addressReply.arguments().at(0).toString(), QStringLiteral("pondmark-test-a11y"));
    ASSERT_TRUE(a11y.isConnected());

    // An application that joins the registry is announced as a new child of its root.
    QEventLoop joined;
    ASSERT_TRUE(a11y.connect(QString(), QString::fromUtf8(RootPath), QStringLiteral("org.a11y.atspi.Event.Object"),
                             QStringLiteral("ChildrenChanged"), &joined, SLOT(quit())));

    QProcess program;
    QProcessEnvironment environment = mainwindowtest::ProgramEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), session.Address());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), session.RuntimeDirectory());
    environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    // With accessibility on, Qt's D-Bus thread is busy for the whole run, and the C library calls
    // that Qt and libdbus make on it and on the GUI thread (whose locks the thread sanitizer does
    // not see) are many more than the rules name; in this run the sanitizer leaves the calls of
    // libraries that are not built with it alone. Pondmark's own code is still checked.
    environment.insert(QStringLiteral("TSAN_OPTIONS"),
                       environment.value(QStringLiteral("TSAN_OPTIONS")) + QStringLiteral(":ignore_noninstrumented_modules=1"));
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(PONDMARK_PROGRAM), { });

    Tree tree(a11y);
    const Node root { QString::fromUtf8(Registry), QString::fromUtf8(RootPath) };
    std::optional<Seen> application;
    QTimer safety;
    safety.setSingleShot(true);
    QObject::connect(&safety, &QTimer::timeout, &joined, [&joined] { joined.exit(1); });
    safety.start(guitest::SafetyTimeout);
    for (;;) {
        for (const Node& child : tree.Children(root))
            if (tree.Name(child) == "pondmark")
                application = tree.Read(child);
        // The application's tree holds its window once Qt has shown it.
        if (application && !application->children.empty())
            break;
        application.reset();
        ASSERT_EQ(joined.exec(), 0) << "the program did not join the accessibility registry";
    }

    EXPECT_EQ(application->role, "application");
    ASSERT_EQ(application->children.size(), 1u);
    const Seen& window = application->children.front();
    EXPECT_EQ(window.role, "frame");
    EXPECT_EQ(window.name, "Pondmark");

    std::vector<const Seen*> texts;
    Collect(window, "text", texts);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts.front()->name, "IPアドレス");
    ASSERT_TRUE(texts.front()->text.has_value());
    EXPECT_EQ(mainwindowtest::AddressProblem(*texts.front()->text), "");

    std::vector<const Seen*> buttons;
    Collect(window, "push button", buttons);
    ASSERT_EQ(buttons.size(), 1u);
    EXPECT_EQ(buttons.front()->name, "ｸﾘｯﾌﾟﾎﾞｰﾄﾞにIPをｺﾋﾟｰ(C)");

    // The window is the only frame: the button's container is a panel.
    std::vector<const Seen*> frames;
    Collect(window, "frame", frames);
    EXPECT_EQ(frames.size(), 1u);

    guitest::EventWait ended;
    QObject::connect(&program, &QProcess::finished, &program, [&ended] { ended.Done(); });
    program.terminate();
    EXPECT_TRUE(ended.Wait());
}

}

}  // namespace pondmark
