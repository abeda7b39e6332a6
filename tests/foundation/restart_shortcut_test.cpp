/*
 * Tests the autostart entry that relaunches the program, the external launches, the wait, the
 * shutdown and the restart after an automation error. RestartShortcutTest points the config home
 * and registry folder into the test's temporary folder and installs a RecordingLauncher, so
 * launches and session ends are recorded rather than carried out. DesktopOpenerTest takes that
 * launcher away and puts a shell script named xdg-open first on PATH, so the real launcher runs it
 * and its exit decides the result. Each test reads the outcome back from the entry file, the
 * incident lists, the scripted dialogs or the recorder.
 */
#include "foundation/daily_log.h"
#include "foundation/error_routine.h"
#include "foundation/globals.h"
#include "foundation/log_lists.h"
#include "foundation/proc.h"
#include "foundation/restart_shortcut.h"
#include "foundation/shell_link.h"
#include "foundation/trace_log.h"
#include "platform/cp1252.h"
#include "platform/external_programs.h"
#include "support/fixture.h"
#include "support/scripted_dialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <functional>

#include <signal.h>

namespace {

// Every test gets its own config home, so the entry is always written to tmp/config/autostart and
// never to a real desktop's autostart folder.
class RestartShortcutTest : public KirvoTest {
protected:
    void SetUp() override {
        KirvoTest::SetUp();
        ReinitialiserJournalJour();
        // The previous value is kept so that TearDown can put it back.
        ancienConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", (tmp.path() + QStringLiteral("/config")).toUtf8());
        qputenv("KIRVO_REGISTRY_DIR", tmp.path().toUtf8());
        DossierApplication = tmp.path() + QStringLiteral("/app/");
        QDir().mkpath(DossierApplication);
        // The launcher is installed last, once the application folder it may be asked about
        // exists.
        SetLanceur(&lanceur);
    }
    void TearDown() override {
        // The launcher is detached before the base teardown, so that nothing keeps pointing at
        // this fixture's member once it is destroyed.
        SetLanceur(nullptr);
        qputenv("XDG_CONFIG_HOME", ancienConfig);
        qunsetenv("KIRVO_REGISTRY_DIR");
        KirvoTest::TearDown();
    }
    QString entree() const { return tmp.path() + QStringLiteral("/config/autostart/Ondrune - Tools-Kirvo.desktop"); }
    // A missing entry gives an empty list, and cle then reports "<absent>". Blank lines are
    // dropped.
    QStringList lignesEntree() const {
        QFile f(entree());
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // Matching on the name plus "=" means "Exec" cannot match a longer key. For example, "Exec=/x
    // /Wait=2000" gives "/x /Wait=2000". The "<absent>" marker keeps a missing key apart from an
    // empty value.
    QString cle(const QString& nom) const {
        for (const QString& l : lignesEntree())
            if (l.startsWith(nom + QLatin1Char('='))) return l.mid(nom.size() + 1);
        return QStringLiteral("<absent>");
    }
    // These are the incidents of list 0, where lines go when no zone is set.
    QStringList incidents() const { return Listes().incidents(0).lines(); }

    QByteArray ancienConfig;
    RecordingLauncher lanceur;
};

// The delay is passed by reference and written back clamped to 1000..120000 whatever the action:
// 500 becomes 1000, 200000 becomes 120000 and -3 becomes 1000. Action -1 writes the entry, while
// action 5 writes none. Neither writes a log line.
TEST_F(RestartShortcutTest, DelayIsClampedAndWrittenBack) {
    struct Cas {
        int16_t action;
        int32_t delai, attendu;
        bool entree;
    };
    const Cas cas[] = {
        {-1, 500, 1000, true},      {-1, 200000, 120000, true}, {-1, 1000, 1000, true},
        {-1, 120000, 120000, true}, {5, 500, 1000, false},      {5, -3, 1000, false},
    };
    for (const auto& k : cas) {
        // The entry is removed first, so the exists check reflects this call alone.
        QFile::remove(entree());
        int32_t d = k.delai;
        CreateShortCutStartUp(k.action, d, QStringLiteral("Test:Cas"));
        EXPECT_EQ(d, k.attendu) << k.delai;
        EXPECT_EQ(QFile::exists(entree()), k.entree) << k.action;
        if (k.entree) {
            EXPECT_TRUE(cle(QStringLiteral("Exec")).endsWith(QStringLiteral(" /Wait=") + QString::number(k.attendu)));
        }
    }
    EXPECT_EQ(lignesLog().size(), 0);
}

TEST_F(RestartShortcutTest, AutostartEntryRelaunchesTheProgramWithItsDelay) {
    int32_t d = 30000;
    CreateShortCutStartUp(-1, d, QStringLiteral("Test:Cas"));
    d = 2000;
    CreateShortCutStartUp(-1, d, QStringLiteral("Test:Cas"));  // replaces the first one
    // A second call replaces the file rather than adding one: the folder holds exactly one entry.
    EXPECT_EQ(QDir(tmp.path() + QStringLiteral("/config/autostart")).entryList(QDir::Files).size(), 1);
    const QString cible = DossierApplication + QStringLiteral("QD3_Tools_Kirvo");
    EXPECT_EQ(lignesEntree().first(), QStringLiteral("[Desktop Entry]"));
    EXPECT_EQ(cle(QStringLiteral("Type")), QStringLiteral("Application"));
    EXPECT_EQ(cle(QStringLiteral("Name")), QStringLiteral("Ondrune - Tools-Kirvo"));
    // The Exec line is the executable's full path plus "/Wait=" and the latest delay. Path is the
    // application folder without its trailing slash, and Icon is the executable itself.
    EXPECT_EQ(cle(QStringLiteral("Exec")), cible + QStringLiteral(" /Wait=2000"));
    EXPECT_EQ(cle(QStringLiteral("Path")), tmp.path() + QStringLiteral("/app"));
    EXPECT_EQ(cle(QStringLiteral("Icon")), cible);
    EXPECT_EQ(cle(QStringLiteral("Comment")), QStringLiteral("Lancer le Tools-Kirvo Ondrune"));
}

// A space makes the whole path double-quoted. A "$" is written as backslash-dollar and that
// backslash is doubled, so the file shows two backslashes. A "%" is doubled, but on its own it
// leaves the path unquoted.
TEST_F(RestartShortcutTest, ExecLineQuotesWhatTheLauncherWouldSplit) {
    struct Cas {
        const char* dossier;
        const char* exec;
    };
    const Cas cas[] = {
        {"/opt/Ondrune Tools/", "\"/opt/Ondrune Tools/QD3_Tools_Kirvo\" /Wait=1000"},
        {"/opt/a$b/", "\"/opt/a\\\\$b/QD3_Tools_Kirvo\" /Wait=1000"},  // \$ quoted, its backslash escaped
        {"/opt/100%/", "/opt/100%%/QD3_Tools_Kirvo /Wait=1000"},
    };
    for (const auto& k : cas) {
        // The application folder is changed per case; the next test's SetUp sets it again.
        DossierApplication = QString::fromUtf8(k.dossier);
        int32_t d = 1000;
        CreateShortCutStartUp(-1, d, QStringLiteral("Test:Cas"));
        EXPECT_EQ(cle(QStringLiteral("Exec")), QString::fromUtf8(k.exec)) << k.dossier;
    }
}

// Action 0 deletes the entry. With no entry present it logs nothing, and after a creation it
// removes the file, again without a log line.
TEST_F(RestartShortcutTest, DeleteRemovesTheEntryAndIsQuietWithoutOne) {
    int32_t d = 5000;
    CreateShortCutStartUp(0, d, QStringLiteral("Test:Cas"));
    EXPECT_EQ(lignesLog().size(), 0);
    CreateShortCutStartUp(-1, d, QStringLiteral("Test:Cas"));
    ASSERT_TRUE(QFile::exists(entree()));
    CreateShortCutStartUp(0, d, QStringLiteral("Test:Cas"));
    EXPECT_FALSE(QFile::exists(entree()));
    EXPECT_EQ(lignesLog().size(), 0);
}

TEST_F(RestartShortcutTest, UnwritableAutostartFolderIsReportedUnderTheCallersKey) {
    // A plain file where the config folder belongs makes the autostart folder impossible to
    // create.
    QFile bloque(tmp.path() + QStringLiteral("/config"));
    ASSERT_TRUE(bloque.open(QIODevice::WriteOnly));  // a file where the folder should be
    bloque.close();
    int32_t d = 5000;
    CreateShortCutStartUp(-1, d, QStringLiteral("Frm_Setup:CheckReboot_Click"));
    ASSERT_GE(incidents().size(), 1);
    // The incident's source chain begins with the caller's key, then the library and function
    // names, so the caller's context is kept.
    EXPECT_TRUE(incidents()[0].contains(
        QStringLiteral("Source:Frm_Setup:CheckReboot_Click:Lib_Systeme:CreateShortCutStartUp:")))
        << incidents()[0].toStdString();
    // The failure is only recorded: no box is shown.
    EXPECT_TRUE(TestDialogs().shown.empty());
}

// A missing file gives 2 (Err 53) and a missing folder gives 3 (Err 76), both found before the
// launcher is asked. The launcher's own results become 31 (Err 1079) and 11 (Err 1059). Each
// failure gives one incident and one critical box naming the file.
TEST_F(RestartShortcutTest, ExternalProgramResultsAndMessages) {
    const QString doc = tmp.path() + QStringLiteral("/note.txt");
    // The empty file only has to exist, so the three cases using it reach the launcher.
    QFile(doc).open(QIODevice::WriteOnly);
    struct Cas {
        QString fichier;
        int docResult;
        int32_t r;
        QString incident;  // "" when none
        QString message;
    };
    const Cas cas[] = {
        {tmp.path() + QStringLiteral("/absent.txt"), Lancement::Reussi, 2,
         QStringLiteral("Err: 53 (Fichier non trouvé)"), QStringLiteral("Fichier non trouvé")},
        {tmp.path() + QStringLiteral("/nulle/part.txt"), Lancement::Reussi, 3,
         QStringLiteral("Err: 76 (Chemin d'accès non trouvé)"), QStringLiteral("Chemin d'accès non trouvé")},
        {doc, Lancement::AucuneAssociation, 31,
         QStringLiteral("Err: 1079 (Il n'y a aucune application associée à ce type de fichier)"),
         QStringLiteral("Il n'y a aucune application associée à ce type de fichier")},
        {doc, Lancement::FormatInvalide, 11, QStringLiteral("Err: 1059 (Cet exécutable est invalide ou corrompu)"),
         QStringLiteral("Cet exécutable est invalide ou corrompu")},
        {doc, Lancement::Reussi, Lancement::Reussi, QString(), QString()},
    };
    for (const auto& k : cas) {
        // The lists and dialogs are reset each turn, so the counts of 1 below apply to this case
        // alone.
        ReinitialiserListes();
        TestDialogs().reset();
        lanceur.documentResult = k.docResult;
        const int32_t r = ExecuterProgrammeExterne(QStringLiteral("Open"), k.fichier, {}, QString(), 1);
        EXPECT_EQ(r, k.r) << k.fichier.toStdString();
        if (k.incident.isEmpty()) {
            EXPECT_EQ(incidents().size(), 0);
            EXPECT_TRUE(TestDialogs().shown.empty());
            continue;
        }
        ASSERT_EQ(incidents().size(), 1) << k.r;
        EXPECT_TRUE(
            incidents()[0].contains(k.incident + QStringLiteral("  Source:Lib_Systeme:ExecuterProgrammeExterne:")))
            << incidents()[0].toStdString();
        // The object-defined numbers also show where they came from.
        EXPECT_EQ(incidents()[0].contains(QStringLiteral("(Source: QD3_Tools_Kirvo.ExecuterProgrammeExterne)")),
                  k.r == 11 || k.r == 31);
        ASSERT_EQ(TestDialogs().shown.size(), 1u);
        EXPECT_EQ(TestDialogs().shown[0].prompt, k.message + QStringLiteral("\r\n\r\n") + k.fichier);
        // Only the bits under 0x70 are compared with Mb::Critical, so other style flags may vary.
        EXPECT_EQ(TestDialogs().shown[0].style & 0x70, int(Mb::Critical));
        EXPECT_EQ(TestDialogs().shown[0].title, QStringLiteral("Ondrune: Tools Kirvo"));
    }
    // The three cases on the existing note reached the launcher as documents; nothing was started
    // as a program.
    EXPECT_EQ(lanceur.documents.size(), 3);
    EXPECT_TRUE(lanceur.programs.empty());
}

// An executable file is started as a program with its arguments passed one by one, so spaces, ";"
// and "$(...)" stay literal text. An address goes to the desktop as a document.
TEST_F(RestartShortcutTest, ProgramsGetAnArgumentVectorAndAddressesGoToTheDesktop) {
    const QString prog = tmp.path() + QStringLiteral("/outil.sh");
    QFile f(prog);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\n");
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QStringList args{QStringLiteral("a b"), QStringLiteral("c;rm -rf x"), QStringLiteral("\"$(d)\"")};
    EXPECT_EQ(ExecuterProgrammeExterne(QStringLiteral("Open"), prog, args, tmp.path(), 1), Lancement::Reussi);
    ASSERT_EQ(lanceur.programs.size(), 1u);
    EXPECT_EQ(lanceur.programs[0].program, prog);
    EXPECT_EQ(lanceur.programs[0].args, args);
    EXPECT_EQ(lanceur.programs[0].workDir, tmp.path());

    const QString page = QStringLiteral("https://example.invalid/revisions.html");
    EXPECT_EQ(ExecuterProgrammeExterne(QStringLiteral("Open"), page, {}, QString(), 1), Lancement::Reussi);
    EXPECT_EQ(lanceur.documents, QStringList{page});

    // A working folder that does not exist is a path not found.
    EXPECT_EQ(ExecuterProgrammeExterne(QStringLiteral("Open"), prog, {}, tmp.path() + QStringLiteral("/x"), 1), 3);
    EXPECT_EQ(lanceur.programs.size(), 1u);
}

// The real launcher, with a stand-in for xdg-open first on PATH; PATH and the wait are put back.
class DesktopOpenerTest : public RestartShortcutTest {
protected:
    void SetUp() override {
        RestartShortcutTest::SetUp();
        // Prepending tmp/bin to PATH makes the xdg-open lookup find the script written by
        // ecrireOuvreur.
        QDir().mkpath(tmp.path() + QStringLiteral("/bin"));
        qputenv("PATH", (tmp.path() + QStringLiteral("/bin:")).toUtf8() + path);
        // Without a recording launcher the real one runs, and it execs the script.
        SetLanceur(nullptr);
        EcrireFichierTest(doc, "x");
    }
    void TearDown() override {
        qputenv("PATH", path);
        // The opener wait and the closing flag are global, so they are restored before the next
        // test.
        SetAttenteOuvreur(3000);
        bFermetureEnCours = false;
        RestartShortcutTest::TearDown();
    }
    // The stand-in writes its process id and its arguments, then runs these lines.
    void ecrireOuvreur(const QString& lignes) {
        const QString ouvreur = tmp.path() + QStringLiteral("/bin/xdg-open");
        // Both files are removed first, so reads of the pid and argument files see only this run.
        QFile::remove(recu);
        QFile::remove(pid);
        // The pid is written to a temporary file and then renamed, so a reader never sees half a
        // number. The second line writes the argument count, then each argument on its own line,
        // and the case's lines follow.
        EcrireFichierTest(ouvreur, (QStringLiteral("#!/bin/sh\necho $$ > '%1.tmp' && mv '%1.tmp' '%1'\n"
                                                   "printf '%s\\n' \"$#\" \"$@\" > '%2'\n")
                                        .arg(pid, recu) +
                                    lignes + QLatin1Char('\n'))
                                       .toUtf8());
        QFile::setPermissions(ouvreur, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // The stand-in has ended and the program has taken its end (a process not yet reaped still
    // answers).
    bool ouvreurFini() const {
        // A missing or empty pid file reads as 0. Requiring p > 1 keeps kill from being aimed at 0
        // or 1. Signal 0 only probes the process: kill fails once the process is gone and reaped,
        // which is when the test treats the opener as ended.
        const pid_t p = pid_t(LireFichierTest(pid).trimmed().toInt());
        return p > 1 && ::kill(p, 0) != 0;
    }

    // The launch's box for the target and its one incident, or neither when the message is empty.
    void verifierBoite(const QString& message, const QString& cible) {
        if (message.isEmpty()) {
            EXPECT_TRUE(TestDialogs().shown.empty());
            EXPECT_EQ(incidents().size(), 0);
            return;
        }
        ASSERT_EQ(TestDialogs().shown.size(), 1u);
        EXPECT_EQ(TestDialogs().shown[0].prompt, message + QStringLiteral("\r\n\r\n") + cible);
        EXPECT_EQ(TestDialogs().shown[0].title, CaptionFrmMain());
        EXPECT_EQ(incidents().size(), 1);
    }

    // Members are initialised before SetUp runs, so this holds PATH as it was before the prefix
    // was added.
    const QByteArray path = qgetenv("PATH");
    const QString recu = tmp.path() + QStringLiteral("/recu");
    const QString pid = tmp.path() + QStringLiteral("/ouvreur.pid");
    const QString doc = tmp.path() + QStringLiteral("/journal du jour.Log");
    const QString aucune = QStringLiteral("Il n'y a aucune application associée à ce type de fichier");
    const QString generale = QStringLiteral("Erreur à l'ouverture ou l'impression du fichier sélectionné");
};

// How the opener ends is what the user is told.
TEST_F(DesktopOpenerTest, DesktopOpenerFailuresAreTold) {
    const QString page = QStringLiteral("https://example.invalid/revisions.html");
    struct Cas {
        QString fin;  // the stand-in's last line
        QString cible;
        int32_t r;
        QString message;  // "" when no box
    };
    // An exit of 0 succeeds with no box. Exits 2, 4 and 5 give results 2, 4 and 5, and exit 3
    // gives 31. A kill by signal is told like exit 4. The wait is long enough for every case to
    // end within it.
    const Cas cas[] = {
        {QStringLiteral("exit 0"), doc, Lancement::Reussi, QString()},
        {QStringLiteral("exit 0"), page, Lancement::Reussi, QString()},
        {QStringLiteral("exit 2"), doc, 2, QStringLiteral("Fichier non trouvé")},
        {QStringLiteral("exit 3"), doc, 31, aucune},
        {QStringLiteral("exit 3"), page, 31, aucune},
        {QStringLiteral("exit 4"), doc, 4, generale},
        {QStringLiteral("exit 5"), doc, 5, QStringLiteral("Violation de partage: Erreur d'accès au Dossier/Fichier")},
        {QStringLiteral("kill -9 $$"), doc, 4, generale},
    };
    SetAttenteOuvreur(60000);
    for (const auto& k : cas) {
        SCOPED_TRACE(k.fin.toStdString());
        ReinitialiserListes();
        TestDialogs().reset();
        ecrireOuvreur(k.fin);
        // The flag can be set only if queued events run while the launch waits for the opener.
        bool tour = false;  // the windows' events run while the opener is waited for
        QTimer::singleShot(0, [&tour] { tour = true; });

        const int32_t r = ExecuterProgrammeExterne(QStringLiteral("Open"), k.cible, {}, QString(), 1);
        EXPECT_EQ(r, k.r);
        EXPECT_TRUE(tour);
        verifierBoite(k.message, k.cible);
        // The argument file must hold "1" and then the target: the opener received exactly one
        // argument.
        EXPECT_EQ(LireFichierTest(recu), "1\n" + k.cible.toUtf8() + '\n');
    }
}

// An opener still at work after the wait: the launch has returned, started and silent, and the
// program goes on. Its end is told when it comes, however late: a failure in the same box as a
// quick one, once the main loop is back at its first level (never inside a box's or a wait's
// loop); a success, or an end that comes while the program is ending, tells nothing. The stand-in
// ends only once the launch has returned, so the wait is never raced.
TEST_F(DesktopOpenerTest, AnOpenerThatEndsAfterTheWaitIsToldWhenItEnds) {
    const QString go = tmp.path() + QStringLiteral("/go");
    struct Cas {
        QString fin;
        bool imbrique;   // it ends while a nested loop runs (a box's, a wait's)
        bool fermeture;  // it ends once the program has started to end
        QString message;
    };
    const Cas cas[] = {
        {QStringLiteral("exit 3"), false, false, aucune},
        {QStringLiteral("exit 4"), false, false, generale},
        {QStringLiteral("exit 2"), false, false, QStringLiteral("Fichier non trouvé")},
        {QStringLiteral("kill -9 $$"), false, false, generale},
        {QStringLiteral("exit 0"), false, false, QString()},
        {QStringLiteral("exit 3"), true, false, aucune},
        {QStringLiteral("exit 3"), false, true, QString()},
    };
    // A 10 ms wait lets the launch return first, because the script blocks until the go file
    // exists.
    SetAttenteOuvreur(10);
    for (const auto& k : cas) {
        SCOPED_TRACE(k.fin.toStdString() + (k.imbrique ? " imbrique" : "") + (k.fermeture ? " fermeture" : ""));
        ReinitialiserListes();
        TestDialogs().reset();
        QFile::remove(go);
        ecrireOuvreur(QStringLiteral("while [ ! -e '%1' ]; do sleep 0.01; done\n").arg(go) + k.fin);

        // While the opener is still running the launch reports success, shows nothing and counts
        // one opener.
        EXPECT_EQ(ExecuterProgrammeExterne(QStringLiteral("Open"), doc, {}, QString(), 1), Lancement::Reussi);
        EXPECT_TRUE(TestDialogs().shown.empty());
        EXPECT_EQ(OuvreursEnCours(), 1);
        // The closing flag is set before the gate opens, so in that case the end arrives while the
        // program is ending.
        bFermetureEnCours = k.fermeture;
        EcrireFichierTest(go, "");

        // The main loop runs until the opener has ended and its end has been taken, at most a
        // minute however loaded the machine; a nested loop first runs until the opener has ended.
        QEventLoop boucle;
        QTimer tic;
        QElapsedTimer borne;
        borne.start();
        bool rienDansLImbrique = true;
        // Each loop polls every 2 ms and quits once its condition holds or 60 s have passed.
        // Disconnecting afterwards leaves the timer free for the next loop's condition.
        const auto attendre = [&](QEventLoop& l, const std::function<bool()>& fini) {
            QObject::connect(&tic, &QTimer::timeout, &l, [&] {
                if (fini() || borne.elapsed() > 60000) l.quit();
            });
            tic.start(2);
            l.exec();
            tic.disconnect();
        };
        if (k.imbrique) {
            // In the nested case, this first runs inside boucle and opens a second loop. That loop
            // runs until the opener is reaped and 20 more ticks have passed, and no box may appear
            // during it. Then the outer loop's own stop condition is connected, so the end is told
            // once control is back at boucle.
            QTimer::singleShot(0, &boucle, [&] {
                QEventLoop imbrique;
                int tours = 0;  // some turns more once it has ended
                attendre(imbrique, [&] { return ouvreurFini() && ++tours > 20; });
                rienDansLImbrique = TestDialogs().shown.empty();
                QObject::connect(&tic, &QTimer::timeout, &boucle, [&] {
                    if ((ouvreurFini() && OuvreursEnCours() == 0) || borne.elapsed() > 60000) boucle.quit();
                });
            });
            boucle.exec();
        } else {
            attendre(boucle, [&] { return ouvreurFini() && OuvreursEnCours() == 0; });
        }
        // The flag is cleared before the checks, so a failed assertion does not leave later cases
        // ending the program.
        bFermetureEnCours = false;
        ASSERT_TRUE(ouvreurFini());
        EXPECT_EQ(OuvreursEnCours(), 0);
        EXPECT_TRUE(rienDansLImbrique);
        verifierBoite(k.message, doc);
    }
}

// A clock whose counter moves by itself, as the real one does.
class HorlogeQuiAvance : public FakeClock {
public:
    // Each read moves the counter one further than the previous read did (lectures grows by one
    // each time), so a wait loop that keeps reading sees time pass without the base clock moving.
    uint32_t tick32() const override {
        ++lectures;
        return uint32_t(FakeClock::tick32() + lectures);
    }
    mutable uint32_t lectures = 0;
};

// With an advancing clock a zero wait returns. With the fixture clock, 250 ms ends after more than
// 250 and at most 260 ms and runs queued events. With bFermetureEnCours set, even a 100000 ms wait
// returns at once.
TEST_F(RestartShortcutTest, WaitRunsEventsAndEndsOnTimeOrAtShutdown) {
    HorlogeQuiAvance h;
    SetHorlogeSysteme(&h);
    WaitOnDuration(0);
    EXPECT_GE(GetTickCount64() - 3600000, 1u);
    // The fixture's clock goes back before the timed part, so the elapsed bounds depend only on
    // the wait's own steps.
    SetHorlogeSysteme(&horloge);

    bool evenement = false;
    QTimer::singleShot(0, [&] { evenement = true; });
    ReinitialiserTraceLog();
    const uint64_t debut = GetTickCount64();
    WaitOnDuration(250);
    EXPECT_TRUE(evenement);
    EXPECT_GT(GetTickCount64() - debut, 250u);
    EXPECT_LE(GetTickCount64() - debut, 260u);

    bFermetureEnCours = true;
    const uint64_t avant = GetTickCount64();
    WaitOnDuration(100000);
    EXPECT_EQ(GetTickCount64(), avant);
}

// Shutdown writes the pending log line to the day's file in CP1252 with CRLF, empties the list,
// and asks the launcher once for a forced restart.
TEST_F(RestartShortcutTest, ShutdownWritesPendingLinesThenAsksForAForcedRestart) {
    CheminLog = tmp.path() + QStringLiteral("/");
    bFrmSetupChargee = true;
    TraceLog(-1, -1, -1, QStringLiteral("derniere ligne"), false, -1, false);
    ShutdownWindows(FinSession::Redemarrage);
    EXPECT_EQ(lanceur.sessionEnds, std::vector<uint32_t>{FinSession::Redemarrage | FinSession::Force});
    QFile f(tmp.path() + QStringLiteral("/20240305.Log"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(FromCp1252(f.readAll()).contains(QStringLiteral(":derniere ligne\r\n")));
    EXPECT_EQ(Listes().ListeLog.count(), 0);
}

// Installing the handler does not touch ordinary errors: Raise(5) neither restarts nor writes the
// entry. ErrAutomationDeconnectee gives two incidents, an autostart entry with a 10000 ms wait and
// one forced restart.
TEST_F(RestartShortcutTest, DisconnectedAutomationObjectRestartsTheMachine) {
    InstallerRedemarrageSurErreurAutomation();
    {
        Proc p("Test:Autre");
        p(10, [] { Raise(5); });
    }
    EXPECT_TRUE(lanceur.sessionEnds.empty());
    EXPECT_FALSE(QFile::exists(entree()));
    // The lists are cleared so the automation case counts only its own incidents.
    ReinitialiserListes();

    {
        Proc p("Test:Automation");
        p(10,
          [] { throw AppError(ErrAutomationDeconnectee, QStringLiteral("Objet déconnecté"), QStringLiteral("X")); });
    }
    ASSERT_EQ(incidents().size(), 2);
    EXPECT_TRUE(incidents()[0].contains(QStringLiteral("Err: -2147417848 (Objet déconnecté)")));
    EXPECT_TRUE(incidents()[1].endsWith(QStringLiteral(":Reboot the Computer because of Automation Error")));
    EXPECT_TRUE(cle(QStringLiteral("Exec")).endsWith(QStringLiteral(" /Wait=10000")));
    EXPECT_EQ(lanceur.sessionEnds, std::vector<uint32_t>{FinSession::Redemarrage | FinSession::Force});

    // Reported under a zone, both lines go to that zone's list.
    NbZones = 2;
    Listes().creerListesIncidents(2);
    {
        Proc p("Test:Automation");
        p.zone(1);
        p(10,
          [] { throw AppError(ErrAutomationDeconnectee, QStringLiteral("Objet déconnecté"), QStringLiteral("X")); });
    }
    ASSERT_EQ(Listes().incidents(1).count(), 2);
    EXPECT_TRUE(
        Listes().incidents(1).at(1).endsWith(QStringLiteral(":Reboot the Computer because of Automation Error")));
}

}  // namespace
