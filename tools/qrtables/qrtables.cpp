// qrtables OUTDIR
//
// Writes the QR code data tables that the encoder reads from the program's
// resources (":/qrcode_data/"):
//   qrv<V>_<ec>.dat  placement of every stream bit, mask bits, second format
//                    copy, E and block totals (V 5..12, ec 0 = M, 1 = L)
//   qrvfr<V>.dat     dark function modules, one text line of "0"/"1" per row
//   rsc<E>.dat       256 rows of E bytes: b * g1 ... b * gE in GF(256)
// Everything follows from the QR Code rules; nothing is read from elsewhere.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------- GF(256)

struct Gf256
{
    // Doubled to 512 entries so that mul can index log[a] + log[b] (at most 254 + 254 = 508)
    // directly, without reducing modulo 255.
    uint8_t exp[512];
    uint8_t log[256];

    Gf256()
    {
        int x = 1;
        // Walks the powers of 2 in the field, so exp[i] is 2^i and log inverts it; for example,
        // log[2] = 1 and exp[2] = 4, so mul(2, 2) returns 4.
        for (int i = 0; i < 255; ++i) {
            exp[i] = static_cast<uint8_t>(x);
            log[x] = static_cast<uint8_t>(i);
            x <<= 1;
            if (x & 0x100)
                x ^= 0x11d; // x^8 + x^4 + x^3 + x^2 + 1
        }
        // Copies the first 255 powers, since exp repeats with period 255.
        for (int i = 255; i < 512; ++i)
            exp[i] = exp[i - 255];
        // log[0] has no meaning; mul never reads it because it returns 0 for a zero operand first.
        log[0] = 0;
    }

    uint8_t mul(uint8_t a, uint8_t b) const
    {
        if (a == 0 || b == 0)
            return 0;
        return exp[log[a] + log[b]];
    }
};

// The field is built once, on the first call, and shared by every later caller.
const Gf256 &gf()
{
    static const Gf256 field;
    return field;
}

// Coefficients g1 ... gE of (x - a^0)(x - a^1)...(x - a^(E-1)) = x^E + g1 x^(E-1) + ... + gE.
std::vector<uint8_t> generatorPolynomial(int e)
{
    // Multiplies in one factor (x + a^i) per round, growing g by one coefficient each time; for
    // example, e = 2 gives [1, 3, 2], and the call returns {3, 2}.
    std::vector<uint8_t> g(1, 1); // highest power first
    for (int i = 0; i < e; ++i) {
        const uint8_t root = gf().exp[i];
        std::vector<uint8_t> next(g.size() + 1, 0);
        for (size_t k = 0; k < g.size(); ++k) {
            next[k] ^= g[k]; // * x
            next[k + 1] ^= gf().mul(g[k], root); // * a^i (minus is plus)
        }
        g.swap(next);
    }
    // Drops the leading coefficient, which is always 1, so the result holds exactly e values.
    return std::vector<uint8_t>(g.begin() + 1, g.end());
}

// ---------------------------------------------------------------- symbol geometry

struct LevelBlocks
{
    // Error correction codewords per block; placementFile takes each block's data count as its
    // total minus e.
    int e;
    std::vector<int> totals;
};

struct VersionInfo
{
    int version;
    int totalCodewords;
    // Extra modules after the codewords; placementFile maps them to the last modules of the
    // zig-zag order.
    int remainderBits;
    // Alignment pattern centre coordinates, used as both the x and y lists, so every (cx, cy) pair
    // is a candidate centre.
    std::vector<int> alignment;
    LevelBlocks levels[2]; // [0] = M, [1] = L
};

std::vector<int> repeat(int value, int count)
{
    return std::vector<int>(static_cast<size_t>(count), value);
}

const std::vector<VersionInfo> &versions()
{
    // clang-format off
    static const std::vector<VersionInfo> table = {
        {5, 134, 7, {6, 30}, {{24, {67, 67}}, {26, {134}}}},
        {6, 172, 7, {6, 34}, {{16, repeat(43, 4)}, {18, {86, 86}}}},
        {7, 196, 0, {6, 22, 38}, {{18, repeat(49, 4)}, {20, {98, 98}}}},
        {8, 242, 0, {6, 24, 42}, {{22, {60, 60, 61, 61}}, {24, {121, 121}}}},
        {9, 292, 0, {6, 26, 46}, {{22, {58, 58, 58, 59, 59}}, {30, {146, 146}}}},
        {10, 346, 0, {6, 28, 50}, {{26, {69, 69, 69, 69, 70}}, {18, {86, 86, 87, 87}}}},
        {11, 404, 0, {6, 30, 54}, {{30, {80, 81, 81, 81, 81}}, {20, repeat(101, 4)}}},
        {12, 466, 0, {6, 32, 58}, {{22, {58, 58, 58, 58, 58, 58, 59, 59}}, {24, {116, 116, 117, 117}}}},
    };
    // clang-format on
    return table;
}

