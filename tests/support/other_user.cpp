/*
 * Runs code under an identity that file permissions bind. As root, CommeUtilisateurOrdinaire forks
 * and drops to kPersonne before calling fn, and TestCommeUtilisateurOrdinaire restarts this
 * executable on one test with the identity dropped between fork and exec. Exit code 100 is kept
 * for a failed drop, so both treat it as a setup failure. LanceCommeUtilisateurOrdinaire lets the
 * restarted test recognize itself by an environment variable holding its full name, and
 * ConfierAUtilisateurOrdinaire gives a folder to the same uid and gid. When not root, everything
 * runs in place.
 */
#include "support/other_user.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <grp.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {
// Both the uid and the gid the child takes; ConfierAUtilisateurOrdinaire gives files to the same
// one, so the child owns them.
constexpr uid_t kPersonne = 65534;
// Far beyond what any child takes: only a child that hangs reaches it.
constexpr std::chrono::seconds kLimiteEnfant{120};
// Set by TestCommeUtilisateurOrdinaire to "Suite.Nom"; LanceCommeUtilisateurOrdinaire compares it
// with the running test's name.
constexpr const char* kVariableEnfant = "KIRVO_TEST_UTILISATEUR_ORDINAIRE";

// Async-signal-safe: runs between fork and exec, or at the start of a fork's child.
bool DevenirPersonne() { return ::setgroups(0, nullptr) == 0 && ::setgid(kPersonne) == 0 && ::setuid(kPersonne) == 0; }
}  // namespace

int CommeUtilisateurOrdinaire(const std::function<int()>& fn) {
    // Permissions already bind, so fn runs here and its value comes back whole, not cut to an exit
    // code.
    if (::geteuid() != 0) return fn();
    const pid_t enfant = ::fork();
    if (enfant < 0) return -1;
    if (enfant == 0) {
        // Groups go first and setuid last: once the uid is dropped, the process may no longer
        // change groups. The code 100 is why fn must stay within 0..99.
        if (!DevenirPersonne()) ::_exit(100);
        ::_exit(fn());
    }
    // A bound, not a measure: the child is polled until it ends or the limit is reached.
    const auto limite = std::chrono::steady_clock::now() + kLimiteEnfant;
    int etat = 0;
    pid_t fini = 0;
    // Non-blocking polls every 10 ms, so the limit can be kept; a waitpid error gives -1 and ends
    // the loop too.
    while ((fini = ::waitpid(enfant, &etat, WNOHANG)) == 0 && std::chrono::steady_clock::now() < limite)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (fini == 0) {
        ::kill(enfant, SIGKILL);
        ::waitpid(enfant, &etat, 0);
        ADD_FAILURE() << "the child run as an ordinary user had not ended after " << kLimiteEnfant.count()
                      << " s: killed";
        return -1;
    }
    // fini of -1, a death by signal or the code 100 all give -1.
    if (fini != enfant || !WIFEXITED(etat) || WEXITSTATUS(etat) == 100) return -1;
    return WEXITSTATUS(etat);
}

::testing::AssertionResult TestCommeUtilisateurOrdinaire(const char* test) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child writes no report of this run and is not sharded away.
    for (const QString& nom : env.keys())
        if (nom.startsWith(QStringLiteral("GTEST_"))) env.remove(nom);
    env.insert(QString::fromLatin1(kVariableEnfant), QString::fromLatin1(test));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setWorkingDirectory(QDir::tempPath());  // this one's may be closed to the user
    if (::geteuid() == 0)
        p.setChildProcessModifier([] {
            if (!DevenirPersonne()) ::_exit(100);
        });
    // The filter selects the one test; the second flag is needed because its name starts with
    // DISABLED_.
    p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + QString::fromLatin1(test),
                                                      QStringLiteral("--gtest_also_run_disabled_tests")});
    if (!p.waitForStarted())
        return ::testing::AssertionFailure() << test << " did not start: " << p.errorString().toStdString();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(kLimiteEnfant).count();
    if (!p.waitForFinished(int(ms))) {
        p.kill();
        p.waitForFinished();
        return ::testing::AssertionFailure()
               << test << " had not ended after " << kLimiteEnfant.count() << " s: killed\n"
               << p.readAll().toStdString();
    }
    const QByteArray sortie = p.readAll();
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() == 100)
        return ::testing::AssertionFailure()
               << test << " could not run as an ordinary user (exit " << p.exitCode() << ")\n"
               << sortie.toStdString();
    // Exit code 0 also comes from a filter that matched nothing or a test that skipped; only one
    // passed test counts.
    if (p.exitCode() != 0 || !sortie.contains("[  PASSED  ] 1 test."))
        return ::testing::AssertionFailure() << test << " failed\n" << sortie.toStdString();
    return ::testing::AssertionSuccess();
}

bool LanceCommeUtilisateurOrdinaire() {
    // Null outside a running test.
    const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
    return t && qEnvironmentVariable(kVariableEnfant) ==
                    QString::fromUtf8(t->test_suite_name()) + QLatin1Char('.') + QString::fromUtf8(t->name());
}

bool ConfierAUtilisateurOrdinaire(const QString& dossier) {
    if (::geteuid() != 0) return true;
    const std::filesystem::path racine(QFile::encodeName(dossier).toStdString());
    std::error_code err;
    // The iterator does not yield the root itself. lchown changes a link, not what it points to.
    if (::lchown(racine.c_str(), kPersonne, kPersonne) != 0) return false;
    for (auto it = std::filesystem::recursive_directory_iterator(racine, err);
         !err && it != std::filesystem::recursive_directory_iterator(); it.increment(err))
        if (::lchown(it->path().c_str(), kPersonne, kPersonne) != 0) return false;
    // An error while iterating fails the whole call, even though some entries already changed
    // owner.
    return !err;
}
