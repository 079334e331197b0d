#pragma once

#include <QByteArray>
#include <QImage>

#include "qrcode.h"

namespace qrtest {

// Decodes the one QR code in the image with ZXing; sets ok to whether a
// symbol was found and returns its raw bytes.
QByteArray decode(const QImage &image, bool *ok);

// The matrix drawn as a reader would see it printed: scale pixels per
// module and a four-module light margin.
QImage render(const BarCode::QrMatrix &matrix, int scale = 4);

// The image as the payment dialog shows it: scaled to 178 x 178 without
// smoothing, centred on a 200 x 200 white square.
QImage asPaymentDialog(const QImage &image);

} // namespace qrtest
