/*
 * Runs a small HTTP test peer. The constructor listens on a free local port and hooks up each
 * accepted socket. onReadyRead gathers bytes per socket until a whole request (headers plus a
 * Content-Length body) is buffered, records it in requests, and calls respond. respond writes the
 * answer chosen by the public answer, status and delayMs fields. Partial input waits in
 * m_mapBuffers under its socket and is dropped on disconnect. decode reads an upload body as JSON
 * holding a base64 record.
 */
#include "HttpPeer.h"

#include "QelRecord/QelData.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>

HttpPeer::HttpPeer()
{
    connect(&m_oServer, &QTcpServer::newConnection, this, [this] {
        // The loop takes every queued connection, since several may be pending by the time the
        // signal is handled.
        while (QTcpSocket* socket = m_oServer.nextPendingConnection()) {
            ++connections;
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                // The buffer is removed before deleteLater, so a dead socket pointer never stays
                // as a key in the map.
                m_mapBuffers.remove(socket);
                socket->deleteLater();
            });
        }
    });
    // Port 0 lets the system choose a free port, which port() reports.
    m_oServer.listen(QHostAddress::LocalHost, 0);
}

void HttpPeer::onReadyRead(QTcpSocket* socket)
{
    // operator[] creates an empty buffer on the first chunk from a socket.
    QByteArray& buffer = m_mapBuffers[socket];
    buffer += socket->readAll();
    // The loop lets several pipelined requests arriving in one read each be recorded and answered
    // in order.
    for (;;) {
        const int nHeaderEnd = buffer.indexOf("\r\n\r\n");
        if (nHeaderEnd < 0)
            return;
        Request request;
        // Lines are split on '\n' only, and trimmed() removes the trailing '\r'.
        const QList<QByteArray> lines = buffer.left(nHeaderEnd).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        request.method = requestLine.value(0);
        request.path = requestLine.value(1);
        for (int i = 1; i < lines.size(); ++i) {
            const int nColon = lines[i].indexOf(':');
            // nColon > 0 skips lines without a colon or with an empty name; a repeated header name
            // keeps its last value.
            if (nColon > 0)
                request.headers.insert(lines[i].left(nColon).trimmed().toLower(), lines[i].mid(nColon + 1).trimmed());
        }
        // A missing or non-numeric Content-Length gives 0, so the request is treated as having no
        // body.
        const int nLength = request.headers.value("content-length").toInt();
        // CloseEarly records the request once its headers are in, without waiting for the body,
        // and aborts with no answer.
        if (answer == Answer::CloseEarly) {
            requests.append(request);
            buffer.clear();
            socket->abort();
            return;
        }
        // Example: headers ending at offset 100 with Content-Length 10 need 100 + 4 + 10 = 114
        // buffered bytes.
        if (buffer.size() < nHeaderEnd + 4 + nLength)
            return;
        bodyBytes += nLength;
        if (keepBodies)
            request.body = buffer.mid(nHeaderEnd + 4, nLength);
        // Removing exactly this request leaves any bytes of the next request for the next pass of
        // the loop.
        buffer.remove(0, nHeaderEnd + 4 + nLength);
        requests.append(request);
        respond(socket);
    }
}

void HttpPeer::respond(QTcpSocket* socket)
{
    // Silent still records the request but writes nothing and keeps the connection open.
    if (answer == Answer::Silent)
        return;
    if (answer == Answer::EndlessBody) {
        socket->write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Type: text/plain\r\n\r\n");
        // Chunks of 16 KiB for as long as the client reads them.
        auto* poPump = new QTimer(socket);
        // The timer is the socket's child, so it is destroyed with the socket. Each tick tops
        // unsent data up to 256 KiB, so the body grows only as fast as the client reads.
        QObject::connect(poPump, &QTimer::timeout, socket, [this, socket] {
            if (socket->state() != QAbstractSocket::ConnectedState)
                return;
            while (socket->bytesToWrite() < 256 * 1024) {
                // "4000" is the hexadecimal chunk size of 0x4000 = 16384 bytes.
                socket->write("4000\r\n" + QByteArray(0x4000, 'z') + "\r\n");
                endlessBytes += 0x4000;
            }
        });
        poPump->start(1);
        return;
    }
    if (answer == Answer::LongBodyThenSilent) {
        // 80 KiB of an unfinished chunked body at once, then nothing, the connection kept.
        socket->write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Type: text/plain\r\n\r\n");
        // Five chunks of 16 KiB make the 80 KiB; the zero-length closing chunk is never written.
        for (int n = 0; n < 5; ++n)
            socket->write("4000\r\n" + QByteArray(0x4000, 'z') + "\r\n");
        return;
    }
    // The body is always the two bytes "ok"; the reason text is "OK" for 200 and "Error"
    // otherwise.
    const QByteArray answerBytes = "HTTP/1.1 " + QByteArray::number(status) + (status == 200 ? " OK" : " Error")
                                   + "\r\nContent-Length: 2\r\nContent-Type: text/plain\r\n\r\nok";
    if (delayMs <= 0) {
        socket->write(answerBytes);
        return;
    }
    // QPointer becomes null if the socket is deleted during the delay, so the answer is dropped
    // instead of written to a freed socket.
    QPointer<QTcpSocket> guard(socket);
    QTimer::singleShot(delayMs, this, [guard, answerBytes] {
        if (guard)
            guard->write(answerBytes);
    });
}

HttpPeer::Upload HttpPeer::decode(const QByteArray& body)
{
    // Invalid JSON gives an empty object, so the topic is then empty.
    const QJsonObject json = QJsonDocument::fromJson(body).object();
    Upload upload;
    upload.topic = json.value("properties").toObject().value("Topic").toString();
    upload.record = CQelData::deserialize(QByteArray::fromBase64(json.value("data").toString().toLatin1()));
    return upload;
}
