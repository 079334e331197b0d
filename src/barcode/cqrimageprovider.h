#pragma once

#include <QQuickImageProvider>

// Placeholder until the QR image provider lands.
class CQrImageProvider : public QQuickImageProvider
{
public:
    CQrImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}
};