// main writes one rsc file per degree listed here.
const int kGeneratorDegrees[] = {16, 18, 22, 24, 26, 30};

class Grid
{
public:
    // Cells are row-major at y * size + x and all start at 0; at, fill and their callers do no
    // bounds checks.
    explicit Grid(int size) : m_size(size), m_cells(static_cast<size_t>(size * size), 0) { }
    int size() const { return m_size; }
    // (x = column, y = row)
    uint8_t &at(int x, int y) { return m_cells[static_cast<size_t>(y * m_size + x)]; }
    uint8_t at(int x, int y) const { return m_cells[static_cast<size_t>(y * m_size + x)]; }

private:
    int m_size;
    std::vector<uint8_t> m_cells;
};

// Marks the rectangle [x0, x0 + w) x [y0, y0 + h) in grid.
void fill(Grid &grid, int x0, int y0, int w, int h, uint8_t value)
{
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x)
            grid.at(x, y) = value;
}

// True for the three centre pairs that would sit on the top-left, bottom-left and top-right
// finders; the (last, last) corner keeps its pattern.
bool alignmentOnFinder(const VersionInfo &v, int cx, int cy)
{
    const int first = v.alignment.front();
    const int last = v.alignment.back();
    return (cx == first && cy == first) || (cx == first && cy == last)
        || (cx == last && cy == first);
}

// 18-bit version information: V << 12 | BCH remainder.
uint32_t versionBits(int version)
{
    uint32_t rem = static_cast<uint32_t>(version);
    for (int i = 0; i < 12; ++i)
        rem = (rem << 1) ^ ((rem >> 11) * 0x1f25);
    return (static_cast<uint32_t>(version) << 12) | (rem & 0xfff);
}

// 1 where a module belongs to a function pattern, the format areas or the
// version information.
Grid functionModules(const VersionInfo &v)
{
    const int size = 17 + 4 * v.version;
    Grid grid(size);
    // Each symbol is 17 + 4V modules wide; for example, V5 gives 37, and the 9 x 9 block covers
    // the finder, its separator and both format strips.
    fill(grid, 0, 0, 9, 9, 1); // top-left finder, separator, format
    fill(grid, size - 8, 0, 8, 9, 1); // top-right
    // Nine columns wide and eight rows tall so that (8, size - 8), the dark module set in frame,
    // is included.
    fill(grid, 0, size - 8, 9, 8, 1); // bottom-left with the dark module
    fill(grid, 0, 6, size, 1, 1); // timing row
    fill(grid, 6, 0, 1, size, 1); // timing column
    for (int cy : v.alignment)
        for (int cx : v.alignment)
            if (!alignmentOnFinder(v, cx, cy))
                fill(grid, cx - 2, cy - 2, 5, 5, 1);
    // Only versions 7 and up carry the two 3 x 6 version information blocks, which frame fills bit
    // by bit.
    if (v.version >= 7) {
        fill(grid, size - 11, 0, 3, 6, 1);
        fill(grid, 0, size - 11, 6, 3, 1);
    }
    return grid;
}

