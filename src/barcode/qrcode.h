#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace BarCode {

// A square QR symbol: module (x, y) with x the column (0 = left) and y the
// row (0 = top) is 1 when dark and 0 when light. No quiet zone. A matrix of
// size 0 means "no symbol".
class QrMatrix
{
public:
    QrMatrix() = default;
    explicit QrMatrix(int size);

    int size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    uint8_t at(int x, int y) const { return m_modules[static_cast<std::size_t>(x * m_size + y)]; }
    void set(int x, int y, uint8_t value)
    {
        m_modules[static_cast<std::size_t>(x * m_size + y)] = value;
    }
    // The modules of column x, from the top row down.
    const uint8_t *column(int x) const
    {
        return m_modules.data() + static_cast<std::size_t>(x * m_size);
    }

private:
    int m_size = 0;
    std::vector<uint8_t> m_modules; // column after column
};

// Table-driven QR Code encoder (byte mode). Placement, frame and
// Reed-Solomon generator tables come from ":/qrcode_data/" (written by
// tools/qrtables at build time: versions 5-12 at levels M and L).
class Qrcode
{
public:
    Qrcode();
    virtual ~Qrcode();

    // 'L', 'M', 'Q' or 'H'; anything else counts as 'M'.
    void setEcLevel(char level) { m_ecLevel = level; }
    // 'B' (8-bit bytes) is the only mode; other letters are stored and ignored.
    void setMode(char mode) { m_mode = mode; }
    // 1-40, or 0 to choose the smallest version that holds the data.
    void setVersion(int version);

    char ecLevel() const { return m_ecLevel; }
    char mode() const { return m_mode; }
    int version() const { return m_version; }
    // The mask pattern chosen by the last successful encode, -1 before.
    int mask() const { return m_mask; }

    // Encodes length bytes. Sets size to the symbol's side (17 + 4 x version).
    // length < 1 gives a 1 x 1 light matrix. When the data does not fit the
    // version ("overflow" on standard output) or a table is missing, the
    // result is empty and size 0.
    QrMatrix encode(const uint8_t *data, int length, int &size);

    // Steps up to the data codewords: segment, version choice (stored in the
    // version setting), terminator, padding. Empty on overflow.
    std::vector<uint8_t> dataCodewords(const uint8_t *data, int length);

    // 0 for M, 1 for L, 2 for H, 3 for Q.
    static int ecIndex(char level);
    // Data capacity in bits of a version (1-40) at an EC index.
    static int dataCapacityBits(int ecIndex, int version);
    static int totalCodewords(int version);
    static int remainderBits(int version);
    // The 15 masked format-information bits for EC index x 8 + mask,
    // bit 14 = first character.
    static uint16_t formatBits(int index);

    // Penalty of each of the eight mask planes of a module matrix stored
    // column after column (bit m of a byte = module colour under mask m).
    // dataModules is the number of data and remainder modules.
    static std::array<int, 8> maskPenalties(const uint8_t *modules, int size, int dataModules);
    // Index of the lowest penalty; the lower mask wins a tie.
    static int chooseMask(const std::array<int, 8> &penalties);

private:
    char m_ecLevel = 'M';
    char m_mode = 'B';
    int m_version = 0;
    int m_mask = -1;
};

} // namespace BarCode
