/*
 * Brings the program up and runs it to its end. DemarrerProgramme wires the link callbacks,
 * installs the external-end handlers and the end-log writer, then runs Form_Initialize (the
 * component check) and Form_Load (single instance, command line, look, InitGeneral, objects,
 * grids, window size and state). ExecuterProgramme then runs the event loop until the main
 * window's Decharge signal queues quit, and calls AvantFinProgramme on either path. After the
 * instance check, each load step goes through EtapeSiPasDeFin, so once bFermetureEnCours is raised
 * no later step opens, shows or creates anything. Whether secure connections are available is
 * worked out on a background thread and collected on first need; tests can replace that check and
 * the command line through the setters.
 */
#include "shell/startup.h"

#include "database/base_choice_window.h"
#include "database/open_close.h"
#include "database/site_startup.h"
#include "database/zones.h"
#include "fill/nomenclature.h"
#include "foundation/conversions.h"
#include "foundation/end_log.h"
#include "foundation/globals.h"
#include "foundation/proc.h"
#include "foundation/restart_shortcut.h"
#include "foundation/settings_access.h"
#include "foundation/settings_locations.h"
#include "foundation/shell_link.h"
#include "foundation/system_info.h"
#include "foundation/trace_log.h"
#include "options/options_window.h"
#include "platform/dialogs.h"
#include "platform/program_end.h"
#include "platform/registry.h"
#include "shell/clock_window.h"
#include "shell/command_line.h"
#include "shell/fill_page.h"
#include "shell/debug_window.h"
#include "shell/look.h"
#include "shell/local_search_button.h"
#include "shell/hidden_host.h"
#include "shell/main_window.h"
#include "shell/shell_globals.h"
#include "shell/shutdown.h"
#include "shell/single_instance.h"
#include "shell/wait_window.h"
#include "sync/web_requests.h"
#include "grids/list_grids.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QSslSocket>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <future>
#include <limits>
#include <optional>

// Set by Form_Initialize when a component is missing. Form_Load then skips the instance check and
// unloads at once, and its reason is not noted a second time. ReinitialiserDemarrage clears it.
bool bComposantsAbsents = false;

// The advertising grids in their places on the advertising page; their layout reads the hidden
// host's slot boxes and drag picture.
static void PlacerGrillesPublicite(Frm_Main& frm) {
    // Both sources are read when the grids lay themselves out, not now, so they see the combos'
    // state at that moment. Start and end combos are paired by index, so ComboTrancheFin must have
    // at least as many entries as ComboTrancheDeb.
    SetSourcesGrilles({[] {
                           std::vector<TrancheGrille> t;
                           auto& bis = FrmMainBis();
                           for (size_t k = 0; k < bis.ComboTrancheDeb.size(); ++k) {
                               const auto* fin = bis.ComboTrancheFin[k];
                               // The last flag is true only when the end combo shows its final
                               // entry. For example, 5 entries with index 4 gives true; an empty
                               // combo (count 0) gives false.
                               t.push_back({bis.ComboTrancheDeb[k]->currentIndex(), fin->currentIndex(),
                                            fin->currentText(),
                                            fin->count() > 0 && fin->currentIndex() == fin->count() - 1});
                           }
                           return t;
                       },
                       [] { return FrmMainBis().ImageDragAndDrop->pixmap(); }});
    // Each of the GrillePubNo::Nombre grids gets the layout of the same number.
    for (int k = 0; k < GrillePubNo::Nombre; ++k) frm.fpSpreadPublicite[size_t(k)]->poser(GrillePub(k));
}
// Set by InitGeneralSysteme from the theme registry value: 0/450 or 1/550. Any other value leaves
// them as they were, 0 after ReinitialiserDemarrage.
int32_t bThemeActif = 0;
int32_t DecalageTheme = 0;

