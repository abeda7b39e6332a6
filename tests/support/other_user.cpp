#include "support/other_user.h"

#include <QFile>

#include <filesystem>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
constexpr uid_t kPersonne = 65534;
}

int CommeUtilisateurOrdinaire(const std::function<int()>& fn) {
    if (::geteuid() != 0) return fn();
    const pid_t enfant = ::fork();
    if (enfant < 0) return -1;
    if (enfant == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kPersonne) != 0 || ::setuid(kPersonne) != 0) ::_exit(100);
        ::_exit(fn());
    }
    int etat = 0;
    if (::waitpid(enfant, &etat, 0) != enfant || !WIFEXITED(etat) || WEXITSTATUS(etat) == 100) return -1;
    return WEXITSTATUS(etat);
}

bool ConfierAUtilisateurOrdinaire(const QString& dossier) {
    if (::geteuid() != 0) return true;
    const std::filesystem::path racine(QFile::encodeName(dossier).toStdString());
    std::error_code err;
    if (::lchown(racine.c_str(), kPersonne, kPersonne) != 0) return false;
    for (auto it = std::filesystem::recursive_directory_iterator(racine, err);
         !err && it != std::filesystem::recursive_directory_iterator(); it.increment(err))
        if (::lchown(it->path().c_str(), kPersonne, kPersonne) != 0) return false;
    return !err;
}
