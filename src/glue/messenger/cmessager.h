#pragma once

#include <QDateTime>
#include <QHash>
#include <QHostAddress>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUdpSocket>
#include <memory>

#include "callboard.h"
#include "eventrecorder.h"
#include "firealarmwatch.h"
#include "protocol.h"
#include "roomlinkreceiver.h"
#include "roomtable.h"
#include "roomwatch.h"
#include "servicecalls.h"
#include "timedmessages.h"
#include "timeformat.h"
#include "venuelayout.h"

class Backend;

// The front desk's central controller: owns the room link socket and the
// tables the pages and list models show, and carries out the staff's
// commands.
class CMessager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString emptyString READ emptyString NOTIFY languageChanged)
    Q_PROPERTY(
        int openRoomCount READ openRoomCount WRITE setOpenRoomCount NOTIFY openRoomCountChanged)
    Q_PROPERTY(
        int closeRoomCount READ closeRoomCount WRITE setCloseRoomCount NOTIFY closeRoomCountChanged)
    Q_PROPERTY(int offLineRoomCount READ offLineRoomCount WRITE setOffLineRoomCount NOTIFY
                   offLineRoomCountChanged)
    Q_PROPERTY(int autoSyncRoomState READ autoSyncRoomState WRITE setAutoSyncRoomState NOTIFY
                   autoSyncRoomStateChanged)
    Q_PROPERTY(int enableSyncRoomState READ enableSyncRoomState WRITE setEnableSyncRoomState NOTIFY
                   enableSyncRoomStateChanged)
    Q_PROPERTY(int copyrightPayment READ copyrightPayment WRITE setCopyrightPayment NOTIFY
                   copyrightPaymentChanged)
    Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY languageChanged)
    // A fire alarm raised (from a page or the panel on the serial line) and
    // not cancelled yet, and the local time it was raised ("hh:mm:ss").
    Q_PROPERTY(bool fireAlarmActive READ fireAlarmActive NOTIFY fireAlarmChanged)
    Q_PROPERTY(QString fireAlarmTime READ fireAlarmTime NOTIFY fireAlarmChanged)
    // Where it was raised: "serial" (the panel on the serial line), "page"
    // (this desk) or "hq" (headquarters); "" without an alarm.
    Q_PROPERTY(QString fireAlarmSource READ fireAlarmSource NOTIFY fireAlarmChanged)
    // The venue's instructions ("fireAlarmInstructions" in the settings).
    Q_PROPERTY(QString fireAlarmInstructions READ fireAlarmInstructions NOTIFY fireAlarmChanged)
    // The alarm's layer is shrunk to its bar (staff acknowledged it at the
    // desk); it comes back in full every 5 minutes while the alarm lasts.
    Q_PROPERTY(bool fireAlarmShrunk READ fireAlarmShrunk NOTIFY fireAlarmLayerChanged)
    // Grows whenever a call comes, is read or withdrawn: the board's tiles
    // look again at their room's calls.
    Q_PROPERTY(int callRevision READ callRevision NOTIFY callRevisionChanged)
    // Rooms with unread service calls.
    Q_PROPERTY(int callingRoomCount READ callingRoomCount NOTIFY callRevisionChanged)
    Q_PROPERTY(bool settingsDamaged READ settingsDamaged NOTIFY settingsDamagedChanged)
    // The last save of the settings or of the venue file failed: 0 no,
    // 1 the disk is full, 2 another failure. The changes stay pending and
    // every tick tries again.
    Q_PROPERTY(int settingsSaveProblem READ settingsSaveProblem NOTIFY settingsSaveProblemChanged)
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

    // ---- the shift history: what the messenger records (nullptr: nothing)
    void setRecorder(EventRecorder *recorder) { m_recorder = recorder; }
    EventRecorder *recorder() const { return m_recorder; }

    // ---- settings, version, language, log-in (messager_settings.cpp)
    int autoSyncRoomState() const { return m_autoSyncRoomState; }
    int enableSyncRoomState() const { return m_enableSyncRoomState; }
    int copyrightPayment() const { return m_copyrightPayment; }
    QString language() const { return m_language; }
    void setAutoSyncRoomState(int value);
    void setEnableSyncRoomState(int value);
    void setCopyrightPayment(int value);
    void setLanguage(const QString &strLanguage);
    Q_INVOKABLE QString softVersion() const;
    // "ZH" or "" is Chinese (the source texts); other codes load
    // ":/language/Korvella_<code>.qm". An unknown code leaves the language
    // as it was while the interface shows Chinese.
    Q_INVOKABLE void switchLanguage(const QString &strLanguage);
    bool loadTranslator(const QString &language);
    // The log-in check against the "loginPassword" setting (a salted
    // digest; see logindigest.h).
    Q_INVOKABLE bool checkLoginPassword(const QString &strPassword);
    // The same check on a thread of its own, so that a digest of many
    // rounds never stops the window: loginChecked(ok) follows. While one
    // check runs, another start is ignored (its answer is on the way).
    Q_INVOKABLE void startLoginCheck(const QString &strPassword);
    Q_SIGNAL void loginChecked(bool ok);
    // The settings file did not parse: it was kept aside and the factory
    // settings are in use until the next successful save.
    bool settingsDamaged() const { return m_settingsDamaged; }
    Q_SIGNAL void settingsDamagedChanged();
    int settingsSaveProblem() const { return m_settingsSaveProblem; }
    Q_SIGNAL void settingsSaveProblemChanged();
    // Saves what a failed save left pending (settings and venue file).
    void retryPendingSaves();
    Q_SIGNAL void autoSyncRoomStateChanged();
    Q_SIGNAL void enableSyncRoomStateChanged();
    Q_SIGNAL void copyrightPaymentChanged();

    // ---- room table and filters (cmessager.cpp)
    RoomTable &rooms() { return *m_rooms; }
    const RoomTable &rooms() const { return *m_rooms; }
    int openRoomCount() const { return m_openRoomCount; }
    int closeRoomCount() const { return m_closeRoomCount; }
    int offLineRoomCount() const { return m_offLineRoomCount; }
    // Written from outside without notification; the count pass notifies.
    void setOpenRoomCount(int n) { m_openRoomCount = n; }
    void setCloseRoomCount(int n) { m_closeRoomCount = n; }
    void setOffLineRoomCount(int n) { m_offLineRoomCount = n; }
    // Recounts open, locked and offline rooms (hidden offline rooms are
    // removed on the way) and notifies the three counts.
    void countRooms();
    Q_INVOKABLE void onSearchArea(const QString &strRoomJp, const QString &strArea,
                                  const QString &strHouse);
    Q_INVOKABLE void onRoomState(bool checkOpened, bool checkOLock)
    {
        m_rooms->onRoomState(checkOpened, checkOLock);
    }
    Q_INVOKABLE void onOffLine(bool isOff) { m_rooms->onOffLine(isOff); }
    Q_INVOKABLE void onOrder(int nOrder) { m_rooms->onOrder(nOrder); }
    Q_INVOKABLE void selectStb(int nIndex, bool bCheckedStb)
    {
        m_rooms->selectStb(nIndex, bCheckedStb);
    }
    Q_INVOKABLE void selectAllStb(bool bAll) { m_rooms->selectAllStb(bAll); }
    Q_INVOKABLE int selectStbCount() const { return m_rooms->selectStbCount(); }
    Q_INVOKABLE bool isChecked(int nIndex) const { return m_rooms->isChecked(nIndex); }
    Q_SIGNAL void openRoomCountChanged();
    Q_SIGNAL void closeRoomCountChanged();
    Q_SIGNAL void offLineRoomCountChanged();

    // ---- room control and timed locks (the room table carries them out)
    Q_INVOKABLE void modifyStbParam(int nIndex, const QString &strType, const QString &strName,
                                    const QString &strIp, bool apply)
    {
        m_rooms->modifyStbParam(nIndex, strType, strName, strIp, apply);
    }
    Q_INVOKABLE void setRoomState(const QString &strAccount, int nIsCloseRoom,
                                  int nTimeOfAutoCloseRoom)
    {
        m_rooms->setRoomState(strAccount, nIsCloseRoom, nTimeOfAutoCloseRoom);
    }
    // "22:40": when the room's timed lock falls due; empty without one.
    Q_INVOKABLE QString lockClockTime(const QString &strAccount) const
    {
        const QDateTime at
            = QDateTime::fromString(m_rooms->lockTime(strAccount.toUInt()), lockTimeFormat());
        return at.isValid() ? at.toString(QStringLiteral("hh:mm")) : QString();
    }
    // Whole minutes (rounded up) before the room's timed lock falls due;
    // -1 without one.
    Q_INVOKABLE int lockMinutesLeft(const QString &strAccount) const
    {
        const QDateTime at
            = QDateTime::fromString(m_rooms->lockTime(strAccount.toUInt()), lockTimeFormat());
        if (!at.isValid())
            return -1;
        const qint64 secs = Clock::current().now().secsTo(at);
        return secs <= 0 ? 0 : int((secs + 59) / 60);
    }
    // Where the rooms' reports are listened for: this machine's address on
    // the chosen interface, and the group and port the STBs send to.
    Q_INVOKABLE QString deskAddress() const;
    Q_INVOKABLE QString reportAddress() const
    {
        return QStringLiteral("%1:%2")
            .arg(QLatin1String(roomlink::reportGroup()))
            .arg(roomlink::stbReportPort);
    }
    // Name of the room reporting from the STB address; empty when none does.
    Q_INVOKABLE QString roomNameAt(const QString &strIp) const
    {
        return m_rooms->roomNameAt(strIp);
    }
    // Minutes left before a timed lock as a clock: "01:35" in Chinese,
    // "1:35" in English.
    Q_INVOKABLE QString timeLeftClock(int nMinutes) const
    {
        return clockOfMinutes(nMinutes, m_language != QLatin1String("EN"));
    }
    // The desk's one way of showing time (timeformat.h): "1 h 35 min" /
    // "1小时35分" left, a wait as "4:59", and its lateness (0 normal, 1
    // amber from 2 min, 2 red from 5 min).
    Q_INVOKABLE QString timeLeftText(int nMinutes) const
    {
        return timeformat::timeLeftText(nMinutes, m_language != QLatin1String("EN"));
    }
    Q_INVOKABLE QString waitText(int nSeconds) const { return timeformat::waitText(nSeconds); }
    Q_INVOKABLE int lateness(int nSeconds) const { return int(timeformat::lateness(nSeconds)); }
    // Seconds the room's oldest unread service call has waited; -1 when
    // it has none.
    Q_INVOKABLE int callWaitOf(quint32 account) const;
    int callRevision() const { return m_callRevision; }
    int callingRoomCount() const { return m_callingRooms.size(); }
    Q_SIGNAL void callRevisionChanged();
    // The auto-close tick (every 5000 ms): due timed locks, and rooms that
    // have fallen silent (for the history).
    Q_SLOT void onAutoCloseRoom();
    void saveTimedLocks();

    // ---- service calls and announcements (the call list; speech in cmessager.cpp)
    // A guest's call from an open room in the table (checked by the caller).
    void addServiceCall(quint32 account, const QString &roomName, const QString &text)
    {
        m_serviceCalls.addServiceCall(account, roomName, text);
    }
    // A room whose copyright fee fell due.
    void addFeeReminder(const QString &roomName) { m_serviceCalls.addFeeReminder(roomName); }
    // The room withdrew its calls (its box's; the guests' phones' stay).
    void cancelServiceCalls(quint32 account) { m_serviceCalls.cancelServiceCalls(account); }
    // A call from a guest's phone in an open room (checked by the caller):
    // the desk's call id.
    quint64 addGuestCall(quint32 account, const QString &roomName, const QString &text)
    {
        return m_serviceCalls.addServiceCall(account, roomName, text, true);
    }
    // The guest withdrew that one call; false when it is gone already.
    bool cancelGuestCall(quint64 callId) { return m_serviceCalls.cancelCall(callId); }
    // callId: the entry's id (the call list's "indexNum" role).
    Q_INVOKABLE void setOneRead(qint64 callId)
    {
        m_serviceCalls.setOneRead(callId > 0 ? quint64(callId) : 0); // no entry has id 0
    }
    Q_INVOKABLE void setAlread() { m_serviceCalls.setAlread(); }
    // A floor phone finished the call: it is read at the desk too.
    bool setCallRead(quint64 callId) { return m_serviceCalls.setReadByCallId(callId); }
    Q_INVOKABLE void clearServerMsg() { m_serviceCalls.clearServerMsg(); }
    // Says the current announcement once (the main form calls it every 6 s).
    Q_INVOKABLE void onSpeakStop();
    const ServiceCallList &serviceCalls() const { return m_serviceCalls; }
    // Replaces the speech engine (tests put a fake in); nullptr: no speech.
    void setSpeechEngine(std::unique_ptr<SpeechEngine> engine);

    // ---- scrolling and timed messages (messager_messages.cpp)
    Q_INVOKABLE void sendPromptMsg(const QString &strMsg, int nTimes, bool bAll);
    // A message from the chain's headquarters: scrolled once in every room
    // and recorded as sent by "hq".
    void sendChainMessage(const QString &text);
    // nType 0 sends (memory only), anything else saves.
    Q_INVOKABLE void sendTimerMsg(const QString &msg, int times, int nIntervalTime,
                                  const QString &startTime, const QString &endTime, int nType,
                                  bool bAll);
    Q_INVOKABLE void removeMsg(int nIndex);
    Q_INVOKABLE void modifyMsg(int nIndex, const QString &strMsg);
    // The send tick (every 5000 ms).
    Q_SLOT void onSendMsg();
    void saveTimedMessages();
    const TimedMessages &timedMessages() const { return m_timedMessages; }

    // ---- venue layout (messager_venue.cpp)
    // nNum selects the kind: 0 room types, anything else areas. Refusals
    // are reported through sendDlgTip.
    void addVenueEntry(const QString &strName, int nOrder, int nNum);
    void modifyVenueEntry(const QString &strCurrent, const QString &strNew, int nOrder, int nNum);
    void deleteVenueEntry(const QString &strName, int nNum);
    void bindRoom(quint32 roomId, const QString &strJp, int nOrderId, const QString &strArea,
                  const QString &strHouse);
    VenueRecord areaRecordAt(int nRow);
    VenueRecord houseRecordAt(int nRow);
    Q_INVOKABLE QVariantList getAreaNema() const;
    Q_INVOKABLE QVariantList getHouseNema() const;
    // Areas, room types and room bindings, for the room table.
    VenueLayout &venue() { return m_venue; }
    const VenueLayout &venue() const { return m_venue; }

    // ---- fire alarm over the network: to every room, once to the broadcast
    // address and once to the command group. The alarm stays in progress
    // (from its first raising) until it is cancelled; source: "page" (the
    // staff) or "serial" (the panel on the serial line), for the history.
    // source "hq": raised by headquarters.
    Q_INVOKABLE void udpStartFireAlarm(const QString &source = QStringLiteral("page"));
    Q_INVOKABLE void udpStopFireAlarm(const QString &source = QStringLiteral("page"));
    // Staff end the alarm at the desk: only with the log-in password (the
    // panel's own stop code ends it on the serial line). False, and nothing
    // sent, on a wrong password.
    Q_INVOKABLE bool endFireAlarm(const QString &password);
    bool fireAlarmActive() const { return m_fireAlarmRaisedAt.isValid(); }
    QString fireAlarmTime() const;
    QDateTime fireAlarmRaisedAt() const { return m_fireAlarmRaisedAt; }
    QString fireAlarmSource() const { return fireAlarmActive() ? m_fireAlarmSource : QString(); }
    QString fireAlarmInstructions() const { return m_fireAlarmInstructions; }
    bool fireAlarmShrunk() const { return m_fireWatch.shrunk(); }
    // Shrinking acknowledges the alarm (its announcement stops).
    Q_INVOKABLE void shrinkFireAlarm();
    Q_INVOKABLE void expandFireAlarm();
    const FireAlarmWatch &fireAlarmWatch() const { return m_fireWatch; }
    // The layer's once-a-second step (the messenger's own timer calls it
    // while an alarm lasts).
    void stepFireAlarm();
    Q_SIGNAL void fireAlarmChanged();
    Q_SIGNAL void fireAlarmLayerChanged();
    Q_SIGNAL void fireAlarmRaised();
    Q_SIGNAL void fireAlarmCleared();