namespace {

// When set, it replaces the real component check entirely, the background secure-connection probe
// included.
std::function<bool(Composant)> g_controleComposants;
// Whether secure connections are available, once known, and the thread finding it out meanwhile.
std::optional<bool> g_tlsPresent;
// Valid only between PreparerControleComposants and AttendreControleComposants; get() empties it
// and fills g_tlsPresent.
std::future<bool> g_tlsEnCours;
// When set, it is used in place of the process's own command line.
std::optional<QString> g_ligneCommande;

const QString kTitreComposants = QStringLiteral("Installation des composants Ondrune");
const QString kSautDouble = QStringLiteral("\r\n\r\n");

void pomper() {
    if (QCoreApplication::instance()) QCoreApplication::processEvents();
}

// A start-up step runs only while no end is under way: a signal, the end of the session or a
// fatal report met meanwhile (each step pumps events or may show a box) has run the unload, and
// from then on nothing more is opened, shown or created.
template <class F>
bool EtapeSiPasDeFin(Proc& p, int n, F&& f) {
    // Short-circuits: once an end is under way, p is not called at all and the result is false;
    // otherwise it is p's own result.
    return !bFermetureEnCours && p(n, std::forward<F>(f));
}

// With no screen known at all, a 1024x768 area stands in.
QRect zoneEcran(const QWidget* w) {
    const QScreen* ecran = w->screen();
    if (!ecran) ecran = QGuiApplication::primaryScreen();
    return ecran ? ecran->availableGeometry() : QRect(0, 0, 1024, 768);
}

// Once shown, the window's frame is known: the whole window, frame included, is brought inside
// the screen's available area.
void garderSurEcran(QWidget* w) {
    const QRect zone = zoneEcran(w);
    const QSize marges = w->frameGeometry().size() - w->size();
    // Example: an area of 1920x1040 and a frame adding 16x39 gives a largest client size of
    // 1904x1001, so a 2000x1100 window is shrunk to that. The floor of 1 keeps the size positive
    // on a tiny area.
    const QSize maxi(std::max(zone.width() - marges.width(), 1), std::max(zone.height() - marges.height(), 1));
    if (w->width() > maxi.width() || w->height() > maxi.height())
        w->resize(std::min(w->width(), maxi.width()), std::min(w->height(), maxi.height()));
    const QRect f = w->frameGeometry();
    // The upper bound is never below the lower one, as std::clamp requires. A frame wider than the
    // area is pinned to its left or top edge.
    const int x = std::clamp(f.x(), zone.left(), std::max(zone.left(), zone.right() + 1 - f.width()));
    const int y = std::clamp(f.y(), zone.top(), std::max(zone.top(), zone.bottom() + 1 - f.height()));
    if (QPoint(x, y) != f.topLeft()) w->move(x, y);
}

}  // namespace

// --- seams and small helpers -------------------------------------------------------------------

std::optional<int> PixelsDeTwips(double twips) {
    // Rejects NaN, infinities, negatives and anything that rounds above CoteFenetreMax. A valid
    // value is rounded to the nearest pixel, so callers fall back to their default on a corrupt
    // setting.
    const double px = twips / TwipsParPixel;
    if (!std::isfinite(px) || px < 0 || std::round(px) > CoteFenetreMax) return std::nullopt;
    return int(std::lround(px));
}

// The grid-and-tabs component always counts as present. The secure-client check starts the probe
// if needed and then blocks until it answers.
bool ComposantPresent(Composant c) {
    if (g_controleComposants) return g_controleComposants(c);
    switch (c) {
        case Composant::GrilleEtOnglets:
            return true;  // built into the program
        case Composant::ClientHttpTls:
            PreparerControleComposants();
            AttendreControleComposants();
            return g_tlsPresent.value_or(false);
    }
    // Reached only for a value outside the named cases.
    return false;
}

void PreparerControleComposants() {
    // Starts the probe only once: not when the answer is already known, nor while a thread is
    // still running. The TLS library load in supportsSsl runs off the main thread, so start-up can
    // go on meanwhile.
    if (!g_tlsPresent && !g_tlsEnCours.valid())
        g_tlsEnCours = std::async(std::launch::async, [] { return QSslSocket::supportsSsl(); });
}

void AttendreControleComposants() {
    // get() lets go of the thread's state, which joins the thread: its own end (Qt's data for a
    // thread it did not start) is over too when this returns.
    if (g_tlsEnCours.valid()) g_tlsPresent = g_tlsEnCours.get();
}

void SetControleComposants(std::function<bool(Composant)> controle) { g_controleComposants = std::move(controle); }

// The order is the environment variable, then the application's folder, then the current folder; a
// value of only blanks counts as unset. The result is absolute, uses forward slashes, and goes
// through CheckRep.
QString DossierProgramme() {
    QString d = qEnvironmentVariable("KIRVO_APP_DIR");
    if (d.trimmed().isEmpty() && QCoreApplication::instance()) d = QCoreApplication::applicationDirPath();
    if (d.trimmed().isEmpty()) d = QDir::currentPath();
    d = QDir::fromNativeSeparators(QDir(d).absolutePath());
    return CheckRep(d);
}

