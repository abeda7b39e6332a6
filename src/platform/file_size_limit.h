#pragma once
// Under a file-size limit (ulimit -f), a write past it sends SIGXFSZ, whose default ends the
// process at once, core and all, before the write can fail: nothing is said and a transaction in
// flight is cut. Ignored, the write fails with EFBIG, which the callers tell as a lack of room (the
// record manager's 18, the log's full disk). A handler someone installed is left as it is.
// Only the system's headers: the workbook reader, which links nothing of ours, calls it too.
#include <cerrno>
#include <csignal>
#include <cstring>

inline void IgnorerSignalTailleFichier() {
    struct sigaction actuelle {};
    if (::sigaction(SIGXFSZ, nullptr, &actuelle) == 0 && actuelle.sa_handler == SIG_DFL) {
        struct sigaction ignorer {};
        ignorer.sa_handler = SIG_IGN;
        sigemptyset(&ignorer.sa_mask);
        ::sigaction(SIGXFSZ, &ignorer, nullptr);
    }
}

// A system error that means the write had no room: no space, a quota, the file-size limit.
inline bool SansPlace(int erreur) { return erreur == ENOSPC || erreur == EDQUOT || erreur == EFBIG; }

// A write's failure in the tools' words: a lack of room (no space, a quota, the file-size limit) is
// a full disk, whatever the system calls it; anything else the system's own words.
inline const char* CauseEcriture(int erreur) {
    switch (erreur) {
        case ENOSPC:
            return "disque plein";
        case EDQUOT:
            return "disque plein (quota atteint)";
        case EFBIG:
            return "disque plein (limite de taille de fichier atteinte)";
        default:
            return std::strerror(erreur);
    }
}
