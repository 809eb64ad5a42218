// The words of the console layer's own texts for the operator (ConsoleTexts):
// the run-time error report and the line before a console window that
// Windows opened for the program closes.
#pragma once

// Gives the console layer these words. ApplyCommandLine does it first, so
// that every end of either program has them.
void UseConsoleTexts();
