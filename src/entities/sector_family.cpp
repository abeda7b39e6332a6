/*
 * Describes activity sectors to the generic synchronisation engine in the same way as the
 * salesperson family: construire fills one FamilleSynchro, built once by FamilleSecteur, whose
 * readers and creation query work on the sector record currently loaded in EnregSecteur. The run
 * function and its six step functions pass that description to the engine's whole run or to one of
 * its steps. No key of this family is declared secret.
 */
#include "entities/sector_family.h"

#include "database/record_layouts.h"
#include "foundation/conversions.h"
#include "sync/dispatcher.h"
#include "sync/kept_texts.h"
#include "sync/query_text.h"

namespace {

FamilleSynchro construire() {
    FamilleSynchro f;
    f.entite = "SecteurActivite";
    f.prefixe = "Sec";
    f.cles = {Cle::SynchroniserPub_03_Secteur,    Cle::SynchroniserPub_03_Secteur_01,
              Cle::SynchroniserPub_03_Secteur_02, Cle::SynchroniserPub_03_Secteur_03,
              Cle::SynchroniserPub_03_Secteur_04, Cle::SynchroniserPub_03_Secteur_05,
              Cle::SynchroniserPub_03_Secteur_06};
    f.noFichier = 2;
    LierListeWeb(f, ListeWebSecteurs());
    // Codes are 10 characters wide, from 0000000001 to ZZZZZZZZZZ.
    f.largeurCode = 10;
    f.premierCode = QStringLiteral("0000000001");
    f.dernierCode = QStringLiteral("ZZZZZZZZZZ");
    f.code = [] { return LireTexte(EnregSecteur.Code); };
    f.libelle = [] { return TrimBlancs(LireTexte(EnregSecteur.Libelle)); };
    f.poserCode = [](const QString& c) { EcrireTexte(EnregSecteur.Code, c); };
    f.requeteCreation = SynchroniserPub_03_Secteur_80_Parametres_01_Create;
    // The web's SecLibelle column is checked against the label this file sends and the record's
    // Libelle field, not against the raw field alone.
    f.copieWebDiffere = LibelleWebDiffere(ColonneDe(ListeWebSecteurs(), "SecLibelle"), LibelleSecteurEnvoye,
                                          Champ(EnregSecteur.Libelle));
    // A sector's flag is the station's choice; the audit's re-saves wait for the next run's replay.
    LaisserFlagWeb(f);
    f.auditRejoue = false;
    return f;
}

}  // namespace

const FamilleSynchro& FamilleSecteur() {
    static const FamilleSynchro f = construire();
    return f;
}

// A blank label is sent as "Secteur: " and the trimmed code; code 0000000007 with no label gives
// "Secteur: 0000000007".
QString LibelleSecteurEnvoye() {
    const QString libelle = TrimBlancs(LireTexte(EnregSecteur.Libelle));
    return libelle.isEmpty() ? TrimBlancs(QStringLiteral("Secteur: ") + LireTexte(EnregSecteur.Code)) : libelle;
}

QString SynchroniserPub_03_Secteur_80_Parametres_01_Create() {
    // Three keys only: the code as stored, not trimmed, the label or its fallback, and
    // SecSynchroWeb 1.
    return ChaineRequete()
        .ajouter(QStringLiteral("SecIdQD"), LireTexte(EnregSecteur.Code))
        .ajouter(QStringLiteral("SecLibelle"), LibelleSecteurEnvoye())
        .ajouter(QStringLiteral("SecSynchroWeb"), 1)
        .texte();
}

void SynchroniserPub_03_Secteur(const QString& url) { SynchroniserFamille(FamilleSecteur(), url); }

// Each step function ignores its last argument; the two imports differ only by the number 2 or 3
// they pass.
void SynchroniserPub_03_Secteur_01(int16_t Base, int16_t Station, const QString& url, const QString&) {
    EtapeSynchroPasseLocale(FamilleSecteur(), Base, Station, url);
}
void SynchroniserPub_03_Secteur_02(int16_t Base, int16_t Station, const QString& url, const QString&) {
    EtapeSynchroJournal(FamilleSecteur(), Base, Station, url);
}
void SynchroniserPub_03_Secteur_03(int16_t Base, int16_t Station, const QString& url, const QString&) {
    EtapeSynchroImport(FamilleSecteur(), Base, Station, url, 2);
}
void SynchroniserPub_03_Secteur_04(int16_t Base, int16_t Station, const QString& url, const QString&) {
    EtapeSynchroImport(FamilleSecteur(), Base, Station, url, 3);
}
void SynchroniserPub_03_Secteur_05(int16_t Base, int16_t Station, const QString& url, const QString&) {
    EtapeSynchroSuppressions(FamilleSecteur(), Base, Station, url);
}
void SynchroniserPub_03_Secteur_06(int16_t Base, int16_t Station, const QString& url, const QString&) {
    EtapeSynchroAudit(FamilleSecteur(), Base, Station, url);
}
