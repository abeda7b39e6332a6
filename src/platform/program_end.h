#pragma once
// Seam for the end of the program. The program really ends; tests install a handler that
// throws ProgramEnded, which no procedure handler swallows.
#include <functional>

struct ProgramEnded {
    int code = 0;
};

// The exit code of an end caused by an error; an end the user asked for is 0.
inline constexpr int CodeFinSurErreur = 1;

// Ends the program at once with the given exit code (never returns). What was set with
// SetAvantFinProgramme runs first.
[[noreturn]] void FinProgramme(int code = 0);
// Installs the handler that FinProgramme calls; it must not return. Empty puts the real one back.
void SetFinProgramme(std::function<void(int)> handler);

// What every end runs last, whichever way it comes (FinProgramme, the return from the event loop,
// a signal's own end): a higher layer keeps its log there. Empty: nothing.
void SetAvantFinProgramme(std::function<void()> avant);
void AvantFinProgramme();
