/*
 * Builds the options window (three tabs: general, network, log), fills its controls from two
 * settings files, saves them back and keeps one loaded instance. ChargerFrmSetup creates the
 * window and runs Form_Load. The load raises bSetupEnChargement so that filling the controls is
 * not counted as an edit, then runs InitSettings and the LiensSetup hooks, falling back on the UDP
 * link where a hook is missing. Edits set the modified flags, which enregistrer reads after the
 * click handler has returned. DechargerFrmSetup runs Form_Unload, which offers to save, clears the
 * flags and stops the UDP channels before the window is deleted.
 */
#include "options/options_window.h"

#include "foundation/conversions.h"
#include "foundation/daily_log.h"
#include "foundation/end_log.h"
#include "foundation/globals.h"
#include "foundation/log_lists.h"
#include "foundation/proc.h"
#include "foundation/restart_shortcut.h"
#include "foundation/settings_access.h"
#include "foundation/settings_locations.h"
#include "foundation/shell_link.h"
#include "foundation/system_info.h"
#include "foundation/trace_log.h"
#include "foundation/window_helpers.h"
#include "options/text_boxes.h"
#include "options/udp_link.h"
#include "platform/deferred_boxes.h"
#include "platform/profile.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QEvent>
#include <QListView>
#include <QListWidget>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

// True from step 20 of Form_Load to its end; while it is set, the text and reboot-box handlers
// neither mark an edit nor touch the start-up entry.
bool bSetupEnChargement = false;
// Set by any edit of the four text boxes and by CheckReboot_Click; cleared by InitSettings, by a
// SaveSettings that wrote every value, by Form_Unload and by ReinitialiserOptions.
bool bOptionsModifiees = false;
// When set, enregistrer runs the peripherals' save through its hook or the UDP link; Form_Unload
// also asks to save when it is set.
bool bPeripheriquesModifies = false;
// Only SaveSettingsParametres, Form_Unload and ReinitialiserOptions clear it; while it is set,
// enregistrer calls SaveSettingsParametres.
bool bParametresModifies = false;

namespace {

// Not owned by a static: the window must never outlive the application object at exit. Its owner
// may take it down first.
QPointer<FrmSetup> g_frmSetup;

// The web service's section of the base's options file: Adresse, User and PW.
const QString kSectionURL = QStringLiteral("URL");
// The start-up section of the program's own settings file: Reboot, RebootTempo and RebootVeille.
const QString kSectionWindows = QStringLiteral("Windows");

// Lets pending events run so that a progress label or the hourglass shows at once; it does nothing
// when no application object exists.
void pomper() {
    if (QCoreApplication::instance()) QCoreApplication::processEvents();
}

// A number read from a text (leading number, halves to even), kept within 32 bits.
int32_t entier32(const QString& texte) {
    // nearbyint uses the current rounding mode, halves to even by default: 2.5 gives 2 and 3.5
    // gives 4. A value out of range is clamped, so 3e9 gives 2147483647.
    const double v = std::nearbyint(NombreEnTete(texte));
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return int32_t(v);
}

// A width of 0 leaves the box free to stretch with its layout column.
QLineEdit* boite(QWidget* parent, const QString& nom, int largeur = 0) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(nom);
    if (largeur > 0) e->setFixedWidth(largeur);
    return e;
}

// Takes a list to its last line when it shows, if lines came while it was hidden.
class DefilementEnAttente : public QObject {
public:
    // Parented to the list, the filter is destroyed with it, so the filter never outlives the
    // list.
    explicit DefilementEnAttente(QListView* liste) : QObject(liste), liste_(liste) { liste->installEventFilter(this); }
    bool attente = false;

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        // Acts only on the list's own Show while a scroll is pending; returning false lets the
        // show go on as usual.
        if (o == liste_ && e->type() == QEvent::Show && attente) {
            attente = false;
            // Once more when the list has its size: its scroll bars come with its first layout.
            liste_->scrollToBottom();
            QTimer::singleShot(0, liste_, [l = liste_] { l->scrollToBottom(); });
        }
        return false;
    }

private:
    QListView* liste_;
};

// nomIndexe("CheckReboot", 0) gives "CheckReboot(0)", the object name each control of an indexed
// array gets.
QString nomIndexe(const char* nom, int i) {
    return QString::fromLatin1(nom) + QLatin1Char('(') + QString::number(i) + QLatin1Char(')');
}

}  // namespace

// One link table for the run, built on first use; each member is an optional hook and is tested
// before every call.
LiensFrmSetup& LiensSetup() {
    static LiensFrmSetup liens;
    return liens;
}

// Unchecked 0, checked 1, partly checked 2: the values written to and read from the settings
// files.
int ValeurCase(const QCheckBox* c) {
    switch (c->checkState()) {
        case Qt::Checked:
            return 1;
        case Qt::PartiallyChecked:
            return 2;
        default:
            return 0;
    }
}

// The reverse of ValeurCase. For 2 the box is first made tri-state so that it can show the partial
// state; any other value, such as a "3" read from a settings file, raises error 380.
void SetValeurCase(QCheckBox* c, int valeur) {
    switch (valeur) {
        case 0:
            c->setCheckState(Qt::Unchecked);
            break;
        case 1:
            c->setCheckState(Qt::Checked);
            break;
        case 2:
            c->setTristate(true);
            c->setCheckState(Qt::PartiallyChecked);
            break;
        default:
            Raise(380);
    }
}

// --- building the window ----------------------------------------------------------------------

