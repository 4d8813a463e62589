// Hands its arguments to QApplication, as the program hands Qt's options, and
// prints what Qt left of them, one to a line: what Qt took is what it knows.
#include <QApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    for (const QString &argument : QCoreApplication::arguments().mid(1))
        std::printf("%s\n", argument.toLocal8Bit().constData());
    return 0;
}
