// A bare Qt window with what Pondmark's window shows: the address in a read-only box, in the
// same font, above a button with the same caption, fitted and centred the same way. What a
// Qt programmer would write for the job, for comparing start-up time and memory.

#include "bench/BareAddress.h"

#include <QApplication>
#include <QFont>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <clocale>

namespace pondmark {


}  // namespace pondmark

using namespace pondmark;

int main(int argc, char* argv[])
{
    std::setlocale(LC_ALL, "");
    QApplication application(argc, argv);

    QWidget window;
    window.setWindowTitle(QStringLiteral("Pondmark"));
    window.setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    auto* address = new QLineEdit(&window);
    address->setGeometry(0, 0, 201, 33);
    address->setReadOnly(true);
    address->setEnabled(false);
    address->setAlignment(Qt::AlignCenter);
    QFont font;
    font.setFamilies({ QStringLiteral("ＭＳ ゴシック"), QStringLiteral("IPAGothic"), QStringLiteral("Noto Sans CJK JP") });
    font.setPointSizeF(18.0);
    font.setBold(true);
    address->setFont(font);
    address->setText(QString::fromStdString(bench::BareLocalAddress()));

    auto* button = new QPushButton(QStringLiteral("ｸﾘｯﾌﾟﾎﾞｰﾄﾞにIPをｺﾋﾟｰ(&C)"), &window);
    button->setGeometry(2, 34, 197, 29);
    button->setDefault(true);

    window.setFixedSize(201, 65);
    const QRect screen = window.screen()->geometry();
    window.move((screen.width() - window.frameGeometry().width()) / 2, (screen.height() - window.frameGeometry().height()) / 2);
    window.show();
    return QApplication::exec();
}
