/*
 * Tests the site start-up, which reads the site's base list, lets the user pick a base or picks
 * one itself, and then fills entry 0 of the base globals, creates the base's folders and checks
 * its database. Each test builds a site on disk with `construire` and replaces the base-choice
 * window with a scripted hook that records what the window showed in `vu`. The test then runs the
 * site step, or the site step and the path step, and reads the globals, the ini files, the journal
 * and the message boxes that were shown. Looping tests call `reinitialiser` at the start of each
 * case, because the start-up leaves its results in globals.
 */
#include "database/site_test_base.h"

#include "foundation/globals.h"
#include "platform/profile.h"
#include "support/scripted_dialogs.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>

namespace {

// What the choice window showed when the start-up opened it.
struct VuFenetre {
    // Counts how many times the window hook ran, so a test can check that the window opened
    // exactly once or never.
    int ouvertures = 0;
    QStringList bases;
    // Starts at -2, which is neither a combo index nor the -1 that QComboBox uses for "no current
    // item", so a window that never opened is easy to tell apart.
    int selection = -2;
    // Holds the second combo's items as first shown, which are the stations of the base the window
    // opened on.
    QStringList stations;
};

class SiteStartupTest : public SiteTest {
protected:
    // The window is shown to a scripted user: what it shows is noted, then the action runs.
    void choisir(std::function<void(FrmSelectBase&)> action) {
        // The combos are copied before the action runs, so `vu` records the window as it opened
        // and not after the scripted clicks. The lists are appended to, so a looping test must
        // reset `vu` between cases.
        SetAffichageSelectionBase([this, action](FrmSelectBase& f) {
            ++vu.ouvertures;
            for (int i = 0; i < f.ComboBase->count(); ++i) vu.bases << f.ComboBase->itemText(i);
            vu.selection = f.ComboBase->currentIndex();
            for (int i = 0; i < f.ComboStation->count(); ++i) vu.stations << f.ComboStation->itemText(i);
            // The action runs last; its clicks decide whether the start-up goes on or ends.
            action(f);
        });
    }
    void pasDeFenetre() {
        SetAffichageSelectionBase([this](FrmSelectBase&) {
            // The opening is still counted, so the count also shows the failure.
            ++vu.ouvertures;
            ADD_FAILURE() << "base choice window shown";
        });
    }
    void demarrer() {
        // Runs the site step and then the path step. Tests that look only at the window and at
        // `BaseInfo[0].Lib` call `InitGeneralSite` alone.
        InitGeneralSite(-1);
        InitGeneralPath(-1);
    }
    static bool estDossier(const QString& chemin) { return QFileInfo(chemin).isDir(); }
    QString ini(const QString& fichier, const char* section, const char* cle) const {
        // A missing key reads as "<absent>", so the tests can tell it apart from a key with an
        // empty value.
        return LectureIni(fichier, QString::fromLatin1(section), QString::fromLatin1(cle), QStringLiteral("<absent>"));
    }
    VuFenetre vu;
};

TEST_F(SiteStartupTest, OneBaseFillsEntryZeroAndCreatesItsFolders) {
    // One base with two stations; with a single base the choice window must not open.
    construire(SiteStandard(1, 2));
    pasDeFenetre();
    demarrer();

    const TypeBaseInfo& b = BaseInfo[0];
    EXPECT_EQ(NbBase, 1);
    EXPECT_EQ(b.Lib, QStringLiteral("Base Nord"));
    EXPECT_EQ(b.NbStation, 2);
    EXPECT_EQ(b.Stations[0].Lib, QStringLiteral("Ondrune Nord 1"));
    EXPECT_EQ(b.Stations[1].Lib, QStringLiteral("Ondrune Nord 2"));
    EXPECT_EQ(DossierConfigGlobal[0], L("C:\\Tessival\\Ondrune\\Config\\Base_01\\"));
    EXPECT_EQ(b.ConfigFolder, DossierConfigGlobal[0]);
    EXPECT_EQ(b.DataFolder, L("D:\\Ondrune\\Data\\Base_01\\"));
    EXPECT_EQ(b.LocalIniFolder, L("C:\\Tessival\\Ondrune\\Local\\") + QStringLiteral("Serveur_Ini/Tools_Kirvo/00/"));
    EXPECT_EQ(b.ImageArtistFolder, L("C:\\Tessival\\Ondrune\\Shared\\Image\\Artiste\\"));
    EXPECT_EQ(b.ScheduleNotesFolder, L("C:\\Tessival\\Ondrune\\Notes\\Conducteur\\"));
    // After start-up, every one of these folders must exist on disk.
    for (const QString& d : {b.LogFolder, b.LocalIniFolder, b.ImageTrackFolder, b.ImageCategoryFolder, b.BackupFolder,
                             b.NotesFolder, b.ScheduleNotesFolder, L("C:\\Tessival\\Ondrune\\Settings\\_Local\\")})
        EXPECT_TRUE(estDossier(d)) << d.toStdString();
    // Sound folders: the flagged ones as written, the others the default of their kind.
    EXPECT_TRUE(b.SoundFolders[0].Flag[1]);
    // A flagged sound folder keeps the path written in the system file.
    EXPECT_EQ(b.SoundFolders[0].Path[1], L("C:\\QD_Sons\\Jingles\\"));
    // An unflagged entry gets the default path for its slot, and that default folder is created as
    // well.
    EXPECT_FALSE(b.SoundFolders[3].Flag[0]);
    EXPECT_EQ(b.SoundFolders[3].Path[0], L("C:\\QD_Sons\\Musique\\"));
    EXPECT_EQ(b.SoundFolders[9].Path[7], L("C:\\QD_Sons\\Autre\\"));
    EXPECT_TRUE(estDossier(L("C:\\QD_Sons\\Autre\\")));
    EXPECT_TRUE(journalContient(QStringLiteral("Local_INI_Folder: ") + b.LocalIniFolder));
    // A normal start-up asks nothing: no message box and no window.
    EXPECT_TRUE(TestDialogs().shown.empty());
    EXPECT_EQ(vu.ouvertures, 0);
}

TEST_F(SiteStartupTest, AMissingSystemFileGivesDefaultsAndABaseCountBelowOneCountsAsOne) {
    struct Cas {
        const char* nbBase;
        bool avertissement;
    };
    // `nullptr` means the NbBase key is deleted. A missing key or "1" logs nothing, while "0" and
    // "-2" log a warning; in all four cases one base is used.
    const Cas cas[] = {{nullptr, false}, {"1", false}, {"0", true}, {"-2", true}};
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nbBase ? c.nbBase : "absent");
        reinitialiser();
        ReinitialiserListes();
        TestDialogs().reset();
        DescriptionSite d = SiteStandard(1, 1);
        // With no system file written, the base falls back to "Base 1", "Station 1" and the data
        // folder C:\QD_Data\.
        d.bases[0].ecrireSysteme = false;
        construire(d);
        if (c.nbBase)
            EcritureIni(site->fichierConfig(), QStringLiteral("Site"), QStringLiteral("NbBase"),
                        QString::fromLatin1(c.nbBase));
        else
            ProfileSupprimerCle(site->fichierConfig(), QStringLiteral("Site"), QStringLiteral("NbBase"));
        pasDeFenetre();
        // The default data folder holds no database, so exactly one question comes up, and
        // answering No lets the start-up go on.
        TestDialogs().answers = {Mb::No};  // the default data folder has no database
        demarrer();

