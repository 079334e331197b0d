// BarCode::Qrcode: data codewords, symbol structure, mask choice, and
// decoding of whole symbols by an independent reader (ZXing).

#include "qrcode.h"
#include "qrreader.h"

#include <QRandomGenerator>
#include <QTemporaryFile>
#include <QtTest>

#include <cstdio>
#include <unistd.h>

using BarCode::Qrcode;
using BarCode::QrMatrix;

namespace {

// Most bytes of versions 5-12 at level M, byte mode.
const int kCapacityM[] = {84, 106, 122, 152, 180, 213, 251, 287};

// Seeded so each test row gets the same data on every run; bounded(256) yields every byte value
// 0-255.
QByteArray randomBytes(int length, quint32 seed)
{
    QRandomGenerator random(seed);
    QByteArray bytes(length, Qt::Uninitialized);
    for (char &c : bytes)
        c = char(random.bounded(256));
    return bytes;
}

// Gives the unsigned byte pointer that encode and dataCodewords take; it points into the array and
// is valid only while the array lives.
const uint8_t *bytesOf(const QByteArray &a)
{
    return reinterpret_cast<const uint8_t *>(a.constData());
}

// Bit string "0100" + count + data + terminator, as bytes.
std::vector<uint8_t> expectedPrefix(const QByteArray &data, int countBits, int capacityBits)
{
    // The count is written in countBits binary digits, zero-padded: 85 bytes with 8 bits gives
    // 01010101.
    QString bits = QStringLiteral("0100");
    bits += QStringLiteral("%1").arg(data.size(), countBits, 2, QLatin1Char('0'));
    for (char c : data)
        bits += QStringLiteral("%1").arg(uchar(c), 8, 2, QLatin1Char('0'));
    // Up to four terminator zeros, fewer when capacity is nearly reached: 84 bytes at version 5
    // make 4 + 8 + 672 = 684 bits, so 4 zeros reach 688 exactly.
    bits += QString(qMin(4, capacityBits - bits.size()), QLatin1Char('0'));
    while (bits.size() % 8)
        bits += QLatin1Char('0');
    std::vector<uint8_t> bytes;
    // Each 8-character chunk is parsed in base 2, most significant digit first.
    for (int i = 0; i < bits.size(); i += 8)
        bytes.push_back(uint8_t(bits.mid(i, 8).toUInt(nullptr, 2)));
    return bytes;
}

// Penalty of mask plane m, module by module as the rules read.
int referencePenalty(const std::vector<uint8_t> &modules, int size, int n, int m)
{
    // Each byte holds eight mask planes; bit m is plane m, stored at x * size + y.
    auto dark = [&](int x, int y) { return (modules[size_t(x * size + y)] >> m) & 1; };
    int score = 0;
    // Direction 0 scans each line with the second coordinate fixed, direction 1 with the first
    // fixed, so runs and patterns count in both orientations.
    for (int direction = 0; direction < 2; ++direction)
        for (int a = 0; a < size; ++a) {
            std::vector<int> line;
            for (int b = 0; b < size; ++b)
                line.push_back(direction == 0 ? dark(b, a) : dark(a, b));
            // Every position where the last five modules agree scores, 3 for the first such
            // position of a run and 1 for each later one: a run of 7 scores at i = 4, 5, 6, giving
            // 3 + 1 + 1.
            bool previousClosedFive = false;
            for (int i = 0; i < size; ++i) {
                if (i >= 4) {
                    bool five = true;
                    for (int k = 1; k < 5; ++k)
                        five = five && line[size_t(i - k)] == line[size_t(i)];
                    if (five)
                        score += previousClosedFive ? 1 : 3;
                    previousClosedFive = five;
                }
                // Only the seven modules are matched, with no light neighbours required; a
                // position before the line reads light, which never matches the dark first
                // element, so a match lies wholly inside the line.
                const int pattern[7] = {1, 0, 1, 1, 1, 0, 1};
                bool finder = true;
                for (int k = 0; k < 7; ++k) {
                    const int at = i - 6 + k;
                    finder = finder && (at < 0 ? 0 : line[size_t(at)]) == pattern[k];
                }
                if (finder)
                    score += 40;
            }
        }
    // Each 2 x 2 block of one colour adds 3, and overlapping blocks each count.
    int darkCount = 0;
    for (int x = 0; x < size; ++x)
        for (int y = 0; y < size; ++y) {
            darkCount += dark(x, y);
            if (x + 1 < size && y + 1 < size) {
                const int c = dark(x, y);
                if (dark(x + 1, y) == c && dark(x, y + 1) == c && dark(x + 1, y + 1) == c)
                    score += 3;
            }
        }
    // Balance penalty from index 20 * darkCount / n: 700 dark of n = 1169 gives 14000 / 1169 = 11,
    // adding 10. The 21st entry covers darkCount equal to n.
    const int table[21]
        = {90, 80, 70, 60, 50, 40, 30, 20, 10, 0, 0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 90};
    return score + table[20 * darkCount / n];
}

// Runs fn with standard output sent to a file; returns what it wrote.
QByteArray captureStdout(const std::function<void()> &fn)
{
    QTemporaryFile file;
    // The marker never equals expected output, so the comparison fails.
    if (!file.open())
        return "<no temporary file>";
    // Flushed first so earlier buffered output does not land in the file.
    std::fflush(stdout);
    // Descriptor 1 is saved, pointed at the file while fn runs, then restored.
    const int saved = dup(1);
    dup2(file.handle(), 1);
    fn();
    // Flushed before restoring so everything fn printed reaches the file.
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    file.seek(0);
    return file.readAll();
}

} // namespace

