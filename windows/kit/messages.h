#pragma once

#include <QString>

// The program's own error box: the text, the caption "Błąd" (or the
// caller's), the error icon and a single OK button. Callers then end their
// handler with Abort().
int MsgErrorCaption(const QString& text, const QString& caption);
void MsgError(const QString& text);