// Owned, it is a dialog at the window system's level: the window manager keeps it above its owner
// (and with it on the desktop); it can still be resized, maximised and minimised.
FrmSetup::FrmSetup(QWidget* proprietaire)
    : QMainWindow(proprietaire,
                  proprietaire ? Qt::Dialog | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint : Qt::Window) {
    // The controls and connections exist before the first show, which PolirAuPremierAffichage
    // waits for.
    setObjectName(QStringLiteral("FrmSetup"));
    setWindowTitle(QStringLiteral("Options"));
    construire();
    PolirAuPremierAffichage(this);
}

FrmSetup::~FrmSetup() = default;

void FrmSetup::construire() {
    MnuMain = menuBar()->addMenu(QStringLiteral("Menu"));
    MnuMain->setObjectName(QStringLiteral("MnuMain"));
    MnuMainSave = MnuMain->addAction(QStringLiteral("Enregistrer"));
    MnuMainSave->setObjectName(QStringLiteral("MnuMainSave"));
    MnuMain->addSeparator();
    MnuMainFermer = MnuMain->addAction(QStringLiteral("Fermer"));
    MnuMainFermer->setObjectName(QStringLiteral("MnuMainFermer"));

    auto* centre = new QWidget(this);
    auto* v = new QVBoxLayout(centre);
    SftTabsOptions = new QTabWidget(centre);
    SftTabsOptions->setObjectName(QStringLiteral("SftTabsOptions"));
    // Pages join their strip before they are filled: the strip shows its first page as it joins,
    // which would polish every control already in it, only to polish them again under the look's
    // style sheet.
    const std::pair<void (FrmSetup::*)(QWidget*), QString> onglets[] = {
        {&FrmSetup::ongletGeneral, QStringLiteral("Général")},
        {&FrmSetup::ongletReseau, QStringLiteral("Réseau")},
        {&FrmSetup::ongletLog, QStringLiteral("Log")}};
    // Each filler is called through a member-function pointer, on a page that has already joined
    // the strip.
    for (const auto& [remplir, titre] : onglets) {
        auto* page = new QWidget;
        SftTabsOptions->addTab(page, titre);
        (this->*remplir)(page);
    }
    v->addWidget(SftTabsOptions, 1);

    auto* boutons = new QHBoxLayout;
    boutons->addStretch(1);
    CommandSave = new QPushButton(QStringLiteral("Enregistrer"), centre);
    CommandSave->setObjectName(QStringLiteral("CommandSave"));
    CommandFermer = new QPushButton(QStringLiteral("Fermer"), centre);
    CommandFermer->setObjectName(QStringLiteral("CommandFermer"));
    boutons->addWidget(CommandSave);
    boutons->addWidget(CommandFermer);
    v->addLayout(boutons);
    setCentralWidget(centre);
    // HauteurNormale is the height resizeEvent holds the window to whenever it is in its normal
    // state.
    resize(760, HauteurNormale);

    // The save may ask and tell in boxes: it runs once the click's or the key's handler has returned.
    connect(MnuMainSave, &QAction::triggered, this,
            [this] { ApresGestionnaire(this, [this] { MnuMainSave_Click(); }); });
    // As with the menu item, the save runs once the click's handler has returned.
    connect(CommandSave, &QPushButton::clicked, this,
            [this] { ApresGestionnaire(this, [this] { CommandSave_Click(); }); });
    // Both close commands only hide the window, so its edits and the UDP link stay alive.
    connect(MnuMainFermer, &QAction::triggered, this, [this] { MnuMainFermer_Click(); });
    connect(CommandFermer, &QPushButton::clicked, this, [this] { CommandFermer_Click(); });

    // Change handlers: every edit counts, except while the load fills the boxes.
    for (QLineEdit* e : {TxtURL, TxtURLUser, TxtURLPW, TexteRebootTemporisation})
        connect(e, &QLineEdit::textChanged, this, [] {
            // The same lambda serves the four boxes: an edit counts only outside the load.
            if (!bSetupEnChargement) bOptionsModifiees = true;
        });
    // Both boxes lead to CheckReboot_Click, which applies the state of box 0 to the start-up entry
    // at once.
    for (int i = 0; i < 2; ++i)
        connect(CheckReboot[size_t(i)], &QCheckBox::stateChanged, this, [this, i] { CheckReboot_Click(i); });
    connect(CheckLogDebug, &QCheckBox::stateChanged, this, [this] { CheckLogDebug_Click(); });
    connect(CheckDebugEcran, &QCheckBox::stateChanged, this, [this] { CheckDebugEcran_Click(); });

    // A text kept in a settings file comes back cut to what a read gives, and a character the file
    // has no byte for comes back as "?": the box takes neither, and says so. A datagram is written
    // in the same code page.
    for (QLineEdit* e : {TxtURL, TxtURLUser, TxtURLPW, TexteRebootTemporisation})
        LimiterAuCp1252(e, ProfileLongueurMax);
    // Goes over the two arrays of address boxes through pointers to the arrays.
    for (const auto* boites : {&TexteUDPIPSource, &TexteUDPIPCible})
        for (QLineEdit* e : *boites) LimiterAuCp1252(e, ProfileLongueurMax);
    // Sent data is held to the code page only, with no length limit: it is never stored in a
    // settings file.
    for (QLineEdit* e : TexteUDPDonneeEnvoyees) LimiterAuCp1252(e);

    // The UDP link works the "Réseau" controls and handles their events.
    UDP = new LienUDP(*this);
}

