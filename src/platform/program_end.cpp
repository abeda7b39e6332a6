/*
 * Keeps two process-wide callbacks and runs them at the program's end: the "before" hook first,
 * then the installed handler, then std::exit.
 */
#include "platform/program_end.h"

#include <cstdlib>

namespace {
std::function<void(int)>& handler() {
    static std::function<void(int)> h;
    return h;
}
std::function<void()>& avant() {
    static std::function<void()> a;
    return a;
}
}  // namespace

void AvantFinProgramme() {
    if (avant()) avant()();
}

void FinProgramme(int code) {
    AvantFinProgramme();
    if (handler()) handler()(code);
    // Reached when no handler is installed or the handler returns.
    std::exit(code);
}

void SetFinProgramme(std::function<void(int)> h) { handler() = std::move(h); }
void SetAvantFinProgramme(std::function<void()> a) { avant() = std::move(a); }
