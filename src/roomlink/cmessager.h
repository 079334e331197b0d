#pragma once

#include <QHostAddress>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUdpSocket>

#include "protocol.h"

class CMainApp;

// The front desk's central controller: owns the room link socket and the
// tables the pages and list models show, and carries out the staff's
// commands.
class CMessager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString emptyString READ emptyString NOTIFY languageChanged)
public:
    explicit CMessager(QObject *parent = nullptr);
    ~CMessager() override;

    // The one sender of commands and messages to the STBs: twice to target,
    // or (target empty) once to the broadcast address and once to the
    // command group.
    void sendStbDatagram(int type, const QString &content, int times, const QString &target);

    // Always ""; appended to every translated text of the interface so the
    // texts are looked up again when the language changes.
    QString emptyString() const { return QString(); }

    Q_INVOKABLE void updateMsgData();
    Q_INVOKABLE void updateAreaData();

public slots:
    void onReadyRead();

signals:
    void updateMsgDataModel();
    void updateServerMsg();
    void updateTimerMsg();
    void sendDlgTip(const QString &strTitle, const QString &strTip);
    void insertRoom(int nIndex);
    void updateCsreen();
    void updateAreaDataModel();
    void updateHouseDataModel();
    void languageChanged();

protected:
    // Handles one datagram already read from the socket (also the entry
    // point for tests and fuzzing). Returns false when it was a repeat.
    bool handleDatagram(const QByteArray &bytes, const QHostAddress &sender);

private:
    void dispatch(const QString &query, const QJsonObject &object, quint32 account,
                  const QHostAddress &sender, quint32 now);
    void setUpSocket();

    CMainApp *m_app = nullptr;
    QUdpSocket *m_socket = nullptr;
    roomlink::RepeatFilter m_repeats;
    QTimer *m_sendTimer = nullptr;
    QTimer *m_autoCloseTimer = nullptr;
};