        EXPECT_EQ(NbBase, 1);
        EXPECT_EQ(BaseInfo[0].Lib, QStringLiteral("Base 1"));
        EXPECT_EQ(BaseInfo[0].NbStation, 1);
        EXPECT_EQ(BaseInfo[0].Stations[0].Lib, QStringLiteral("Station 1"));
        EXPECT_EQ(BaseInfo[0].DataFolder, L("C:\\QD_Data\\"));
        EXPECT_TRUE(estDossier(BaseInfo[0].DataFolder));
        ASSERT_EQ(TestDialogs().shown.size(), 1u);
        EXPECT_EQ(journalContient(QStringLiteral("' |1 base used")), c.avertissement);
    }
}

TEST_F(SiteStartupTest, TheChosenBaseRunsWithItsOwnSettings) {
    DescriptionSite d = SiteStandard(3, 1);
    d.bases[1].stations = {QStringLiteral("Sud FM"), QStringLiteral("Sud Info"), QStringLiteral("Sud Classique")};
    construire(d);
    // A snapshot of the config file, used to prove that the choice was written back.
    const QByteArray avant = contenu(site->fichierConfig());
    choisir([](FrmSelectBase& f) {
        // Selects index 1, which is base 2, and then Valider (`CommandFermer[0]`).
        f.ComboBase->setCurrentIndex(1);
        f.CommandFermer[0]->click();
    });
    demarrer();

    EXPECT_EQ(vu.ouvertures, 1);
    EXPECT_EQ(vu.bases,
              (QStringList{QStringLiteral("Base Nord"), QStringLiteral("Base Sud"), QStringLiteral("Base Est")}));
    // The window opened on index 0 with base 1's stations, before the scripted change.
    EXPECT_EQ(vu.selection, 0);
    EXPECT_EQ(vu.stations, QStringList{QStringLiteral("Ondrune Nord 1")});
    EXPECT_TRUE(journalContient(QStringLiteral("Open Modal Form: FrmSelectBase")));
    // The choice is remembered for the next run.
    EXPECT_NE(contenu(site->fichierConfig()), avant);
    // The choice is saved as base 2's config folder and as the 1-based number "2".
    EXPECT_EQ(ini(site->fichierConfig(), "Site", "Dossier_Config_Global"), d.bases[1].dossierConfig);
    EXPECT_EQ(ini(site->fichierConfig(), "Site", "NoBase"), QStringLiteral("2"));
    // Only the chosen base is loaded: one base, at index 0, while `NumeroBaseChoisie` still gives
    // its number on the site.
    EXPECT_EQ(NbBase, 1);
    EXPECT_EQ(ChoixBase, 0);
    EXPECT_EQ(NumeroBaseChoisie(), 2);
    // Entry 0 stays on base 2 through the later pass over every base.
    EXPECT_EQ(DossierConfigGlobal[0], L(d.bases[1].dossierConfig));
    // Base 2's own section, not base 1's.
    const TypeBaseInfo& b = BaseInfo[0];
    EXPECT_EQ(b.Lib, QStringLiteral("Base Sud"));
    EXPECT_EQ(b.NbStation, 3);
    EXPECT_EQ(b.Stations[2].Lib, QStringLiteral("Sud Classique"));
    EXPECT_EQ(b.DataFolder, L(d.bases[1].dossierData));
    EXPECT_EQ(b.ConfigFolder, L(d.bases[1].dossierConfig));
    EXPECT_TRUE(TestDialogs().shown.empty());
}

