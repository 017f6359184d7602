#pragma once

#include <QString>
#include <QStringList>

#include <stdexcept>

// An amount that cannot be written in words (negative, 10^12 zł or more,
// not a number). No text is produced.
class ConversionError : public std::runtime_error {
public:
    explicit ConversionError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// The amount in Polish words, for the "Słownie:" line of printed documents:
// 1234.5 -> "tysiąc dwieście trzydzieści cztery zł pięćdziesiąt gr".
// Grosze beyond two decimals are cut, not rounded. The decimal separator is
// the locale's, as in the amount's text form.
QString KwotaSlownie(double amount);

// The routine's parts, kept as plain functions.
namespace slownie {
QString Jednosci(int digit);
QString Nastki(int digit);
QString Dziesiatki(int digit);
QString Setki(int digit);
QString NazwaGrupy(int remainingDigits, int value);
QString UsunJeden(const QString& text, const QString& groupName);
QStringList Rozdziel(const QString& text, const QString& separator);
} // namespace slownie
