// The QR data tables compiled into the resources under ":/qrcode_data/".

#include <QFile>
#include <QSet>
#include <QtTest>

#include <vector>

namespace {

// One row per QR version the tables cover: the version, its total codeword count and the remainder
// bits left after the last codeword.
struct VersionFacts
{
    int version;
    int total; // codewords
    int remainder;
};

// Versions 5 to 12 in order; only 5 and 6 have remainder bits, so for 7 to 12 the stream is
// exactly 8 * total bits.
const VersionFacts kVersions[] = {{5, 134, 7}, {6, 172, 7},  {7, 196, 0},  {8, 242, 0},
                                  {9, 292, 0}, {10, 346, 0}, {11, 404, 0}, {12, 466, 0}};

// A missing resource gives an empty array, so the size checks in each test fail before any byte is
// indexed, since QCOMPARE and QVERIFY return from the test function on failure.
QByteArray table(const QString &name)
{
    QFile file(QStringLiteral(":/qrcode_data/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// Modules per side: version 5 gives 17 + 20 = 37, version 12 gives 65.
int sideOf(int version)
{
    return 17 + 4 * version;
}

// Number of stream bits placed in the symbol, e.g. version 5: 8 * 134 + 7 = 1079; a version not in
// kVersions gives 0.
int dataModules(int version)
{
    for (const VersionFacts &v : kVersions)
        if (v.version == version)
            return 8 * v.total + v.remainder;
    return 0;
}

// A module position: x is the column, y the row.
struct Module
{
    int x;
    int y;
    bool operator==(const Module &o) const { return x == o.x && y == o.y; }
};

// A placement file keeps the x of stream bit p at byte p and its y at byte n + p, n being
// dataModules; the bytes are read unsigned.
Module placed(const QByteArray &file, int n, int p)
{
    return {uchar(file[p]), uchar(file[n + p])};
}

// GF(256) over x^8 + x^4 + x^3 + x^2 + 1, by shift and add.
int gfMul(int a, int b)
{
    int product = 0;
    // Each pass adds a when the low bit of b is set, then doubles a and reduces it by the field
    // polynomial 0x11d once it reaches bit 8, so a stays below 256; e.g. gfMul(2, 128): a reaches
    // 256 after seven doublings, which reduces to 256 ^ 0x11d = 29, and the last pass adds it,
    // giving 29.
    while (b) {
        if (b & 1)
            product ^= a;
        a <<= 1;
        if (a & 0x100)
            a ^= 0x11d;
        b >>= 1;
    }
    return product;
}

} // namespace

class TestQrTables : public QObject
{
    Q_OBJECT

private slots:
    void fileLengths_data();
    void fileLengths();
    void blockStructure_data();
    void blockStructure();
    void generatorTables_data();
    void generatorTables();
    void version5LevelLIsTheZigZag();
    void version5LevelMInterleavesBlocks();
    void placementFilesCoverTheDataModules_data();
    void placementFilesCoverTheDataModules();
    void versionInformation_data();
    void versionInformation();
    void timingLineOfEveryFrame_data();
    void timingLineOfEveryFrame();
};

// A placement file holds 3n bytes plus 30 format-position bytes, E and one total per block, e.g.
// qrv5_0 = 3 * 1079 + 31 + 2 = 3270 and qrv5_1 one byte less for its single block; a frame holds
// size rows of size characters plus a newline, 37 * 38 = 1406 for version 5; a generator table
// holds 256 rows of E bytes.
void TestQrTables::fileLengths_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("length");
    QTest::newRow("qrv5_0") << "qrv5_0.dat" << 3270;
    QTest::newRow("qrv5_1") << "qrv5_1.dat" << 3269;
    QTest::newRow("qrvfr5") << "qrvfr5.dat" << 1406;
    QTest::newRow("rsc16") << "rsc16.dat" << 4096;
    // n = 8 * 466 = 3728 for version 12, with eight block totals after E.
    QTest::newRow("qrv12_0") << "qrv12_0.dat" << 3 * 3728 + 31 + 8;
    QTest::newRow("qrvfr12") << "qrvfr12.dat" << 65 * 66;
    for (int e : {18, 22, 24, 26, 30})
        QTest::newRow(qPrintable(QStringLiteral("rsc%1").arg(e)))
            << QStringLiteral("rsc%1.dat").arg(e) << 256 * e;
    for (const VersionFacts &v : kVersions)
        QTest::newRow(qPrintable(QStringLiteral("qrvfr%1").arg(v.version)))
            << QStringLiteral("qrvfr%1.dat").arg(v.version)
            << sideOf(v.version) * (sideOf(v.version) + 1);
}

void TestQrTables::fileLengths()
{
    QFETCH(QString, name);
    QFETCH(int, length);
    QCOMPARE(table(name).size(), length);
}

// Each row: version, ec index (the second number in the file name), the E stored in the file and
// each block's total codewords; the totals add up to the version's total, e.g. version 8 ec 0: 60
// + 60 + 61 + 61 = 242.
void TestQrTables::blockStructure_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<int>("ec");
    QTest::addColumn<int>("e");
    QTest::addColumn<QList<int>>("totals");
    const struct
    {
        int version, ec, e;
        QList<int> totals;
    } rows[] = {
        {5, 0, 24, {67, 67}},
        {5, 1, 26, {134}},
        {6, 0, 16, {43, 43, 43, 43}},
        {6, 1, 18, {86, 86}},
        {7, 0, 18, {49, 49, 49, 49}},
        {7, 1, 20, {98, 98}},
        {8, 0, 22, {60, 60, 61, 61}},
        {8, 1, 24, {121, 121}},
        {9, 0, 22, {58, 58, 58, 59, 59}},
        {9, 1, 30, {146, 146}},
        {10, 0, 26, {69, 69, 69, 69, 70}},
        {10, 1, 18, {86, 86, 87, 87}},
        {11, 0, 30, {80, 81, 81, 81, 81}},
        {11, 1, 20, {101, 101, 101, 101}},
        {12, 0, 22, {58, 58, 58, 58, 58, 58, 59, 59}},
        {12, 1, 24, {116, 116, 117, 117}},
    };
    for (const auto &r : rows)
        QTest::newRow(qPrintable(QStringLiteral("qrv%1_%2").arg(r.version).arg(r.ec)))
            << r.version << r.ec << r.e << r.totals;
}

// E, the block totals and the second format copy (column 8 up from the
// bottom, then row 8 out to the right edge).
void TestQrTables::blockStructure()
{
    QFETCH(int, version);
    QFETCH(int, ec);
    QFETCH(int, e);
    QFETCH(QList<int>, totals);
    const QByteArray file = table(QStringLiteral("qrv%1_%2.dat").arg(version).arg(ec));
    const int n = dataModules(version);
    const int size = sideOf(version);
    // After the 3n placement bytes come 15 x and 15 y positions of the format characters, E at 3n
    // + 30, then one total per block.
    QCOMPARE(file.size(), 3 * n + 31 + totals.size());
    QCOMPARE(int(uchar(file[3 * n + 30])), e);
    QList<int> stored;
    for (int i = 3 * n + 31; i < file.size(); ++i)
        stored << uchar(file[i]);
    QCOMPARE(stored, totals);
    for (int i = 0; i < 15; ++i) {
        const int x = uchar(file[3 * n + i]);
        const int y = uchar(file[3 * n + 15 + i]);
        // Characters 1 to 7 go up column 8 from the bottom row (character 1 at y = size - 1);
        // characters 8 to 15 run along row 8 from x = size - 8 to the right edge, e.g. i = 7 gives
        // x = size - 8.
        const Module expected = i < 7 ? Module {8, size - 1 - i} : Module {size - 15 + i, 8};
        QVERIFY2((Module {x, y} == expected),
                 qPrintable(QStringLiteral("format character %1").arg(i + 1)));
    }
}

void TestQrTables::generatorTables_data()
{
    QTest::addColumn<int>("e");
    for (int e : {16, 18, 22, 24, 26, 30})
        QTest::newRow(qPrintable(QStringLiteral("rsc%1").arg(e))) << e;
}

// Row b holds b * g1 ... b * gE, row 0 the coefficients themselves, and
// x^E + g1 x^(E-1) + ... + gE vanishes at a^0 ... a^(E-1).
void TestQrTables::generatorTables()
{
    QFETCH(int, e);
    const QByteArray file = table(QStringLiteral("rsc%1.dat").arg(e));
    QCOMPARE(file.size(), 256 * e);
    // Byte i of row b is at b * E + i.
    auto at = [&](int row, int i) { return int(uchar(file[row * e + i])); };
    // Fixed expected values for the first four coefficients of the 16-codeword generator.
    if (e == 16) {
        QCOMPARE(at(1, 0), 59);
        QCOMPARE(at(1, 1), 13);
        QCOMPARE(at(1, 2), 104);
        QCOMPARE(at(1, 3), 189);
    }
    // Row 0 repeats row 1 instead of holding zero products.
    for (int i = 0; i < e; ++i)
        QCOMPARE(at(0, i), at(1, i));
    for (int b = 2; b < 256; ++b)
        for (int i = 0; i < e; ++i)
            QCOMPARE(at(b, i), gfMul(b, at(1, i)));
    // alpha runs over 2^0 ... 2^(E-1) by repeated doubling in the field.
    int alpha = 1;
    for (int r = 0; r < e; ++r) {
        int value = 1; // Horner, leading coefficient 1
        // Horner's rule: each step multiplies by alpha and adds the next coefficient at(1, i),
        // which is 1 * g(i+1).
        for (int i = 0; i < e; ++i)
            value = gfMul(value, alpha) ^ at(1, i);
        QVERIFY2(value == 0, qPrintable(QStringLiteral("a^%1 is no root").arg(r)));
        alpha = gfMul(alpha, 2);
    }
}

// One block: the file lists the modules in plain zig-zag order.
void TestQrTables::version5LevelLIsTheZigZag()
{
    // Version 5 is 37 modules a side; isFunction marks the three finder corners with separators
    // and format strips (9 or 8 modules each way), row and column 6 for timing, and the 5 by 5
    // alignment pattern centred on (30, 30).
    const int size = 37;
    auto isFunction = [&](int x, int y) {
        return (x < 9 && y < 9) || (x >= size - 8 && y < 9) || (x < 9 && y >= size - 8) || x == 6
            || y == 6 || (qAbs(x - 30) <= 2 && qAbs(y - 30) <= 2);
    };
    std::vector<Module> order;
    bool upward = true;
    // Column pairs from the right edge: 36, 34, ..., 8, then the pair that would start at timing
    // column 6 shifts to 5, so the last pair is columns 1 and 0.
    for (int right = size - 1; right > 0; right -= 2) {
        if (right == 6)
            --right;
        for (int i = 0; i < size; ++i) {
            const int y = upward ? size - 1 - i : i;
            // Within each row the right column of the pair comes before the left one.
            for (int x : {right, right - 1})
                if (!isFunction(x, y))
                    order.push_back({x, y});
        }
        upward = !upward;
    }
    const int n = dataModules(5);
    // The walk has to reach exactly the 1079 stream bits, which also checks isFunction.
    QCOMPARE(int(order.size()), n);
    const QByteArray file = table(QStringLiteral("qrv5_1.dat"));
    // One block: 31 bytes after the placement data plus a single total.
    QCOMPARE(file.size(), 3 * n + 32);
    for (int p = 0; p < n; ++p)
        QVERIFY2(placed(file, n, p) == order[size_t(p)],
                 qPrintable(QStringLiteral("bit %1").arg(p)));
}

// Two blocks of 43 data codewords: stream codeword 43 (block 2's first) is
// the second codeword of the interleaved sequence; the remainder bits keep
// their zig-zag places.
void TestQrTables::version5LevelMInterleavesBlocks()
{
    // Level M has two blocks of 67 codewords with E = 24 (see blockStructure), so 43 data and 24
    // error-correction codewords each; interleaving alternates the blocks' data codewords, then
    // their error-correction codewords. As qrv5_1 places codewords in order, its bit 8 * j + k is
    // bit k of the j-th interleaved codeword.
    const int n = dataModules(5);
    const QByteArray levelM = table(QStringLiteral("qrv5_0.dat"));
    const QByteArray zigzag = table(QStringLiteral("qrv5_1.dat"));
    // Checked first so that placed never indexes past the end of either file.
    QVERIFY(levelM.size() >= 3 * n && zigzag.size() >= 3 * n);
    for (int k = 0; k < 8; ++k) {
        QVERIFY(placed(levelM, n, k) == placed(zigzag, n, k)); // codeword 0
        QVERIFY(placed(levelM, n, 8 * 43 + k) == placed(zigzag, n, 8 + k)); // codeword 43
        QVERIFY(placed(levelM, n, 8 * 1 + k) == placed(zigzag, n, 16 + k)); // codeword 1
        // First error-correction codeword of block 2 (stream 86 + 24) follows
        // that of block 1 (stream 86) in the interleaved sequence.
        QVERIFY(placed(levelM, n, 8 * 86 + k) == placed(zigzag, n, 8 * 86 + k));
        QVERIFY(placed(levelM, n, 8 * 110 + k) == placed(zigzag, n, 8 * 87 + k));
    }
    // Bits 8 * 134 = 1072 to 1078 are remainder bits outside every codeword.
    for (int p = 8 * 134; p < n; ++p)
        QVERIFY(placed(levelM, n, p) == placed(zigzag, n, p));
}

void TestQrTables::placementFilesCoverTheDataModules_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<int>("ec");
    for (const VersionFacts &v : kVersions)
        for (int ec : {0, 1})
            QTest::newRow(qPrintable(QStringLiteral("qrv%1_%2").arg(v.version).arg(ec)))
                << v.version << ec;
}

