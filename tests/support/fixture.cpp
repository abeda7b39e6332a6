/*
 * Helpers shared by the tests: put the program's global and module state back to its start values,
 * swap in the fixture's clock, locate canned answer files, write and read files, collect log
 * lines, and cap the size of files the process may write. KirvoTest::SetUp calls the state reset
 * before installing the clock, so each test begins from the same values whatever the previous one
 * left. LimiteTailleFichier holds its cap only while the object lives.
 */
#include "foundation/activity.h"
#include "support/fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <csignal>

#include "database/base_choice_window.h"
#include "entities/advertising_drivers.h"
#include "database/btrieve.h"
#include "database/catalogue.h"
#include "database/open_close.h"
#include "database/record_layouts.h"
#include "database/site_startup.h"
#include "database/zones.h"
#include "fill/fill_property_grid.h"
#include "fill/fill_settings.h"
#include "fill/local_search.h"
#include "fill/nomenclature.h"
#include "foundation/daily_log.h"
#include "foundation/end_log.h"
#include "platform/program_end.h"
#include "foundation/error_routine.h"
#include "foundation/globals.h"
#include "foundation/log_lists.h"
#include "foundation/settings_access.h"
#include "foundation/settings_locations.h"
#include "foundation/shell_link.h"
#include "foundation/system_info.h"
#include "foundation/trace_log.h"
#include "options/udp_link.h"
#include "shell/look.h"
#include "shell/standby.h"
#include "support/scripted_dialogs.h"
#include "shell/certificate.h"
#include "sync/answer_readers.h"
#include "sync/list_readers.h"
#include "sync/web_requests.h"
#include "sync/dispatcher.h"
#include "grids/list_grids.h"
#include "sync/sync_engine.h"

// Besides clearing flags, paths and counters, the list reinstalls the advertising drivers and
// empties the scripted dialogs, so answers queued by one test never reach the next.
void ReinitialiserEtatProgramme() {
    bFermetureEnCours = false;
    bFrmSetupChargee = false;
    bTraceLogDebug = false;
    bTraceDebugEcran = false;
    NbZones = 0;
    CheminLog.clear();
    DossierApplication.clear();
    NoInstance = 0;
    LigneCommande.clear();
    FormatDate = QStringLiteral("dd/MM/yyyy");
    FormatHeure = QStringLiteral("HH:MM:SS");
    NoBaseCourante = 0;
    StationCourante.fill(0);
    DerniereErreur = ErreurInfo{};
    ReinitialiserListes();
    ReinitialiserTraceLog();
    ReinitialiserGestionDesErreurs();
    SetTraitementErreurSpecial({});
    ReinitialiserJournalJour();
    ReinitialiserJournalFin();
    SetAvantFinProgramme({});
    ReinitialiserMemoiresDossiers();
    ReinitialiserSettingsLocations();
    ReinitialiserLienShell();
    ReinitialiserInfoSysteme();
    ReinitialiserCatalogue();
    ReinitialiserTampons();
    ReinitialiserEtatBTrieve();
    ReinitialiserSite();
    ReinitialiserZones();
    ReinitialiserSelectionBase();
    ReinitialiserOuvertureFichiers();
    RechercheEnCours = false;
    ArretRecherche = false;
    SynchroEnCours = {false, false};
    RemplissageEnCours = false;
    ReinitialiserParametresRemplissage();
    ReinitialiserPropertyGridRemplissage();
    ReinitialiserRechercheLocale();
    ReinitialiserNomenclature();
    ReinitialiserSynchro();
    ReinitialiserDispatcher();
    InstallerPilotesPublicite();
    ReinitialiserGrillesPub();
    ReinitialiserLienUDP();
    ReinitialiserLook();
    ReinitialiserVeille();
    ReinitialiserRequetesWeb();
    ReinitialiserLecteursReponses();
    ReinitialiserLecteursListes();
    ReinitialiserCertificats();
    TestDialogs().reset();
}

// The reset comes first so the clock set next is not cleared; a temporary folder that failed to be
// created stops the test here.
void KirvoTest::SetUp() {
    ReinitialiserEtatProgramme();
    SetHorlogeSysteme(&horloge);
    ASSERT_TRUE(tmp.isValid());
}

// Unhooks the clock installed in SetUp so no later code reads the fixture's member after the test.
void KirvoTest::TearDown() { SetHorlogeSysteme(nullptr); }

// For example "a.xml" gives KIRVO_SOURCE_DIR followed by "/tests/support/reponses/a.xml".
QString ReponseDeTest(const QString& nom) {
    return QStringLiteral(KIRVO_SOURCE_DIR) + QStringLiteral("/tests/support/reponses/") + nom;
}

// Missing parent folders are created first; a file that cannot be opened records a non-fatal
// failure and nothing is written.
void EcrireFichierTest(const QString& chemin, const QByteArray& contenu) {
    QDir().mkpath(QFileInfo(chemin).path());
    QFile f(chemin);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        ADD_FAILURE() << "cannot write " << chemin.toStdString();
        return;
    }
    f.write(contenu);
}

// An unreadable file yields the marker "<absent>" rather than empty bytes, so a comparison with
// expected content fails visibly.
QByteArray LireFichierTest(const QString& chemin) {
    QFile f(chemin);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<absent>");
}

// Temporary log lines come first, then the main log's.
QStringList KirvoTest::lignesLog() const {
    QStringList all = Listes().ListeLogTemp.lines();
    all += Listes().ListeLog.lines();
    return all;
}

// Only the soft limit changes, the hard one is kept; SIGXFSZ is ignored so a write past the cap
// fails instead of ending the process.
LimiteTailleFichier::LimiteTailleFichier(rlim_t octets) {
    getrlimit(RLIMIT_FSIZE, &avant_);
    ancien_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit l = avant_;
    l.rlim_cur = octets;
    setrlimit(RLIMIT_FSIZE, &l);
}

// Puts back the limit and the signal handler saved in the constructor.
LimiteTailleFichier::~LimiteTailleFichier() {
    setrlimit(RLIMIT_FSIZE, &avant_);
    std::signal(SIGXFSZ, ancien_);
}
