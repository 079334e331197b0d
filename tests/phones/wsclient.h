#pragma once

// A phone's live channel as the tests drive it: the upgrade request with
// the token cookie and the page's Origin, text frames sent masked (as a
// browser does), the server's frames read back (text, close with its code
// and reason).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpSocket>

#include <memory>

class WsClient
{
public:
    struct Frame
    {
        int opcode = -1; // 1 text, 8 close; -1 none (timed out or disconnected)
        QByteArray payload;
        bool fin = true;
        int closeCode() const
        {
            return payload.size() >= 2 ? (quint8(payload[0]) << 8) | quint8(payload[1]) : 0;
        }
        QByteArray closeReason() const { return payload.mid(2); }
    };

    // Opens the channel with token (none: ""); the status of the answer
    // (101 when open) is returned. from: the local address to connect from.
    int open(const QHostAddress &host, quint16 port, const QByteArray &token,
             const QHostAddress &from = QHostAddress())
    {
        socket = std::make_unique<QTcpSocket>();
        if (!from.isNull() && !socket->bind(from, 0))
            return 0;
        socket->connectToHost(host, port);
        if (!socket->waitForConnected(5000))
            return 0;
        socket->write(upgradeRequest(host, port, token));
        socket->flush();
        QElapsedTimer t;
        t.start();
        while (!m_buffer.contains("\r\n\r\n") && t.elapsed() < 5000) {
            if (!wait(100) && socket->state() != QAbstractSocket::ConnectedState)
                break;
            m_buffer += socket->readAll();
        }
        const int end = m_buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return 0;
        const int status = m_buffer.mid(9, 3).toInt();
        m_buffer.remove(0, end + 4);
        return status;
    }

    static QByteArray upgradeRequest(const QHostAddress &host, quint16 port,
                                     const QByteArray &token)
    {
        const QByteArray authority = host.toString().toLatin1() + ':' + QByteArray::number(port);
        QByteArray r = "GET /live HTTP/1.1\r\nHost: " + authority + "\r\nOrigin: http://"
            + authority
            + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n";
        if (!token.isEmpty())
            r += "Cookie: korvella_phone=" + token + "\r\n";
        return r + "\r\n";
    }

    // A masked text frame.
    static QByteArray textFrame(const QByteArray &text)
    {
        QByteArray f;
        f += char(0x81);
        if (text.size() < 126) {
            f += char(0x80 | text.size());
        } else {
            f += char(0x80 | 126);
            f += char(text.size() >> 8);
            f += char(text.size() & 0xff);
        }
        const quint32 key = QRandomGenerator::global()->generate();
        const char mask[4] = {char(key >> 24), char(key >> 16), char(key >> 8), char(key)};
        f.append(mask, 4);
        for (int i = 0; i < text.size(); ++i)
            f += char(text[i] ^ mask[i % 4]);
        return f;
    }

    void send(const QByteArray &text) { sendMany({text}); }
    // All in one write: they arrive together.
    void sendMany(const QList<QByteArray> &texts)
    {
        QByteArray bytes;
        for (const QByteArray &t : texts)
            bytes += textFrame(t);
        socket->write(bytes);
        socket->flush();
    }

    // The next text or close frame within ms (pings are skipped).
    Frame next(int ms)
    {
        QElapsedTimer t;
        t.start();
        for (;;) {
            Frame f;
            if (takeFrame(&f)) {
                // A message in fragments: the text frame, then continuations.
                if (f.opcode == 1 && !f.fin) {
                    m_partial = f.payload;
                    continue;
                }
                if (f.opcode == 0) {
                    m_partial += f.payload;
                    if (!f.fin)
                        continue;
                    f.opcode = 1;
                    f.payload = m_partial;
                    m_partial.clear();
                }
                if (f.opcode == 1 || f.opcode == 8)
                    return f;
                continue;
            }
            if (t.elapsed() >= ms)
                return {};
            if (!wait(qMax<qint64>(1, qMin<qint64>(100, ms - t.elapsed())))
                && socket->state() != QAbstractSocket::ConnectedState
                && socket->bytesAvailable() == 0)
                return {};
            m_buffer += socket->readAll();
        }
    }

    // The next text message within ms, "" when none (or the channel closed).
    QByteArray nextText(int ms)
    {
        const Frame f = next(ms);
        return f.opcode == 1 ? f.payload : QByteArray();
    }

    // Reads text messages until one equals expected, within ms.
    bool textArrives(const QByteArray &expected, int ms)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            const Frame f = next(int(ms - t.elapsed()));
            if (f.opcode != 1)
                return false;
            if (f.payload == expected)
                return true;
        }
        return false;
    }

    // Reads until the server's close frame (or the end of the connection)
    // within ms; the close frame, opcode -1 when none came.
    Frame closed(int ms)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            const Frame f = next(int(ms - t.elapsed()));
            if (f.opcode == 8 || f.opcode == -1)
                return f;
        }
        return {};
    }

    std::unique_ptr<QTcpSocket> socket;

private:
    // Waits for bytes while the program's own events go on (the service
    // under test lives on this thread).
    bool wait(qint64 ms)
    {
        QElapsedTimer t;
        t.start();
        do {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (socket->bytesAvailable() > 0 || socket->waitForReadyRead(5))
                return true;
            if (socket->state() != QAbstractSocket::ConnectedState)
                return false;
        } while (t.elapsed() < ms);
        return false;
    }

    bool takeFrame(Frame *f)
    {
        if (m_buffer.size() < 2)
            return false;
        quint64 length = quint8(m_buffer[1]) & 0x7f;
        int head = 2;
        if (length >= 126) {
            const int n = length == 126 ? 2 : 8;
            if (m_buffer.size() < 2 + n)
                return false;
            length = 0;
            for (int i = 0; i < n; ++i)
                length = (length << 8) | quint8(m_buffer[2 + i]);
            head += n;
        }
        if (quint64(m_buffer.size() - head) < length)
            return false;
        f->opcode = quint8(m_buffer[0]) & 0x0f;
        f->fin = quint8(m_buffer[0]) & 0x80;
        f->payload = m_buffer.mid(head, int(length));
        m_buffer.remove(0, head + int(length));
        return true;
    }

    QByteArray m_buffer;
    QByteArray m_partial;
};