// Every stream bit has its own module, none on a dark function module,
// the first is the bottom-right module, and the mask bits follow the eight
// mask conditions (i = row, j = column).
void TestQrTables::placementFilesCoverTheDataModules()
{
    QFETCH(int, version);
    QFETCH(int, ec);
    // The frame has rows of '0' and '1' characters, each followed by a newline, so module (x, y)
    // is at y * (size + 1) + x.
    const QByteArray file = table(QStringLiteral("qrv%1_%2.dat").arg(version).arg(ec));
    const QByteArray frame = table(QStringLiteral("qrvfr%1.dat").arg(version));
    const int n = dataModules(version);
    const int size = sideOf(version);
    QVERIFY(file.size() > 3 * n);
    QVERIFY(placed(file, n, 0) == (Module {size - 1, size - 1}));
    QSet<int> seen;
    for (int p = 0; p < n; ++p) {
        const Module m = placed(file, n, p);
        // x and y come from unsigned bytes, so only the upper bound needs checking.
        QVERIFY(m.x < size && m.y < size);
        QCOMPARE(frame[m.y * (size + 1) + m.x], '0');
        // seen holds distinct modules; its size reaching n at the end means no two stream bits
        // share one.
        seen.insert(m.y * size + m.x);
        const int i = m.y, j = m.x;
        const bool conditions[8] = {
            (i + j) % 2 == 0,
            i % 2 == 0,
            j % 3 == 0,
            (i + j) % 3 == 0,
            (i / 2 + j / 3) % 2 == 0,
            (i * j) % 2 + (i * j) % 3 == 0,
            ((i * j) % 2 + (i * j) % 3) % 2 == 0,
            ((i + j) % 2 + (i * j) % 3) % 2 == 0,
        };
        // Byte 2n + p holds one bit per mask condition: bit k for condition k.
        const int bits = uchar(file[2 * n + p]);
        for (int mask = 0; mask < 8; ++mask)
            QVERIFY2(bool(bits & (1 << mask)) == conditions[mask],
                     qPrintable(QStringLiteral("mask %1 at (%2, %3)").arg(mask).arg(j).arg(i)));
    }
    QCOMPARE(seen.size(), n);
}

