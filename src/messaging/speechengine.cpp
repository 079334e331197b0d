/*
 * Picks the voice for Chinese announcements and holds the single speech request that passes
 * between threads under a mutex.
 */
#include "speechengine.h"

int preferredChineseVoice(const QStringList &names)
{
    // Variants ("Chinese (Mandarin, latin as English)+female2") come after
    // the plain voice; Cantonese and Hakka only when nothing else is there.
    const auto rank = [](const QString &name) {
        const bool variant = name.contains(QLatin1Char('+'));
        int r = -1;
        // The base ranks are Mandarin with English 0, Mandarin 1, cmn 2 and other Chinese 3.
        // Doubling them and adding 1 for a variant makes "Mandarin+f2" (3) beat a plain "cmn" (4).
        if (name.contains(QLatin1String("Mandarin"), Qt::CaseInsensitive))
            r = name.contains(QLatin1String("English"), Qt::CaseInsensitive) ? 0 : 1;
        else if (name.compare(QLatin1String("cmn"), Qt::CaseInsensitive) == 0
                 || name.startsWith(QLatin1String("cmn"), Qt::CaseInsensitive))
            r = 2;
        else if (name.contains(QLatin1String("Chinese"), Qt::CaseInsensitive))
            r = 3;
        if (r < 0)
            return -1;
        return r * 2 + (variant ? 1 : 0);
    };
    int best = -1;
    int bestRank = 0;
    for (int i = 0; i < names.size(); ++i) {
        const int r = rank(names.at(i));
        // A strict < keeps the first of equally ranked names.
        if (r >= 0 && (best < 0 || r < bestRank)) {
            best = i;
            bestRank = r;
        }
    }
    return best;
}

bool PendingSpeech::put(Kind kind, const QString &text)
{
    QMutexLocker lock(&m_mutex);
    // Only a put into an empty slot asks for a wake-up. A waiting request is overwritten, and a
    // Stop drops any waiting text.
    const bool wake = m_kind == Kind::None;
    m_kind = kind;
    m_text = kind == Kind::Say ? text : QString();
    return wake;
}

PendingSpeech::Kind PendingSpeech::take(QString *text)
{
    QMutexLocker lock(&m_mutex);
    const Kind kind = m_kind;
    // Resetting to None lets the next put() wake the thread again.
    m_kind = Kind::None;
    *text = std::move(m_text);
    m_text = QString();
    return kind;
}