// Each slot is one test; a slot ending in _data supplies the rows for its partner.
class TestQrcode : public QObject
{
    Q_OBJECT

private slots:
    void defaults();
    void emptyInputGivesOneLightModule();
    void dataCodewords_data();
    void dataCodewords();
    void overflowIsReportedAndNothingIsWritten();
    void formatBits_data();
    void formatBits();
    void darkModuleAndFormatCopies();
    void maskPenaltiesMatchTheRules_data();
    void maskPenaltiesMatchTheRules();
    void lowerMaskWinsATie();
    void readerDecodesEveryVersion_data();
    void readerDecodesEveryVersion();
    void versionsWithoutTablesGiveNoSymbol();
};

void TestQrcode::defaults()
{
    Qrcode qr;
    QCOMPARE(qr.ecLevel(), 'M');
    QCOMPARE(qr.mode(), 'B');
    QCOMPARE(qr.version(), 0);
    // Versions 41 and -1 leave the version at 0, while 40 is accepted.
    qr.setVersion(41);
    qr.setVersion(-1);
    QCOMPARE(qr.version(), 0);
    qr.setVersion(40);
    QCOMPARE(qr.version(), 40);
    // Level letters map to M 0, L 1, H 2, Q 3; a lowercase letter gives 0.
    QCOMPARE(Qrcode::ecIndex('M'), 0);
    QCOMPARE(Qrcode::ecIndex('L'), 1);
    QCOMPARE(Qrcode::ecIndex('H'), 2);
    QCOMPARE(Qrcode::ecIndex('Q'), 3);
    QCOMPARE(Qrcode::ecIndex('l'), 0);
    // First argument is the level index from ecIndex, second the version.
    QCOMPARE(Qrcode::dataCapacityBits(0, 5), 688);
    QCOMPARE(Qrcode::dataCapacityBits(1, 5), 864);
    QCOMPARE(Qrcode::dataCapacityBits(2, 5), 368);
    QCOMPARE(Qrcode::dataCapacityBits(3, 5), 496);
    QCOMPARE(Qrcode::dataCapacityBits(0, 12), 2320);
    const int totals[] = {134, 172, 196, 242, 292, 346, 404, 466};
    for (int v = 5; v <= 12; ++v) {
        QCOMPARE(Qrcode::totalCodewords(v), totals[v - 5]);
        // Seven remainder bits for versions 5 and 6, none for 7 to 12.
        QCOMPARE(Qrcode::remainderBits(v), v <= 6 ? 7 : 0);
        // Capacity divided by 8 is the number of data codewords: 688 / 8 = 86 at version 5.
        QCOMPARE(Qrcode::dataCapacityBits(0, v) / 8,
                 (QList<int> {86, 108, 124, 154, 182, 216, 254, 290}[v - 5]));
    }
}

void TestQrcode::emptyInputGivesOneLightModule()
{
    Qrcode qr;
    int size = -1;
    // Length 0, so the byte of "x" is not read; the result is a single light module with size 1.
    const QrMatrix matrix = qr.encode(bytesOf("x"), 0, size);
    QCOMPARE(size, 1);
    QCOMPARE(matrix.size(), 1);
    QCOMPARE(matrix.at(0, 0), uint8_t(0));
}