TEST_F(SiteStartupTest, TheWindowPreselectsTheBaseChosenLast) {
    struct Cas {
        const char* dossier;
        int selection;
    };
    // The saved folder is matched against each base's folder. An exact match selects that base, a
    // missing trailing "\" is added before comparing, and a case difference or an empty value
    // matches nothing, so the first base is selected.
    const Cas cas[] = {
        {"C:\\Tessival\\Ondrune\\Config\\Base_02\\", 1},
        {"C:\\Tessival\\Ondrune\\Config\\Base_03", 2},    // the missing "\" is added before comparing
        {"c:\\tessival\\ondrune\\config\\base_02\\", 0},  // letter case counts
        {"", 0},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.dossier);
        reinitialiser();
        // Clears the record, because `choisir` appends to its lists.
        vu = VuFenetre{};
        DescriptionSite d = SiteStandard(3, 2);
        d.dossierConfigSite = QString::fromLatin1(c.dossier);
        construire(d);
        choisir([](FrmSelectBase& f) { f.CommandFermer[0]->click(); });
        InitGeneralSite(-1);
        EXPECT_EQ(vu.selection, c.selection);
        // The region follows from the selection. For example, selection 2 gives "Est", so the
        // stations shown are "Ondrune Est 1" and "Ondrune Est 2". Valider is clicked without a
        // change, so the loaded base is "Base Est".
        const QString region =
            QStringList{QStringLiteral("Nord"), QStringLiteral("Sud"), QStringLiteral("Est")}[c.selection];
        EXPECT_EQ(vu.stations, (QStringList{QStringLiteral("Ondrune ") + region + QStringLiteral(" 1"),
                                            QStringLiteral("Ondrune ") + region + QStringLiteral(" 2")}));
        EXPECT_EQ(BaseInfo[0].Lib, QStringLiteral("Base ") + region);
    }
}

