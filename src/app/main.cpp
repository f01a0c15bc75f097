#include "ErrorReport.h"
#include "MDIFrame.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ordelo"));
    QApplication::setApplicationDisplayName(QString::fromLatin1(ordelo::kAppTitle));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/ordelo.xpm")));
    // The program ends when Exit is agreed, not when a window happens to close.
    QApplication::setQuitOnLastWindowClosed(false);

    TFrameForm frame;
    frame.show();
    return QApplication::exec();
}
