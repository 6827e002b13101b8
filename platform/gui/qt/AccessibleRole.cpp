#include "platform/gui/qt/AccessibleRole_p.h"

#include <QAccessibleWidget>
#include <QVariant>
#include <QWidget>

namespace pondmark {

namespace gui {

namespace {

constexpr char RoleProperty[] = "pondmark_accessibleRole";

// Qt asks its factories before its own classes, for each class of the widget in turn; a widget
// with a role of ours gets Qt's plain widget interface with that role (its name, states and
// children stay Qt's).
QAccessibleInterface* WidgetWithRole(const QString& className, QObject* object)
{
    static_cast<void>(className);
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget)
        return nullptr;
    const QVariant role = widget->property(RoleProperty);
    if (!role.isValid())
        return nullptr;
    return new QAccessibleWidget(widget, static_cast<QAccessible::Role>(role.toInt()));
}

}

void SetAccessibleRole(QWidget& widget, QAccessible::Role role)
{
    static const bool installed = [] {
        QAccessible::installFactory(&WidgetWithRole);
        return true;
    }();
    static_cast<void>(installed);
    widget.setProperty(RoleProperty, static_cast<int>(role));
}

}

}  // namespace pondmark