void TestQrTables::versionInformation_data()
{
    QTest::addColumn<int>("version");
    // 18 characters for the 18 version-information bits.
    QTest::addColumn<QString>("bits"); // most significant first
    QTest::newRow("7") << 7 << "000111110010010100";
    QTest::newRow("8") << 8 << "001000010110111100";
    QTest::newRow("10") << 10 << "001010010011010011";
    QTest::newRow("12") << 12 << "001100011101100010";
}

// Bit i (0 = least significant) at row i / 3, column size - 11 + i % 3, and
// transposed.
void TestQrTables::versionInformation()
{
    QFETCH(int, version);
    QFETCH(QString, bits);
    const int size = sideOf(version);
    // Splitting on newlines gives the size rows plus an empty piece after the last newline, hence
    // more than size.
    const QList<QByteArray> lines = table(QStringLiteral("qrvfr%1.dat").arg(version)).split('\n');
    QVERIFY(lines.size() > size);
    QString topRight, bottomLeft;
    // i runs from 17 down to 0 so the text comes out most significant bit first; e.g. i = 17 reads
    // row 5, column size - 9 in the top-right block and row size - 9, column 5 in the bottom-left
    // one.
    for (int i = 17; i >= 0; --i) {
        topRight += QLatin1Char(lines[i / 3][size - 11 + i % 3]);
        bottomLeft += QLatin1Char(lines[size - 11 + i % 3][i / 3]);
    }
    QCOMPARE(topRight, bits);
    QCOMPARE(bottomLeft, bits);
}