// 1 exactly at the dark function modules.
Grid frame(const VersionInfo &v)
{
    const int size = 17 + 4 * v.version;
    Grid grid(size);
    // Each finder is drawn as a dark 7 x 7 square, then a light 5 x 5 square, then a dark 3 x 3
    // core.
    const int finders[3][2] = {{0, 0}, {size - 7, 0}, {0, size - 7}};
    for (const auto &f : finders) {
        fill(grid, f[0], f[1], 7, 7, 1);
        fill(grid, f[0] + 1, f[1] + 1, 5, 5, 0);
        fill(grid, f[0] + 2, f[1] + 2, 3, 3, 1);
    }
    // Timing modules run from 8 to size - 9 and are dark at even indices; for example, at size 37
    // that is 8, 10, ..., 28.
    for (int i = 8; i <= size - 9; i += 2) {
        grid.at(i, 6) = 1;
        grid.at(6, i) = 1;
    }
    for (int cy : v.alignment)
        for (int cx : v.alignment)
            if (!alignmentOnFinder(v, cx, cy)) {
                fill(grid, cx - 2, cy - 2, 5, 5, 1);
                fill(grid, cx - 1, cy - 1, 3, 3, 0);
                grid.at(cx, cy) = 1;
            }
    grid.at(8, size - 8) = 1;
    if (v.version >= 7) {
        const uint32_t bits = versionBits(v.version);
        for (int i = 0; i < 18; ++i) {
            const uint8_t bit = (bits >> i) & 1;
            // Bit i goes to column size - 11 + i % 3, row i / 3 at the top right, and the
            // bottom-left copy swaps x and y; zero bits write 0 over the already clear cells.
            grid.at(size - 11 + i % 3, i / 3) = bit;
            grid.at(i / 3, size - 11 + i % 3) = bit;
        }
    }
    return grid;
}

struct Position
{
    // One byte is enough because the largest symbol here, V12, is 65 modules wide.
    uint8_t x;
    uint8_t y;
};

// The zig-zag order of the data modules.
std::vector<Position> zigzag(const Grid &function)
{
    const int size = function.size();
    std::vector<Position> order;
    bool upward = true;
    // Walks two-column strips from the right edge, alternating up and down and taking the right
    // column of each row first; only modules that functionModules leaves at 0 are recorded.
    for (int right = size - 1; right >= 1; right -= 2) {
        // The vertical timing column 6 is skipped by shifting to the strip (5, 4); the loop then
        // continues with (3, 2) and (1, 0).
        if (right == 6)
            right = 5;
        for (int step = 0; step < size; ++step) {
            const int y = upward ? size - 1 - step : step;
            for (int x = right; x >= right - 1; --x)
                if (!function.at(x, y))
                    order.push_back({static_cast<uint8_t>(x), static_cast<uint8_t>(y)});
        }
        upward = !upward;
    }
    return order;
}

uint8_t maskBits(int x, int y)
{
    const int i = y; // row
    const int j = x; // column
    // Each condition is one of the eight standard QR mask patterns, with i as the row and j as the
    // column.
    const bool cond[8] = {
        (i + j) % 2 == 0,
        i % 2 == 0,
        j % 3 == 0,
        (i + j) % 3 == 0,
        (i / 2 + j / 3) % 2 == 0,
        (i * j) % 2 + (i * j) % 3 == 0,
        ((i * j) % 2 + (i * j) % 3) % 2 == 0,
        ((i + j) % 2 + (i * j) % 3) % 2 == 0,
    };
    uint8_t bits = 0;
    // Bit m of the result is set where mask pattern m would invert the module.
    for (int m = 0; m < 8; ++m)
        if (cond[m])
            bits |= static_cast<uint8_t>(1u << m);
    return bits;
}

// ---------------------------------------------------------------- files

bool writeFile(const std::string &path, const std::string &bytes)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "qrtables: cannot write %s\n", path.c_str());
        return false;
    }
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose runs even after a short write, and the result is false unless both the write and the
    // close succeeded.
    return std::fclose(f) == 0 && ok;
}

