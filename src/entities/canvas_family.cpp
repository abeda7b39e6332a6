/*
 * Describes templates as one synchronisation family for the generic engine: construire fills a
 * FamilleSynchro once, and FamilleCanevas hands out that single copy to each step. The family's
 * lambdas and query builders read the spot header record currently loaded (EnregEnteteSpot), or
 * the contract header for the parent, so a record must be loaded before they are called. Each
 * template is keyed by its code and sequence. It lives under a contract header whose key starts
 * with the template type, and it carries its passages as detail lines, with an emptying request
 * and a per-line request, while its content flag reads 'O'. The exported step functions only
 * forward to the engine with this family.
 */
#include "entities/canvas_family.h"

#include "database/record_layouts.h"
#include "foundation/conversions.h"
#include "foundation/trace_log.h"
#include "sync/dispatcher.h"
#include "sync/kept_texts.h"
#include "sync/query_text.h"

#include <QDate>
#include <QRegularExpression>
#include <cmath>

namespace {

constexpr int16_t kFichierContrats = 5;
constexpr int16_t kFichierSpots = 6;
constexpr int16_t kFichierPassages = 7;
constexpr int kLargeurCleContrat = 16;
constexpr int kLargeurCleCanevas = 8;
constexpr int kLargeurClePassage = 21;
// Key 0 of a contract header starts with its type.
const QString kTypeCanevas = QStringLiteral(" C");

QString trim(const QString& s) { return TrimBlancs(s); }
QString NN(int n) { return N2S(n, 2, 0, QStringLiteral("0")); }

// Code and Sequence are joined untrimmed, so blanks inside Code stay part of the key.
QString cleCanevas() { return LireTexte(EnregEnteteSpot.Code) + LireTexte(EnregEnteteSpot.Sequence); }

// A two-character field of a passage as a number: its leading number, rounded; 0 when blank.
int valeur(const QString& texte) { return int(std::nearbyint(NombreEnTete(texte))); }

// IdWeb is read as bytes by CVLOctets and written as a decimal number for the detail requests.
QString idWeb() { return QString::number(CVLOctets(EnregEnteteSpot.IdWeb)); }

FamilleSynchro construire() {
    FamilleSynchro f;
    f.entite = "Template";
    f.prefixe = "Tmp";
    // The three empty keys sit at the same positions as three of the false entries in etapes
    // below.
    f.cles = {Cle::SynchroniserPub_05_Canevas,
              Cle::SynchroniserPub_05_Canevas_01,
              Cle::SynchroniserPub_05_Canevas_02,
              "",
              "",
              "",
              Cle::SynchroniserPub_05_Canevas_06};
    f.noFichier = kFichierSpots;
    LierListeWeb(f, ListeWebCanevas());
    f.largeurCode = kLargeurCleCanevas;
    f.code = cleCanevas;
    f.libelle = [] { return trim(LireTexte(EnregEnteteSpot.Libelle)); };
    // The key is split back as its first 6 characters into Code and the next 2 into Sequence,
    // which together make kLargeurCleCanevas.
    f.poserCode = [](const QString& c) {
        EcrireTexte(EnregEnteteSpot.Code, c.left(6));
        EcrireTexte(EnregEnteteSpot.Sequence, c.mid(6, 2));
    };
    f.requeteCreation = SynchroniserPub_05_Canevas_80_Parametres_01_Create;
    f.copieWebDiffere = LibelleWebDiffere(ColonneDe(ListeWebCanevas(), "SecLibelle"), LibelleCanevasEnvoye);
    // Templates come from the local database only: local pass, journal replay and audit.
    f.etapes = {false, true, true, false, false, false, true};
    // The flag stays as the suite's other programs set it; the audit's re-saves wait for the next
    // run's replay.
    LaisserFlagWeb(f);
    f.auditRejoue = false;

    f.fichierParent = kFichierContrats;
    // Both bounds share the template type prefix and differ only in the filler, character 0 for
    // the low end and 0xFF for the high end, at the contract key width.
    f.parentMinimal = Calibre(kTypeCanevas, QString(QChar(0)), kLargeurCleContrat);
    f.parentMaximal = Calibre(kTypeCanevas, QString(QChar(0xFF)), kLargeurCleContrat);
    f.codeParent = [] { return LireTexte(EnregEnteteContrat.Code); };
    f.libelleParent = [] { return trim(LireTexte(EnregEnteteContrat.Nom)); };
    f.etiquettePasseLocale = [] {
        return LireTexte(EnregEnteteSpot.Code) + QLatin1Char(':') + LireTexte(EnregEnteteSpot.Sequence) +
               QStringLiteral(": ") + trim(LireTexte(EnregEnteteSpot.Libelle));
    };

    f.fichierDetail = kFichierPassages;
    f.largeurCleDetail = kLargeurClePassage;
    f.cleDetail = Cle::SynchroniserPub_05_Canevas_50_Contenu;
    // Only 'O' counts as pending; any other byte, a blank included, reads as nothing waiting.
    f.detailEnAttente = [] { return EnregEnteteSpot.FlagContenu[0] == 'O'; };
    f.poserDetailEnAttente = [](bool attente) { EnregEnteteSpot.FlagContenu[0] = attente ? 'O' : 'N'; };
    f.requeteViderDetail = SynchroniserPub_05_Canevas_90_Contenu_01_Detail_Empty;
    f.ligneDetail = LigneDetailPassage;
    f.requeteLigneDetail = SynchroniserPub_05_Canevas_90_Contenu_02_Detail_Create;
    return f;
}

}  // namespace

