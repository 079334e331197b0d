#pragma once

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>

#include "guestcalls.h"
#include "guestcardstore.h"

class CMessager;
class CConfigFile;
class CPhoneService;
class Clock;
class GuestServer;

// The guests' phones: the guest listener (on its own thread) over the
// messenger's call list and room table and the floor phones' board, the
// card store shared with korvella-guests, and what the desk's Guest cards
// dialog does. A guest's call goes the one call path (the desk's list, the
// announcement, every floor phone, the history) marked as coming from a
// guest's phone; the page follows it as the desk and the phones report.
class CGuestService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool running READ running NOTIFY statusChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString address READ address NOTIFY statusChanged)
    Q_PROPERTY(QVariantList rooms READ rooms NOTIFY roomsChanged)
public:
    // The budget a card's actions are spent from; by default an
    // ActionBudget of the guest policy's size.
    using Budget = std::function<bool(quint32 account)>;

    CGuestService(CMessager *messager, CPhoneService *phones, const Clock &clock,
                  QObject *parent = nullptr);
    ~CGuestService() override;

    // Reads the settings from config and listens on guestAddress, or
    // phoneAddress when that is empty.
    void start(CConfigFile &config, const QString &phoneAddress);
    // Listens as asked (tests).
    bool start(const QString &address, quint16 port, const QStringList &requests);

    bool running() const;
    quint16 port() const;
    QString address() const { return m_address; }
    QString status() const { return m_status; }
    void setBudget(Budget budget) { m_budget = std::move(budget); }

    // The rooms for the Guest cards dialog: {account, name, card (local
    // "yyyy-MM-dd hh:mm" when made, "" without a card)}, bound rooms first.
    QVariantList rooms() const;
    // Makes new cards for the accounts and writes them to a PDF at path (a
    // local file path or file: URL); {path} or {error}.
    Q_INVOKABLE QVariantMap makeCards(const QVariantList &accounts, const QString &path);
    // Opens the PDF with the system's viewer.
    Q_INVOKABLE bool openFile(const QString &path);
    Q_INVOKABLE bool revoke(const QString &account);
    // A PDF path for new cards: beside the program's config, dated.
    Q_INVOKABLE QString suggestedPdfPath() const;

    const GuestCalls &calls() const { return m_calls; }
    int liveChannels() const;

signals:
    void statusChanged();
    void roomsChanged();

private:
    using Reply = std::function<void(int status, const QByteArray &json)>;
    void onRequest(quint32 account, const QByteArray &op, const QByteArray &body, Reply reply);
    void follow();
    void everySecond();
    // The cards file was read again: channels of cards that no longer
    // open their room close, the dialog's list follows.
    void cardsReloaded();
    void push(quint32 account, bool force = false);
    QByteArray stateOf(quint32 account, bool withAges) const;
    bool roomOpen(quint32 account) const;
    QString roomName(quint32 account) const;

    CMessager *m_messager;
    CPhoneService *m_phones;
    const Clock &m_clock;
    std::unique_ptr<GuestServer> m_server;
    mutable QMutex m_storeMutex; // the store is looked up on the server's thread
    GuestCardStore m_store;
    GuestCalls m_calls;
    ActionBudget m_actionBudget;
    ActionBudget m_stateBudget;
    Budget m_budget;
    QHash<QByteArray, QByteArray> m_assets; // path -> bytes, read once
    QStringList m_requests;
    QTimer m_secondTimer;
    QString m_address;
    QString m_status;
    QSet<quint32> m_watched; // rooms whose page opened its channel
    QHash<quint32, QByteArray> m_lastSent; // per room, without the ages
    QHash<quint32, bool> m_lastOpen;
};
