#pragma once

#include <QQuickImageProvider>

// "image://QrImage/<text>": the text as a QR code (level M, byte mode,
// version 5-12 by the text's UTF-8 length), one pixel per module, turned a
// quarter turn counter-clockwise. Empty or over-long texts give a 64 x 64
// white image.
class CQrImageProvider : public QQuickImageProvider
{
public:
    CQrImageProvider();
    ~CQrImageProvider() override;

    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;

    // Smallest version 5-12 whose level-M byte capacity holds the length;
    // 0 when none does.
    static int versionForLength(int byteLength);
};