public slots:
    void onReadyRead();

signals:
    void updateMsgDataModel();
    void updateServerMsg();
    void updateTimerMsg();
    void sendDlgTip(const QString &strTitle, const QString &strTip);
    void insertRoom(int nIndex);
    void roomUpdated(int nIndex); // a report refreshed the record of the room at this row
    void updateCsreen();
    void updateAreaDataModel();
    void updateHouseDataModel();
    void languageChanged();

protected:
    // Handles one datagram already read from the socket (also the entry
    // point of the receive benchmark). Returns false when it was a repeat.
    bool handleDatagram(const QByteArray &bytes, const QHostAddress &sender);

private:
    // Start-up steps, in the order the constructor runs them (the venue
    // layout is loaded when m_venue is constructed).
    void loadTimedLocks();
    void loadFireAlarm();
    void saveFireAlarm();
    void loadTimedMessages(); // messages
    void loadLanguage(); // settings
    void loadSwitches(); // settings
    // The silence after which an unbound room may give its place in a full
    // room table or watch.
    void followForgetMinutes(int minutes); // settings
    // Another writer changed the settings file and it was read again: the
    // switches and the language follow it.
    void followStoredSettings(); // settings

    void setUpSocket();

    // Writes one event when there is a recorder: what the front desk did,
    // or (FromRoom) what a room's own datagrams or silence caused.
    void record(const char *kind, std::optional<quint32> account = std::nullopt,
                const QString &room = QString(), const QString &detail = QString());
    void recordFromRoom(const char *kind, quint32 account, const QString &room,
                        const QString &detail = QString());

    Backend *m_backend = nullptr; // settings and addresses; nullptr: none
    // The areas and room types as the lists last showed them.
    bool m_venueListed = false;
    QString m_listedAreas;
    QString m_listedHouses;
    EventRecorder *m_recorder = nullptr;
    QUdpSocket *m_socket = nullptr;
    std::unique_ptr<RoomLinkReceiver> m_receiver; // repeats and dispatch
    QTimer *m_sendTimer = nullptr;
    QTimer *m_autoCloseTimer = nullptr;

    // ---- settings members
    int m_autoSyncRoomState = 1;
    int m_enableSyncRoomState = 0;
    int m_copyrightPayment = 0;
    QString m_language = QStringLiteral("ZH");
    class QTranslator *m_translator = nullptr; // child of this object
    class QThread *m_loginCheck = nullptr; // the log-in check under way
    bool m_settingsDamaged = false;
    int m_settingsSaveProblem = 0;
    void followSaveProblem(); // settings
    int m_settingsListener = 0; // handle of followStoredSettings at the store

    // ---- room table members
    class RoomHost;
    friend class RoomHost;
    std::unique_ptr<RoomHost> m_roomHost;
    std::unique_ptr<RoomTable> m_rooms;
    std::unique_ptr<RoomWatch> m_watch; // every room heard, for the history
    QDateTime m_fireAlarmRaisedAt; // invalid: no alarm in progress
    QString m_fireAlarmSource; // "serial", "page" or "hq"
    QString m_fireAlarmInstructions;
    FireAlarmWatch m_fireWatch {Clock::current(), [this] { emit fireAlarmLayerChanged(); }};
    QTimer *m_fireTimer = nullptr; // the watch's step, while an alarm lasts
    void followFireAlarm(); // the step timer runs while an alarm lasts
    void createRoomTable();
    int m_openRoomCount = 0;
    int m_closeRoomCount = 0;
    int m_offLineRoomCount = 0;

    // ---- service-call members
    ServiceCallList m_serviceCalls {Clock::current(), [this] { callsChanged(); }};
    void callsChanged();
    void followCallingRooms(); // findCallingRooms, once the current work is done
    void findCallingRooms();
    bool m_callingRoomsDue = false;
    int m_callRevision = 0;
    QHash<quint32, QDateTime> m_callingRooms; // room -> its oldest unread call
    void recordCall(ServiceCallList::CallEvent event, const ServiceCall &call, qint64 waited);
    bool m_speechChosen = false; // the system's engine was looked for (or one was set)
    void chooseSpeechEngine();

    // ---- message members
    TimedMessages m_timedMessages {Clock::current()};
    class MessageHost;
    QString selectedAccounts() const;

    // ---- venue members
    VenueLayout m_venue; // "roomData.conf" and its caches
};