void FrmSetup::ongletGeneral(QWidget* page) {
    auto* v = new QVBoxLayout(page);

    MyFrameParametresWeb = new QGroupBox(QStringLiteral("Service Web"), page);
    MyFrameParametresWeb->setObjectName(QStringLiteral("MyFrameParametresWeb"));
    auto* g = new QGridLayout(MyFrameParametresWeb);
    TxtURL = boite(MyFrameParametresWeb, QStringLiteral("TxtURL"));
    TxtURLUser = boite(MyFrameParametresWeb, QStringLiteral("TxtURLUser"));
    TxtURLPW = boite(MyFrameParametresWeb, QStringLiteral("TxtURLPW"));
    // The password is masked in the box; it is still saved as plain text under PW.
    TxtURLPW->setEchoMode(QLineEdit::Password);
    g->addWidget(new QLabel(QStringLiteral("URL"), MyFrameParametresWeb), 0, 0);
    g->addWidget(TxtURL, 0, 1);
    g->addWidget(new QLabel(QStringLiteral("User"), MyFrameParametresWeb), 1, 0);
    g->addWidget(TxtURLUser, 1, 1);
    g->addWidget(new QLabel(QStringLiteral("Password"), MyFrameParametresWeb), 2, 0);
    g->addWidget(TxtURLPW, 2, 1);
    g->setColumnStretch(1, 1);
    v->addWidget(MyFrameParametresWeb);

    MyFrameGeneral = new QGroupBox(QStringLiteral("Démarrage"), page);
    MyFrameGeneral->setObjectName(QStringLiteral("MyFrameGeneral"));
    auto* d = new QGridLayout(MyFrameGeneral);
    // Box 0 is saved as Reboot and drives the start-up entry; box 1 is saved as RebootVeille only.
    CheckReboot[0] = new QCheckBox(QStringLiteral("Mettre dans le groupe de démarrage Windows"), MyFrameGeneral);
    CheckReboot[1] = new QCheckBox(QStringLiteral("Mettre en veille"), MyFrameGeneral);
    CheckReboot[0]->setObjectName(nomIndexe("CheckReboot", 0));
    CheckReboot[1]->setObjectName(nomIndexe("CheckReboot", 1));
    LabelTempo = new QLabel(QStringLiteral("Tempo."), MyFrameGeneral);
    LabelTempo->setObjectName(QStringLiteral("LabelTempo"));
    TexteRebootTemporisation = boite(MyFrameGeneral, QStringLiteral("TexteRebootTemporisation"), 70);
    // 10000 ms is the same default InitSettings falls back on when RebootTempo is absent.
    TexteRebootTemporisation->setText(QStringLiteral("10000"));
    TexteRebootTemporisation->setToolTip(QStringLiteral("Temporation lors du Reboot du poste"));
    Label1_95 = new QLabel(QStringLiteral("ms"), MyFrameGeneral);
    Label1_95->setObjectName(nomIndexe("Label1", 95));
    d->addWidget(CheckReboot[0], 0, 0);
    auto* tempo = new QHBoxLayout;
    tempo->addWidget(LabelTempo);
    tempo->addWidget(TexteRebootTemporisation);
    tempo->addWidget(Label1_95);
    tempo->addStretch(1);
    d->addLayout(tempo, 0, 1);
    d->addWidget(CheckReboot[1], 1, 0);
    d->setColumnStretch(1, 1);
    v->addWidget(MyFrameGeneral);
    v->addStretch(1);
}

