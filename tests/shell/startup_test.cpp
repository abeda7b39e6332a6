#include "foundation/conversions.h"
#include "foundation/settings_locations.h"
#include "foundation/shell_link.h"
#include "foundation/system_info.h"
#include "platform/external_programs.h"
#include "platform/program_end.h"
#include "program_fixture.h"
#include "shell/hidden_host.h"
#include "shell/shell_globals.h"
#include "shell/shutdown.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QListView>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QTabWidget>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace {

class StartupTest : public ProgrammeTest {
protected:
    static QStringList elements(const QComboBox* c) {
        QStringList r;
        for (int i = 0; i < c->count(); ++i) r << c->itemText(i);
        return r;
    }
    static QRect ecran() { return QGuiApplication::primaryScreen()->availableGeometry(); }
    void ecrirePosition(const char* cle, const QString& valeur) {
        ASSERT_TRUE(
            EcritureIni(dossierProgramme + QStringLiteral("Settings/QD3_Tools_Kirvo/QD3_Tools_Kirvo_Positions.Ini"),
                        QStringLiteral("FrmPos"), QStringLiteral("Frm_Main") + QString::fromLatin1(cle), valeur));
    }
};

TEST_F(StartupTest, BringsTheWholeProgramUpOnASite) {
    construire(SiteStandard(1, 2));
    ASSERT_TRUE(demarrer());

    EXPECT_EQ(frm->windowTitle(), QStringLiteral("Ondrune: Tools Kirvo - ") + VersionApplication());
    EXPECT_EQ(CaptionFrmMain(), frm->windowTitle());
    EXPECT_EQ(DossierApplication, dossierProgramme);
    EXPECT_TRUE(frm->isVisible());
    EXPECT_TRUE(bInitTerminee);
    EXPECT_FALSE(bAfficherProgression);
    EXPECT_FALSE(FrmMsgChargee());

    EXPECT_EQ(elements(frm->ComboStatus),
              (QStringList{QStringLiteral("Supprimé sur le Web"), QStringLiteral("Synchronisé"),
                           QStringLiteral("Créé sur le Web"), QStringLiteral("Modifié sur le Web")}));
    EXPECT_EQ(frm->ComboStatus->currentText(), QStringLiteral("Créé sur le Web"));
    EXPECT_EQ(elements(frm->ComboRecherche[0]), (QStringList{QStringLiteral("Libellé"), QStringLiteral("Code")}));
    EXPECT_EQ(elements(frm->ComboRecherche[1]), (QStringList{QStringLiteral("Commence"), QStringLiteral("Contient")}));
    EXPECT_EQ(elements(frm->ComboRecherche[2]),
              (QStringList{QStringLiteral("Ondrune Nord 1"), QStringLiteral("Ondrune Nord 2")}));
    for (QComboBox* c : frm->ComboRecherche) EXPECT_EQ(c->currentIndex(), 0);

    const int incidents = frm->ongletIncidents();
    ASSERT_GE(incidents, 0);
    EXPECT_FALSE(frm->SftTabsMain->isTabVisible(incidents));
    EXPECT_TRUE(QFileInfo(dossierProgramme + QStringLiteral("Local/QD3_Tools_Kirvo")).isDir());

    // Current base and station, every zone's station, the options window loaded and hidden.
    EXPECT_EQ(NoBaseCourante, 0);
    EXPECT_EQ(NoStationCourante, 1);
    for (int32_t s : StationCourante) EXPECT_EQ(s, 1);
    EXPECT_EQ(NbZones, 1);
    ASSERT_NE(FrmSetupCharge(), nullptr);
    EXPECT_FALSE(FrmSetupCharge()->isVisible());
    EXPECT_TRUE(bFrmSetupChargee);

    // The database files of both stations, and the time slots in the hidden host.
    EXPECT_TRUE(fichiersOuverts(2, true));
    ASSERT_TRUE(FrmMainBisChargee());
    EXPECT_EQ(FrmMainBis().ComboTrancheDeb[0]->count(), TranchesHoraires::NbEntrees);
    EXPECT_EQ(FrmMainBis().ComboTrancheFin[17]->currentText(), QStringLiteral("End"));

    // The announced steps, in order, reached the day's log file.
    const QStringList j = journalFichier();
    int i = ligne(j, QStringLiteral("FrmMain: Init General: Start"));
    EXPECT_GE(i, 0);
    for (const char* etape :
         {"Init: InitGeneralSite", "Init: InitGeneralPath", "Init: Frm_MainBis.InitGeneral",
          "Tools Kirvo: Init: General", "Tools Kirvo: Open DataBase", "Tools Kirvo: InitLookTabs"}) {
        i = ligne(j, QStringLiteral("----- ") + QString::fromLatin1(etape) + QStringLiteral(" -----"), i);
        EXPECT_GE(i, 0) << etape;
    }
    i = ligne(j, QStringLiteral("FrmMain: Init General: End"), i);
    EXPECT_GE(i, 0);
    for (const char* etape : {"Tools Kirvo: Init: Create Object", "Tools Kirvo: Init: Tableur",
                              "Tools Kirvo: Init: PropertyGrid", "Tools Kirvo: Init: Display"}) {
        i = ligne(j, QStringLiteral("----- ") + QString::fromLatin1(etape) + QStringLiteral(" -----"), i);
        EXPECT_GE(i, 0) << etape;
    }
    // The nomenclature's step is shown, never logged; the duration closes the start-up.
    EXPECT_EQ(ligne(j, QStringLiteral("Library: Setup: Init: Nomenclature -----")), -1);
    EXPECT_GE(ligne(j, QStringLiteral(" ms"), i), 0);
    const int duree = ligne(j, QStringLiteral(" ms"), i);
    ASSERT_GE(duree, 1);
    EXPECT_TRUE(j[duree].contains(QStringLiteral("----- Init: Duration: ")));
    EXPECT_TRUE(j[duree - 1].endsWith(QStringLiteral("=====")));
    EXPECT_TRUE(TestDialogs().shown.empty());
}