QString LigneCommandeDemarrage() { return g_ligneCommande ? *g_ligneCommande : LigneCommandeProgramme(); }
void SetLigneCommandeDemarrage(std::optional<QString> ligne) { g_ligneCommande = std::move(ligne); }

// Does nothing unless the progress window is up: bAfficherProgression is raised at InitGeneral
// step 40 and cleared at Form_Load step 170. The log line reads the label back after it is set.
void EtapeDemarrage(const QString& texte, bool refresh, bool journal) {
    if (!bAfficherProgression) return;
    LabelMsgInit(texte);
    if (refresh) pomper();
    if (journal) Log(QStringLiteral("----- ") + LabelMsgInit() + QStringLiteral(" -----"));
}

// The links are set before Form_Load because its steps call through them. A false return means the
// window was unloaded during start-up.
bool DemarrerProgramme(Frm_Main& frm) {
    InstallerFrmMsg();
    InstallerRedemarrageSurErreurAutomation();
    LiensFrmSetup& liens = LiensSetup();
    liens.InitGeneral = [] { ::InitGeneral(); };
    liens.LookFenetre = [](QWidget* w) { LookFenetre(w); };
    SetLookFrmSelectBase([](QWidget* w) { LookFenetre(w); });
    LiensFrmPubNomenclature().LookFenetre = [](QWidget* w) { LookFenetre(w); };
    InstallerFenetreDebug();
    InstallerRechercheLocale(frm);
    liens.DossierConfigGlobal = [](int16_t base) {
        return base >= 0 && base < NbBasesSite ? DossierConfigGlobal[size_t(base)] : QString();
    };
    // The program ends when its shutdown has run, not when its last visible window closes: the
    // shutdown itself closes windows and may still ask a question.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) app->setQuitOnLastWindowClosed(false);
    // Installed before Form_Initialize, so a signal or session end during the start-up boxes
    // already unloads the window.
    InstallerFinsExterieures();
    // The end log is written by AvantFinProgramme, which both paths of ExecuterProgramme call.
    SetAvantFinProgramme([] { EcrireJournalFin(); });

    frm.Form_Initialize();
    frm.Form_Load();
    return !frm.estDecharge();
}

int ExecuterProgramme(Frm_Main& frm) {
    // Refused at start-up (components missing, an earlier instance still there) or cut short: the
    // caller (a launcher, a session script) must see that the program did not run.
    if (!DemarrerProgramme(frm)) {
        // The end log is written here too: no event loop has run, so nothing else would write it.
        AvantFinProgramme();
        return CodeFinSurErreur;
    }
    // Queued: the loop ends once the unload has run to its end.
    QObject::connect(&frm, &Frm_Main::Decharge, QCoreApplication::instance(), &QCoreApplication::quit,
                     Qt::QueuedConnection);
    const int code = QCoreApplication::exec();
    AvantFinProgramme();
    return code;
}

// Clears the start-up seams and flags. The cached secure-connection answer and any running probe
// are left as they are.
void ReinitialiserDemarrage() {
    bComposantsAbsents = false;
    bThemeActif = 0;
    DecalageTheme = 0;
    g_controleComposants = {};
    g_ligneCommande.reset();
}

// --- Frm_Main: start-up ---------------------------------------------------------------------------

void Frm_Main::Form_Initialize() {
    // The secure-client check runs only if the first component was found, so the message names a
    // single missing component.
    Proc p(Cle::Form_Initialize);
    QString message;
    p(10, [&] {
        if (!ComposantPresent(Composant::GrilleEtOnglets))
            message = QStringLiteral(
                          "Cette mise-à-jour nécessite l'installation de la version 3.47.030 des composants Ondrune") +
                      kSautDouble;
    });
    p(20, [&] {
        if (message.isEmpty() && !ComposantPresent(Composant::ClientHttpTls))
            message = QStringLiteral(
                          "Cette mise-à-jour nécessite l'installation de la version 3.49.000 des composants Ondrune") +
                      kSautDouble;
    });
    if (!message.isEmpty()) {
        bComposantsAbsents = true;
        // Only the message's first line goes into the end reason, followed by the end marker.
        NoterRaisonFin(message.section(QStringLiteral("\r\n"), 0, 0) + QStringLiteral(" |The program ends"));
        const QString adresse = QString::fromLatin1(AdresseInstallationComposants);
        p(30, [&] {
            message += QStringLiteral("Veuillez faire d'abord cette installation et relancer ensuite le programme") +
                       kSautDouble + QStringLiteral("Fichier pour faire cette installation:") + kSautDouble +
                       QStringLiteral("      ") + adresse + kSautDouble;
            MsgBox(message, Mb::Critical, kTitreComposants);
        });
        // The address goes through the same launch as any document: a desktop that cannot open it
        // says so in the same box. The program ends right after; an opener slower than the launch's
        // wait is left to open the page, its failure then no longer told.
        p(40, [&] {
            if (MsgBox(QStringLiteral("Voulez-vous télécharger le fichier et faire l'installation ?"),
                       Mb::YesNo | Mb::Question, kTitreComposants) == Mb::Yes)
                ExecuterProgrammeExterne(QStringLiteral("Open"), adresse, QStringList(), QString(), 1);
        });
        // DossierApplication stays unset; Form_Load sees bComposantsAbsents and unloads.
        return;
    }
    p(50, [&] { DossierApplication = DossierProgramme(); });
}

