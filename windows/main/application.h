#pragma once

class QApplication;

// Names, language and settings of the program, before any window exists:
// Qt's own dialogs and buttons speak Polish, and every caption is exactly
// the window's own (no program name appended by the platform).
void configureApplication(QApplication& app);
