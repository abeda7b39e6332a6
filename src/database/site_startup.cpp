/*
 * Reads the site configuration at start-up and fills the per-base settings the rest of the program
 * uses. InitGeneralSite reads the base count from the [Site] section of the configuration file.
 * When there are several bases, it settles on one, either from "/Base=Current" on the command line
 * or through the base-selection window, stores that base's configuration folder in entry 0 of
 * DossierConfigGlobal and reduces NbBase to 1. RemplirBase then reads each remaining base's
 * section of its system file into BaseInfo, creating the folders it names and asking the user for
 * the database folder when the database file is missing. DetermineFichierSysteme and
 * InitGeneralPath share DossierConfigGlobal and FichierConfigIni, filling a base's folder entry
 * the first time it is needed.
 */
#include "database/site_startup.h"

#include "database/base_choice_window.h"
#include "database/site_helpers.h"
#include "foundation/conversions.h"
#include "foundation/end_log.h"
#include "foundation/file_ops.h"
#include "foundation/globals.h"
#include "foundation/network.h"
#include "foundation/proc.h"
#include "foundation/settings_access.h"
#include "foundation/settings_locations.h"
#include "foundation/shell_link.h"
#include "foundation/trace_log.h"
#include "platform/profile.h"
#include "platform/program_end.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QSet>

#include <memory>

// Number of bases the run works with: read from [Site] "NbBase", raised to 1 when lower, and set
// to 1 once a base has been chosen among several.
int16_t NbBase = 0;
// Path given by DetermineDossierConfig, set by InitGeneralPath; every [Site] read and write below
// goes to this file.
QString FichierConfigIni;
// Configuration folder per base index (base number minus 1), localised; after a choice, entry 0
// holds the chosen base's folder, and DetermineFichierSysteme appends the system file name to an
// entry.
std::array<QString, NbBasesSite> DossierConfigGlobal;
// Settings of each base, filled by RemplirBase for indices 0 to NbBase - 1.
std::array<TypeBaseInfo, NbBasesSite> BaseInfo;

using site::Element;

