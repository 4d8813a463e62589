// The benchmarks' reference for start-up and memory: the least a Qt Widgets
// program can be that shows a window of the main window's size.
// With --drawn it also draws what the main window draws besides its code:
// the three button captions in their two font sizes and the program's icon,
// which shows what start and memory cost before any of the program's own work.
// usage: bench_bare_window [--drawn]
#include <QApplication>
#include <QIcon>
#include <QPushButton>
#include <QWidget>

#include <utility>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare window"));
    window.setFixedSize(407, 26);
    if (QApplication::arguments().contains(QStringLiteral("--drawn"))) {
        window.setWindowIcon(QIcon(QStringLiteral(":/quorvik/quorvik.png")));
        QFont small = window.font();
        small.setPixelSize(9);
        (new QPushButton(QStringLiteral("New Weapon"), &window))->setGeometry(152, 0, 89, 25);
        for (const auto &[caption, x] : {std::pair{QStringLiteral("INFO"), 376}, {QStringLiteral("Quit"), 344}}) {
            auto *button = new QPushButton(caption, &window);
            button->setFont(small);
            button->setGeometry(x, 8, 33, 13);
        }
    }
    window.show();
    return QApplication::exec();
}