void FrmSetup::ongletReseau(QWidget* page) {
    auto* v = new QVBoxLayout(page);

    auto* poste = new QHBoxLayout;
    // Read-only: this window only shows the computer's name and address.
    TexteComputerNameAdresse[0] = boite(page, nomIndexe("TexteComputerNameAdresse", 0), 180);
    TexteComputerNameAdresse[1] = boite(page, nomIndexe("TexteComputerNameAdresse", 1), 130);
    for (QLineEdit* e : TexteComputerNameAdresse) e->setReadOnly(true);
    poste->addWidget(new QLabel(QStringLiteral("Poste"), page));
    poste->addWidget(TexteComputerNameAdresse[0]);
    poste->addWidget(new QLabel(QStringLiteral("Adresse IP"), page));
    poste->addWidget(TexteComputerNameAdresse[1]);
    poste->addStretch(1);
    v->addLayout(poste);

    SftTabsUDP = new QTabWidget(page);
    SftTabsUDP->setObjectName(QStringLiteral("SftTabsUDP"));

    auto* reception = new QWidget;
    SftTabsUDP->addTab(reception, QStringLiteral("Réception"));
    auto* r = new QGridLayout(reception);
    const char* entetesIn[] = {"IP source", "Port", "", "Données reçues", "État"};
    for (int c = 0; c < 5; ++c) r->addWidget(new QLabel(QString::fromUtf8(entetesIn[c]), reception), 0, c + 1);
    // Nine channels, 0 to 8; row i+1 of the grid holds element i of every reception array.
    for (int i = 0; i < 9; ++i) {
        const size_t k = size_t(i);
        r->addWidget(new QLabel(QString::number(i), reception), i + 1, 0);
        TexteUDPIPSource[k] = boite(reception, nomIndexe("TexteUDPIPSource", i), 120);
        TexteUDPPortSource[k] = boite(reception, nomIndexe("TexteUDPPortSource", i), 55);
        CheckUDPInActif[k] = new QCheckBox(QStringLiteral("Activer"), reception);
        CheckUDPInActif[k]->setObjectName(nomIndexe("CheckUDPInActif", i));
        TexteUDPDonneeRecues[k] = boite(reception, nomIndexe("TexteUDPDonneeRecues", i));
        TexteUDPDonneeRecues[k]->setReadOnly(true);
        r->addWidget(TexteUDPIPSource[k], i + 1, 1);
        r->addWidget(TexteUDPPortSource[k], i + 1, 2);
        r->addWidget(CheckUDPInActif[k], i + 1, 3);
        r->addWidget(TexteUDPDonneeRecues[k], i + 1, 4);
        LabelUDPEtat[k] = new QLabel(reception);
        LabelUDPEtat[k]->setObjectName(nomIndexe("LabelUDPEtat", i));
        LabelUDPEtat[k]->setMinimumWidth(210);
        r->addWidget(LabelUDPEtat[k], i + 1, 5);
    }
    auto* tests = new QHBoxLayout;
    tests->addStretch(1);
    for (int i = 0; i < 2; ++i) {
        CommandTest[size_t(i)] = new QPushButton(QStringLiteral("Test"), reception);
        CommandTest[size_t(i)]->setObjectName(nomIndexe("CommandTest", i));
        tests->addWidget(CommandTest[size_t(i)]);
    }
    // The test buttons sit on row 10, under the nine channels, spanning all six columns.
    r->addLayout(tests, 10, 0, 1, 6);
    // The waiting-message list fills the last grid row, which takes all the spare height.
    ListeUL = new QListWidget(reception);
    ListeUL->setObjectName(nomIndexe("ListeUL", 0));
    ListeUL->setToolTip(QStringLiteral("Messages reçus en attente de traitement"));
    r->addWidget(new QLabel(QStringLiteral("En attente"), reception), 11, 0, 1, 6);
    r->addWidget(ListeUL, 12, 0, 1, 6);
    r->setColumnStretch(4, 1);
    r->setRowStretch(12, 1);

    auto* emission = new QWidget;
    SftTabsUDP->addTab(emission, QStringLiteral("Emission"));
    auto* e = new QGridLayout(emission);
    const char* entetesOut[] = {"IP cible", "Port 1", "Port 2", "", "Données envoyées", ""};
    for (int c = 0; c < 6; ++c) e->addWidget(new QLabel(QString::fromUtf8(entetesOut[c]), emission), 0, c + 1);
    // Nine sending channels laid out the same way, each with two target ports and its own send
    // button.
    for (int i = 0; i < 9; ++i) {
        const size_t k = size_t(i);
        e->addWidget(new QLabel(QString::number(i), emission), i + 1, 0);
        TexteUDPIPCible[k] = boite(emission, nomIndexe("TexteUDPIPCible", i), 120);
        TexteUDPPortCible[k] = boite(emission, nomIndexe("TexteUDPPortCible", i), 55);
        TexteUDPPortBCible[k] = boite(emission, nomIndexe("TexteUDPPortBCible", i), 55);
        CheckUDPOutActif[k] = new QCheckBox(QStringLiteral("Activer"), emission);
        CheckUDPOutActif[k]->setObjectName(nomIndexe("CheckUDPOutActif", i));
        TexteUDPDonneeEnvoyees[k] = boite(emission, nomIndexe("TexteUDPDonneeEnvoyees", i));
        BtnUDPSend[k] = new QPushButton(QStringLiteral("Envoyer"), emission);
        BtnUDPSend[k]->setObjectName(nomIndexe("BtnUDPSend", i));
        e->addWidget(TexteUDPIPCible[k], i + 1, 1);
        e->addWidget(TexteUDPPortCible[k], i + 1, 2);
        e->addWidget(TexteUDPPortBCible[k], i + 1, 3);
        e->addWidget(CheckUDPOutActif[k], i + 1, 4);
        e->addWidget(TexteUDPDonneeEnvoyees[k], i + 1, 5);
        e->addWidget(BtnUDPSend[k], i + 1, 6);
    }
    e->setColumnStretch(5, 1);
    e->setRowStretch(10, 1);

    v->addWidget(SftTabsUDP, 1);
}

void FrmSetup::ongletLog(QWidget* page) {
    auto* v = new QVBoxLayout(page);

    // The view shows the shared log model, so lines logged before the window was built are shown
    // as well.
    ListeLog = new QListView(page);
    ListeLog->setObjectName(QStringLiteral("ListeLog"));
    ListeLog->setModel(&Listes().ListeLog);
    ListeLog->setUniformItemSizes(true);
    ListeLog->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QFont fixe(QStringLiteral("Monospace"));
    fixe.setStyleHint(QFont::TypeWriter);
    ListeLog->setFont(fixe);
    // The newest line stays in sight. Out of sight, the list goes to its end when it shows again:
    // scrolling a hidden list lays out all its lines again for every line logged.
    auto* enBas = new DefilementEnAttente(ListeLog);
    // With the list as context, the connection ends when the list is destroyed.
    connect(&Listes().ListeLog, &QAbstractItemModel::rowsInserted, ListeLog, [this, enBas] {
        if (ListeLog->isVisible())
            ListeLog->scrollToBottom();
        else
            enBas->attente = true;
    });
    v->addWidget(ListeLog, 1);

    auto* bas = new QHBoxLayout;
    auto* traces = new QVBoxLayout;
    CheckLogDebug = new QCheckBox(QStringLiteral("Mode Debug"), page);
    CheckLogDebug->setObjectName(QStringLiteral("CheckLogDebug"));
    CheckDebugEcran = new QCheckBox(QStringLiteral("Mode Debug Ecran"), page);
    CheckDebugEcran->setObjectName(QStringLiteral("CheckDebugEcran"));
    traces->addWidget(CheckLogDebug);
    traces->addWidget(CheckDebugEcran);
    bas->addLayout(traces);

    ListeLogProg = new QListWidget(page);
    ListeLogProg->setObjectName(QStringLiteral("ListeLogProg"));
    ListeLogProg->setMaximumHeight(60);
    bas->addWidget(ListeLogProg, 1);
    Label1_130 = new QLabel(QStringLiteral("Nombre maximum de lignes bufferisées"), page);
    Label1_130->setObjectName(nomIndexe("Label1", 130));
    TexteLogNbMaxlignes = boite(page, QStringLiteral("TexteLogNbMaxlignes"), 50);
    // 50 lines is the value shown until something else sets the box.
    TexteLogNbMaxlignes->setText(QStringLiteral("50"));
    bas->addWidget(Label1_130);
    bas->addWidget(TexteLogNbMaxlignes);
    v->addLayout(bas);
}