namespace {

const QString kSysteme = QStringLiteral("QD3_Systeme.ini");
const QString kSite = QStringLiteral("Site");
const QString kDossierConfig = QStringLiteral("Dossier_Config_Global");
const QString kFrad000 = QStringLiteral("FRAD000.bt6");

// Entry 0 of DossierConfigGlobal was set from the base chosen at this start-up (window or
// "/Base=Current"), and the number of that base.
bool bBaseChoisie = false;
int16_t noBaseChoisie = 1;

// How often the database question is asked before start-up goes on without it.
constexpr int kQuestionsDonneesMax = 50;

// Key prefixes of the sound-folder entries, one per genre; a key is a prefix followed by the
// two-digit set number, so genre 0 of set 1 reads "Mus_01".
const char* const kPrefixesSons[NbGenresSons] = {"Mus_", "Jin_", "Lin_", "Rub_", "Inf_", "Pre_", "Pub_", "Tmp_"};

void log(int16_t base, const QString& texte) { TraceLog(base, -1, -1, texte); }

// Two folder texts of the configuration name the same folder: the same text, letter case
// included, whatever the form of their separators.
bool MemeDossier(const QString& a, const QString& b) {
    // A blank first text never matches, so a base with no folder cannot match an empty [Site]
    // folder.
    return !TrimBlancs(a).isEmpty() && site::DossierLocalise(a) == site::DossierLocalise(b);
}

// The base of the site that "/Base=Current" names through its folder: the base last chosen
// ([Site] "NoBase") when its folder is that one, else the first base with that folder, else base 1.
int16_t BaseDuDossier(const QString& D, int nbBases) {
    // Example: with "NoBase" 3, four bases and base 3's folder equal to D, the result is 3; if
    // base 3 has another folder while bases 2 and 4 match, the loop returns 2; with no match at
    // all, 1.
    const int16_t note =
        int16_t(site::Arrondi(LectureIni(FichierConfigIni, kSite, QStringLiteral("NoBase"), QStringLiteral("0"))));
    if (note >= 1 && note <= nbBases &&
        MemeDossier(DetermineDossierConfig_Bases_Dossier(FichierConfigIni, note, true), D))
        return note;
    for (int n = 1; n <= nbBases; ++n)
        if (MemeDossier(DetermineDossierConfig_Bases_Dossier(FichierConfigIni, int16_t(n), true), D)) return int16_t(n);
    return 1;
}

// Fills BaseInfo(i) from the system file of base number n (from 1).
void RemplirBase(Proc& p, int i, int16_t n) {
    QString S, B;
    TypeBaseInfo* bi = nullptr;
    const int16_t z = int16_t(i);
    // When this step fails, bi stays null and the base is left unfilled.
    p(200, [&] { bi = &Element(BaseInfo, i); });
    if (!bi) return;
    TypeBaseInfo& b = *bi;
    p(210, [&] { S = DetermineFichierSysteme(int16_t(i)); });
    // Section "Base_nn" of the system file, or "Base_01" when only that one exists (see
    // SectionBase); each read below falls back to its default when its key is missing.
    p(220, [&] { B = SectionBase(S, n); });
    auto lire = [&](const QString& section, const char* cle, const QString& defaut) {
        return LectureIni(S, section, QString::fromLatin1(cle), defaut);
    };

    p(230, [&] { b.Lib = lire(B, "Lib", QStringLiteral("Base ") + QString::number(n)); });
    p(240, [&] { b.NbStation = int16_t(site::Arrondi(lire(B, "NbStation", QStringLiteral("1")))); });
    p(250,
      [&] { b.ConfigFolder = site::DossierLocalise(DetermineDossierConfig_Fichier(DetermineDossierConfig(), n)); });
    p(260, [&] {
        b.LogFolder = site::DossierLocalise(lire(B, "Dossier_Log", QStringLiteral("C:\\Sentolo\\")));
        site::CreerDossier(b.LogFolder);
    });
    p(270, [&] {
        b.LocalFolder = site::DossierLocalise(
            lire(B, "Dossier_Local", QStringLiteral("C:\\Tessival\\Ondrune\\Settings\\_Local\\")));
        site::CreerDossier(b.LocalFolder);
    });
    p(280, [&] {
        // Named after the base index i, not the base number n, so after a choice of any base this
        // is the index-0 folder.
        b.LocalIniFolder = b.LocalFolder + CheckRep(QStringLiteral("Serveur_Ini/Tools_Kirvo/") + site::DeuxChiffres(i));
        site::CreerDossier(b.LocalIniFolder);
        log(z, QStringLiteral("Local_INI_Folder: ") + b.LocalIniFolder);
    });
    p(290, [&] {
        b.SharedFolder =
            site::DossierLocalise(lire(B, "Dossier_Shared", QStringLiteral("C:\\Tessival\\Ondrune\\Shared\\")));
        site::CreerDossier(b.SharedFolder);
        b.ImageArtistFolder = CheckRep(b.SharedFolder + QStringLiteral("Image/Artiste/"));
        site::CreerDossier(b.ImageArtistFolder);
        b.ImageTrackFolder = CheckRep(b.SharedFolder + QStringLiteral("Image/Morceau/"));
        site::CreerDossier(b.ImageTrackFolder);
        b.ImageCategoryFolder = CheckRep(b.SharedFolder + QStringLiteral("Image/Categorie/"));
        site::CreerDossier(b.ImageCategoryFolder);
    });
    p(300, [&] {
        b.DataFolder = site::DossierLocalise(lire(B, "Dossier_Data", QStringLiteral("C:\\QD_Data\\")));
        site::CreerDossier(b.DataFolder);
    });

    // The database must be found: the user may point at its folder, go on without it, or stop.
    const QString cle = QString::fromLatin1(Cle::InitGeneralSite);
    // Each pass looks for FRAD000.bt6 in DataFolder; the loop ends when it is found, on No, or
    // after kQuestionsDonneesMax questions, Cancel ends the program, and Yes lets the user pick a
    // folder that the next pass checks.
    for (int tour = 0;; ++tour) {
        bool present = false;
        p(310, [&] { present = File_Exist(b.DataFolder + kFrad000, cle, true); });
        if (present) break;
        // tour counts from 0, so 50 boxes have been shown when this is reached.
        if (tour == kQuestionsDonneesMax) {
            // Never asked without end: start-up goes on as with No.
            log(z, QStringLiteral("Warning: Data_Folder: ") + b.DataFolder + kFrad000 +
                       QStringLiteral(" not found |Start-up goes on"));
            break;
        }
        int reponse = Mb::No;
        p(320, [&] {
            const QString crlf = QStringLiteral("\r\n");
            reponse = MsgBoxMain(
                QStringLiteral("Impossible de trouver la base de données pour la base: ") + b.Lib + crlf + crlf +
                    QStringLiteral("Fichier '") + b.DataFolder + kFrad000 + QStringLiteral("' non trouvé") + crlf +
                    crlf +
                    QStringLiteral(
                        "Voulez-vous rechercher manuellement la localisation de la base de données Ondrune ?"),
                Mb::YesNoCancel | Mb::Question);
        });
        // Ended meanwhile (a signal at the box, which the unload closed): the start-up stops here.
        if (bFermetureEnCours) return;
        // No database: the program cannot run, and whoever started it learns so.
        if (reponse == Mb::Cancel) {
            const QString fin = QStringLiteral("Err: Data_Folder: ") + b.DataFolder + kFrad000 +
                                QStringLiteral(" not found |The program ends");
            NoterRaisonFin(fin);
            log(z, fin);
            FinProgramme(CodeFinSurErreur);
        }
        if (reponse != Mb::Yes) break;
        p(330, [&] {
            QString T = b.DataFolder;
            // A trailing separator is dropped before the folder picker gets its start folder,
            // unless the text is a single character.
            if (T.size() > 1 && (T.endsWith(QLatin1Char('/')) || T.endsWith(QLatin1Char('\\')))) T.chop(1);
            QString R = FolderSelect(T, QString());
            // A "*" result leaves DataFolder unchanged, and the next pass asks the same question
            // again.
            if (R == QLatin1String("*")) return;
            R = CheckRep(R);
            // The picked folder is saved in the system file only when the database is found there;
            // either way it is used for this run, and the next pass checks it.
            if (File_Exist(R + kFrad000, cle, true)) EcritureIni(S, B, QStringLiteral("Dossier_Data"), R);
            b.DataFolder = R;
        });
        p(340, [&] { QCoreApplication::processEvents(); });
    }

    p(350, [&] {
        b.BackupFolder = site::DossierLocalise(
            lire(B + QStringLiteral("_Settings_Folders"), "Backup", QStringLiteral("C:\\QD_Data\\_Bkp\\")));
        site::CreerDossier(b.BackupFolder);
    });

    // Notes folders missing from the system file come from the base's "XT_SYS.ini" and are kept
    // in the system file from then on.
    QString X, Q;
    // Reads the base's XT_SYS.ini once, on the first notes folder that needs it; "UNC_Actif"
    // "REPBLOCNOTES" equal to "ON" selects the UNC section, any other value the plain one.
    auto sectionNotes = [&] {
        if (!X.isEmpty()) return;
        X = b.ConfigFolder + QStringLiteral("XT_SYS.ini");
        Q = LectureIni(X, QStringLiteral("UNC_Actif"), QStringLiteral("REPBLOCNOTES"), QStringLiteral("0FF")) ==
                    QLatin1String("ON")
                ? QStringLiteral("Repertoires_UNC")
                : QStringLiteral("Repertoires");
    };
    p(360, [&] {
        QString notes = lire(B, "Dossier_Notes", QString());
        if (notes.isEmpty()) {
            sectionNotes();
            notes = site::AvecSeparateurFinal(
                LectureIni(X, Q, QStringLiteral("REPBLOCNOTES"), QStringLiteral("C:\\Tessival\\Ondrune\\Notes\\")));
            // Written back so that the next start reads the folder from the system file and no
            // longer from XT_SYS.ini.
            if (!notes.isEmpty()) EcritureIni(S, B, QStringLiteral("Dossier_Notes"), notes);
        }
        b.NotesFolder = site::DossierLocalise(notes);
        site::CreerDossier(b.NotesFolder);
        log(z, QStringLiteral("Notes_Folder: ") + b.NotesFolder);
        if (b.NotesFolder.isEmpty()) return;
        site::CreerDossier(b.NotesFolder + QStringLiteral("Artiste/"));
        site::CreerDossier(b.NotesFolder + QStringLiteral("Disque/"));
    });
    p(370, [&] {
        QString notes = lire(B, "Dossier_Notes_Schedule", QString());
        if (notes.isEmpty()) {
            sectionNotes();
            notes = LectureIni(X, Q, QStringLiteral("REPBLOCNOTES"),
                               QStringLiteral("C:\\Tessival\\Ondrune\\Notes\\Conducteur\\"));
            if (!notes.isEmpty()) EcritureIni(S, B, QStringLiteral("Dossier_Notes_Schedule"), notes);
        }
        b.ScheduleNotesFolder = site::DossierLocalise(notes);
        site::CreerDossier(b.ScheduleNotesFolder);
        log(z, QStringLiteral("Schedule_Notes_Folder: ") + b.ScheduleNotesFolder);
    });

    // Sound folders: each distinct folder is created once.
    p(380, [&] {
        const QString section = B + QStringLiteral("_Sounds_Folders");
        QSet<QString> crees;
        for (int s = 0; s < NbJeuxSons; ++s) {
            SoundFolderSet& jeu = b.SoundFolders[size_t(s)];
            for (int k = 0; k < NbGenresSons; ++k) {
                const QString DF =
                    k == 0 ? QStringLiteral("C:\\QD_Sons\\Musique\\") : QStringLiteral("C:\\QD_Sons\\Autre\\");
                const QString V = CheckRep(
                    LectureIni(S, section, QString::fromLatin1(kPrefixesSons[k]) + site::DeuxChiffres(s + 1), DF));
                QString chemin;
                // V has already been through CheckRep; a "0:" or "1:" prefix gives the flag and
                // the path after it, while any other value, a bare path included, is replaced by
                // the genre's default folder with the flag off.
                if (V.startsWith(QLatin1String("0:"))) {
                    jeu.Flag[size_t(k)] = false;
                    chemin = V.mid(2);
                } else if (V.startsWith(QLatin1String("1:"))) {
                    jeu.Flag[size_t(k)] = true;
                    chemin = V.mid(2);
                } else {
                    jeu.Flag[size_t(k)] = false;
                    chemin = DF;
                }
                jeu.Path[size_t(k)] = site::DossierLocalise(chemin);
                const QString& d = jeu.Path[size_t(k)];
                // Paths are compared lower-cased, so entries that differ only in letter case
                // create their folder once.
                if (TrimBlancs(d).isEmpty() || crees.contains(d.toLower())) continue;
                site::CreerDossier(d);
                crees.insert(d.toLower());
            }
        }
    });

    // Station names come from sections "<B>_Station_01" upward, one per station; a count of 0 or
    // less reads none.
    int16_t nbStations = b.NbStation;
    for (int s = 0; s < nbStations; ++s) {
        p(390, [&] {
            Element(b.Stations, s).Lib = lire(B + QStringLiteral("_Station_") + site::DeuxChiffres(s + 1), "Lib",
                                              QStringLiteral("Station ") + QString::number(s + 1));
        });
    }
}

}  // namespace