TEST_F(SiteStartupTest, ItemTextsFallBackToTheFirstSectionThenToTheBaseNumber) {
    DescriptionSite d = SiteStandard(3, 1);
    // Base 2 has no Lib in its own section, so its [Base_01] Lib "Ancienne" is shown. Base 3 has
    // no system file, so it is shown as "Base 03", its number on two digits.
    d.bases[1].lib.clear();  // no [Base_02] "Lib"
    d.bases[2].ecrireSysteme = false;
    construire(d);
    EcritureIni(site->fichierSysteme(d.bases[1]), QStringLiteral("Base_01"), QStringLiteral("Lib"),
                QStringLiteral("Ancienne"));
    choisir([](FrmSelectBase& f) { f.CommandFermer[0]->click(); });
    InitGeneralSite(-1);
    EXPECT_EQ(vu.bases,
              (QStringList{QStringLiteral("Base Nord"), QStringLiteral("Ancienne"), QStringLiteral("Base 03")}));
}

// The user can give up in three ways. Each one ends the program with code 0, leaves `ChoixBase` at
// -1, leaves the config file as it was and loads no base.
TEST_F(SiteStartupTest, GivingUpTheChoiceEndsTheProgramAndWritesNothing) {
    const std::pair<const char*, std::function<void(FrmSelectBase&)>> cas[] = {
        {"Quitter", [](FrmSelectBase& f) { f.CommandFermer[1]->click(); }},
        {"close box",
         [](FrmSelectBase& f) {
             // The window is shown before it is closed, so the close goes through the window's own
             // close handling, as a click on the close box would.
             f.show();
             f.close();
         }},
        {"Valider without a base",
         [](FrmSelectBase& f) {
             // With no current item, Valider counts as giving up.
             f.ComboBase->setCurrentIndex(-1);
             f.CommandFermer[0]->click();
         }},
    };
    for (const auto& [nom, action] : cas) {
        SCOPED_TRACE(nom);
        reinitialiser();
        construire(SiteStandard(2, 1));
        const QByteArray avant = contenu(site->fichierConfig());
        choisir(action);
        // Given up by the user: not an error.
        try {
            InitGeneralSite(-1);
            ADD_FAILURE() << "the program did not end";
        } catch (const ProgramEnded& e) {
            EXPECT_EQ(e.code, 0);
        }
        EXPECT_EQ(ChoixBase, -1);
        EXPECT_EQ(contenu(site->fichierConfig()), avant);
        EXPECT_TRUE(BaseInfo[0].Lib.isEmpty());
    }
}