TEST_F(StartupTest, MissingComponentIsNamedAndTheLoadGivesUp) {
    struct Cas {
        bool grille, tls;
        const char* version;
    };
    const Cas cas[] = {
        {false, false, "3.47.030"},  // only the first missing one is named
        {false, true, "3.47.030"},
        {true, false, "3.49.000"},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.version);
        TestDialogs().reset();
        RecordingLauncher lanceur;
        SetLanceur(&lanceur);
        SetControleComposants([&](Composant k) { return k == Composant::GrilleEtOnglets ? c.grille : c.tls; });
        TestDialogs().answers = {Mb::OK, Mb::Yes};
        bFermetureEnCours = false;
        bComposantsAbsents = false;

        EXPECT_FALSE(demarrer());
        SetLanceur(nullptr);

        ASSERT_EQ(TestDialogs().shown.size(), 2u);
        const BoiteAffichee& b = TestDialogs().shown[0];
        EXPECT_EQ(b.title, QStringLiteral("Installation des composants Ondrune"));
        EXPECT_EQ(b.style, Mb::Critical);
        EXPECT_TRUE(b.prompt.startsWith(QStringLiteral("Cette mise-à-jour nécessite l'installation de la version ") +
                                        QString::fromLatin1(c.version) +
                                        QStringLiteral(" des composants Ondrune\r\n\r\n")));
        EXPECT_EQ(b.prompt.count(QStringLiteral("des composants Ondrune")), 1);
        EXPECT_TRUE(b.prompt.contains(QStringLiteral("Fichier pour faire cette installation:\r\n\r\n      ") +
                                      QString::fromLatin1(AdresseInstallationComposants)));
        EXPECT_EQ(TestDialogs().shown[1].prompt,
                  QStringLiteral("Voulez-vous télécharger le fichier et faire l'installation ?"));
        EXPECT_EQ(lanceur.documents, QStringList{QString::fromLatin1(AdresseInstallationComposants)});
        // Unloaded without the suite's mark, the window never shown.
        EXPECT_TRUE(frm->estDecharge());
        EXPECT_FALSE(frm->isVisible());
        EXPECT_FALSE(QFileInfo::exists(DossierVerrous() + QStringLiteral("Ondrune 3.4.lock")));
        EXPECT_TRUE(bFermetureEnCours);
    }
}