// Example: number 3 gives "Base_03", kept when the file has that section or has no "Base_01"
// either; otherwise a warning is logged and "Base_01" is returned. Number 1 returns "Base_01"
// without reading the file.
QString SectionBase(const QString& fichierSysteme, int numeroBase) {
    const QString B = QStringLiteral("Base_") + site::DeuxChiffres(numeroBase);
    const QString B01 = QStringLiteral("Base_01");
    if (B == B01) return B;
    const QString chemin = CheminIni(fichierSysteme);
    if (ProfileSectionExiste(chemin, B) || !ProfileSectionExiste(chemin, B01)) return B;
    TraceLog(-1, -1, -1,
             QStringLiteral("Warning: ") + fichierSysteme + QStringLiteral(": [") + B +
                 QStringLiteral("] not found |[Base_01] used"));
    return B01;
}

QString DetermineFichierSysteme(int16_t b) {
    Proc p(Cle::DetermineFichierSysteme);
    QString D;
    // Stays the bare file name when a step fails or the base's entry is still blank after the
    // fill.
    QString r = kSysteme;
    p(10, [&] {
        // A blank entry is filled for this base alone through InitGeneralPath, which also sets
        // FichierConfigIni.
        if (TrimBlancs(Element(DossierConfigGlobal, b)).isEmpty()) InitGeneralPath(b);
    });
    p(20, [&] {
        D = Element(DossierConfigGlobal, b);
        if (!TrimBlancs(D).isEmpty() && !FolderFound(D)) VerificationEtCreationRepertoire(D, true);
    });
    p(30, [&] { r = D + kSysteme; });
    return r;
}

