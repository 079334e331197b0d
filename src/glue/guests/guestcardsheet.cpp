/*
 * Turns each card's link into a QR matrix, then paints the cards onto A4 pages at 600 dots per
 * inch. It fails early when any link is too long or the file cannot be opened for writing. Cards
 * sit two across and three down, centred on the page. Each card has a dashed cutting rectangle,
 * the elided room name, the code drawn module by module, and two caption lines.
 */
#include "guestcardsheet.h"

#include "qrcode.h"

#include <QFile>
#include <QFont>
#include <QPainter>
#include <QPdfWriter>

namespace {

// Most bytes of versions 5 to 12 at level M, byte mode (the encoder's
// tables).
constexpr int firstVersion = 5;
constexpr int capacity[] = {84, 106, 122, 152, 180, 213, 251, 287};

BarCode::QrMatrix encode(const QByteArray &text)
{
    // Takes the first listed capacity that is not below the link's byte length: a 100-byte link
    // skips 84, fits 106, and gets version 6. Past the last entry the version stays 0, and an
    // empty matrix tells the caller the link does not fit.
    int version = 0;
    for (int i = 0; i < int(std::size(capacity)) && version == 0; ++i)
        if (capacity[i] >= text.size())
            version = firstVersion + i;
    if (version == 0)
        return {};
    BarCode::Qrcode encoder;
    encoder.setEcLevel('M');
    encoder.setVersion(version);
    encoder.setMode('B');
    int size = 0;
    return encoder.encode(reinterpret_cast<const uint8_t *>(text.constData()), text.size(), size);
}

} // namespace

bool writeGuestCardSheet(const QString &path, const QVector<GuestCardFace> &cards, QString *error)
{
    const auto fail = [error](const QString &message) {
        if (error)
            *error = message;
        return false;
    };
    if (cards.isEmpty())
        return fail(QStringLiteral("no rooms to make cards for"));
    QVector<BarCode::QrMatrix> codes;
    for (const GuestCardFace &c : cards) {
        codes.append(encode(c.url.toUtf8()));
        if (codes.last().isEmpty())
            return fail(QStringLiteral("the link %1 is too long for a QR code").arg(c.url));
    }
    {
        // QPdfWriter reports no failure: the file is tried first.
        QFile probe(path);
        if (!probe.open(QIODevice::WriteOnly))
            return fail(QStringLiteral("cannot write %1").arg(path));
    }
    QPdfWriter pdf(path);
    pdf.setPageSize(QPageSize(QPageSize::A4));
    pdf.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    pdf.setResolution(600);
    pdf.setTitle(QStringLiteral("Korvella guest cards"));
    pdf.setCreator(QStringLiteral("Korvella"));
    QPainter p;
    if (!p.begin(&pdf))
        return fail(QStringLiteral("cannot write %1").arg(path));
    // Drawing units per millimetre, about 23.6 at 600 dpi.
    const double mm = pdf.resolution() / 25.4;
    const double cardW = 95 * mm, cardH = 92 * mm;
    // Two 95 mm cards across 210 mm leave 10 mm on each side; three 92 mm rows in 297 mm leave
    // 10.5 mm above and below.
    const double left = (210 * mm - 2 * cardW) / 2, top = (297 * mm - 3 * cardH) / 2;
    QFont nameFont(QStringLiteral("WenQuanYi Micro Hei"));
    nameFont.setPixelSize(int(9 * mm));
    nameFont.setBold(true);
    QFont lineFont(QStringLiteral("WenQuanYi Micro Hei"));
    lineFont.setPixelSize(int(4.6 * mm));
    QFont smallFont(QStringLiteral("WenQuanYi Micro Hei"));
    smallFont.setPixelSize(int(3.6 * mm));
    for (int i = 0; i < cards.size(); ++i) {
        // i = 6 starts a second page in slot 0; i = 7 gives slot 1, the right column of the first
        // row.
        if (i > 0 && i % 6 == 0)
            pdf.newPage();
        const int slot = i % 6;
        const QRectF card(left + (slot % 2) * cardW, top + (slot / 2) * cardH, cardW, cardH);
        // The cutting line.
        p.setPen(QPen(QColor(160, 160, 160), 0.2 * mm, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(card.adjusted(1 * mm, 1 * mm, -1 * mm, -1 * mm));
        p.setPen(Qt::black);
        p.setFont(nameFont);
        const QRectF nameBox(card.left() + 4 * mm, card.top() + 4 * mm, card.width() - 8 * mm,
                             12 * mm);
        // Names wider than the box are cut with an ellipsis rather than overflowing it.
        const QString name = QFontMetricsF(nameFont).elidedText(cards.at(i).roomName,
                                                                Qt::ElideRight, nameBox.width());
        p.drawText(nameBox, Qt::AlignCenter, name);
        // The code, with its quiet zone of four modules.
        const BarCode::QrMatrix &m = codes.at(i);
        const double side = 52 * mm;
        // The 52 mm square holds the matrix plus four modules of margin on each side; a 37-module
        // matrix gets modules of 52/45, about 1.16 mm.
        const double module = side / (m.size() + 8);
        const QPointF origin(card.center().x() - side / 2 + 4 * module,
                             card.top() + 17 * mm + 4 * module);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        for (int x = 0; x < m.size(); ++x)
            for (int y = 0; y < m.size(); ++y)
                if (m.at(x, y))
                    p.drawRect(QRectF(origin.x() + x * module, origin.y() + y * module,
                                      module + 0.01 * mm, module + 0.01 * mm));
        p.setPen(Qt::black);
        p.setFont(lineFont);
        p.drawText(QRectF(card.left(), card.top() + 70 * mm, card.width(), 7 * mm), Qt::AlignCenter,
                   QStringLiteral("扫码呼叫服务"));
        p.setFont(smallFont);
        p.drawText(QRectF(card.left(), card.top() + 77 * mm, card.width(), 6 * mm), Qt::AlignCenter,
                   QStringLiteral("Scan to call service"));
    }
    // end() is where a failed write shows up.
    if (!p.end())
        return fail(QStringLiteral("cannot write %1").arg(path));
    return true;
}