// The offer's address goes to the desktop as any document: an opener that cannot open it is told
// in the launch's box. The program ends right after the offer: an opener that fails only later
// tells nothing then.
TEST_F(StartupTest, TheDownloadOffersOpenerFailureIsTold) {
    const QString adresse = QString::fromLatin1(AdresseInstallationComposants);
    RecordingLauncher lanceur;
    SetLanceur(&lanceur);
    SetControleComposants([](Composant) { return false; });
    struct Cas {
        int resultat;
        QString message;  // "" when no box
    };
    const Cas cas[] = {
        {Lancement::AucuneAssociation, QStringLiteral("Il n'y a aucune application associée à ce type de fichier")},
        {Lancement::ActionEchouee, QStringLiteral("Erreur à l'ouverture ou l'impression du fichier sélectionné")},
        {Lancement::Reussi, QString()},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.resultat);
        TestDialogs().reset();
        TestDialogs().answers = {Mb::OK, Mb::Yes};
        lanceur.documents.clear();
        lanceur.suites.clear();
        lanceur.documentResult = c.resultat;
        bFermetureEnCours = false;
        bComposantsAbsents = false;

        EXPECT_FALSE(demarrer());

        EXPECT_EQ(lanceur.documents, QStringList{adresse});
        ASSERT_EQ(TestDialogs().shown.size(), c.message.isEmpty() ? 2u : 3u);
        if (!c.message.isEmpty()) {
            EXPECT_EQ(TestDialogs().shown[2].prompt, c.message + QStringLiteral("\r\n\r\n") + adresse);
            EXPECT_EQ(TestDialogs().shown[2].style & 0xFF, Mb::Critical);
        }
        // Its opener failing once the program has ended its start-up.
        ASSERT_EQ(lanceur.suites.size(), 1u);
        ASSERT_TRUE(lanceur.suites[0]);
        lanceur.suites[0](Lancement::AucuneAssociation);
        EXPECT_EQ(TestDialogs().shown.size(), c.message.isEmpty() ? 2u : 3u);
    }
    SetLanceur(nullptr);
}

TEST_F(StartupTest, AnotherInstanceStillRunningStopsTheStartUp) {
    construire(SiteStandard(1, 1));
    // The other instance holds its lock for the whole wait.
    VerrouFichier autre(CheminVerrouInstance(IdentiteInstance{dossierProgramme, 0}));
    ASSERT_TRUE(autre.prendre());

    EXPECT_FALSE(demarrer());
    ASSERT_EQ(TestDialogs().shown.size(), 1u);
    EXPECT_TRUE(TestDialogs().shown[0].prompt.startsWith(QStringLiteral("Application encore chargée en mémoire.")));
    EXPECT_TRUE(frm->estDecharge());
    EXPECT_FALSE(bFrmSetupChargee);
    EXPECT_GE(horloge.uptimeMs(), 3600000u + 5000u);  // it waited before testing again
}

// The process's exit status. A loop that went on after the window's unload would never end: a
// guard armed by the unload ends it, with a status of its own, after many turns of the loop.
class ExitStatusTest : public StartupTest {
protected:
    int executer() {
        frm = std::make_unique<Frm_Main>();
        QTimer garde;
        int tours = 0;
        QObject::connect(&garde, &QTimer::timeout, [&] {
            if (++tours == 1000) QCoreApplication::exit(kBoucleSansFin);
        });
        QObject::connect(frm.get(), &Frm_Main::Decharge, &garde, [&] { garde.start(0); });
        const int code = ExecuterProgramme(*frm);
        garde.stop();
        return code;
    }
    static constexpr int kBoucleSansFin = 99;
};

// Refused (another instance still there): the error status, without entering the event loop.
TEST_F(ExitStatusTest, ARefusedStartUpEndsWithTheErrorStatus) {
    construire(SiteStandard(1, 1));
    VerrouFichier autre(CheminVerrouInstance(IdentiteInstance{dossierProgramme, 0}));
    ASSERT_TRUE(autre.prendre());
    EXPECT_EQ(executer(), CodeFinSurErreur);
    ASSERT_EQ(TestDialogs().shown.size(), 1u);
    EXPECT_TRUE(TestDialogs().shown[0].prompt.startsWith(QStringLiteral("Application encore chargée en mémoire.")));
    EXPECT_TRUE(frm->estDecharge());
}

