#pragma once

#include <QString>
#include <QVector>

// One card of the sheet: the room's name as the desk shows it and the
// room's link.
struct GuestCardFace
{
    QString roomName;
    QString url; // http://ADDRESS:PORT/r/TOKEN
};

// Writes the cards to an A4 PDF (Qt's PDF writer), six to a page: each with
// the room's name, a QR code of its link from our own encoder, drawn as
// vector squares, and the line 扫码呼叫服务 / Scan to call service. The
// names and lines are PDF text (selectable), not pictures. false with a
// message when a link does not fit a QR code or the file cannot be written.
bool writeGuestCardSheet(const QString &path, const QVector<GuestCardFace> &cards, QString *error);
