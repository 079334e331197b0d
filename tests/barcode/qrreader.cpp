/*
 * Test helpers around the ZXing reader: render draws a symbol matrix as a grayscale picture with a
 * light margin, asPaymentDialog reshapes a picture the way the payment dialog shows it, and decode
 * reads one QR code back as raw bytes. Together they let tests round-trip encoded symbols through
 * an independent reader.
 */
#include "qrreader.h"

#include <QPainter>

// The reader's coming text() API; we only read raw bytes.
#define ZX_USE_UTF8
#include <ZXing/ReadBarcode.h>

namespace qrtest {

QByteArray decode(const QImage &image, bool *ok)
{
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    // Lum reads one byte per pixel, so the image is converted first; bytesPerLine is the row
    // stride, because QImage pads each scanline to four bytes.
    const ZXing::ImageView view(gray.constBits(), gray.width(), gray.height(),
                                ZXing::ImageFormat::Lum, gray.bytesPerLine());
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    const ZXing::Result result = ZXing::ReadBarcode(view, hints);
    *ok = result.isValid();
    if (!*ok)
        return QByteArray();
    const auto &bytes = result.bytes();
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), int(bytes.size()));
}

QImage render(const BarCode::QrMatrix &matrix, int scale)
{
    const int margin = 4;
    // Margin on both sides: version 5 (37 modules) at scale 4 gives (37 + 8) * 4 = 180 pixels.
    const int side = (matrix.size() + 2 * margin) * scale;
    QImage image(side, side, QImage::Format_Grayscale8);
    image.fill(255);
    for (int x = 0; x < matrix.size(); ++x)
        for (int y = 0; y < matrix.size(); ++y)
            if (matrix.at(x, y))
                for (int dy = 0; dy < scale; ++dy) {
                    uchar *line = image.scanLine((y + margin) * scale + dy);
                    for (int dx = 0; dx < scale; ++dx)
                        line[(x + margin) * scale + dx] = 0;
                }
    return image;
}

QImage asPaymentDialog(const QImage &image)
{
    QImage square(200, 200, QImage::Format_ARGB32);
    square.fill(Qt::white);
    QPainter painter(&square);
    painter.drawImage(11, 11,
                      image.scaled(178, 178, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    painter.end();
    return square;
}

} // namespace qrtest