// Started, then unloaded from inside the event loop: the loop ends with the status 0.
TEST_F(ExitStatusTest, ARunEndsWithZeroOnceTheWindowIsUnloaded) {
    construire(SiteStandard(1, 1));
    bool visible = false;
    QTimer dansLaBoucle;
    QObject::connect(&dansLaBoucle, &QTimer::timeout, [&] {
        if (QThread::currentThread()->loopLevel() == 0) return;  // the start-up's own pumping
        dansLaBoucle.stop();
        visible = frm->isVisible();
        frm->Decharger(Frm_Main::FermetureCode);
    });
    dansLaBoucle.start(0);
    EXPECT_EQ(executer(), 0);
    EXPECT_TRUE(visible);
    EXPECT_TRUE(frm->estDecharge());
}

TEST_F(StartupTest, StandBySwitchAnywhereInTheCommandLineArmsTheTimer) {
    construire(SiteStandard(1, 1));
    SetLigneCommandeDemarrage(QStringLiteral("/base=current /veille=TrueAndMore"));
    ASSERT_TRUE(demarrer());
    EXPECT_TRUE(frm->bVeilleAuDemarrage);
    EXPECT_TRUE(frm->TimerVeille->isActive());
    EXPECT_TRUE(frm->TimerVeille->isSingleShot());
    EXPECT_EQ(LigneCommande, QStringLiteral("/base=current /veille=TrueAndMore"));
}

// The web answers' folder is the instance's own, there before any request.
TEST_F(StartupTest, AnInstanceStartsWithItsOwnAnswerFolder) {
    construire(SiteStandard(1, 1));
    SetLigneCommandeDemarrage(QStringLiteral("/Instance=2"));
    ASSERT_TRUE(demarrer());
    EXPECT_EQ(NoInstance, 2);
    EXPECT_TRUE(QFileInfo(dossierProgramme + QStringLiteral("Local/QD3_Tools_Kirvo/Instance_2")).isDir());
}

TEST_F(StartupTest, ABlankCommandLineIsNotAnalysed) {
    construire(SiteStandard(1, 1));
    NoInstance = 4;
    SetLigneCommandeDemarrage(QStringLiteral("   "));
    ASSERT_TRUE(demarrer());
    EXPECT_EQ(NoInstance, 0);
    EXPECT_EQ(LigneCommande, QStringLiteral("   "));  // kept as received
    const QStringList j = journalFichier();
    EXPECT_EQ(ligne(j, QStringLiteral("'   '")), -1);
    for (const QString& l : j)
        EXPECT_FALSE(l.contains(QStringLiteral("Command Line:")) || l.contains(QStringLiteral("Instance: ")));
}

TEST_F(StartupTest, WithoutSavedGeometryTheWindowOpensMaximised) {
    construire(SiteStandard(1, 1));
    ASSERT_TRUE(demarrer());
    EXPECT_TRUE(frm->isMaximized());
}

TEST_F(StartupTest, RestoredGeometryIsKeptOnTheScreen) {
    construire(SiteStandard(1, 1));
    const QRect e = ecran();
    // Far larger than the screen, far off to the left and below it, normal state.
    ecrirePosition("_Width", QString::number((e.width() + 900) * 15));
    ecrirePosition("_Height", QString::number((e.height() + 700) * 15));
    ecrirePosition("_Left", QStringLiteral("-9000"));
    ecrirePosition("_Top", QString::number((e.height() + 500) * 15));
    ecrirePosition("_WindowState", QStringLiteral("0"));
    ASSERT_TRUE(demarrer());

    EXPECT_FALSE(frm->isMaximized());
    EXPECT_TRUE(e.contains(frm->frameGeometry()))
        << frm->frameGeometry().x() << "," << frm->frameGeometry().y() << " " << frm->frameGeometry().width() << "x"
        << frm->frameGeometry().height();
}

TEST_F(StartupTest, AMinimisedWindowComesBackOnTheScreen) {
    construire(SiteStandard(1, 1));
    const QRect e = ecran();
    ecrirePosition("_Width", QStringLiteral("10500"));
    ecrirePosition("_Height", QStringLiteral("6750"));
    ecrirePosition("_Left", QStringLiteral("-9000"));
    ecrirePosition("_Top", QString::number((e.height() - 100) * 15));
    ecrirePosition("_WindowState", QStringLiteral("1"));
    ASSERT_TRUE(demarrer());
    EXPECT_EQ(EtatDeFenetre(frm.get()), EtatMinimise) << int(frm->windowState());
    frm->showNormal();
    EXPECT_TRUE(e.contains(frm->frameGeometry())) << frm->frameGeometry().x() << "," << frm->frameGeometry().y();
}

