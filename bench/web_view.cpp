// The benchmarks' reference for the first browser window: the least a program
// can be that shows one page in a web view, of DAravuzi's size.
// usage: bench_web_view ADDRESS
#include <QApplication>
#include <QUrl>
#include <QWebEngineView>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    if (argc != 2)
        return 2;
    QWebEngineView view;
    view.resize(595, 411);
    view.load(QUrl::fromUserInput(QString::fromLocal8Bit(argv[1])));
    view.show();
    return QApplication::exec();
}
