/*
 * Turns an address into a picture of its QR code: libqrencode computes the modules, and the loops
 * copy them into a one-bit image with a light margin.
 */
#include "core/documents/verificationcode.h"

#include "core/errors.h"

#include <qrencode.h>

#include <memory>

QImage verificationCode(const QString& address) {
    const QByteArray text = address.toUtf8();
    // Version 0 lets the library pick the smallest size that holds the text.
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString8bit(text.constData(), 0, QR_ECLEVEL_M), &QRcode_free);
    if (!code)
        throw DbError(QStringLiteral("Nie można utworzyć kodu QR dla %1.").arg(address));
    constexpr int kQuietZone = 4;
    const int modules = code->width;
    // A code 21 modules wide gives an image of 29 by 29 pixels.
    QImage image(modules + 2 * kQuietZone, modules + 2 * kQuietZone, QImage::Format_Mono);
    image.fill(1); // white
    image.setColor(0, qRgb(0, 0, 0));
    image.setColor(1, qRgb(255, 255, 255));
    for (int y = 0; y < modules; ++y)
        for (int x = 0; x < modules; ++x)
            if (code->data[y * modules + x] & 1) // the module is dark
                image.setPixel(x + kQuietZone, y + kQuietZone, 0);
    return image;
}
