#pragma once

// UTF-16 text to and from QString. Both are UTF-16, so the conversion is a plain copy.

#include <QString>
#include <QStringView>

#include <string>
#include <string_view>

namespace pondmark {

namespace gui {

[[nodiscard]] inline QString ToQString(std::u16string_view text)
{
    return QStringView(text.data(), static_cast<qsizetype>(text.size())).toString();
}

[[nodiscard]] inline std::u16string FromQString(const QString& text)
{
    return text.toStdU16String();
}

}

}  // namespace pondmark