TEST_F(StartupTest, ASizeThatFitsIsRestoredAsSaved) {
    construire(SiteStandard(1, 1));
    ecrirePosition("_Width", QStringLiteral("10500"));  // 700 x 450 pixels
    ecrirePosition("_Height", QStringLiteral("6750"));
    ecrirePosition("_Left", QStringLiteral("300"));
    ecrirePosition("_Top", QStringLiteral("450"));
    ecrirePosition("_WindowState", QStringLiteral("0"));
    ASSERT_TRUE(demarrer());
    EXPECT_EQ(frm->size(), QSize(700, 450));
    EXPECT_EQ(frm->pos(), QPoint(20, 30));
}

// A damaged positions file: a size or a state no window can have is taken as missing.
TEST_F(StartupTest, SizesAndStateOutOfRangeAreTheDefaults) {
    construire(SiteStandard(1, 1));
    const QRect e = ecran();
    ecrirePosition("_Width", QStringLiteral("1") + QString(400, QLatin1Char('0')));  // beyond every double
    ecrirePosition("_Height", QStringLiteral("45000000000"));                        // 3e9 pixels
    ecrirePosition("_Left", QStringLiteral("0"));
    ecrirePosition("_Top", QStringLiteral("0"));
    ecrirePosition("_WindowState", QStringLiteral("2147483648"));
    ASSERT_TRUE(demarrer());
    EXPECT_TRUE(frm->isMaximized());
    frm->showNormal();
    QCoreApplication::processEvents();
    EXPECT_EQ(frm->size(), e.size());
}

TEST_F(StartupTest, IncidentDuringStartUpIsSignalledOnceTheWindowIsShown) {
    DescriptionSite d = SiteStandard(1, 1);
    d.bases[0].fichiers.removeAll(27);  // missing: an incident while the files open
    construire(d);
    ASSERT_TRUE(demarrer());

    ASSERT_GT(Listes().incidents(0).count(), 0);
    EXPECT_TRUE(frm->windowTitle().startsWith(QStringLiteral("Err: ")));
    EXPECT_TRUE(frm->SftTabsMain->isTabVisible(frm->ongletIncidents()));
    EXPECT_TRUE(frm->TimerFlash->isActive());
    EXPECT_FALSE(frm->CheckIncidentsFeuilleNonChargee->isChecked());
}

// A full disk at the open of the base's files: the report's box says "Err: 18", and the answers
// decide. Retry or Ignore, then No to the quit question, open the file again: with room freed the
// program comes up with every file open; still full, the box again. Abort, or Yes to the question,
// ends the program before any main window. The disk holds the day's log too: its lines, the
// failure's own line first among them, reach it once there is room.
class DisquePleinTest : public StartupTest {
protected:
    void TearDown() override {
        BtrFautesDisque({});
        StartupTest::TearDown();
    }
    // Opens of FRAD001.bt6 and the day's log file meet a full disk until the box numbered
    // liberation (from 1) is up: then the room is freed.
    void disquePlein(int liberation) {
        const QString journal =
            QDir::cleanPath(site->local(QStringLiteral("C:\\Sentolo\\"))) + QStringLiteral("/Histo_QD3_Tools_Kirvo/");
        ASSERT_TRUE(QDir().mkpath(journal));
        fichierJournal = journal + D2S(horloge.now()) + QStringLiteral(".Log");
        ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), fichierJournal));
        plein = true;
        BtrFautesDisque([this](const char* fichier, char quoi, int64_t) {
            return plein && quoi == 'o' && QString::fromLocal8Bit(fichier).contains(QStringLiteral("FRAD001.bt6"))
                       ? ENOSPC
                       : 0;
        });
        TestDialogs().pendant = [this, liberation] {
            if (int(TestDialogs().shown.size()) != liberation) return;
            plein = false;
            QFile::remove(fichierJournal);
        };
    }
    // Case n of a table: a program state and a site of its own, on a disk full until the box
    // numbered liberation.
    void nouveauCas(int n, int nbStations, int liberation) {
        if (n > 0) {
            TearDown();
            SetUp();
        }
        site = std::make_unique<SiteFixture>(tmp.path() + QStringLiteral("/site_") + QString::number(n));
        SetRacineLecteurs(site->root());
        ASSERT_NO_FATAL_FAILURE(construire(SiteStandard(1, nbStations)));
        ASSERT_NO_FATAL_FAILURE(disquePlein(liberation));
    }
    QStringList journal() const {
        QFile f(fichierJournal);
        if (!f.open(QIODevice::ReadOnly)) return {};
        return FromCp1252(f.readAll()).split(QStringLiteral("\r\n"));
    }
    bool plein = false;
    QString fichierJournal;
};