const FamilleSynchro& FamilleCanevas() {
    static const FamilleSynchro f = construire();
    return f;
}

QString LibelleCanevasEnvoye() {
    const QString libelle = trim(LireTexte(EnregEnteteSpot.Libelle));
    // A blank label falls back to the key, trimmed: code "ABC123" with a blank sequence gives
    // "Canevas: ABC123".
    return libelle.isEmpty() ? trim(QStringLiteral("Canevas: ") + cleCanevas()) : libelle;
}

QString SynchroniserPub_05_Canevas_80_Parametres_01_Create() {
    return ChaineRequete()
        .ajouter(QStringLiteral("TmpIdQD"), cleCanevas())
        .ajouter(QStringLiteral("TmpLibelle"), LibelleCanevasEnvoye())
        .ajouter(QStringLiteral("TmpSynchroWeb"), 1)
        .texte();
}

QString SynchroniserPub_05_Canevas_90_Contenu_01_Detail_Empty() {
    return ChaineRequete().ajouter(QStringLiteral("TmpIdWeb"), idWeb()).texte();
}

QString SynchroniserPub_05_Canevas_90_Contenu_02_Detail_Create(const QString& Detail) {
    return ChaineRequete()
        .ajouter(QStringLiteral("TmpIdWeb"), idWeb())
        .ajouter(QStringLiteral("TmpDetail"), Detail)
        .texte();
}

QString LigneDetailPassage() {
    const int niveau = valeur(LireTexte(EnregDatePassage.Niveau));
    // Levels outside 1 to 5 give an empty line, and so does a blank level field, which valeur
    // reads as 0.
    if (niveau < 1 || niveau > 5) return QString();
    const QString texteDate = LireTexte(EnregDatePassage.Date);
    static const QRegularExpression huitChiffres(QStringLiteral("^[0-9]{8}$"));
    // Only exactly eight digits reach S2D; anything else becomes DateNulle, which the check below
    // rejects.
    const QDate date = huitChiffres.match(texteDate).hasMatch() ? S2D(texteDate) : DateNulle();
    if (!date.isValid() || date == DateNulle()) {
        // Another program's damaged record: the passage is left out rather than sent on a made-up day.
        Log(QStringLiteral("Template: passage [") + LireTexte(EnregDatePassage.Code) +
            LireTexte(EnregDatePassage.Sequence) + QStringLiteral("] left out, unreadable date [") + texteDate +
            QLatin1Char(']'));
        return QString();
    }
    const int minute = valeur(LireTexte(EnregDatePassage.Minute));
    const int valeur23 = valeur(LireTexte(EnregDatePassage.Valeur23));
    // The Valeur23 field is kept only for level 5, or for level 4 with minute 1; every other
    // passage carries 99 in that slot.
    const int x = niveau == 5 || (niveau == 4 && minute == 1) ? valeur23 : 99;
    // Example: a Wednesday passage (dayOfWeek 3) at level 3, hour 14, minute 30 and Valeur21 2
    // gives "33" + "14" + "30" + "02" + "99", followed by Valeur56 on two digits.
    return QString::number(date.dayOfWeek()) + QString::number(niveau) + NN(valeur(LireTexte(EnregDatePassage.Heure))) +
           NN(minute) + NN(valeur(LireTexte(EnregDatePassage.Valeur21))) + NN(x) + NN(EnregDatePassage.Valeur56);
}

// Each exported step only passes this family to the engine; the unnamed trailing text is ignored.
void SynchroniserPub_05_Canevas(const QString& url) { SynchroniserFamille(FamilleCanevas(), url); }

void SynchroniserPub_05_Canevas_01(int16_t Base, int16_t Station, const QString& url, const QString&) {
    EtapeSynchroPasseLocale(FamilleCanevas(), Base, Station, url);
}
void SynchroniserPub_05_Canevas_02(int16_t Base, int16_t Station, const QString& url, const QString&) {
    EtapeSynchroJournal(FamilleCanevas(), Base, Station, url);
}
void SynchroniserPub_05_Canevas_06(int16_t Base, int16_t Station, const QString& url, const QString&) {
    EtapeSynchroAudit(FamilleCanevas(), Base, Station, url);
}

// Sends the passages of the template keyed CleCanevas, and the result is EnvoyerDetail's.
bool SynchroniserPub_05_Canevas_50_Contenu(int16_t Base, int16_t Station, const QString& url, const QString&,
                                           const QString& CleCanevas) {
    return EnvoyerDetail(FamilleCanevas(), Base, Station, url, CleCanevas);
}