// --- files ---------------------------------------------------------------------------------------

QString FrmSetup::FichierOptionsBase() {
    QString dossier;
    // The hook gives the configuration folder of the current base. With no hook or a blank answer,
    // the file is DossierApplication + "Config/QD3_Tools_Kirvo.Ini".
    if (LiensSetup().DossierConfigGlobal) dossier = LiensSetup().DossierConfigGlobal(NoBaseCourante);
    if (TrimBlancs(dossier).isEmpty()) dossier = DossierApplication + QStringLiteral("Config/");
    return dossier + QStringLiteral("QD3_Tools_Kirvo.Ini");
}

// Gives AdresseWebParDefaut when the file, the section or the key is missing, and an empty text
// when the key is present but empty.
QString FrmSetup::AdresseEnregistree() {
    return LectureIni(FichierOptionsBase(), kSectionURL, QStringLiteral("Adresse"),
                      QString::fromLatin1(AdresseWebParDefaut));
}

QString FrmSetup::FichierProgramme() { return NomFichierSettings(QString(), QStringLiteral(".Ini")); }

// On these version numbers (8 to 11) the start-up controls are disabled, and Reboot and
// RebootTempo are neither read nor saved.
bool FrmSetup::versionSansDemarrage() { return NoVersionWindows >= 8 && NoVersionWindows <= 11; }

// --- load ------------------------------------------------------------------------------------------

void FrmSetup::etapeChargement(const QString& texte, bool journal) {
    // Without progress display nothing happens here, not even the log line a step asks for.
    if (!bAfficherProgression) return;
    LabelMsgInit(texte);
    pomper();
    if (journal) Log(QStringLiteral("----- ") + texte + QStringLiteral(" -----"));
}

// The order matters: the flag goes up before any control is filled, and the hooks run after the
// look and the position have been applied.
void FrmSetup::Form_Load() {
    Proc p(Cle::FrmSetup_Form_Load);
    p(10, [&] {
        setWindowTitle(QStringLiteral("Options: ") + QString::fromLatin1(CaptionFrmMainDesign) + QStringLiteral(" - ") +
                       VersionApplication());
    });
    // From here on, the fills below fire change handlers that must not mark edits or rewrite the
    // start-up entry.
    p(20, [&] { bSetupEnChargement = true; });
    p(30, [&] {
        if (LiensSetup().LookFenetre) LiensSetup().LookFenetre(this);
    });
    p(40, [&] { PositionFeuille(this, QString()); });

    p(50, [&] { etapeChargement(QStringLiteral("Tools Kirvo: Setup: Init: General"), false); });
    p(60, [&] {
        if (LiensSetup().InitGeneral) LiensSetup().InitGeneral();
    });
    p(70, [&] { etapeChargement(QStringLiteral("Tools Kirvo: Setup: Init: Settings"), false); });
    p(80, [&] { InitSettings(); });
    p(90, [&] { etapeChargement(QStringLiteral("Tools Kirvo: Setup: Init: Settings QD3"), false); });
    p(100, [&] { etapeChargement(QStringLiteral("Options: Init: UDP"), true); });
    // A hook in LiensSetup wins over the UDP link's own version; the same rule applies to the
    // peripherals' settings.
    p(110, [&] {
        if (LiensSetup().InitUDP)
            LiensSetup().InitUDP();
        else
            UDP->InitUDP();
    });
    p(120, [&] { etapeChargement(QStringLiteral("Tools Kirvo: Setup: Init: SettingsPeripherique"), false); });
    p(130, [&] {
        if (LiensSetup().InitSettingsPeripheriques)
            LiensSetup().InitSettingsPeripheriques();
        else
            UDP->InitSettingsPeripheriques();
    });
    p(140, [&] { etapeChargement(QStringLiteral("Tools Kirvo: Setup: End"), true); });

    // Whatever failed above, the window counts as loaded and its handlers come alive.
    bFrmSetupChargee = true;
    // The flag goes down only after every step, so the last fills are not counted as edits either.
    bSetupEnChargement = false;
}

