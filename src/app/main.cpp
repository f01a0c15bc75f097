#include "ErrorReport.h"
#include "MDIFrame.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ordelo"));
    // No display name: Qt would append it to every dialog's title ("Confirm — Ordelo").
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/ordelo.xpm")));
    // The program ends when Exit is agreed, not when a window happens to close.
    QApplication::setQuitOnLastWindowClosed(false);

    TFrameForm frame;
    frame.show();
    return QApplication::exec();
}
