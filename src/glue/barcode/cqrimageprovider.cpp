#include "cqrimageprovider.h"

#include "qrcode.h"

#include <QColor>
#include <QDebug>

namespace {

constexpr int kFirstVersion = 5;
// Most bytes of versions 5 to 12 at level M, byte mode.
constexpr int kCapacity[] = {84, 106, 122, 152, 180, 213, 251, 287};

QImage whiteImage(int side)
{
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(QColor(QStringLiteral("white")));
    return image;
}

} // namespace

CQrImageProvider::CQrImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) { }

CQrImageProvider::~CQrImageProvider() = default;

int CQrImageProvider::versionForLength(int byteLength)
{
    for (int i = 0; i < int(sizeof(kCapacity) / sizeof(kCapacity[0])); ++i)
        if (kCapacity[i] >= byteLength)
            return kFirstVersion + i;
    return 0;
}

QImage CQrImageProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize)
{
    Q_UNUSED(requestedSize)
    // The text travels percent-encoded inside the image URL (the dialog
    // encodes it); Qt's URL handling decodes only part of it on the way, so
    // it is decoded here in full. A plain text without "%" is unchanged.
    const QByteArray text = QByteArray::fromPercentEncoding(id.toUtf8());
    const int length = text.size();
    if (length == 0)
        return whiteImage(64);
    const int version = versionForLength(length);
    if (version == 0) {
        qDebug() << "Text Lenght:" << length
                 << ", Cannot handle this Qr version (available: 5 - 12).";
        return whiteImage(64);
    }
    const int side = 17 + 4 * version;
    if (size)
        *size = QSize(side, side);
    QImage image = whiteImage(side);

    BarCode::Qrcode encoder;
    encoder.setEcLevel('M');
    encoder.setVersion(version);
    encoder.setMode('B');
    int matrixSize = 0;
    const BarCode::QrMatrix matrix
        = encoder.encode(reinterpret_cast<const uint8_t *>(text.constData()), length, matrixSize);
    if (matrix.isEmpty() || matrix.size() != side)
        return image;

    // A quarter turn counter-clockwise: pixel (c, r) shows module (s-1-r, c).
    for (int r = 0; r < side; ++r) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(r));
        const uint8_t *column = matrix.column(side - 1 - r);
        for (int c = 0; c < side; ++c)
            line[c] = column[c] ? 0xFF000000u : 0xFFFFFFFFu;
    }
    return image;
}
