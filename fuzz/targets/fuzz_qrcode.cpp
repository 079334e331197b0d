// The QR encoder on arbitrary bytes, at every version setting (0 = choose,
// 1-40, and values outside that range, which are ignored), every error
// correction letter and mode letter, reading its tables from the resources
// as the program does.
//
// Checked beyond "no crash, no sanitizer report":
//  - an empty input gives the 1 x 1 light matrix;
//  - at level M a symbol is made exactly when the version is 5-12 and the
//    data fits it (level L only where its tables exist); a symbol is 17 + 4 x version modules
//    on a side, holds only 0 and 1, carries the three finder patterns, and
//    an independent reader (ZXing) decodes it back to the input bytes.
#include "fuzzcheck.h"
#include "qrcode.h"

#include <ZXing/ReadBarcode.h>
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

bool finderAt(const BarCode::QrMatrix &m, int x0, int y0)
{
    for (int dx = 0; dx < 7; ++dx)
        for (int dy = 0; dy < 7; ++dy) {
            const bool ring = dx == 0 || dx == 6 || dy == 0 || dy == 6;
            const bool core = dx >= 2 && dx <= 4 && dy >= 2 && dy <= 4;
            if (m.at(x0 + dx, y0 + dy) != ((ring || core) ? 1 : 0))
                return false;
        }
    return true;
}

std::vector<uint8_t> decode(const BarCode::QrMatrix &m, bool *ok)
{
    const int scale = 2, margin = 4;
    const int side = (m.size() + 2 * margin) * scale;
    std::vector<uint8_t> pixels(size_t(side) * size_t(side), 255);
    for (int x = 0; x < m.size(); ++x)
        for (int y = 0; y < m.size(); ++y)
            if (m.at(x, y))
                for (int dy = 0; dy < scale; ++dy)
                    for (int dx = 0; dx < scale; ++dx)
                        pixels[size_t((y + margin) * scale + dy) * size_t(side)
                               + size_t((x + margin) * scale + dx)]
                            = 0;
    const ZXing::ImageView view(pixels.data(), side, side, ZXing::ImageFormat::Lum);
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    const ZXing::Result result = ZXing::ReadBarcode(view, hints);
    *ok = result.isValid();
    if (!*ok)
        return {};
    return std::vector<uint8_t>(result.bytes().begin(), result.bytes().end());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The encoder reports an overflow on standard output; keep the fuzzer's
    // own report (on standard error) readable.
    if (!std::freopen("/dev/null", "w", stdout))
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const int versionSetting = int(in.ConsumeIntegral<uint8_t>() % 44) - 2; // -2 .. 41
    static const char levels[] = {'M', 'L', 'Q', 'H', 'm', 'x'};
    const uint8_t levelPick = in.ConsumeIntegral<uint8_t>();
    const char level = levelPick < 240 ? levels[levelPick % 6] : char(levelPick);
    const char mode = in.ConsumeBool() ? 'B' : char(in.ConsumeIntegral<uint8_t>());
    const std::vector<uint8_t> bytes = in.ConsumeRemainingBytes<uint8_t>();
    const int length = int(bytes.size());

    BarCode::Qrcode qr;
    qr.setEcLevel(level);
    qr.setVersion(versionSetting);
    qr.setMode(mode);
    const int setting = (versionSetting >= 0 && versionSetting <= 40) ? versionSetting : 0;
    FUZZ_CHECK(qr.version() == setting);

    int side = -1;
    const BarCode::QrMatrix m = qr.encode(bytes.data(), length, side);
    if (length < 1) {
        FUZZ_CHECK(side == 1 && m.size() == 1 && m.at(0, 0) == 0);
        return 0;
    }
    FUZZ_CHECK(side == m.size());

    const int ec = BarCode::Qrcode::ecIndex(level);
    const int version = qr.version(); // the one chosen when the setting was 0
    auto fits = [&](int v) {
        return v >= 1 && v <= 40
            && BarCode::Qrcode::dataCapacityBits(ec, v) >= 4 + (v >= 10 ? 16 : 8) + 8 * length;
    };
    if (setting == 0) {
        // The smallest version that holds the data, when there is one.
        int smallest = 0;
        for (int v = 1; v <= 40 && !smallest; ++v)
            if (fits(v))
                smallest = v;
        if (smallest)
            FUZZ_CHECK(version == smallest);
    }
    // Level M has every table at versions 5-12; level L has its placement
    // files there but only the generator tables that level M needs too.
    const bool inRange = version >= 5 && version <= 12 && fits(version);
    if (ec == 0)
        FUZZ_CHECK((side > 0) == inRange);
    else
        FUZZ_CHECK(side == 0 || (inRange && ec == 1));
    if (side == 0)
        return 0;

    FUZZ_CHECK(side == 17 + 4 * version);
    for (int x = 0; x < side; ++x)
        for (int y = 0; y < side; ++y)
            FUZZ_CHECK(m.at(x, y) <= 1);
    FUZZ_CHECK(finderAt(m, 0, 0) && finderAt(m, side - 7, 0) && finderAt(m, 0, side - 7));
    FUZZ_CHECK(qr.mask() >= 0 && qr.mask() < 8);

    bool ok = false;
    const std::vector<uint8_t> back = decode(m, &ok);
    FUZZ_CHECK(ok);
    FUZZ_CHECK(back == bytes);
    return 0;
}