void TestQrcode::dataCodewords_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("setVersion");
    QTest::addColumn<int>("version");
    QTest::addColumn<int>("countBits");
    QTest::addColumn<int>("written"); // codewords before the padding
    // 684 bits: the terminator fills the 86 codewords exactly.
    QTest::newRow("84 bytes, v5") << 84 << 0 << 5 << 8 << 86;
    // 87 codewords, the last ending with the terminator, then 21 pads.
    QTest::newRow("85 bytes, v6") << 85 << 0 << 6 << 8 << 87;
    // An explicit version 6 must give the same codewords as the automatic choice.
    QTest::newRow("85 bytes, set v6") << 85 << 6 << 6 << 8 << 87;
    // 4 + 16 + 1448 = 1468 of 1728 bits.
    QTest::newRow("181 bytes, v10") << 181 << 0 << 10 << 16 << 184;
    // 4 + 8 + 8 + 4 = 24 bits, three codewords, then pads.
    QTest::newRow("1 byte, set v5") << 1 << 5 << 5 << 8 << 3;
    // 4 + 16 + 2296 = 2316 bits, plus 4 terminator zeros, fills all 2320 bits of version 12.
    QTest::newRow("287 bytes, v12") << 287 << 0 << 12 << 16 << 290;
}

void TestQrcode::dataCodewords()
{
    QFETCH(int, length);
    QFETCH(int, setVersion);
    QFETCH(int, version);
    QFETCH(int, countBits);
    QFETCH(int, written);
    // Seeded by length, so rows of equal length share data.
    const QByteArray data = randomBytes(length, quint32(length));
    Qrcode qr;
    // Version 0 lets dataCodewords choose one, checked against the expected version next.
    qr.setVersion(setVersion);
    const std::vector<uint8_t> words = qr.dataCodewords(bytesOf(data), length);
    QCOMPARE(qr.version(), version);
    const int capacity = Qrcode::dataCapacityBits(0, version);
    // The codewords always fill the level M capacity of the chosen version.
    QCOMPARE(int(words.size()), capacity / 8);
    const std::vector<uint8_t> prefix = expectedPrefix(data, countBits, capacity);
    QCOMPARE(int(prefix.size()), written);
    QVERIFY(std::equal(prefix.begin(), prefix.end(), words.begin()));
    // After the data, pad codewords alternate 236, 17, starting with 236.
    for (size_t i = prefix.size(); i < words.size(); ++i)
        QCOMPARE(int(words[i]), (i - prefix.size()) % 2 ? 17 : 236);
    if (length == 85)
        QCOMPARE(int(words.size() - prefix.size()), 21);
}

void TestQrcode::overflowIsReportedAndNothingIsWritten()
{
    // 85 bytes is one more than version 5 holds at level M.
    const QByteArray data = randomBytes(85, 1);
    Qrcode qr;
    qr.setVersion(5);
    int size = -1;
    QrMatrix matrix;
    // encode must print exactly "overflow", return an empty matrix and set size to 0.
    const QByteArray out = captureStdout([&] { matrix = qr.encode(bytesOf(data), 85, size); });
    QCOMPARE(out, QByteArray("overflow"));
    QVERIFY(matrix.isEmpty());
    QCOMPARE(size, 0);

    // Nothing up to version 40 holds it.
    const QByteArray huge(3000, 'a');
    // No version is fixed, so the automatic search at level H is what fails.
    Qrcode automatic;
    automatic.setEcLevel('H');
    const QByteArray out2
        = captureStdout([&] { matrix = automatic.encode(bytesOf(huge), huge.size(), size); });
    QCOMPARE(out2, QByteArray("overflow"));
    QVERIFY(matrix.isEmpty());
}

void TestQrcode::formatBits_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("bits");
    // Expected 15-bit format words for indices 0 to 31, compared digit by digit.
    const char *table[32] = {
        "101010000010010", "101000100100101", "101111001111100", "101101101001011",
        "100010111111001", "100000011001110", "100111110010111", "100101010100000",
        "111011111000100", "111001011110011", "111110110101010", "111100010011101",
        "110011000101111", "110001100011000", "110110001000001", "110100101110110",
        "001011010001001", "001001110111110", "001110011100111", "001100111010000",
        "000011101100010", "000001001010101", "000110100001100", "000100000111011",
        "011010101011111", "011000001101000", "011111100110001", "011101000000110",
        "010010010110100", "010000110000011", "010111011011010", "010101111101101",
    };
    for (int i = 0; i < 32; ++i)
        QTest::newRow(qPrintable(QString::number(i))) << i << QString::fromLatin1(table[i]);
}

void TestQrcode::formatBits()
{
    QFETCH(int, index);
    QFETCH(QString, bits);
    // Zero-padded to 15 binary digits so leading zeros count in the comparison.
    QCOMPARE(QStringLiteral("%1").arg(Qrcode::formatBits(index), 15, 2, QLatin1Char('0')), bits);
}