void Frm_Main::Form_Load() {
    Proc p(Cle::Form_Load);
    if (bFermetureEnCours) return;

    // Components missing means no mutex and no instance test: the program goes straight to the
    // unload.
    bool continuer = !bComposantsAbsents;
    if (continuer) {
        p(30, [&] { CreerMutexSuite(); });
        p(40, [&] {
            bool fermerAutre = false;
            int32_t attente = 5000;
            continuer = TesterPrevInstance(this, fermerAutre, attente);
        });
    }
    if (!continuer) {
        // The component case already noted its own reason in Form_Initialize.
        if (!bComposantsAbsents) NoterRaisonFin(QStringLiteral("Another instance is still running |The program ends"));
        // The unload notes the reason, runs Form_Unload and marks the window unloaded, which
        // DemarrerProgramme reports as a failed start.
        p(90, [&] { Decharger(FermetureCode); });
        return;
    }
    // The instance test may pump events or show a box, so an end may have begun meanwhile.
    if (bFermetureEnCours) return;

    uint64_t debut = 0;
    bool abandon = false;
    // Every later step is wrapped, so it is skipped once an end is under way.
    const auto etape = [&](int n, auto&& f) { return EtapeSiPasDeFin(p, n, f); };
    etape(50, [&] { debut = GetTickCount64(); });
    // The workbook reader runs meanwhile; the nomenclature step takes its answer.
    PrelireNomenclature();
    etape(60, [&] {
        // An empty or blank command line sets NoInstance to 0 instead of being parsed.
        LigneCommande = LigneCommandeDemarrage();
        if (!TrimBlancs(LigneCommande).isEmpty())
            AnalyseChaineCommand(LigneCommande);
        else
            NoInstance = 0;
    });
    etape(70, [&] {
        int32_t style = -1;
        InitGeneralLook(style);
    });
    etape(80, [&] { InitGeneral(abandon); });
    // A fatal report or the end of the session may have closed the program meanwhile.
    if (bFermetureEnCours) return;

    etape(100, [&] { FrmMainBis(); });
    etape(110, [&] { EtapeDemarrage(QStringLiteral("Tools Kirvo: Init: Create Object"), true, true); });
    etape(111, [&] { CreationDesObjets(); });
    etape(120, [&] { EtapeDemarrage(QStringLiteral("Tools Kirvo: Init: Tableur"), true, true); });
    etape(121, [&] { PlacerGrillesPublicite(*this); });
    etape(122, [&] { InitGeneralTableur(true, true); });
    etape(130, [&] { EtapeDemarrage(QStringLiteral("Tools Kirvo: Init: PropertyGrid"), true, true); });
    etape(131, [&] { PlacerPropertyGridRemplissage(*this); });
    etape(140, [&] { EtapeDemarrage(QStringLiteral("Library: Setup: Init: Nomenclature"), true, false); });
    etape(141, [&] { InitSettingsNomenclature(); });
    etape(150, [&] { EtapeDemarrage(QStringLiteral("Tools Kirvo: Init: Display"), true, true); });
    if (bFermetureEnCours) return;

    // Size and state as they were left, kept on the screen.
    int etat = EtatMaximise;
    etape(160, [&] {
        const QString F = NomFichierSettings(QStringLiteral("_Positions"), QStringLiteral(".Ini"));
        const QString nom = objectName();
        const QRect ecran = zoneEcran(this);
        const auto lire = [&](const char* cle, const QString& defaut) {
            return NombreEnTete(LectureIni(F, QStringLiteral("FrmPos"), nom + QString::fromLatin1(cle), defaut));
        };
        const auto enTwips = [](int px) { return QString::number(qint64(px) * TwipsParPixel); };
        // A missing key defaults to the screen size in twips, so a first start fills the screen;
        // an unreadable value falls back to that size too.
        int largeur = PixelsDeTwips(lire("_Width", enTwips(ecran.width()))).value_or(ecran.width());
        int hauteur = PixelsDeTwips(lire("_Height", enTwips(ecran.height()))).value_or(ecran.height());
        // A stored size larger than the screen is cut to the screen. The lower bound takes the
        // smaller of the minimum hint and the screen, so clamp stays valid when the hint exceeds
        // the screen.
        largeur = std::clamp(largeur, std::min(minimumSizeHint().width(), ecran.width()), ecran.width());
        hauteur = std::clamp(hauteur, std::min(minimumSizeHint().height(), ecran.height()), ecran.height());
        resize(largeur, hauteur);
        move(PositionFeuille(nom, frameGeometry().size(), ecran));
        // Only the three states are states: anything else is taken as missing.
        const double lu = lire("_WindowState", QStringLiteral("2"));
        // Any other reading, fractions and unknown numbers included, ends up maximised.
        etat = lu == double(EtatNormal) || lu == double(EtatMinimise) ? int(lu) : EtatMaximise;
    });
    etape(170, [&] {
        // The progress window closes before the main window shows. After this, EtapeDemarrage does
        // nothing.
        if (!bAfficherProgression) return;
        AfficherFrmMsg(false, QString::fromLatin1(Cle::Form_Load));
        bAfficherProgression = false;
    });
    etape(180, [&] {
        switch (etat) {
            case EtatMinimise:
                // Brought back later, the window must come up on the screen too.
                garderSurEcran(this);
                showMinimized();
                pomper();
                garderSurEcran(this);  // now with its frame
                break;
            case EtatMaximise:
                showMaximized();
                break;
            default:
                showNormal();
                pomper();
                garderSurEcran(this);
                break;
        }
        pomper();
    });
    etape(190, [&] {
        if (ChronoDemande()) AfficherFrmChrono();
    });
    // Raised only after the window is shown. Form_Unload uses it to decide whether the window's
    // geometry is worth saving.
    etape(200, [&] { bInitTerminee = true; });
    etape(210, [&] {
        const uint64_t ms = GetTickCount64() - debut;
        TraceLogEncadre(-1, -1, -1,
                        QStringLiteral("----- Init: Duration: ") + QString::number(ms) + QStringLiteral(" ms"),
                        QStringLiteral("="), false);
    });
    etape(220, [&] {
        // The wait timer runs once, with the interval it already holds.
        if (!VeilleDemandee(LigneCommande)) return;
        bVeilleAuDemarrage = true;
        TimerVeille->setSingleShot(true);
        TimerVeille->start();
    });
    etape(230, [&] { RejouerIncidentDemarrage(); });
    etape(240, [&] { ResizeCurrentOngletMain(); });
}

