/*
 * Serves test HTTP requests on the loopback interface. Each accepted connection gathers its
 * request head across readyRead signals in a dynamic property, then parses the method, path and
 * Host header. It answers with a small page unless the server is held, then records the request
 * and emits requestSeen. count() reads only the recorded list, so a held request counts as soon as
 * its head has arrived.
 */
#include "TestHttpServer.h"

#include <QHostAddress>
#include <QTcpSocket>

TestHttpServer::TestHttpServer(QObject *parent)
    : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &TestHttpServer::accept);
}

bool TestHttpServer::listen(quint16 port)
{
    // With port 0 the system picks a free port, which port() then reports.
    return m_server.listen(QHostAddress::LocalHost, port);
}

bool TestHttpServer::listenOn(qintptr socketDescriptor)
{
    return m_server.setSocketDescriptor(socketDescriptor);
}

quint16 TestHttpServer::port() const
{
    return m_server.serverPort();
}

int TestHttpServer::count(const QByteArray &path, const QByteArray &host) const
{
    int n = 0;
    // A bool adds 1 or 0, so a HEAD to the same path is not counted, and the path is compared as
    // sent, query included.
    for (const Request &request : m_requests)
        n += request.method == "GET" && request.path == path && request.host == host;
    return n;
}

void TestHttpServer::accept()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        // Each socket deletes itself once it disconnects, so the server keeps no list of its
        // sockets.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            // The browser sends the whole head at once or in a few pieces;
            // keep what came until the blank line that ends it.
            QByteArray head = socket->property("head").toByteArray() + socket->readAll();
            // Only the first blank line counts, and bytes after it are not read as a request.
            const qsizetype end = head.indexOf("\r\n\r\n");
            if (end < 0) {
                socket->setProperty("head", head);
                return;
            }
            // Splitting on LF leaves a CR at each line's end, which trimmed() removes below.
            const QList<QByteArray> lines = head.left(end).split('\n');
            const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
            // A request line with fewer than two words leaves the missing parts empty, since
            // value() gives an empty array out of range.
            Request request{requestLine.value(0), requestLine.value(1), {}};
            for (const QByteArray &line : lines.mid(1)) {
                const qsizetype colon = line.indexOf(':');
                // A colon at position 0 is skipped, the header name is matched without regard to
                // case, and a later Host line replaces an earlier one.
                if (colon > 0 && line.left(colon).trimmed().toLower() == "host")
                    request.host = line.mid(colon + 1).trimmed();
            }

            // A held request is kept, unanswered, on its open connection.
            if (!m_held) {
                const QByteArray body = "<!DOCTYPE html><html><head><title>" + request.path
                                        + "</title></head><body><p>Brisdane</p></body></html>";
                socket->write("HTTP/1.1 200 OK\r\n"
                              "Content-Type: text/html; charset=utf-8\r\n"
                              "Cache-Control: no-store\r\n"
                              "Connection: close\r\n"
                              "Content-Length: "
                              + QByteArray::number(body.size()) + "\r\n\r\n" + body);
                // Closes once the queued answer is written, and the disconnected signal then
                // deletes the socket.
                socket->disconnectFromHost();
            }

            // Held and answered requests alike are recorded.
            m_requests.append(request);
            emit requestSeen(request);
        });
    }
}