TEST_F(DisquePleinTest, EachAnswerOpensTheFileOrEndsTheProgram) {
    const QString rapport = QStringLiteral("Err: 18: The disk is full");
    const QString question = QStringLiteral("Voulez-vous quitter le programme ?");
    struct Cas {
        const char* nom;
        std::vector<int> reponses;
        int liberation;  // the box during which room is freed
        bool fin;
    };
    const Cas cas[] = {
        {"Réessayer, Non: ouvert", {Mb::Retry, Mb::No}, 1, false},
        {"Ignorer, Non: ouvert", {Mb::Ignore, Mb::No}, 2, false},
        {"Réessayer, Non, toujours plein: la boîte encore", {Mb::Retry, Mb::No, Mb::Retry, Mb::No}, 3, false},
        {"Abandonner: fin", {Mb::Abort}, 1, true},
        {"Réessayer, Oui: fin", {Mb::Retry, Mb::Yes}, 1, true},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        ASSERT_NO_FATAL_FAILURE(nouveauCas(int(&c - cas), 1, c.liberation));
        for (int r : c.reponses) TestDialogs().answers.push_back(r);

        int code = -1;
        try {
            demarrer();
        } catch (const ProgramEnded& e) {
            code = e.code;
        }
        EXPECT_EQ(code >= 0, c.fin);
        if (c.fin) {
            EXPECT_NE(code, 0);
        }
        // Each report, then the quit question after Retry or Ignore; nothing after.
        const QStringList b = boites();
        ASSERT_EQ(b.size(), qsizetype(c.reponses.size()));
        for (qsizetype i = 0; i < b.size(); ++i) {
            if (c.reponses[size_t(i)] == Mb::Yes || c.reponses[size_t(i)] == Mb::No) {
                EXPECT_EQ(b[i], question);
                continue;
            }
            EXPECT_TRUE(b[i].contains(QStringLiteral("FRAD001 (")) && b[i].contains(rapport)) << b[i].toStdString();
            // What to do, and what each answer does.
            EXPECT_TRUE(b[i].endsWith(QStringLiteral(
                "\nLibérez de la place sur le disque, puis Réessayer.\n"
                "Réessayer ou Ignorer : le fichier est ouvert à nouveau si vous ne quittez pas le programme.\n"
                "Abandonner : le programme s'arrête.\n")))
                << b[i].toStdString();
        }
        if (!c.fin) {
            EXPECT_TRUE(frm->isVisible());
            EXPECT_TRUE(bInitTerminee);
            EXPECT_TRUE(fichiersOuverts(1, true));
        } else {
            EXPECT_FALSE(frm->isVisible());
            EXPECT_FALSE(bInitTerminee);
        }

        // The day's log, written once there was room: what the full disk held, in order, said once;
        // the failure's own line (one per refused open) ahead of what followed it.
        const QStringList j = journal();
        const QString echec = QStringLiteral("Err: File: ") + FileFullName(0, 1, 0) + QStringLiteral(" Station:1 |") +
                              rapport + QStringLiteral(" |Not opened");
        // One report box per refused open.
        const int refus = int(std::count_if(c.reponses.begin(), c.reponses.end(),
                                            [](int r) { return r == Mb::Abort || r == Mb::Retry || r == Mb::Ignore; }));
        EXPECT_EQ(compte(j, echec), refus) << j.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(j.filter(QStringLiteral("lines held while the log file could not be written")).size(), 1);
        EXPECT_EQ(j.filter(QStringLiteral("Err: 61 (Disque plein")).size(), 1);
        const int premier = ligne(j, echec);
        EXPECT_LT(ligne(j, QStringLiteral("----- Tools Kirvo: Open DataBase -----")), premier);
        if (!c.fin) {
            EXPECT_GT(ligne(j, QStringLiteral("Station:1 |Opened at try ") + QString::number(refus + 1), premier),
                      premier);
            EXPECT_GT(ligne(j, QStringLiteral("FrmMain: Init General: End"), premier), premier);
        } else if (c.reponses.front() == Mb::Abort) {
            EXPECT_GT(ligne(j, QStringLiteral(" |Not opened: the program ends"), premier), premier);
        }
        EXPECT_EQ(compte(Listes().incidents(0).lines(), echec), refus);
    }
}