void Frm_Main::InitGeneral(bool& abandon) {
    Proc p(Cle::InitGeneralMain);
    p.zone(0);
    const auto etape = [&](int n, auto&& f) { return EtapeSiPasDeFin(p, n, f); };
    etape(10, [&] { Log(QStringLiteral("FrmMain: Init General: Start")); });
    etape(20, [&] { setWindowTitle(CaptionNormale()); });
    etape(30, [&] { LookFenetre(this); });
    etape(40, [&] {
        AfficherFrmMsg(true, QString::fromLatin1(Cle::InitGeneralMain));
        bAfficherProgression = true;
        pomper();
    });
    etape(50, [&] { EtapeDemarrage(QStringLiteral("Tools Kirvo: Init: General"), true, false); });
    etape(60, [&] {
        FormatDate = QStringLiteral("dd/MM/yyyy");
        FormatHeure = QStringLiteral("HH:MM:SS");
        InitGeneralSysteme();
    });
    etape(70, [&] {
        EtapeDemarrage(QStringLiteral("Init: InitGeneralSite"), false, true);
        InitGeneralSite(-1);
    });
    etape(80, [&] {
        EtapeDemarrage(QStringLiteral("Init: InitGeneralPath"), false, true);
        InitGeneralPath(-1);
    });
    etape(90, [&] {
        EtapeDemarrage(QStringLiteral("Init: Frm_MainBis.InitGeneral"), false, true);
        FrmMainBis().InitGeneral();
    });
    etape(100, [&] { EtapeDemarrage(QStringLiteral("Tools Kirvo: Init: General"), true, true); });
    etape(110, [&] { ChargerFrmSetup(); });
    etape(111, [&] { bParametresModifies = false; });
    if (bFermetureEnCours) return;

    etape(120, [&] {
        // A station number of 0 is taken as 1. The current base becomes 0 with station 1, matching
        // the BaseInfo[0] read below.
        for (int32_t& s : StationCourante)
            if (s == 0) s = 1;
        NoBaseCourante = 0;
        NoStationCourante = 1;
    });
    p.zone(20);

    // The station range opened and listed below is base 0's.
    const TypeBaseInfo& base = BaseInfo[0];
    etape(130, [&] {
        EtapeDemarrage(QStringLiteral("Tools Kirvo: Open DataBase"), true, true);
        int16_t tous = -1;
        // Opens every station from 1 to the base's count for the current base; -1 is passed as the
        // file number.
        PervasiveOuvertureFichiers(NoBaseCourante, 1, base.NbStation, tous);
    });
    if (bFermetureEnCours) return;

    etape(140, [&] {
        ComboRecherche[0]->clear();
        ComboRecherche[0]->addItems({QStringLiteral("Libellé"), QStringLiteral("Code")});
        ComboRecherche[0]->setCurrentIndex(0);
    });
    etape(150, [&] {
        ComboRecherche[1]->clear();
        ComboRecherche[1]->addItems({QStringLiteral("Commence"), QStringLiteral("Contient")});
        ComboRecherche[1]->setCurrentIndex(0);
    });
    etape(160, [&] { ComboRecherche[2]->clear(); });
    // Each station is its own step, so a station beyond the record's capacity stops only its own
    // entry.
    for (int i = 1; i <= base.NbStation; ++i) {
        // A base record holds ten stations: a number beyond is reported and left out.
        etape(170, [&] {
            if (i > NbStationsBase) Raise(9);
            ComboRecherche[2]->addItem(base.Stations[size_t(i - 1)].Lib);
        });
    }
    etape(180, [&] { ComboRecherche[2]->setCurrentIndex(0); });
    etape(190, [&] {
        ComboStatus->clear();
        ComboStatus->addItems({QStringLiteral("Supprimé sur le Web"), QStringLiteral("Synchronisé"),
                               QStringLiteral("Créé sur le Web"), QStringLiteral("Modifié sur le Web")});
        // The third entry is selected at start.
        ComboStatus->setCurrentIndex(2);
    });
    etape(200, [&] {
        const int i = ongletIncidents();
        // The incidents tab is hidden only when it is found.
        if (i >= 0) SftTabsMain->setTabVisible(i, false);
    });
    etape(210, [&] { EtapeDemarrage(QStringLiteral("Tools Kirvo: InitLookTabs"), true, true); });
    // After the command line: the folder is this instance's.
    etape(220, [&] { VerificationEtCreationRepertoire(DossierReponsesWeb(), true); });
    etape(230, [&] {
        if (!abandon) Log(QStringLiteral("FrmMain: Init General: End"));
    });
}

