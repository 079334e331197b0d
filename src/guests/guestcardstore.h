#pragma once

#include "filestamp.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QVector>

#include <optional>

class Clock;

// One room's guest card: the room (its STB's account), the SHA-256 of the
// card's token (the token itself is never stored) and when the card was
// made.
struct GuestCard
{
    quint32 account = 0;
    QByteArray tokenHash; // hex
    QDateTime madeAt; // UTC
};

// The guest cards of the venue and the names the rooms' boxes last reported,
// kept in one JSON file (config/guests.json, owner only). korvella-guests
// and the desk make cards, the manager keeps the names and re-reads the
// file when it changed: each change takes the settings store's advisory
// lock on "<file>.lock", reads the file again, applies the change and
// writes the file whole (beside it, then renamed over it). A card's token
// is 256 random bits, unpadded base64url; a room has at most one card, and
// a new one voids the older.
class GuestCardStore
{
public:
    static constexpr int MaxCards = 2000;
    static constexpr int MaxNames = 2000;
    static constexpr int MaxNameChars = 64;
    static constexpr qint64 MaxFileSize = 1024 * 1024;
    static constexpr int TokenBytes = 32;

    GuestCardStore(const Clock &clock, const QString &path);

    QString path() const { return m_path; }
    // The file's name under config/ of the working directory.
    static QString defaultPath();

    // Reads the file again when it changed on disk since this object last
    // read or wrote it; returns whether it was read.
    bool reloadIfChanged();

    // A new card for the room: its token ("" with a message in error when
    // the file cannot be written or the venue has MaxCards rooms with
    // cards already). The room's older card stops working.
    QString issue(quint32 account, QString *error = nullptr);
    // Ends the room's card; false when it has none or the file cannot be
    // written.
    bool revoke(quint32 account, QString *error = nullptr);

    // The room whose card holds token; none for an unknown or revoked one.
    // A hash lookup in memory: no file is read.
    std::optional<quint32> accountOfToken(const QByteArray &token) const;
    // The same for a request from the network, as the file holds it now:
    // a well-formed token not found in memory makes the store look at the
    // file's stamp again (read only when it changed), at most once every
    // RecheckMs, so a card korvella-guests has just made opens at once
    // while a flood of made-up tokens costs at most one stat() per
    // RecheckMs and no read. reloaded tells whether the file was read.
    std::optional<quint32> lookUp(const QByteArray &token, bool *reloaded);
    static constexpr quint32 RecheckMs = 100;

    // The cards, by account ascending.
    QVector<GuestCard> cards() const;
    // The name the room's box last reported, "" when none is kept.
    QString nameOf(quint32 account) const { return m_names.value(account); }
    const QHash<quint32, QString> &names() const { return m_names; }
    // Keeps the rooms' names as reported (the manager's); the file is
    // written only when one of them changed. false when the write failed.
    bool keepNames(const QHash<quint32, QString> &names, QString *error = nullptr);

    // Where the guest listener is reached ("http://ADDRESS:PORT"), as the
    // manager last started it; cards are made for it. "" when unknown.
    QString baseUrl() const { return m_baseUrl; }
    bool keepBaseUrl(const QString &url, QString *error = nullptr);

    static QByteArray hashOf(const QByteArray &token);
    // Whether token has the form of a card's token (base64url, the length
    // of TokenBytes bytes): anything else is unknown without a lookup.
    static bool wellFormed(const QByteArray &token);
    // A room's name as kept: trimmed, without control characters, at most
    // MaxNameChars characters; "" when nothing is left.
    static QString cleanName(const QString &name);

private:
    template<typename Change> bool update(Change change, QString *error);
    void readFile();
    bool writeFile(QString *error);
    FileStamp stampOf() const { return FileStamp::of(m_path); }
    void reindex();

    const Clock &m_clock;
    QString m_path;
    FileStamp m_stamp;
    QHash<quint32, GuestCard> m_cards; // by account
    QHash<QByteArray, quint32> m_byHash; // token hash (hex) -> account
    QHash<quint32, QString> m_names;
    QString m_baseUrl;
    quint32 m_lastRecheck = 0; // the clock's tick
    bool m_rechecked = false;
};
