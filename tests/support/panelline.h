#pragma once

#include <QByteArray>
#include <QString>

namespace testsupport {

// A pseudo-terminal pair standing in for the fire-alarm panel on the serial
// line: the program opens the slave end by its path, the test talks through
// the master end (raw mode, non-blocking).
class PanelLine
{
public:
    PanelLine();
    ~PanelLine();
    PanelLine(const PanelLine &) = delete;
    PanelLine &operator=(const PanelLine &) = delete;

    bool ok() const { return !m_path.isEmpty(); }
    QString path() const { return m_path; }
    // The panel sends one burst.
    bool send(const QByteArray &bytes) const;
    bool send(char code) const { return send(QByteArray(1, code)); }
    // Waits until the program has read every byte sent so far (the event
    // loop runs only once they are waiting for it, so a burst is judged
    // before this returns true).
    bool waitUntilTaken(int timeoutMs = 5000) const;
    // What the program wrote to the panel, waiting (with the event loop
    // running) until count bytes came or timeoutMs passed.
    QByteArray receive(int count, int timeoutMs = 5000) const;
    // Whatever the program has written so far, without waiting.
    QByteArray received() const;

private:
    int m_master = -1;
    int m_slave = -1;
    QString m_path;
};

} // namespace testsupport