// Fills the controls from the program's settings file (start-up section) and from the base's
// options file (web service section), then marks nothing as changed.
void FrmSetup::InitSettings() {
    Proc p(Cle::FrmSetup_InitSettings, Trace::None);
    QString programme, base;
    p(10, [&] { programme = FichierProgramme(); });
    p(20, [&] { base = FichierOptionsBase(); });
    p(30, [&] {
        // Returning from the step skips only the Reboot read; step 40 tests the version again for
        // RebootTempo.
        if (versionSansDemarrage()) {
            for (QWidget* w : {static_cast<QWidget*>(CheckReboot[0]), static_cast<QWidget*>(TexteRebootTemporisation),
                               static_cast<QWidget*>(LabelTempo), static_cast<QWidget*>(Label1_95)})
                w->setEnabled(false);
            return;
        }
        // A stored "1" checks the box; a value other than 0, 1 or 2 raises in SetValeurCase, which
        // the step traps.
        SetValeurCase(CheckReboot[0],
                      entier32(LectureIni(programme, kSectionWindows, QStringLiteral("Reboot"), QStringLiteral("0"))));
    });
    p(40, [&] {
        if (versionSansDemarrage()) return;
        TexteRebootTemporisation->setText(
            LectureIni(programme, kSectionWindows, QStringLiteral("RebootTempo"), QStringLiteral("10000")));
    });
    p(50, [&] {
        SetValeurCase(CheckReboot[1], entier32(LectureIni(programme, kSectionWindows, QStringLiteral("RebootVeille"),
                                                          QStringLiteral("0"))));
    });
    p(60, [&] { TxtURL->setText(AdresseEnregistree()); });
    p(70, [&] { TxtURLUser->setText(LectureIni(base, kSectionURL, QStringLiteral("User"), QString())); });
    p(80, [&] { TxtURLPW->setText(LectureIni(base, kSectionURL, QStringLiteral("PW"), QString())); });
    // Cleared last, so any change handler fired by the fills above leaves the window unmodified.
    p(90, [&] { bOptionsModifiees = false; });
}

// --- save ------------------------------------------------------------------------------------------

bool FrmSetup::SaveSettings(bool avecAdresse) {
    Proc p(Cle::FrmSetup_SaveSettings, Trace::None);
    QString programme, base;
    // Collects the files whose writes were refused, split into full disks and the rest.
    FichiersRefuses echecs;  // files that refused a value
    // A refused write is noted and the following keys are still tried, so one refusal does not
    // stop the rest of the save.
    auto ecrire = [&](const QString& fichier, const QString& section, const char* cle, const QString& valeur) {
        ProfileEchec pourquoi = ProfileEchec::Aucun;
        if (!EcritureIni(fichier, section, QString::fromLatin1(cle), valeur, &pourquoi))
            echecs.noter(fichier, pourquoi);
    };
    // ok turns false as soon as one step's call reports false; the other steps still run.
    bool ok = true;
    ok &= p(10, [&] { programme = FichierProgramme(); });
    ok &= p(20, [&] { base = FichierOptionsBase(); });
    ok &= p(30, [&] {
        // Without avecAdresse the stored address is left in the file, and User and PW are saved
        // anyway.
        if (avecAdresse) ecrire(base, kSectionURL, "Adresse", TxtURL->text());
        ecrire(base, kSectionURL, "User", TxtURLUser->text());
        ecrire(base, kSectionURL, "PW", TxtURLPW->text());
    });
    ok &= p(40, [&] {
        if (versionSansDemarrage()) return;
        ecrire(programme, kSectionWindows, "Reboot", QString::number(ValeurCase(CheckReboot[0])));
        ecrire(programme, kSectionWindows, "RebootTempo", TexteRebootTemporisation->text());
    });
    ok &=
        p(50, [&] { ecrire(programme, kSectionWindows, "RebootVeille", QString::number(ValeurCase(CheckReboot[1]))); });

    // What was not written stays marked as changed, and the user is told.
    if (ok && echecs.vide()) {
        // Only a save with no failed step and no refused write clears the flag; otherwise the
        // options stay marked as changed.
        bOptionsModifiees = false;
        return true;
    }
    p(60, [&] {
        // The box lists the refusing files; the log gets the same files with the reason.
        SignalerEnregistrementImpossible(QStringLiteral("Les options n'ont pas pu être enregistrées."), echecs,
                                         QStringLiteral("SaveSettings"));
    });
    return false;
}

void FichiersRefuses::noter(const QString& fichier, ProfileEchec pourquoi) {
    // A full disk goes to pleins, any other reason to nonModifiables; a file refusing three keys
    // is listed once.
    QStringList& liste = pourquoi == ProfileEchec::DisquePlein ? pleins : nonModifiables;
    if (!liste.contains(fichier)) liste << fichier;
}

void FrmSetup::SignalerEnregistrementImpossible(const QString& entete, const FichiersRefuses& fichiers,
                                                const QString& quoi) {
    // The text opens with the caller's header, then one block per kind of refusal.
    QString texte = entete;
    if (!fichiers.pleins.isEmpty())
        texte += QStringLiteral("\r\n\r\nDisque plein, pas de place pour écrire :\r\n") +
                 fichiers.pleins.join(QStringLiteral("\r\n"));
    if (!fichiers.nonModifiables.isEmpty())
        texte += QStringLiteral("\r\n\r\nFichier non modifiable :\r\n") +
                 fichiers.nonModifiables.join(QStringLiteral("\r\n"));
    // What to do: free room where a disk was full, check the rights where a file refused. At the
    // shutdown there is no later save to offer.
    QStringList actions;
    if (!fichiers.pleins.isEmpty()) actions << QStringLiteral("libérez de la place sur le disque");
    // With no file noted at all (a step failed without a refused write), the box still asks to
    // check write rights.
    if (!fichiers.nonModifiables.isEmpty() || fichiers.vide())
        actions << QStringLiteral("vérifiez les droits d'écriture");
    QString action = actions.join(QStringLiteral(" et "));
    // Capitalises the first action, for example "libérez de la place sur le disque et vérifiez…"
    // starts with "Libérez".
    action[0] = action[0].toUpper();
    // While the window is unloading, no later save can follow, so the box says that the changes
    // are lost.
    texte += QStringLiteral("\r\n\r\n") + action +
             (dechargement_ ? QStringLiteral(" : les modifications non enregistrées sont perdues.")
                            : QStringLiteral(" puis enregistrez à nouveau."));
    QStringList journal;
    // A full disk is marked "(disk full)" in the log; "?" stands for a failure with no file named.
    for (const QString& f : fichiers.pleins) journal << f + QStringLiteral(" (disk full)");
    journal << fichiers.nonModifiables;
    Log(QStringLiteral("Err: FrmSetup: ") + quoi + QStringLiteral(": ") +
        (journal.isEmpty() ? QStringLiteral("?") : journal.join(QStringLiteral(" | "))));
    MsgBoxMain(texte, Mb::Exclamation);
}