void TestQrTables::timingLineOfEveryFrame_data()
{
    QTest::addColumn<int>("version");
    for (const VersionFacts &v : kVersions)
        QTest::newRow(qPrintable(QString::number(v.version))) << v.version;
}

void TestQrTables::timingLineOfEveryFrame()
{
    QFETCH(int, version);
    const int size = sideOf(version);
    const QByteArray frame = table(QStringLiteral("qrvfr%1.dat").arg(version));
    QCOMPARE(frame.size(), size * (size + 1));
    QByteArray timing;
    // Between the finders the timing row alternates starting dark; version 5 gives 37 - 16 = 21
    // characters, and 7 + 1 + 21 + 1 + 7 = 37.
    for (int i = 0; i < size - 16; ++i)
        timing += i % 2 ? '0' : '1';
    const QByteArray expected = "1111111"
                                "0"
        + timing
        + "0"
          "1111111";
    // Row 6 starts at 6 * (size + 1) and is compared with its newline.
    QCOMPARE(frame.mid(6 * (size + 1), size + 1), expected + '\n');
    // Rows must end in a bare newline, or the size + 1 row stride would not hold.
    QCOMPARE(frame.count('\r'), 0);
    // The dark module beside the bottom-left finder.
    QCOMPARE(frame[(size - 8) * (size + 1) + 8], '1');
}

QTEST_GUILESS_MAIN(TestQrTables)
#include "tst_qrtables.moc"
