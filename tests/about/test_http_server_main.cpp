// The stand-in web site as a program of its own, for the end-to-end test:
// prints "port N" once it listens, then one line "METHOD PATH HOST" for each
// request it answers.
#include "TestHttpServer.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    TestHttpServer server;
    if (!server.listen()) {
        std::fprintf(stderr, "test_http_server: cannot listen on 127.0.0.1\n");
        return 1;
    }
    std::printf("port %u\n", unsigned(server.port()));
    std::fflush(stdout);
    QObject::connect(&server, &TestHttpServer::requestSeen, [](const TestHttpServer::Request &r) {
        std::printf("%s %s %s\n", r.method.constData(), r.path.constData(), r.host.constData());
        std::fflush(stdout);
    });
    return QCoreApplication::exec();
}