std::string placementFile(const VersionInfo &v, int ecIndex)
{
    const LevelBlocks &level = v.levels[ecIndex];
    const int size = 17 + 4 * v.version;
    const int total = v.totalCodewords;
    // Expected number of data modules; for example, V5 gives 8 * 134 + 7 = 1079. A mismatch with
    // the zig-zag count stops the whole program.
    const int n = 8 * total + v.remainderBits;
    const std::vector<Position> order = zigzag(functionModules(v));
    if (static_cast<int>(order.size()) != n) {
        std::fprintf(stderr, "qrtables: version %d has %zu data modules, expected %d\n", v.version,
                     order.size(), n);
        std::exit(1);
    }

    // Block-sequential stream position of every codeword slot of the
    // interleaved sequence: slot q holds stream codeword streamOf[q].
    const int blocks = static_cast<int>(level.totals.size());
    // Stream layout is block-sequential: all blocks' data codewords one after another, followed by
    // each block's e ECC codewords in turn.
    std::vector<int> dataStart(blocks), eccStart(blocks);
    int dataTotal = 0;
    for (int b = 0; b < blocks; ++b) {
        dataStart[b] = dataTotal;
        dataTotal += level.totals[b] - level.e;
    }
    for (int b = 0; b < blocks; ++b)
        eccStart[b] = dataTotal + b * level.e;
    if (dataTotal + blocks * level.e != total) {
        std::fprintf(stderr, "qrtables: block totals of version %d do not add up\n", v.version);
        std::exit(1);
    }
    std::vector<int> slotOfStream(total);
    int q = 0;
    int longest = 0;
    for (int b = 0; b < blocks; ++b)
        longest = std::max(longest, level.totals[b] - level.e);
    // Interleaves column by column, and blocks that run out of data are skipped; for example, V8 M
    // has data lengths 38, 38, 39, 39, so at i = 38 only the last two blocks fill slots 152 and
    // 153, and ECC starts at slot 154.
    for (int i = 0; i < longest; ++i)
        for (int b = 0; b < blocks; ++b)
            if (i < level.totals[b] - level.e)
                slotOfStream[dataStart[b] + i] = q++;
    for (int i = 0; i < level.e; ++i)
        for (int b = 0; b < blocks; ++b)
            slotOfStream[eccStart[b] + i] = q++;

    std::vector<Position> stream(n);
    for (int c = 0; c < total; ++c)
        for (int k = 0; k < 8; ++k)
            stream[8 * c + k] = order[8 * slotOfStream[c] + k];
    // Remainder bits carry no codeword and keep their zig-zag positions.
    for (int p = 8 * total; p < n; ++p)
        stream[p] = order[p];

    std::string out;
    // Reserves exactly the bytes written: n each for x, y and masks, then 15 x and 15 y format
    // positions, the e byte and one byte per block.
    out.reserve(static_cast<size_t>(3 * n + 31 + blocks));
    for (const Position &pos : stream)
        out.push_back(static_cast<char>(pos.x));
    for (const Position &pos : stream)
        out.push_back(static_cast<char>(pos.y));
    for (const Position &pos : stream)
        out.push_back(static_cast<char>(maskBits(pos.x, pos.y)));
    // Second format copy: characters 1-7 up column 8 from the bottom,
    // characters 8-15 along row 8 to the right edge.
    std::vector<Position> format;
    for (int i = 0; i < 7; ++i)
        format.push_back({8, static_cast<uint8_t>(size - 1 - i)});
    for (int i = 0; i < 8; ++i)
        format.push_back({static_cast<uint8_t>(size - 8 + i), 8});
    for (const Position &pos : format)
        out.push_back(static_cast<char>(pos.x));
    for (const Position &pos : format)
        out.push_back(static_cast<char>(pos.y));
    // e and the block totals (at most 146) fit in one byte each; blocks is not written, so a
    // reader infers it from the file length.
    out.push_back(static_cast<char>(level.e));
    for (int t : level.totals)
        out.push_back(static_cast<char>(t));
    return out;
}

std::string frameFile(const VersionInfo &v)
{
    const Grid grid = frame(v);
    std::string out;
    for (int y = 0; y < grid.size(); ++y) {
        for (int x = 0; x < grid.size(); ++x)
            out.push_back(grid.at(x, y) ? '1' : '0');
        out.push_back('\n');
    }
    return out;
}

std::string generatorFile(int e)
{
    const std::vector<uint8_t> g = generatorPolynomial(e);
    std::string out;
    // Each output row is e bytes long; for b of 1 and up, the byte at b * e + k holds b times the
    // (k + 1)th coefficient in GF(256).
    out.reserve(static_cast<size_t>(256 * e));
    for (int b = 0; b < 256; ++b)
        for (uint8_t coefficient : g)
            out.push_back(static_cast<char>(
                b == 0 ? coefficient : gf().mul(static_cast<uint8_t>(b), coefficient)));
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: qrtables OUTDIR\n");
        return 2;
    }
    const std::string dir = std::string(argv[1]) + "/";
    bool ok = true;
    for (const VersionInfo &v : versions()) {
        for (int ec = 0; ec < 2; ++ec)
            ok = writeFile(dir + "qrv" + std::to_string(v.version) + "_" + std::to_string(ec)
                               + ".dat",
                           placementFile(v, ec))
                && ok;
        ok = writeFile(dir + "qrvfr" + std::to_string(v.version) + ".dat", frameFile(v)) && ok;
    }
    for (int e : kGeneratorDegrees)
        ok = writeFile(dir + "rsc" + std::to_string(e) + ".dat", generatorFile(e)) && ok;
    // Returns 0 only if every file was written and closed; a missing argument returns 2 instead.
    return ok ? 0 : 1;
}
