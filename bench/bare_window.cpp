// The benchmarks' reference for start-up and memory: the least a Qt Widgets
// program can be that shows a window of the main window's size.
#include <QApplication>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare window"));
    window.setFixedSize(407, 26);
    window.show();
    return QApplication::exec();
}
