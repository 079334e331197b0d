/*
 * Encodes bytes as a QR symbol in byte mode. dataCodewords picks the smallest version that fits
 * when none is set, stores it in m_version, and lays out the mode, count, data, terminator and pad
 * codewords. encode then reads that version's placement, frame and Reed-Solomon tables from
 * resources and appends each block's error-correction codewords. It places every bit under all
 * eight masks at once, one mask per bit of a module byte, and scores the eight planes with
 * maskPenalties. It keeps the lowest, writes the format bits and overlays the fixed frame. A table
 * that is missing or disagrees with the others gives an empty matrix.
 */
#include "qrcode.h"

#include <QByteArray>
#include <QResource>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace BarCode {

namespace {

constexpr int kMinVersion = 1;
constexpr int kMaxVersion = 40;

// Error-correction codewords per block and number of blocks of every
// version, one row per EC index (M, L, H, Q); index 0 is unused.
constexpr int8_t kEccPerBlock[4][41] = {
    {-1, 10, 16, 26, 18, 24, 16, 18, 22, 22, 26, 30, 22, 22, 24, 24, 28, 28, 26, 26, 26,
     26, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28},
    {-1, 7,  10, 15, 20, 26, 18, 20, 24, 30, 18, 20, 24, 26, 30, 22, 24, 28, 30, 28, 28,
     28, 28, 30, 30, 26, 28, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
    {-1, 17, 28, 22, 16, 22, 28, 26, 26, 24, 28, 24, 28, 22, 24, 24, 30, 28, 28, 26, 28,
     30, 24, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
    {-1, 13, 22, 18, 26, 18, 24, 18, 22, 20, 24, 28, 26, 24, 20, 30, 24, 28, 28, 26, 30,
     28, 30, 30, 30, 30, 28, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
};
// Same row order as kEccPerBlock; an entry times the matching kEccPerBlock entry is the number of
// error-correction codewords of that version and level.
constexpr int8_t kBlockCount[4][41] = {
    {-1, 1,  1,  1,  2,  2,  4,  4,  4,  5,  5,  5,  8,  9,  9,  10, 10, 11, 13, 14, 16,
     17, 17, 18, 20, 21, 23, 25, 26, 28, 29, 31, 33, 35, 37, 38, 40, 43, 45, 47, 49},
    {-1, 1, 1, 1,  1,  1,  2,  2,  2,  2,  4,  4,  4,  4,  4,  6,  6,  6,  6,  7, 8,
     8,  9, 9, 10, 12, 12, 12, 13, 14, 15, 16, 17, 18, 19, 19, 20, 21, 22, 24, 25},
    {-1, 1,  1,  2,  4,  4,  4,  5,  6,  8,  8,  11, 11, 16, 16, 18, 16, 19, 21, 25, 25,
     25, 34, 30, 32, 35, 37, 40, 42, 45, 48, 51, 54, 57, 60, 63, 66, 70, 74, 77, 81},
    {-1, 1,  1,  2,  2,  4,  4,  6,  6,  8,  8,  8,  10, 12, 16, 12, 17, 16, 18, 21, 20,
     23, 23, 25, 27, 29, 34, 34, 35, 38, 40, 43, 45, 48, 51, 53, 56, 59, 62, 65, 68},
};

// Modules left for data and remainder bits once the function patterns,
// format and version areas are taken.
constexpr int rawDataModules(int version)
{
    // For example, version 1 gives (16 + 128) x 1 + 64 = 208 modules, so 26 codewords and no
    // remainder bits.
    int result = (16 * version + 128) * version + 64;
    if (version >= 2) {
        const int alignments = version / 7 + 2;
        // Version 2 has 2 alignment terms: 384 - ((50 - 10) x 2 - 55) = 359, which gives 44
        // codewords and 7 remainder bits.
        result -= (25 * alignments - 10) * alignments - 55;
        if (version >= 7)
            result -= 36; // two version-information blocks
    }
    return result;
}

// Positions (column, row) of the 15 format characters, first copy.
constexpr uint8_t kFirstFormatCopy[15][2]
    = {{0, 8}, {1, 8}, {2, 8}, {3, 8}, {4, 8}, {5, 8}, {7, 8}, {8, 8},
       {8, 7}, {8, 5}, {8, 4}, {8, 3}, {8, 2}, {8, 1}, {8, 0}};

// Indexed by the dark share in twentieths (0-20). Half dark (index 10) or 9/20 costs nothing, and
// each twentieth further off costs 10 more.
constexpr int kBalancePenalty[21]
    = {90, 80, 70, 60, 50, 40, 30, 20, 10, 0, 0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 90};

// spread[b] puts bit m of b into byte lane m, so adding spread values counts
// set bits of all eight planes at once (up to 255 additions per lane).
struct SpreadTable
{
    uint64_t lanes[256];
    // For example, b = 5 (bits 0 and 2) gives lanes[5] = 0x10001: one in lane 0 and one in lane 2.
    constexpr SpreadTable() : lanes()
    {
        for (int b = 0; b < 256; ++b) {
            uint64_t v = 0;
            for (int m = 0; m < 8; ++m)
                if (b & (1 << m))
                    v |= uint64_t(1) << (8 * m);
            lanes[b] = v;
        }
    }
};
constexpr SpreadTable kSpread;

// Adds each byte lane into its plane's count and clears the accumulator. Callers must flush before
// any lane passes 255; in encode a side is at most 177 modules, so flushing once per line is
// enough.
inline void flushLanes(uint64_t &lanes, int (&counts)[8])
{
    for (int m = 0; m < 8; ++m)
        counts[m] += static_cast<int>((lanes >> (8 * m)) & 0xff);
    lanes = 0;
}

QByteArray readTable(const QString &path)
{
    // A missing resource gives an empty array, which callers reject through their size checks.
    const QResource resource(path);
    if (!resource.isValid())
        return QByteArray();
    return resource.uncompressedData();
}

// Writes bit strings most significant bit first into a fixed buffer.
class BitWriter
{
public:
    explicit BitWriter(std::vector<uint8_t> &bytes) : m_bytes(bytes) { }
    // ORs in only the set bits, so the buffer must start zeroed. It relies on the caller to size
    // the buffer, which dataCodewords does by checking the bit count against capacity first.
    void put(uint32_t value, int bits)
    {
        for (int i = bits - 1; i >= 0; --i, ++m_bit)
            if ((value >> i) & 1)
                m_bytes[static_cast<size_t>(m_bit >> 3)]
                    |= static_cast<uint8_t>(0x80 >> (m_bit & 7));
    }

private:
    std::vector<uint8_t> &m_bytes;
    int64_t m_bit = 0;
};

} // namespace

// A negative size becomes 0, and every module starts light.
QrMatrix::QrMatrix(int size)
    : m_size(size > 0 ? size : 0), m_modules(static_cast<size_t>(m_size) * m_size, 0)
{ }

Qrcode::Qrcode() = default;

Qrcode::~Qrcode() = default;

void Qrcode::setVersion(int version)
{
    // An out-of-range version is ignored, and the previous setting stays.
    if (version >= 0 && version <= kMaxVersion)
        m_version = version;
}

int Qrcode::ecIndex(char level)
{
    switch (level) {
    case 'L': return 1;
    case 'H': return 2;
    case 'Q': return 3;
    default: return 0;
    }
}

int Qrcode::totalCodewords(int version)
{
    return rawDataModules(version) / 8;
}

int Qrcode::remainderBits(int version)
{
    return rawDataModules(version) % 8;
}

int Qrcode::dataCapacityBits(int ecIndex, int version)
{
    // Out-of-range arguments give 0 bits.
    if (ecIndex < 0 || ecIndex > 3 || version < kMinVersion || version > kMaxVersion)
        return 0;
    // The data capacity is the codewords left once all blocks' error-correction codewords are
    // taken.
    const int ecc = kEccPerBlock[ecIndex][version] * kBlockCount[ecIndex][version];
    return (totalCodewords(version) - ecc) * 8;
}

uint16_t Qrcode::formatBits(int index)
{
    // Five data bits: EC index x 8 + mask, so level L (index 1) with mask 3 gives 11.
    const uint32_t data = static_cast<uint32_t>(index) & 0x1f;
    uint32_t rem = data;
    // Ten shift-and-reduce steps leave the 10-bit remainder of data x 2^10.
    for (int i = 0; i < 10; ++i)
        rem = (rem << 1) ^ ((rem >> 9) * 0x537); // BCH(15, 5)
    return static_cast<uint16_t>(((data << 10) | (rem & 0x3ff)) ^ 0x5412);
}

std::vector<uint8_t> Qrcode::dataCodewords(const uint8_t *data, int length)
{
    if (!data || length < 1)
        return {};
    const int ec = ecIndex(m_ecLevel);
    // Mode indicator (4 bits), 8-bit count (16 bits from version 10), data.
    const int64_t baseBits = 4 + 8 + 8 * int64_t(length);
    auto extraCountBits = [](int version) { return version >= 10 ? 8 : 0; };

    int version = m_version;
    if (version == 0) {
        // The first version whose capacity holds the bits wins, so the result is the smallest.
        for (int v = kMinVersion; v <= kMaxVersion; ++v)
            if (dataCapacityBits(ec, v) >= baseBits + extraCountBits(v)) {
                version = v;
                break;
            }
        if (version == 0) {
            std::fputs("overflow", stdout);
            return {};
        }
        // Stored so that encode, which reads m_version afterwards, uses the same version.
        m_version = version;
    }
    const int64_t totalBits = baseBits + extraCountBits(version);
    const int capacity = dataCapacityBits(ec, version);
    // Also catches an explicit version too small for the data.
    if (totalBits > capacity) {
        std::fputs("overflow", stdout);
        return {};
    }

    // capacity is a multiple of 8, so the buffer is exactly the data codewords.
    std::vector<uint8_t> codewords(static_cast<size_t>(capacity / 8), 0);
    BitWriter writer(codewords);
    writer.put(4, 4);
    writer.put(static_cast<uint32_t>(length), 8 + extraCountBits(version));
    for (int i = 0; i < length; ++i)
        writer.put(data[i], 8);
    // The terminator (up to four zero bits) and the zero bits that complete
    // the last byte are already zero; pad codewords follow.
    const int64_t usedBits = std::min<int64_t>(totalBits + 4, capacity);
    uint8_t pad = 236;
    for (size_t i = static_cast<size_t>((usedBits + 7) / 8); i < codewords.size(); ++i) {
        codewords[i] = pad;
        pad = pad == 236 ? 17 : 236;
    }
    return codewords;
}

std::array<int, 8> Qrcode::maskPenalties(const uint8_t *modules, int size, int dataModules)
{
    int run3[8] = {}, run1[8] = {}, finder[8] = {}, blocks[8] = {}, dark[8] = {};

    // Rows and columns, each line on its own; h0 is the newest module.
    auto scanLine = [&](const uint8_t *first, int stride) {
        uint64_t lanes3 = 0, lanes1 = 0, lanesFinder = 0;
        unsigned h0 = 0, h1 = 0, h2 = 0, h3 = 0, h4 = 0, h5 = 0, h6 = 0;
        unsigned previousRun = 0;
        for (int i = 0; i < size; ++i) {
            h6 = h5;
            h5 = h4;
            h4 = h3;
            h3 = h2;
            h2 = h1;
            h1 = h0;
            h0 = first[static_cast<ptrdiff_t>(i) * stride];
            if (i >= 4) {
                // Bit m is set where the last five modules of plane m have the same colour.
                const unsigned run = ~((h0 ^ h1) | (h0 ^ h2) | (h0 ^ h3) | (h0 ^ h4)) & 0xffu;
                lanes3 += kSpread.lanes[run & ~previousRun];
                lanes1 += kSpread.lanes[run & previousRun];
                previousRun = run;
            }
            // dark, light, dark, dark, dark, light, dark (symmetric)
            lanesFinder += kSpread.lanes[h6 & ~h5 & h4 & h3 & h2 & ~h1 & h0 & 0xffu];
        }
        flushLanes(lanes3, run3);
        flushLanes(lanes1, run1);
        flushLanes(lanesFinder, finder);
    };
    for (int x = 0; x < size; ++x)
        scanLine(modules + static_cast<ptrdiff_t>(x) * size, 1);
    for (int y = 0; y < size; ++y)
        scanLine(modules + y, size);

    // Dark modules are counted per column. Each column x with x + 1 < size is then compared with
    // its right neighbour for 2 x 2 squares of one colour.
    for (int x = 0; x < size; ++x) {
        const uint8_t *left = modules + static_cast<ptrdiff_t>(x) * size;
        uint64_t lanesDark = 0;
        for (int y = 0; y < size; ++y)
            lanesDark += kSpread.lanes[left[y]];
        flushLanes(lanesDark, dark);
        // The last column has no right neighbour, so only its dark count is taken.
        if (x + 1 == size)
            break;
        const uint8_t *right = left + size;
        uint64_t lanesBlocks = 0;
        for (int y = 0; y + 1 < size; ++y) {
            const unsigned a = left[y];
            const unsigned same
                = ~((a ^ left[y + 1]) | (a ^ right[y]) | (a ^ right[y + 1])) & 0xffu;
            lanesBlocks += kSpread.lanes[same];
        }
        flushLanes(lanesBlocks, blocks);
    }

    std::array<int, 8> penalties {};
    for (int m = 0; m < 8; ++m) {
        int64_t share = dataModules > 0 ? int64_t(20) * dark[m] / dataModules : 0;
        if (share > 20)
            share = 20;
        penalties[static_cast<size_t>(m)]
            = 3 * run3[m] + run1[m] + 40 * finder[m] + 3 * blocks[m] + kBalancePenalty[share];
    }
    return penalties;
}

int Qrcode::chooseMask(const std::array<int, 8> &penalties)
{
    int best = 0;
    // The comparison is strict, so the lower mask keeps a tie.
    for (int m = 1; m < 8; ++m)
        if (penalties[static_cast<size_t>(m)] < penalties[static_cast<size_t>(best)])
            best = m;
    return best;
}

QrMatrix Qrcode::encode(const uint8_t *data, int length, int &size)
{
    // Empty input gives a 1 x 1 light matrix and size 1; every later failure leaves size 0.
    if (!data || length < 1) {
        size = 1;
        return QrMatrix(1);
    }
    size = 0;
    const std::vector<uint8_t> dataWords = dataCodewords(data, length);
    if (dataWords.empty())
        return QrMatrix();
    const int ec = ecIndex(m_ecLevel);
    const int version = m_version;
    // For example, version 5 gives a side of 37 modules.
    const int side = 17 + 4 * version;
    const int total = totalCodewords(version);
    // n equals rawDataModules(version): every data and remainder module, each with its own
    // placement entry.
    const int n = 8 * total + remainderBits(version);

    // Placement: X[n], Y[n], maskbits[n], format copy (15 + 15), E, block totals.
    const QByteArray placement
        = readTable(QStringLiteral(":/qrcode_data/qrv%1_%2.dat").arg(version).arg(ec));
    // Needs the three n-byte arrays, 30 format bytes, e and at least one block byte.
    if (placement.size() < 3 * n + 32)
        return QrMatrix();
    const auto *px = reinterpret_cast<const uint8_t *>(placement.constData());
    const uint8_t *py = px + n;
    const uint8_t *pmask = px + 2 * n;
    const uint8_t *formatX = px + 3 * n;
    const uint8_t *formatY = formatX + 15;
    const int e = px[3 * n + 30];
    std::vector<int> blockTotals;
    int blockSum = 0;
    // Block totals run to a zero byte, the end of the table, or 128 entries, whichever comes
    // first.
    for (int i = 3 * n + 31; i < placement.size() && blockTotals.size() < 128; ++i) {
        const int t = px[i];
        if (t == 0)
            break;
        // Each block must hold at least one data codeword beyond its e error-correction codewords.
        if (t <= e)
            return QrMatrix();
        blockTotals.push_back(t);
        blockSum += t;
    }
    // The blocks must add up to the version's codewords, and their data parts to exactly the
    // codewords dataCodewords made.
    if (e == 0 || blockSum != total
        || total - e * static_cast<int>(blockTotals.size()) != static_cast<int>(dataWords.size()))
        return QrMatrix();

    const QByteArray frame = readTable(QStringLiteral(":/qrcode_data/qrvfr%1.dat").arg(version));
    const QByteArray generator = readTable(QStringLiteral(":/qrcode_data/rsc%1.dat").arg(e));
    // The frame is side lines of side characters plus one separator each; the generator is 256
    // rows of e bytes, one row per feedback byte.
    if (frame.size() != side * (side + 1) || generator.size() != 256 * e)
        return QrMatrix();
    const auto *gen = reinterpret_cast<const uint8_t *>(generator.constData());

    // Reed-Solomon, block after block; the stream is the data codewords
    // followed by the error-correction codewords of each block in turn.
    std::vector<uint8_t> stream(static_cast<size_t>(total), 0);
    std::copy(dataWords.begin(), dataWords.end(), stream.begin());
    uint8_t *ecc = stream.data() + dataWords.size();
    const uint8_t *blockData = dataWords.data();
    for (int t : blockTotals) {
        // k data codewords of this block, taken in order from dataWords.
        const int k = t - e;
        for (int i = 0; i < k; ++i) {
            // A shift register divides by the generator. The feedback byte selects a precomputed
            // row of e bytes that is XORed into the shifted register.
            const uint8_t f = blockData[i] ^ ecc[0];
            std::memmove(ecc, ecc + 1, static_cast<size_t>(e - 1));
            ecc[e - 1] = 0;
            if (f) {
                const uint8_t *row = gen + static_cast<size_t>(f) * e;
                for (int j = 0; j < e; ++j)
                    ecc[j] ^= row[j];
            }
        }
        blockData += k;
        // The next block's register sits right after this one, so the error-correction codewords
        // of all blocks follow the data in block order.
        ecc += e;
    }

    // Every module byte holds the eight mask planes at once.
    std::vector<uint8_t> modules(static_cast<size_t>(side) * side, 0);
    for (int p = 0; p < n; ++p) {
        if (px[p] >= side || py[p] >= side)
            return QrMatrix();
        // Bits are taken most significant first; positions past 8 x total are remainder bits and
        // stay 0.
        const bool bit
            = p < 8 * total && ((stream[static_cast<size_t>(p >> 3)] >> (7 - (p & 7))) & 1);
        // pmask[p] holds module p under each mask for a 0 bit, and its complement serves a 1 bit,
        // so bit m is the data bit XOR mask m.
        modules[static_cast<size_t>(px[p] * side + py[p])]
            = bit ? static_cast<uint8_t>(255 - pmask[p]) : pmask[p];
    }

    const int mask = chooseMask(maskPenalties(modules.data(), side, n));

    // Format bits are written after the mask is chosen, so they take no part in the penalty.
    const uint16_t format = formatBits(ec * 8 + mask);
    for (int i = 0; i < 15; ++i) {
        // 255 or 0 sets the same colour in every plane, so the chosen plane reads it whatever the
        // mask.
        const uint8_t value = ((format >> (14 - i)) & 1) ? 255 : 0;
        if (formatX[i] >= side || formatY[i] >= side)
            return QrMatrix();
        // The first copy's fixed positions skip column 6 and row 6; the second copy's positions
        // come from the table.
        modules[static_cast<size_t>(kFirstFormatCopy[i][0] * side + kFirstFormatCopy[i][1])]
            = value;
        modules[static_cast<size_t>(formatX[i] * side + formatY[i])] = value;
    }

    QrMatrix result(side);
    const char *lines = frame.constData();
    for (int x = 0; x < side; ++x)
        for (int y = 0; y < side; ++y) {
            // The frame is stored row after row, one line per row, and '1' is dark; a module is
            // dark when the frame or the chosen plane says so.
            const bool dark = lines[y * (side + 1) + x] == '1'
                || ((modules[static_cast<size_t>(x * side + y)] >> mask) & 1);
            result.set(x, y, dark ? 1 : 0);
        }
    // The mask and size are set only on success.
    m_mask = mask;
    size = side;
    return result;
}

} // namespace BarCode