// An end on a full disk that leaves the day's log unwritten says why on the standard error.
TEST_F(DisquePleinTest, AnEndWithTheLogUnwrittenSaysWhyOnTheStandardError) {
    struct Cas {
        const char* nom;
        std::vector<int> reponses;
        QString raison;  // "" : the open's own line
    };
    const Cas cas[] = {
        {"Abandonner", {Mb::Abort}, QString()},
        {"Réessayer, Oui", {Mb::Retry, Mb::Yes}, QString::fromLatin1(TexteQuitterConfirme)},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        ASSERT_NO_FATAL_FAILURE(nouveauCas(int(&c - cas), 1, 1000));  // never freed
        for (int r : c.reponses) TestDialogs().answers.push_back(r);

        int code = -1;
        testing::internal::CaptureStderr();
        try {
            frm = std::make_unique<Frm_Main>();
            ExecuterProgramme(*frm);
        } catch (const ProgramEnded& e) {
            code = e.code;
        }
        const QString erreur = QString::fromLocal8Bit(testing::internal::GetCapturedStderr());
        EXPECT_EQ(code, CodeFinSurErreur);
        const QString raison = c.raison.isEmpty() ? QStringLiteral("Err: File: ") + FileFullName(0, 1, 0) +
                                                        QStringLiteral(
                                                            " Station:1 |Err: 18: The disk is full |Not "
                                                            "opened: the program ends")
                                                  : c.raison;
        EXPECT_TRUE(erreur.contains(QStringLiteral(": ") + raison + QLatin1Char('\n'))) << erreur.toStdString();
        EXPECT_TRUE(erreur.contains(QStringLiteral(" log line(s) not written (log folder: ") + CheminLog + ")"))
            << erreur.toStdString();
        // Said once, though the end writes its log more than once.
        EXPECT_EQ(erreur.count(QStringLiteral(" log line(s) not written")), 1) << erreur.toStdString();
        EXPECT_EQ(erreur.count(raison), 1) << erreur.toStdString();
    }
}