// The dark module at (8, size - 8) and both format copies carry the level M
// format bits of the chosen mask.
void TestQrcode::darkModuleAndFormatCopies()
{
    // Positions of the first copy, most significant bit first; coordinate 6 is skipped in both
    // directions.
    const int first[15][2] = {{0, 8}, {1, 8}, {2, 8}, {3, 8}, {4, 8}, {5, 8}, {7, 8}, {8, 8},
                              {8, 7}, {8, 5}, {8, 4}, {8, 3}, {8, 2}, {8, 1}, {8, 0}};
    for (int version = 5; version <= 12; ++version) {
        // Length is capacity minus version, so each version gets different data within capacity.
        const QByteArray data = randomBytes(kCapacityM[version - 5] - version, quint32(version));
        Qrcode qr;
        qr.setVersion(version);
        int size = 0;
        const QrMatrix matrix = qr.encode(bytesOf(data), data.size(), size);
        QCOMPARE(size, 17 + 4 * version);
        QCOMPARE(matrix.size(), size);
        QVERIFY(qr.mask() >= 0 && qr.mask() < 8);
        QCOMPARE(matrix.at(8, size - 8), uint8_t(1));
        const uint16_t format = Qrcode::formatBits(qr.mask());
        for (int i = 0; i < 15; ++i) {
            const uint8_t bit = (format >> (14 - i)) & 1;
            QCOMPARE(matrix.at(first[i][0], first[i][1]), bit);
            // Second copy: bits 0 to 6 run up column 8 from the bottom row, bits 7 to 14 run along
            // row 8 ending at column size - 1; for size 37, i = 7 is column 29.
            const int x = i < 7 ? 8 : size - 15 + i;
            const int y = i < 7 ? size - 1 - i : 8;
            QCOMPARE(matrix.at(x, y), bit);
        }
        // The second copy ends at row 8, column size - 1.
        QCOMPARE(matrix.at(size - 1, 8), uint8_t(format & 1));
    }
}

void TestQrcode::maskPenaltiesMatchTheRules_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("flipBits"); // how many random words are ANDed into a flip
    QTest::addColumn<quint32>("seed");
    // Sizes 37, 65 and 177 are versions 5, 12 and 40 (17 + 4 * version).
    QTest::newRow("v5 random") << 37 << 1 << 1u;
    QTest::newRow("v5 long runs") << 37 << 3 << 2u;
    QTest::newRow("v12 random") << 65 << 1 << 3u;
    QTest::newRow("v12 long runs") << 65 << 3 << 4u;
    QTest::newRow("v12 very long runs") << 65 << 5 << 5u;
    QTest::newRow("v40 long runs") << 177 << 3 << 6u;
}

// The eight planes scored at once agree with each plane scored on its own.
void TestQrcode::maskPenaltiesMatchTheRules()
{
    QFETCH(int, size);
    QFETCH(int, flipBits);
    QFETCH(quint32, seed);
    QRandomGenerator random(seed);
    std::vector<uint8_t> modules(size_t(size * size));
    // A running byte changes at each step by a flip mask ANDed from flipBits random bytes; more
    // ANDs clear more bits, so planes change less often and runs grow longer.
    uint8_t current = uint8_t(random.bounded(256));
    for (int pass = 0; pass < 2; ++pass) {
        for (int x = 0; x < size; ++x)
            for (int y = 0; y < size; ++y) {
                // pass 0 runs down the columns, pass 1 along the rows
                uint8_t flip = 0xff;
                for (int k = 0; k < flipBits; ++k)
                    flip &= uint8_t(random.bounded(256));
                current ^= flip;
                const size_t at = pass == 0 ? size_t(x * size + y) : size_t(y * size + x);
                // Pass 0 fills every plane along one axis; pass 1 XORs only planes 0 to 3 along
                // the other axis, so those planes get runs both ways.
                modules[at] = pass == 0 ? current : uint8_t(modules[at] ^ (current & 0x0f));
            }
    }
    // n is less than size * size, so the balance index differs from a count over the whole matrix.
    const int n = size * size - 200;
    const std::array<int, 8> penalties = Qrcode::maskPenalties(modules.data(), size, n);
    for (int m = 0; m < 8; ++m)
        QCOMPARE(penalties[size_t(m)], referencePenalty(modules, size, n, m));

    // Hand-made lines: a run of 7 light modules scores 3 + 2; a finder-like
    // stretch at the very start of a line scores 40 without a margin.
    std::vector<uint8_t> plain(size_t(size * size), 0x00);
    // Plane 0 becomes a checkerboard with no runs or 2 x 2 blocks; the loop below puts the finder
    // row in plane 1 at the line start.
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            plain[size_t(x * size + y)] = uint8_t(((x + y) % 2) ? 0x01 : 0x00);
    const int finder[7] = {1, 0, 1, 1, 1, 0, 1};
    for (int x = 0; x < 7; ++x)
        plain[size_t(x * size + 0)] = uint8_t(finder[x] ? 0x02 : 0x00);
    // With n = size * size the hand-made matrix checks the balance table over the whole matrix.
    const std::array<int, 8> handMade = Qrcode::maskPenalties(plain.data(), size, size * size);
    for (int m = 0; m < 8; ++m)
        QCOMPARE(handMade[size_t(m)], referencePenalty(plain, size, size * size, m));
}