void FrmSetup::SaveSettingsParametres() {
    // Only clears the flag; no value is written here.
    Proc p(Cle::FrmSetup_SaveSettingsParametres);
    p(10, [&] { bParametresModifies = false; });
}

void FrmSetup::enregistrer(const char* cle) {
    Proc p(cle, Trace::None);
    // Without an address every synchronisation fails: it is saved only if the user means it;
    // otherwise the stored one stays and the other changes are saved all the same. The stored one
    // goes back into the field too: the requests of this run read the field, not the file.
    //
    // The boxes and the events let through below may unload the window (the end of the session,
    // whose own save has then run): what is left is not done.
    const QPointer<FrmSetup> garde(this);
    // Stays true unless the user declines to save an empty URL.
    bool avecAdresse = true;
    p(5, [&] {
        // The question comes only when options changed and the URL box is blank.
        if (!bOptionsModifiees || !TrimBlancs(TxtURL->text()).isEmpty()) return;
        avecAdresse = MsgBox(QStringLiteral("L'adresse du service Web (URL) est vide : les synchronisations ne "
                                            "pourront pas joindre le service.\r\n\r\nEnregistrer quand même l'URL "
                                            "vide ?\r\n\r\nNon : l'URL enregistrée est gardée, les autres "
                                            "modifications sont enregistrées."),
                             Mb::YesNo | Mb::Exclamation | Mb::DefaultButton2, windowTitle()) == Mb::Yes;
        // Yes saves the empty URL. No puts the stored address back, unless a box let the window be
        // unloaded meanwhile.
        if (avecAdresse || !garde) return;
        const QString gardee = AdresseEnregistree();
        TxtURL->setText(gardee);
        Log(QStringLiteral("FrmSetup: URL vide non enregistrée, l'URL enregistrée est gardée: ") + gardee);
    });
    if (!garde) return;
    // The hourglass goes on the main window, or on this one when there is none; the QPointer lets
    // the last step see whether that window still exists.
    const QPointer<QWidget> principale(FenetrePrincipale() ? FenetrePrincipale() : this);
    // Each step after this one is skipped once the window has gone.
    const auto etape = [&](int numero, const std::function<void()>& instruction) {
        if (garde) p(numero, instruction);
    };
    etape(10, [&] { SablierOn(principale); });
    // Lets the hourglass show before the writes start.
    etape(20, [&] { pomper(); });
    etape(30, [&] {
        if (bOptionsModifiees) SaveSettings(avecAdresse);
    });
    etape(40, [&] {
        if (!bPeripheriquesModifies) return;
        if (LiensSetup().SaveSettingsPeripheriques)
            LiensSetup().SaveSettingsPeripheriques();
        else
            UDP->SaveSettingsPeripheriques();
    });
    etape(50, [&] {
        if (bParametresModifies) SaveSettingsParametres();
    });
    // The hourglass comes off even if this window has gone, as long as the window that shows it
    // remains.
    if (principale) p(60, [&] { SablierOff(principale); });
}

// The menu item and the button share one save, differing only in the key their Proc records.
void FrmSetup::MnuMainSave_Click() { enregistrer(Cle::FrmSetup_MnuMainSave_Click); }
void FrmSetup::CommandSave_Click() { enregistrer(Cle::FrmSetup_CommandSave_Click); }

// --- handlers ----------------------------------------------------------------------------------------

void FrmSetup::MnuMainFermer_Click() {
    Proc p(Cle::FrmSetup_MnuMainFermer_Click);
    // Hiding keeps the window, its edits and its UDP channels; only DechargerFrmSetup ends them.
    p(10, [&] { hide(); });
}

void FrmSetup::CommandFermer_Click() {
    Proc p(Cle::FrmSetup_CommandFermer_Click);
    p(10, [&] { hide(); });
}

void FrmSetup::CheckReboot_Click(int /*index*/) {
    // Either box applies the state of box 0 to the start-up entry at once; errors are passed over.
    Proc p(Cle::FrmSetup_CheckReboot_Click, Trace::None);
    // Errors in this handler are trapped without being shown.
    p.silent();
    // Skipped during the load, so filling box 0 from the settings does not rewrite the start-up
    // entry.
    if (bSetupEnChargement) return;
    int32_t delai = 0;
    // The delay comes from the box; CreateShortCutStartUp brings it into 1000..120000, so 500
    // becomes 1000.
    p(10, [&] { delai = entier32(TexteRebootTemporisation->text()); });
    p(20, [&] {
        // Checked creates or replaces the entry, unchecked deletes it, and a partly checked box
        // (2) leaves it as it is.
        const int v = ValeurCase(CheckReboot[0]);
        if (v == 1)
            CreateShortCutStartUp(-1, delai, QString::fromLatin1(Cle::FrmSetup_CheckReboot_Click));
        else if (v == 0)
            CreateShortCutStartUp(0, delai, QString::fromLatin1(Cle::FrmSetup_CheckReboot_Click));
    });
    // Marked as changed even when no entry was touched, so that the Reboot value is saved.
    bOptionsModifiees = true;
}

