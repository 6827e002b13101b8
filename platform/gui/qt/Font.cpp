#include "platform/gui/qt/QtWidgets.h"

#include "platform/gui/qt/QtText.h"

#include <QStringList>

namespace pondmark {

namespace gui {

namespace {

// Faces that Debian and most distributions install for Japanese (fonts-ipafont-gothic,
// fonts-noto-cjk), in the order that looks closest to the classic Japanese Gothic.
QStringList FallbackFaces(std::int32_t charset)
{
    if (charset == SHIFTJIS_CHARSET)
        return { QStringLiteral("IPAGothic"), QStringLiteral("Noto Sans CJK JP") };
    return { };
}

}

QFont ToQFont(const FontDescription& wanted)
{
    QStringList faces;
    if (!wanted.name.empty())
        faces.append(ToQString(wanted.name));
    faces.append(FallbackFaces(wanted.charset));

    QFont font;
    if (!faces.isEmpty())
        font.setFamilies(faces);
    if (wanted.size > 0.0f)
        font.setPointSizeF(static_cast<qreal>(wanted.size));
    font.setBold(wanted.bold);
    return font;
}

}

}  // namespace pondmark