// SIGTERM or SIGINT while the start-up's refusal box is up (a logout, kill): the unload runs from
// the box's own loop, and whatever the box then answers the start-up stops there: no further open,
// no other box, the files released, the lines the full disk held written once there is room (else
// the reason said on the standard error), the error status.
TEST_F(DisquePleinTest, ASignalAtTheStartUpBoxEndsTheProgramInOrder) {
    struct Cas {
        const char* nom;
        int signal;
        int reponse;  // what the box gives back once the unload has closed it
        bool place;   // room freed once the unload has run
    };
    const Cas cas[] = {
        {"SIGTERM, Réessayer, place libérée", SIGTERM, Mb::Retry, true},
        {"SIGINT, Abandonner, place libérée", SIGINT, Mb::Abort, true},
        {"SIGTERM, Ignorer, disque toujours plein", SIGTERM, Mb::Ignore, false},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        ASSERT_NO_FATAL_FAILURE(nouveauCas(int(&c - cas), 2, 1000));
        bool signale = false;
        int ouverturesApres = 0;
        SetTemoinFichiers([&](int16_t op, int16_t, int16_t, int32_t) {
            if (signale && op == BtrOp::Open) ++ouverturesApres;
        });
        TestDialogs().pendant = [&] {
            if (signale) return;
            signale = true;
            ASSERT_EQ(::kill(::getpid(), c.signal), 0);
            // The box's loop: the signal reaches it through the event loop.
            for (QDeadlineTimer d(60000); !bFermetureEnCours && !d.hasExpired();)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            // The unload met the full disk too; the room comes back before the end.
            if (c.place) {
                plein = false;
                QFile::remove(fichierJournal);
            }
        };
        TestDialogs().answers = {c.reponse, Mb::No};

        int code = -1;
        testing::internal::CaptureStderr();
        try {
            frm = std::make_unique<Frm_Main>();
            code = ExecuterProgramme(*frm);
        } catch (const ProgramEnded& e) {
            ADD_FAILURE() << "ended from inside the start-up: " << e.code;
        }
        const QString erreur = QString::fromLocal8Bit(testing::internal::GetCapturedStderr());
        SetTemoinFichiers({});

        EXPECT_EQ(code, CodeFinSurErreur);
        ASSERT_TRUE(signale);
        EXPECT_TRUE(frm->estDecharge());
        EXPECT_FALSE(frm->isVisible());
        EXPECT_FALSE(bInitTerminee);
        EXPECT_EQ(boites().size(), 1);
        EXPECT_EQ(ouverturesApres, 0);
        EXPECT_TRUE(fichiersOuverts(2, false));

        const QString raison = TexteRaisonFermeture(Frm_Main::FermetureTaskManager);
        if (c.place) {
            const QStringList j = journal();
            const int debut = ligne(j, QStringLiteral("----- Tools Kirvo: Open DataBase -----"));
            EXPECT_GE(debut, 0);
            EXPECT_EQ(j.filter(QStringLiteral("lines held while the log file could not be written")).size(), 1);
            EXPECT_GT(ligne(j, QStringLiteral("Station:1 |Err: 18: The disk is full |Not opened"), debut), debut);
            EXPECT_GT(ligne(j, raison, debut), debut);
            EXPECT_GT(ligne(j, QStringLiteral("Frm_Main: Form_Unload: Start"), debut), debut);
            EXPECT_EQ(ligne(j, QStringLiteral("Pervasive Files: Opened")), -1);
            EXPECT_EQ(ligne(j, QStringLiteral("FrmMain: Init General: End")), -1);
            EXPECT_FALSE(erreur.contains(QStringLiteral(" log line(s) not written"))) << erreur.toStdString();
            EXPECT_FALSE(erreur.contains(raison)) << erreur.toStdString();
        } else {
            const QString nom = c.signal == SIGTERM ? QStringLiteral("SIGTERM") : QStringLiteral("SIGINT");
            EXPECT_TRUE(erreur.contains(QStringLiteral(": ") + raison + QStringLiteral(" (") + nom + ")\n"))
                << erreur.toStdString();
            EXPECT_TRUE(erreur.contains(QStringLiteral(" log line(s) not written"))) << erreur.toStdString();
        }
    }
}

// A signal while the options window loads (its load pumps events): the window is not unloaded
// under its own load; the end comes once the load is over, and the start-up stops there.
TEST_F(StartupTest, ASignalDuringTheOptionsWindowsLoadWaitsForItsEnd) {
    construire(SiteStandard(1, 1));
    bool pendantLeChargement = false;
    bool fenetreGardee = false;
    LiensSetup().InitSettingsPeripheriques = [&] {
        ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
        // Pumped until the signal has surely been taken: the pipe is empty once it has.
        for (int i = 0; i < 50; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        pendantLeChargement = true;
        fenetreGardee = FrmSetupCharge() != nullptr && !bFermetureEnCours;
    };
    int code = -1;
    try {
        frm = std::make_unique<Frm_Main>();
        code = ExecuterProgramme(*frm);
    } catch (const ProgramEnded& e) {
        ADD_FAILURE() << "ended from inside the start-up: " << e.code;
    }
    LiensSetup().InitSettingsPeripheriques = {};
    EXPECT_TRUE(pendantLeChargement);
    EXPECT_TRUE(fenetreGardee);
    EXPECT_EQ(code, CodeFinSurErreur);
    EXPECT_TRUE(frm->estDecharge());
    EXPECT_FALSE(bInitTerminee);
    EXPECT_EQ(FrmSetupCharge(), nullptr);
    EXPECT_GE(ligne(journalFichier(), TexteRaisonFermeture(Frm_Main::FermetureTaskManager)), 0);
}

TEST_F(StartupTest, EveryZoneGetsItsIncidentList) {
    DescriptionSite d = SiteStandard(1, 1);
    d.nbZones = 3;
    construire(d);
    ASSERT_TRUE(demarrer());
    EXPECT_EQ(NbZones, 3);
    ASSERT_EQ(frm->ListeIncidents.size(), 3u);
    ASSERT_EQ(frm->CheckIncidents.size(), 3u);
    EXPECT_TRUE(frm->ListeIncidents[1]->isHidden());
    EXPECT_TRUE(frm->ListeIncidents[2]->isHidden());
    EXPECT_FALSE(frm->ListeIncidents[0]->isHidden());
}

}  // namespace