// The program told to end while the base choice or the missing-database question is up (the
// unload closes it from its own loop): the start-up stops there, in order, ending nothing itself
// and writing nothing.
TEST_F(SiteStartupTest, AnEndAtAStartUpQuestionStopsTheSiteSteps) {
    for (const bool choix : {false, true}) {
        SCOPED_TRACE(choix ? "base choice" : "missing database");
        reinitialiser();
        TestDialogs().reset();
        // The base-choice case uses two bases, so the window opens. The missing-database case uses
        // one base whose folder lacks the database file, so the question comes up.
        DescriptionSite d = SiteStandard(choix ? 2 : 1, 1);
        if (!choix) d.bases[0].fichiers = {1};
        construire(d);
        const QByteArray avant = contenu(site->fichierConfig());
        if (choix) {
            choisir([](FrmSelectBase& f) {
                // The end flag is raised while the window is up, as an unload would raise it.
                bFermetureEnCours = true;
                f.show();
                f.close();
            });
        } else {
            pasDeFenetre();
            TestDialogs().answers = {Mb::Cancel};
            // `pendant` runs while the question is up and raises the flag. Cancel, which elsewhere
            // ends the program on an error, must here throw nothing.
            TestDialogs().pendant = [] { bFermetureEnCours = true; };
        }
        try {
            InitGeneralSite(-1);
        } catch (const ProgramEnded& e) {
            ADD_FAILURE() << "ended from inside the site's steps: " << e.code;
        }
        EXPECT_EQ(contenu(site->fichierConfig()), avant);
        // An empty Lib is required only in the base-choice case.
        EXPECT_TRUE(BaseInfo[0].Lib.isEmpty() || !choix);
        EXPECT_EQ(TestDialogs().shown.size(), choix ? 0u : 1u);
        // In both cases the start-up stops before the step that sets the backup folder.
        EXPECT_TRUE(BaseInfo[0].BackupFolder.isEmpty());
        // Lowers the flag so that the next case and the next test start clear.
        bFermetureEnCours = false;
    }
}

TEST_F(SiteStartupTest, BaseCurrentOnTheCommandLineSkipsTheWindow) {
    struct Cas {
        const char* ligne;
        const char* dossierSite;
        int base;
    };
    // The option and its value are matched whatever their letter case. The base is the one whose
    // folder equals the saved folder; with no saved folder it is the first base. The config file
    // is not rewritten.
    const Cas cas[] = {
        {"/Instance=2 /base=current", "C:\\Tessival\\Ondrune\\Config\\Base_03\\", 3},
        {"/BASE=CURRENT", "", 1},  // no base named: the first base's folder
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.ligne);
        reinitialiser();
        DescriptionSite d = SiteStandard(3, 1);
        d.dossierConfigSite = QString::fromLatin1(c.dossierSite);
        construire(d);
        const QByteArray avant = contenu(site->fichierConfig());
        LigneCommande = QString::fromLatin1(c.ligne);
        pasDeFenetre();
        demarrer();
        const BaseDuSite& b = d.bases[c.base - 1];
        EXPECT_EQ(NbBase, 1);
        EXPECT_EQ(ChoixBase, 0);
        EXPECT_EQ(DossierConfigGlobal[0], L(b.dossierConfig));
        EXPECT_EQ(BaseInfo[0].Lib, b.lib);
        EXPECT_EQ(BaseInfo[0].DataFolder, L(b.dossierData));
        EXPECT_EQ(contenu(site->fichierConfig()), avant);
    }
}

