#pragma once

#include "core/errors.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <stdexcept>

// An amount that cannot be written in words (negative, 10^12 zł or more).
// No text is produced.
class ConversionError : public UserError {
public:
    using UserError::UserError;
};

// An amount in grosze in Polish words, for the "Słownie:" line of printed
// documents: 123450 -> "tysiąc dwieście trzydzieści cztery zł pięćdziesiąt gr".
QString KwotaSlownie(qint64 grosze);
// An amount in zł is not taken: it would be cut to whole grosze unseen.
QString KwotaSlownie(double) = delete;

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