void InitGeneralPath(int16_t b) {
    Proc p(Cle::InitGeneralPath);
    int debut = b, fin = b;
    p(10, [&] { FichierConfigIni = DetermineDossierConfig(); });
    p(20, [&] {
        // A single index fills only its own entry; -1 covers indices 0 to NbBase - 1.
        if (b != -1) return;
        debut = 0;
        fin = NbBase - 1;
        // Before the site's base count is known, the configuration file gives it.
        if (fin < 0)
            fin = site::Arrondi(LectureIni(FichierConfigIni, kSite, QStringLiteral("NbBase"), QStringLiteral("1"))) - 1;
    });
    for (int k = debut; k <= fin; ++k) {
        // The base chosen at this start-up keeps entry 0.
        p(30, [&] {
            if (k == 0 && bBaseChoisie) return;
            // Entry k holds the folder of base number k + 1.
            Element(DossierConfigGlobal, k) =
                site::DossierLocalise(DetermineDossierConfig_Bases_Dossier(FichierConfigIni, int16_t(k + 1), true));
        });
        p(40, [&] {
            const QString& d = Element(DossierConfigGlobal, k);
            // A missing folder is created; a blank entry is left as it is.
            if (!TrimBlancs(d).isEmpty() && !FolderFound(d)) VerificationEtCreationRepertoire(d, true);
        });
    }
}