TEST_F(SiteStartupTest, TheMissingDatabaseQuestion) {
    const QString autre = QStringLiteral("E:\\Ailleurs\\Data\\");
    struct Cas {
        const char* nom;
        // Each answer is used in turn. `dossiers` feeds the folder picker.
        std::deque<int> reponses;
        std::deque<QString> dossiers;  // picker: empty means Cancel
        int questions;
        bool fin;
        bool nouveauDossier;
    };
    const Cas cas[] = {
        {"No goes on", {Mb::No}, {}, 1, false, false},
        {"Yes, picker cancelled, then No", {Mb::Yes, Mb::No}, {QString()}, 2, false, false},
        {"Yes and a folder holding the database", {Mb::Yes}, {L(autre)}, 1, false, true},
        {"Cancel ends the program", {Mb::Cancel}, {}, 1, true, false},
        // Yes for ever with the picker cancelled: the question is not asked without end.
        {"Yes for ever", {}, {}, 50, false, false},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        reinitialiser();
        ReinitialiserListes();
        TestDialogs().reset();
        DescriptionSite d = SiteStandard(1, 1);
        d.bases[0].fichiers = {1};  // the base's files are there, but not FRAD000.bt6
        construire(d);
        // An empty FRAD000.bt6 counts as missing.
        QFile vide(L(d.bases[0].dossierData) + QStringLiteral("FRAD000.bt6"));
        ASSERT_TRUE(vide.open(QIODevice::WriteOnly));
        vide.close();
        // Puts a database in the other folder, so that picking that folder satisfies the check.
        ASSERT_TRUE(SiteFixture::creerFichiersBase(L(autre), {0}, 1));
        TestDialogs().answers = c.reponses;
        TestDialogs().folders = c.dossiers;
        pasDeFenetre();
        if (c.fin) {
            // No database to run on: an end on an error.
            try {
                demarrer();
                ADD_FAILURE() << "the program did not end";
            } catch (const ProgramEnded& e) {
                EXPECT_NE(e.code, 0);
            }
        } else {
            demarrer();
        }
        ASSERT_EQ(int(TestDialogs().shown.size()), c.questions);
        const BoiteAffichee& q = TestDialogs().shown[0];
        EXPECT_EQ(q.style, Mb::YesNoCancel | Mb::Question);
        EXPECT_EQ(q.prompt,
                  QStringLiteral("Impossible de trouver la base de données pour la base: Base Nord\r\n\r\nFichier '") +
                      L(d.bases[0].dossierData) +
                      QStringLiteral("FRAD000.bt6' non trouvé\r\n\r\nVoulez-vous rechercher manuellement la "
                                     "localisation de la base de données Ondrune ?"));
        if (c.fin) continue;
        // The "goes on" line is logged only when the question reached the limit of 50.
        EXPECT_EQ(journalContient(QStringLiteral(" not found |Start-up goes on")), c.questions == 50);
        const QString attendu = c.nouveauDossier ? L(autre) : L(d.bases[0].dossierData);
        EXPECT_EQ(BaseInfo[0].DataFolder, attendu);
        // A newly picked folder is written back to the base's system file. Otherwise the stored
        // value stays exactly as written.
        EXPECT_EQ(ini(site->fichierSysteme(d.bases[0]), "Base_01", "Dossier_Data"),
                  c.nouveauDossier ? L(autre) : d.bases[0].dossierData);
    }
}

TEST_F(SiteStartupTest, NotesFoldersMissingFromTheSystemFileComeFromXtSys) {
    struct Cas {
        const char* unc;
        const char* section;
    };
    // Only the exact value "ON" selects the [Repertoires_UNC] section; "0FF" and the lower-case
    // "on" read [Repertoires].
    const Cas cas[] = {{"0FF", "Repertoires"}, {"on", "Repertoires"}, {"ON", "Repertoires_UNC"}};
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.unc);
        reinitialiser();
        DescriptionSite d = SiteStandard(1, 1);
        construire(d);
        const QString S = site->fichierSysteme(d.bases[0]);
        const QString X = site->fichierXtSys(d.bases[0]);
        EcritureIni(S, QStringLiteral("Base_01"), QStringLiteral("Dossier_Notes"), QString());
        EcritureIni(S, QStringLiteral("Base_01"), QStringLiteral("Dossier_Notes_Schedule"), QString());
        EcritureIni(X, QStringLiteral("UNC_Actif"), QStringLiteral("REPBLOCNOTES"), QString::fromLatin1(c.unc));
        EcritureIni(X, QStringLiteral("Repertoires"), QStringLiteral("REPBLOCNOTES"), QStringLiteral("D:\\Notes"));
        EcritureIni(X, QStringLiteral("Repertoires_UNC"), QStringLiteral("REPBLOCNOTES"),
                    QStringLiteral("D:\\NotesReseau"));
        pasDeFenetre();
        demarrer();
        const QString lu = QString::fromLatin1(c.section) == QLatin1String("Repertoires")
                               ? QStringLiteral("D:\\Notes")
                               : QStringLiteral("D:\\NotesReseau");
        // The notes folder gets a trailing "\" in memory and in Dossier_Notes, while the schedule
        // key keeps the value without it. Both folders come out the same.
        EXPECT_EQ(BaseInfo[0].NotesFolder, L(lu + QStringLiteral("\\")));
        EXPECT_EQ(ini(S, "Base_01", "Dossier_Notes"), lu + QStringLiteral("\\"));
        EXPECT_EQ(ini(S, "Base_01", "Dossier_Notes_Schedule"), lu);
        EXPECT_EQ(BaseInfo[0].ScheduleNotesFolder, BaseInfo[0].NotesFolder);
        // The "Artiste" and "Disque" subfolders are created under the notes folder.
        EXPECT_TRUE(estDossier(BaseInfo[0].NotesFolder + QStringLiteral("Artiste")));
        EXPECT_TRUE(estDossier(BaseInfo[0].NotesFolder + QStringLiteral("Disque")));
        EXPECT_TRUE(journalContient(QStringLiteral("Notes_Folder: ") + BaseInfo[0].NotesFolder));
    }
}

