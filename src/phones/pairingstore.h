#pragma once

#include "filestamp.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVector>

class Clock;

// One phone paired with the manager: its name, the SHA-256 of its token
// (the token itself is never stored), when it was paired and last seen.
struct PairedPhone
{
    QString name;
    QByteArray tokenHash; // hex
    QDateTime pairedAt; // UTC
    QDateTime lastSeen; // UTC; invalid: never seen since pairing
};

// The phones paired with the manager and the pairing codes not used yet,
// kept in one JSON file (config/phones.json, owner only). The manager and
// korvella-phones change it side by side: each change takes an advisory lock
// on "<file>.lock", reads the file again, applies the change and writes the
// file whole (beside it, then renamed over it). A pairing code is 80 random
// bits, valid ten minutes and good for one pairing; only its hash is kept.
// A token is 256 random bits; only its hash is kept.
class PairingStore
{
public:
    static constexpr int MaxPhones = 64;
    static constexpr int CodeValiditySeconds = 600;
    static constexpr int MaxNameChars = 32;
    static constexpr int MaxPendingCodes = 64;
    static constexpr qint64 MaxFileSize = 256 * 1024;

    PairingStore(const Clock &clock, const QString &path);

    QString path() const { return m_path; }
    // The file's name under config/ of the working directory.
    static QString defaultPath();

    // A phone's name after trimming, or "" when it is empty, too long or
    // holds control characters.
    static QString cleanName(const QString &name);

    // Reads the file again when it changed on disk since this object last
    // read or wrote it; returns whether it was read.
    bool reloadIfChanged();

    // A new pairing code for the phone called name (an existing phone of
    // that name gets a new token when the code is used). "" with a message
    // in error when the name is refused or the file cannot be written.
    QString createCode(const QString &name, QString *error = nullptr);

    // Pairs the browser that brought code: the phone's name and, in token,
    // its new token. "" for an unknown, used or expired code (or when the
    // file cannot be written, or all places are taken).
    QString redeem(const QString &code, QString *token);

    // The name of the phone that holds token, "" when none does.
    QString phoneOfToken(const QString &token) const;
    // The same by the token's hash (hashOf).
    QString phoneOfTokenHash(const QByteArray &tokenHash) const;

    // Forgets the phone called name; false when there is none or the file
    // cannot be written.
    bool revoke(const QString &name, QString *error = nullptr);

    // Notes that the phone was seen now; the file is written when the time
    // it holds is a minute old or more.
    void touch(const QString &name);

    QVector<PairedPhone> phones() const { return m_phones; }

    static QByteArray hashOf(const QString &secret);

private:
    struct PendingCode
    {
        QByteArray codeHash;
        QString name;
        QDateTime expiresAt; // UTC
    };
    // Runs change on the file's current content under the writer lock and
    // writes the result; false when the write failed (the content in memory
    // is then the file's as read).
    template<typename Change> bool update(Change change, QString *error);
    void readFile();
    bool writeFile(QString *error);
    FileStamp stampOf() const { return FileStamp::of(m_path); }
    void dropExpiredCodes();

    const Clock &m_clock;
    QString m_path;
    FileStamp m_stamp;
    QVector<PairedPhone> m_phones;
    QVector<PendingCode> m_codes;
};