// The global trace flag is on only for a fully checked box.
void FrmSetup::CheckLogDebug_Click() { bTraceLogDebug = ValeurCase(CheckLogDebug) == 1; }

void FrmSetup::CheckDebugEcran_Click() { bTraceDebugEcran = ValeurCase(CheckDebugEcran) == 1; }

void FrmSetup::Form_Activate() {
    Proc p(Cle::FrmSetup_Form_Activate, Trace::None);
    // When the current tab is disabled, the first enabled one is shown; when none is enabled, the
    // current one stays.
    p(10, [&] {
        if (SftTabsOptions->isTabEnabled(SftTabsOptions->currentIndex())) return;
        for (int i = 0; i < SftTabsOptions->count(); ++i)
            if (SftTabsOptions->isTabEnabled(i)) {
                SftTabsOptions->setCurrentIndex(i);
                return;
            }
    });
}

bool FrmSetup::event(QEvent* e) {
    if (e->type() == QEvent::WindowActivate) Form_Activate();
    // Recorded so that Form_Unload keeps the window's place only when it was shown in this run.
    if (e->type() == QEvent::Show) montree_ = true;
    return QMainWindow::event(e);
}

void FrmSetup::closeEvent(QCloseEvent* e) {
    // During an unload the close goes through; otherwise it is turned into a hide.
    if (dechargement_) {
        e->accept();
        return;
    }
    // The user's close box: the window is only hidden, every edit stays in force.
    Proc p(Cle::FrmSetup_Form_QueryUnload, Trace::None);
    p(10, [&] { hide(); });
    e->ignore();
}

void FrmSetup::resizeEvent(QResizeEvent* e) {
    QMainWindow::resizeEvent(e);
    // Minimised, maximised or full-screen windows keep the size the system gives them.
    if (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)) return;
    // At the right height nothing is done, which also ends the resize the step below triggers
    // itself.
    if (height() == HauteurNormale) return;
    Proc p(Cle::FrmSetup_Form_Resize);
    // The width stays free and the height goes back: dragging to 500 pixels high returns to
    // HauteurNormale.
    p(10, [&] { resize(width(), HauteurNormale); });
}

// --- unload -------------------------------------------------------------------------------------------

void FrmSetup::Form_Unload(int cancel) {
    // A non-zero cancel leaves the window loaded and does nothing.
    if (cancel != 0) return;
    Proc p(Cle::FrmSetup_Form_Unload);
    // Set first, so that the close that follows is accepted and a failed save tells the user the
    // changes are lost.
    dechargement_ = true;
    // A window never shown in this run (the start-up cut short) has no place of its own to keep.
    p(10, [&] {
        if (montree_) PositionFeuilleSauvegarde(this, QString());
    });
    p(20, [&] {
        // The question comes only when one of the three kinds of change is pending.
        if (!(bOptionsModifiees || bPeripheriquesModifies || bParametresModifies)) return;
        // Ended by a signal, no one answers: the changes never saved stay so, and the log says it.
        if (FinParSignal()) {
            Log(QStringLiteral("Options not saved: the program was ended by a signal"));
            return;
        }
        // A No answer drops the changes; a Yes runs the same save as the buttons.
        if (MsgBox(QStringLiteral("Voulez-vous enregistrer les options ?"), Mb::YesNo | Mb::Question, windowTitle()) ==
            Mb::Yes)
            enregistrer(Cle::FrmSetup_Form_Unload);
    });
    // Cleared whatever the answer and whatever the save gave, so no later step asks again.
    bOptionsModifiees = false;
    bPeripheriquesModifies = false;
    bParametresModifies = false;
    p(30, [&] {
        // Unchecking the box fires CheckDebugEcran_Click, which turns the screen trace off.
        if (bTraceDebugEcran) CheckDebugEcran->setCheckState(Qt::Unchecked);
    });
    p(40, [&] { Log(QStringLiteral("---------- ") + objectName() + QStringLiteral(": Form_Unload: End")); });
    p(50, [&] { TraceLogForce(Listes().ListeLog, QString(), false, false, QString()); });
    // The channels stop listening with the window.
    if (UDP) UDP->Fermer();
    // From here the rest of the program sees the window as unloaded.
    bFrmSetupChargee = false;
}

// --- the loaded window ---------------------------------------------------------------------------------

FrmSetup* FrmSetupCharge() { return g_frmSetup; }

// Creates and loads the window on the first call only; later calls return the same window, already
// loaded.
FrmSetup* ChargerFrmSetup() {
    if (!g_frmSetup) {
        // Owned by the main window when there is one, as a dialog above it; otherwise a top-level
        // window.
        g_frmSetup = new FrmSetup(FenetrePrincipale());
        g_frmSetup->Form_Load();
    }
    return g_frmSetup;
}

// Unload first (the save question and the UDP stop), then the close, which dechargement_ lets
// through; the pointer is cleared before the delete.
void DechargerFrmSetup() {
    if (!g_frmSetup) return;
    FrmSetup* f = g_frmSetup.data();
    f->Form_Unload(0);
    f->close();
    g_frmSetup = nullptr;
    delete f;
}

// Deletes the window without its unload, so nothing is asked or saved; with no window loaded only
// the flags are reset.
void ReinitialiserOptions() {
    delete g_frmSetup;
    g_frmSetup = nullptr;
    bSetupEnChargement = false;
    bOptionsModifiees = false;
    bPeripheriquesModifies = false;
    bParametresModifies = false;
}