TEST_F(SiteStartupTest, SoundFolderValues) {
    struct Cas {
        const char* valeur;
        bool flag;
        const char* chemin;
    };
    // A value is "flag:path". With "1" the flag is set and a trailing "\" is added to the path.
    // With "0" the flag is cleared and the path is kept. Without a flag prefix, the kind's default
    // path is used.
    const Cas cas[] = {
        {"1:D:\\Jingles", true, "D:\\Jingles\\"},
        {"0:D:\\Jingles\\", false, "D:\\Jingles\\"},
        {"D:\\Jingles\\", false, "C:\\QD_Sons\\Autre\\"},  // no flag: the kind's default
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.valeur);
        reinitialiser();
        DescriptionSite d = SiteStandard(1, 1);
        construire(d);
        EcritureIni(site->fichierSysteme(d.bases[0]), QStringLiteral("Base_01_Sounds_Folders"),
                    QStringLiteral("Jin_04"), QString::fromLatin1(c.valeur));
        pasDeFenetre();
        demarrer();
        EXPECT_EQ(BaseInfo[0].SoundFolders[3].Flag[1], c.flag);
        EXPECT_EQ(BaseInfo[0].SoundFolders[3].Path[1], L(QString::fromLatin1(c.chemin)));
        EXPECT_TRUE(estDossier(BaseInfo[0].SoundFolders[3].Path[1]));
    }
}

TEST_F(SiteStartupTest, AnOlderSystemFileWithOnlyTheFirstSectionStillServesItsBase) {
    DescriptionSite d = SiteStandard(2, 1);
    construire(d);
    // Base 2's file written the old way, its settings under [Base_01].
    const QString S = site->fichierSysteme(d.bases[1]);
    QFile f(S);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Writes the file raw with CRLF line ends, the settings only under [Base_01].
    f.write("[Base_01]\r\nLib=Sud ancien\r\nNbStation=2\r\nDossier_Data=D:\\Ondrune\\Data\\Base_02\\\r\n");
    f.close();
    choisir([](FrmSelectBase& f) {
        f.ComboBase->setCurrentIndex(1);
        f.CommandFermer[0]->click();
    });
    demarrer();
    EXPECT_EQ(vu.bases.value(1), QStringLiteral("Sud ancien"));
    EXPECT_EQ(BaseInfo[0].Lib, QStringLiteral("Sud ancien"));
    EXPECT_EQ(BaseInfo[0].NbStation, 2);
    EXPECT_EQ(BaseInfo[0].DataFolder, L(d.bases[1].dossierData));
    // The fallback to [Base_01] is logged once the base's own section is not found.
    EXPECT_TRUE(journalContient(QStringLiteral("[Base_02] not found |[Base_01] used")));
}

TEST_F(SiteStartupTest, SystemFilePathOfABase) {
    construire(SiteStandard(2, 1));
    // The index is 0-based: 1 gives base 2's system file. The call also fills `FichierConfigIni`
    // with the site's config file.
    EXPECT_EQ(DetermineFichierSysteme(1), L("C:\\Tessival\\Ondrune\\Config\\Base_02\\QD3_Systeme.ini"));
    EXPECT_EQ(FichierConfigIni, site->fichierConfig());
    // Outside the table: reported, and the bare file name.
    EXPECT_EQ(DetermineFichierSysteme(20), QStringLiteral("QD3_Systeme.ini"));
    EXPECT_FALSE(incidents().isEmpty());
}

}  // namespace
