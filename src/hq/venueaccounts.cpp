/*
 * Manages the venues' broker accounts through two files: the ACL text, read whole and replaced
 * atomically, and mosquitto's password file, changed only by running mosquitto_passwd. add and
 * remove check the venue against the ACL's block markers before touching either file. Every
 * failure leaves its reason in m_error and returns false.
 */
#include "venueaccounts.h"

#include "chainoutbox.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>

namespace {
constexpr qint64 MaxAclBytes = 16 * 1024 * 1024;
}

QString VenueAccounts::aclBlock(const QString &venue)
{
    // Each %1 is the venue name; the opening and closing lines are the markers that list and
    // remove search for, so their wording must stay in step with those searches.
    return QStringLiteral("# venue %1\n"
                          "user %1\n"
                          "topic write korvella/%1/events\n"
                          "topic write korvella/%1/state\n"
                          "topic write korvella/%1/online\n"
                          "topic read korvella/%1/messages\n"
                          "topic read korvella/%1/replay\n"
                          "topic read korvella/all/messages\n"
                          "# end %1\n")
        .arg(venue);
}

bool VenueAccounts::readAcl(QString *text)
{
    QFile f(m_aclFile);
    // A missing ACL file counts as empty, not as an error, so the first add can create it.
    if (!f.exists()) {
        text->clear();
        return true;
    }
    if (!f.open(QIODevice::ReadOnly) || f.size() > MaxAclBytes) {
        m_error = QStringLiteral("cannot read %1").arg(m_aclFile);
        return false;
    }
    *text = QString::fromUtf8(f.readAll());
    return true;
}

bool VenueAccounts::writeAcl(const QString &text)
{
    // QSaveFile writes to a temporary file and replaces the ACL only on commit, so a failed write
    // leaves the old file whole.
    QSaveFile f(m_aclFile);
    const QByteArray data = text.toUtf8();
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size() || !f.commit()) {
        m_error = QStringLiteral("cannot write %1: %2").arg(m_aclFile, f.errorString());
        return false;
    }
    return true;
}

bool VenueAccounts::runPasswd(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("mosquitto_passwd"), args);
    // A start failure, a crash, a nonzero exit or running past 30 seconds all count as failure;
    // the message joins the tool's standard error with QProcess's own error text.
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        m_error = QStringLiteral("mosquitto_passwd failed: %1")
                      .arg(QString::fromLocal8Bit(p.readAllStandardError()).trimmed()
                           + p.errorString());
        return false;
    }
    return true;
}

QStringList VenueAccounts::list()
{
    QString text;
    if (!readAcl(&text))
        return {};
    QStringList out;
    // Only a whole line holding 1 to 32 of a-z, 0-9 and - counts as a venue; on a read error the
    // list is empty with m_error set.
    static const QRegularExpression re(QStringLiteral("^# venue ([a-z0-9-]{1,32})$"),
                                       QRegularExpression::MultilineOption);
    auto it = re.globalMatch(text);
    while (it.hasNext())
        out << it.next().captured(1);
    return out;
}

bool VenueAccounts::add(const QString &venue, QString *password)
{
    if (!ChainOutbox::isValidVenue(venue)) {
        m_error = QStringLiteral("a venue name is 1 to 32 of a-z, 0-9 and - (not \"all\")");
        return false;
    }
    QString text;
    if (!readAcl(&text))
        return false;
    if (list().contains(venue)) {
        m_error = QStringLiteral("the venue %1 is there already").arg(venue);
        return false;
    }
    if (venue == QLatin1String("hq")) {
        m_error = QStringLiteral("hq is headquarters' own user");
        return false;
    }
    // Four 32-bit words from the system generator, each written as 8 zero-padded hex digits, give
    // a 32-character password.
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    QString secret;
    for (quint32 w : words)
        secret += QStringLiteral("%1").arg(w, 8, 16, QLatin1Char('0'));
    // The password file must exist for mosquitto_passwd without -c.
    if (!QFile::exists(m_passwordFile)) {
        QFile f(m_passwordFile);
        if (!f.open(QIODevice::WriteOnly)) {
            m_error = QStringLiteral("cannot create %1").arg(m_passwordFile);
            return false;
        }
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    // The account is in the password file before its ACL block is written, so a failure here
    // leaves the ACL untouched.
    if (!runPasswd({QStringLiteral("-b"), m_passwordFile, venue, secret}))
        return false;
    // Makes the last line end, so that the newline added next leaves one blank line before the new
    // block.
    if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n')))
        text += QLatin1Char('\n');
    if (!writeAcl(text + QLatin1Char('\n') + aclBlock(venue)))
        return false;
    *password = secret;
    return true;
}

bool VenueAccounts::remove(const QString &venue)
{
    QString text;
    if (!readAcl(&text))
        return false;
    if (!list().contains(venue)) {
        m_error = QStringLiteral("no venue %1").arg(venue);
        return false;
    }
    // The block runs from its opening line to the first closing line after it, both markers
    // included: for bar, from the start of "# venue bar" through the newline of "# end bar".
    const int start = text.indexOf(QStringLiteral("# venue %1\n").arg(venue));
    const QString endMark = QStringLiteral("# end %1\n").arg(venue);
    const int end = text.indexOf(endMark, start);
    if (start < 0 || end < 0) {
        m_error = QStringLiteral("the block of %1 in %2 is damaged").arg(venue, m_aclFile);
        return false;
    }
    text.remove(start, end + endMark.size() - start);
    // Refused first in the ACL, then its password goes.
    return writeAcl(text) && runPasswd({QStringLiteral("-D"), m_passwordFile, venue});
}
