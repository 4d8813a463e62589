#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTcpServer>

// A small HTTP server on 127.0.0.1 that stands in for the maker's web site.
// It answers every request with a short page titled after the requested path,
// marked not to be cached, so that every page load reaches it, and it keeps
// each request's path and Host header for the tests to count.
class TestHttpServer : public QObject {
    Q_OBJECT

public:
    struct Request {
        QByteArray method;
        QByteArray path;
        QByteArray host;
    };

    explicit TestHttpServer(QObject *parent = nullptr);

    // Listens on 127.0.0.1, on the given port or, with 0, on a free one.
    bool listen(quint16 port = 0);
    // Serves on a socket that already listens, for a test that had to know
    // its port before the application object existed.
    bool listenOn(qintptr socketDescriptor);
    quint16 port() const;

    QList<Request> requests() const { return m_requests; }
    void clear() { m_requests.clear(); }
    // While held, requests are kept and counted but not answered: a page stays
    // on its way, never committed, until the server is released or the
    // browser gives up.
    void hold(bool held) { m_held = held; }
    // How many GET requests for path carried the given Host header.
    int count(const QByteArray &path, const QByteArray &host) const;

signals:
    void requestSeen(const TestHttpServer::Request &request);

private:
    void accept();

    QTcpServer m_server;
    QList<Request> m_requests;
    bool m_held = false;
};
