#pragma once

#include <QImage>
#include <QString>

// The QR code printed on an e-invoice: one pixel a module, black on white,
// with the quiet zone of four modules the standard asks for. Error
// correction level M; the address travels as bytes.
QImage verificationCode(const QString& address);