void TestQrcode::lowerMaskWinsATie()
{
    // Lowest score 3 appears at masks 1, 2 and 7; the first, 1, is chosen.
    QCOMPARE(Qrcode::chooseMask({5, 3, 3, 4, 9, 9, 9, 3}), 1);
    QCOMPARE(Qrcode::chooseMask({2, 2, 2, 2, 2, 2, 2, 2}), 0);
    QCOMPARE(Qrcode::chooseMask({9, 9, 9, 9, 9, 9, 9, 1}), 7);
    // Identical planes score alike: mask 0.
    std::vector<uint8_t> same(37 * 37);
    QRandomGenerator random(7);
    for (uint8_t &m : same)
        m = random.bounded(2) ? 0xff : 0x00;
    const std::array<int, 8> penalties = Qrcode::maskPenalties(same.data(), 37, 37 * 37);
    QCOMPARE(Qrcode::chooseMask(penalties), 0);
}

void TestQrcode::readerDecodesEveryVersion_data()
{
    QTest::addColumn<char>("level");
    QTest::addColumn<int>("version");
    QTest::addColumn<int>("length");
    for (int v = 5; v <= 12; ++v) {
        const int most = kCapacityM[v - 5];
        // Full rows use the most bytes a version holds; short rows use 1 + version bytes.
        QTest::newRow(qPrintable(QStringLiteral("M v%1 full").arg(v))) << 'M' << v << most;
        QTest::newRow(qPrintable(QStringLiteral("M v%1 short").arg(v))) << 'M' << v << 1 + v;
    }
    // Level L, where generator tables exist (not versions 7 and 11).
    const int capacityL[] = {106, 134, 0, 192, 230, 271, 0, 367};
    for (int v : {5, 6, 8, 9, 10, 12})
        QTest::newRow(qPrintable(QStringLiteral("L v%1 full").arg(v)))
            << 'L' << v << capacityL[v - 5];
}

void TestQrcode::readerDecodesEveryVersion()
{
    QFETCH(char, level);
    QFETCH(int, version);
    QFETCH(int, length);
    for (quint32 seed = 0; seed < 4; ++seed) {
        // Seeds differ per version, so versions never share data.
        const QByteArray data = randomBytes(length, seed * 1000 + quint32(version));
        Qrcode qr;
        qr.setEcLevel(level);
        qr.setVersion(version);
        qr.setMode('B');
        int size = 0;
        const QrMatrix matrix = qr.encode(bytesOf(data), data.size(), size);
        QCOMPARE(size, 17 + 4 * version);
        bool ok = false;
        // Rendered at the default scale of 4 with the four-module margin; on failure the seed and
        // chosen mask are reported.
        const QByteArray decoded = qrtest::decode(qrtest::render(matrix), &ok);
        QVERIFY2(ok, qPrintable(QStringLiteral("seed %1, mask %2").arg(seed).arg(qr.mask())));
        QCOMPARE(decoded, data);
    }
}

// Tables exist for versions 5-12 only, and level L lacks E = 20.
void TestQrcode::versionsWithoutTablesGiveNoSymbol()
{
    const QByteArray data(20, 'k');
    const struct
    {
        char level;
        int version;
    } cases[] = {{'M', 0}, {'M', 4}, {'M', 13}, {'L', 7}, {'L', 11}, {'Q', 8}, {'H', 8}};
    for (const auto &c : cases) {
        Qrcode qr;
        qr.setEcLevel(c.level);
        qr.setVersion(c.version);
        int size = -1;
        const QrMatrix matrix = qr.encode(bytesOf(data), data.size(), size);
        QVERIFY(matrix.isEmpty());
        QCOMPARE(size, 0);
    }
}

// Runs the tests under QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestQrcode)
#include "tst_qrcode.moc"
