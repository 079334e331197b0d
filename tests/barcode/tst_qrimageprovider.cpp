// CQrImageProvider: image sizes, the white fallback, the quarter turn, and
// an independent reader (ZXing) decoding what the payment dialog shows.

#include "cqrimageprovider.h"
#include "qrreader.h"

#include <QRandomGenerator>
#include <QUrl>
#include <QtTest>

namespace {

const int kCapacity[] = {84, 106, 122, 152, 180, 213, 251, 287};

QStringList g_messages;

void collect(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_messages << message;
}

struct MessageCollector
{
    MessageCollector()
    {
        g_messages.clear();
        m_previous = qInstallMessageHandler(collect);
    }
    ~MessageCollector() { qInstallMessageHandler(m_previous); }
    QtMessageHandler m_previous;
};

bool isWhite(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != 0xFFFFFFFFu)
                return false;
    return true;
}

// A 7 x 7 finder pattern with its top-left pixel at (x0, y0).
bool finderAt(const QImage &image, int x0, int y0)
{
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 7; ++x) {
            const bool ring = x == 0 || y == 0 || x == 6 || y == 6;
            const bool core = x >= 2 && x <= 4 && y >= 2 && y <= 4;
            const QRgb expected = (ring || core) ? 0xFF000000u : 0xFFFFFFFFu;
            if (image.pixel(x0 + x, y0 + y) != expected)
                return false;
        }
    return true;
}

// Text of exactly `bytes` UTF-8 bytes: ASCII, Chinese (3 bytes a
// character) or random code points of every UTF-8 length.
QString textOf(const QString &kind, int bytes, quint32 seed)
{
    QRandomGenerator random(seed);
    QString text;
    int used = 0;
    auto append = [&](char32_t cp) {
        const QString s = QString::fromUcs4(&cp, 1);
        const int n = s.toUtf8().size();
        if (used + n > bytes)
            return false;
        text += s;
        used += n;
        return true;
    };
    while (used < bytes) {
        if (kind == QLatin1String("ascii")) {
            append(char32_t(0x20 + random.bounded(95)));
        } else if (kind == QLatin1String("chinese")) {
            if (!append(char32_t(0x4e00 + random.bounded(0x51a6))))
                append(char32_t('a' + random.bounded(26)));
        } else {
            char32_t cp;
            switch (random.bounded(4)) {
            case 0: cp = 1 + random.bounded(0x7f); break;
            case 1: cp = 0x80 + random.bounded(0x780); break;
            case 2:
                cp = 0x800 + random.bounded(0xd000 - 0x800); // below the surrogates
                break;
            default: cp = 0x10000 + random.bounded(0x100000); break;
            }
            if (!append(cp))
                append(char32_t(1 + random.bounded(0x7f)));
        }
    }
    return text;
}

} // namespace

class TestQrImageProvider : public QObject
{
    Q_OBJECT

private slots:
    void imageSize_data();
    void imageSize();
    void emptyTextIsWhiteAndSilent();
    void overlongTextIsWhiteWithOneDebugLine();
    void quarterTurnCounterClockwise();
    void readerDecodesThePaymentDialog_data();
    void readerDecodesThePaymentDialog();
};

void TestQrImageProvider::imageSize_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("side");
    QTest::newRow("1 byte") << "a" << 37;
    QTest::newRow("84 bytes") << QString(84, QLatin1Char('x')) << 37;
    QTest::newRow("85 bytes") << QString(85, QLatin1Char('x')) << 41;
    QTest::newRow("106 bytes") << QString(106, QLatin1Char('x')) << 41;
    QTest::newRow("107 bytes") << QString(107, QLatin1Char('x')) << 45;
    QTest::newRow("181 bytes") << QString(181, QLatin1Char('x')) << 57;
    QTest::newRow("287 bytes") << QString(287, QLatin1Char('x')) << 65;
    // UTF-8 bytes count: 28 characters are 84 bytes, 30 are 90.
    QTest::newRow("28 Chinese") << QString(28, QChar(0x4ed8)) << 37;
    QTest::newRow("30 Chinese") << QString(30, QChar(0x4ed8)) << 41;
}

void TestQrImageProvider::imageSize()
{
    QFETCH(QString, text);
    QFETCH(int, side);
    CQrImageProvider provider;
    QSize size;
    const QImage image = provider.requestImage(text, &size, QSize(500, 500));
    QCOMPARE(size, QSize(side, side));
    QCOMPARE(image.size(), QSize(side, side));
    QCOMPARE(image.format(), QImage::Format_ARGB32);
    // Only opaque black and white.
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const QRgb p = image.pixel(x, y);
            QVERIFY(p == 0xFF000000u || p == 0xFFFFFFFFu);
        }
    // The natural size may be omitted.
    QCOMPARE(provider.requestImage(text, nullptr, QSize()).size(), QSize(side, side));
}