void Frm_Main::InitGeneralSysteme() {
    Proc p(Cle::InitGeneralSysteme, Trace::DebugOnly);
    QString valeur;
    p(10, [&] {
        // Reads the theme flag as text; NombreEnTete turns its leading number into a value below.
        Reg_GetValue(HKEY_CURRENT_USER, QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\ThemeManager"),
                     QStringLiteral("ThemeActive"), valeur);
    });
    p(20, [&] {
        const double n = NombreEnTete(valeur);
        // Only 0 and 1 change the globals; an empty or other value leaves them untouched.
        if (n == 0) {
            bThemeActif = 0;
            DecalageTheme = 450;
        } else if (n == 1) {
            bThemeActif = 1;
            DecalageTheme = 550;
        }
    });
    p(30, [&] { GetVersionEx(InfoVersionOS); });
    p(40, [&] {
        FormatDate = QStringLiteral("dd/MM/yyyy");
        FormatHeure = QStringLiteral("HH:MM:SS");
    });
    p(50, [&] {
        // The settings folder is named only when it is not set yet.
        if (TrimBlancs(DossierSettings).isEmpty()) NomDossierSettings();
    });
}

// Hands the call to the free function of the same name, with the same arguments.
void Frm_Main::PervasiveOuvertureFichiers(int16_t NoBase, int16_t NoStationInf, int16_t NoStationSup, int16_t& NoFic) {
    ::PervasiveOuvertureFichiers(NoBase, NoStationInf, NoStationSup, NoFic);
}