void InitGeneralSite(int16_t /*mode*/) {
    Proc p(Cle::InitGeneralSite);
    QString lu;
    // Fills FichierConfigIni and entry 0 before the [Site] reads below need them.
    p(10, [&] { DetermineFichierSysteme(0); });
    p(20, [&] {
        lu = LectureIni(FichierConfigIni, kSite, QStringLiteral("NbBase"), QStringLiteral("1"));
        NbBase = int16_t(site::Arrondi(lu));
    });
    p(30, [&] {
        // A site always has a base: a count of 0 or less is taken as 1.
        if (NbBase >= 1) return;
        TraceLog(-1, -1, -1,
                 QStringLiteral("Warning: QD3_Config.ini: [Site] NbBase: '") + lu + QStringLiteral("' |1 base used"));
        NbBase = 1;
    });

    // Matched without regard to letter case, anywhere in the command line.
    const bool baseCourante = LigneCommande.contains(QLatin1String("/Base=Current"), Qt::CaseInsensitive);
    if (NbBase > 1 && baseCourante) {
        QString D;
        const int nbBases = NbBase;
        p(40, [&] { D = CheckRep(LectureIni(FichierConfigIni, kSite, kDossierConfig, QString())); });
        p(50, [&] {
            // Without a folder in [Site], entry 0 keeps the folder InitGeneralPath gave it, and
            // base 1 is taken below.
            if (!TrimBlancs(D).isEmpty()) DossierConfigGlobal[0] = site::DossierLocalise(D);
        });
        p(60, [&] { noBaseChoisie = TrimBlancs(D).isEmpty() ? 1 : BaseDuDossier(D, nbBases); });
        p(70, [&] {
            // From here the run knows a single base, at index 0, whatever its number;
            // noBaseChoisie keeps that number for RemplirBase.
            NbBase = 1;
            ChoixBase = 0;
            bBaseChoisie = true;
        });
    } else if (NbBase > 1) {
        std::unique_ptr<FrmSelectBase> frm;
        QString D;
        int P = 0;
        bool trouve = false;
        p(100, [&] {
            frm = std::make_unique<FrmSelectBase>(FenetrePrincipale());
            frm->Form_Load();
            frm->ComboBase->clear();
        });
        p(110, [&] { D = CheckRep(LectureIni(FichierConfigIni, kSite, kDossierConfig, QString())); });
        p(120, [&] {
            for (int n = 1; n <= NbBase; ++n) {
                const QString F = DetermineDossierConfig_Bases_Dossier(FichierConfigIni, int16_t(n), true);
                // A base without a folder gets no item; the items keep their base numbers.
                if (TrimBlancs(F).isEmpty()) continue;
                // P is the combo index of the first base whose folder matches [Site]
                // "Dossier_Config_Global", so the last choice is preselected; with no match, index
                // 0 is.
                if (!trouve && MemeDossier(F, D)) {
                    P = frm->ComboBase->count();
                    trouve = true;
                }
                const QString S = site::DossierLocalise(F) + kSysteme;
                const QString nn = site::DeuxChiffres(n);
                // Item text: "Lib" of the base's own section, else "Lib" of Base_01, else "Base
                // nn".
                QString texte = LectureIni(S, QStringLiteral("Base_") + nn, QStringLiteral("Lib"), QString());
                if (TrimBlancs(texte).isEmpty())
                    texte = LectureIni(S, QStringLiteral("Base_01"), QStringLiteral("Lib"), QString());
                if (TrimBlancs(texte).isEmpty()) texte = QStringLiteral("Base ") + nn;
                frm->AjouterBase(texte, int16_t(n));
            }
        });
        p(130, [&] { frm->ComboBase->setCurrentIndex(P); });
        p(140, [&] {
            CacherFrmMsg();
            TraceLog(-1, -1, -1, QStringLiteral("Open Modal Form: ") + frm->objectName());
        });
        p(150, [&] { AfficherSelectionBase(*frm); });
        // Ended meanwhile (a signal while the window was up): no choice made, nothing written,
        // and the start-up stops at its next step.
        if (bFermetureEnCours) return;
        // Given up: the program ends here, before anything is written.
        if (ChoixBase == -1) {
            NoterRaisonFin(QStringLiteral("No base chosen |The program ends"));
            FinProgramme(0);
        }

        int16_t n = 1;
        p(160, [&] { n = frm->NumeroBase(ChoixBase); });
        // When the window gives no number for the choice, the item position plus 1 is used, which
        // equals the base number only when every base had an item.
        if (n < 1) n = int16_t(ChoixBase + 1);
        frm.reset();
        p(170, [&] {
            // The choice is recorded in [Site], where "/Base=Current" and the next window's
            // preselection read it.
            EcritureIni(FichierConfigIni, kSite, kDossierConfig,
                        DetermineDossierConfig_Bases_Dossier(FichierConfigIni, n, true));
        });
        p(180, [&] { EcritureIni(FichierConfigIni, kSite, QStringLiteral("NoBase"), QString::number(n)); });
        p(190, [&] {
            // Entry n - 1 is filled first if blank, then copied to entry 0 before bBaseChoisie is
            // set, so a later InitGeneralPath leaves entry 0 alone.
            if (TrimBlancs(Element(DossierConfigGlobal, n - 1)).isEmpty()) DetermineFichierSysteme(int16_t(n - 1));
            DossierConfigGlobal[0] = Element(DossierConfigGlobal, n - 1);
            noBaseChoisie = n;
            bBaseChoisie = true;
        });
        p(195, [&] {
            NbBase = 1;
            ChoixBase = 0;
        });
    }

    p(196, [&] {
        const QString L = LectureIni(FichierConfigIni, kSite, QStringLiteral("Settings_Local_Folder"),
                                     QStringLiteral("C:\\Tessival\\Ondrune\\Settings\\_Local\\"));
        site::CreerDossier(site::DossierLocalise(L));
    });

    const int nb = NbBase;
    // Index 0 uses the chosen base's number and any other index uses i + 1; the loop stops as soon
    // as the program is ending.
    for (int i = 0; i < nb && !bFermetureEnCours; ++i) RemplirBase(p, i, i == 0 ? noBaseChoisie : int16_t(i + 1));
}

// Number, from 1, of the base filled at index 0; 1 when no choice was made.
int16_t NumeroBaseChoisie() { return noBaseChoisie; }

// Puts the module's state back to its start values, so a new InitGeneralSite reads the
// configuration again and asks for a base again.
void ReinitialiserSite() {
    NbBase = 0;
    FichierConfigIni.clear();
    DossierConfigGlobal.fill(QString());
    BaseInfo.fill(TypeBaseInfo{});
    bBaseChoisie = false;
    noBaseChoisie = 1;
}