void TestQrImageProvider::emptyTextIsWhiteAndSilent()
{
    CQrImageProvider provider;
    QSize size(3, 3);
    MessageCollector messages;
    const QImage image = provider.requestImage(QString(), &size, QSize());
    QCOMPARE(image.size(), QSize(64, 64));
    QVERIFY(isWhite(image));
    QCOMPARE(size, QSize(3, 3));
    QVERIFY(g_messages.isEmpty());
}

void TestQrImageProvider::overlongTextIsWhiteWithOneDebugLine()
{
    CQrImageProvider provider;
    QSize size(3, 3);
    QImage image;
    {
        MessageCollector messages;
        image = provider.requestImage(QString(288, QLatin1Char('x')), &size, QSize());
    }
    QCOMPARE(image.size(), QSize(64, 64));
    QVERIFY(isWhite(image));
    QCOMPARE(size, QSize(3, 3));
    QCOMPARE(g_messages,
             QStringList {"Text Lenght: 288 , Cannot handle this Qr version (available: 5 - 12)."});

    // 96 Chinese characters are 288 bytes as well.
    MessageCollector messages;
    image = provider.requestImage(QString(96, QChar(0x4ed8)), &size, QSize());
    QCOMPARE(image.size(), QSize(64, 64));
    QCOMPARE(g_messages.size(), 1);
}

// Finder patterns at the image's top-left, bottom-left and bottom-right,
// none at the top-right; and the turn is the reverse of module order.
void TestQrImageProvider::quarterTurnCounterClockwise()
{
    CQrImageProvider provider;
    for (int version = 5; version <= 12; ++version) {
        const QImage image = provider.requestImage(
            QString(kCapacity[version - 5], QLatin1Char('k')), nullptr, QSize());
        const int s = 17 + 4 * version;
        QCOMPARE(image.width(), s);
        QVERIFY(finderAt(image, 0, 0));
        QVERIFY(finderAt(image, 0, s - 7));
        QVERIFY(finderAt(image, s - 7, s - 7));
        QVERIFY(!finderAt(image, s - 7, 0));
        // The symbol's dark module (column 8, row s - 8) shows at pixel
        // column s - 8, row s - 1 - 8.
        QCOMPARE(image.pixel(s - 8, s - 9), 0xFF000000u);
        // The symbol's timing row (row 6) becomes the image's column 6,
        // read bottom-up.
        for (int i = 8; i <= s - 9; ++i)
            QCOMPARE(image.pixel(6, s - 1 - i), i % 2 ? 0xFFFFFFFFu : 0xFF000000u);
    }
}

void TestQrImageProvider::readerDecodesThePaymentDialog_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("version");
    for (const char *kind : {"ascii", "binary", "chinese"})
        for (int v = 5; v <= 12; ++v)
            QTest::newRow(qPrintable(QStringLiteral("%1 v%2").arg(QLatin1String(kind)).arg(v)))
                << QString::fromLatin1(kind) << v;
}

// At the largest length each version holds, shown as the dialog shows it.
void TestQrImageProvider::readerDecodesThePaymentDialog()
{
    QFETCH(QString, kind);
    QFETCH(int, version);
    CQrImageProvider provider;
    const int bytes = kCapacity[version - 5];
    for (quint32 seed = 1; seed <= 3; ++seed) {
        const QString text = textOf(kind, bytes, seed * 100 + quint32(version));
        const QByteArray utf8 = text.toUtf8();
        QCOMPARE(utf8.size(), bytes);
        QSize size;
        // as the payment dialog hands it over: percent-encoded in the URL
        const QImage image = provider.requestImage(
            QString::fromLatin1(QUrl::toPercentEncoding(text)), &size, QSize(178, 178));
        QCOMPARE(size.width(), 17 + 4 * version);
        bool ok = false;
        const QByteArray decoded = qrtest::decode(qrtest::asPaymentDialog(image), &ok);
        QVERIFY2(ok, qPrintable(QStringLiteral("seed %1 not decoded").arg(seed)));
        QCOMPARE(decoded, utf8);
    }
}

QTEST_MAIN(TestQrImageProvider)
#include "tst_qrimageprovider.moc"
