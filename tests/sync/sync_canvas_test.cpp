// The canvas synchronisation end to end, against the web-service double on a temporary site: the
// canvas contracts of file 5, their templates in file 6 and the scheduled passages in file 7.
#include "sync_fixture.h"

#include "database/btrieve.h"
#include "database/change_journal.h"
#include "database/record_layouts.h"
#include "entities/canvas_family.h"
#include "foundation/activity.h"
#include "foundation/conversions.h"
#include "foundation/globals.h"
#include "foundation/shell_link.h"
#include "shell/main_window.h"
#include "support/scripted_dialogs.h"
#include "sync/dispatcher.h"
#include "sync/sync_engine.h"
#include "sync/web_requests.h"

#include <QTabWidget>
#include <memory>

using double_web::Panne;
using double_web::PanneProgrammee;

namespace {

// Runs the canvas synchronisation end to end against the web-service double and checks what the
// double received and what the local records end up holding. The fixture helpers write canvas
// contract headers to file 5, templates (spot headers) to file 6, scheduled passages to file 7 and
// canvas journal entries into the temporary site's buffers, or add templates straight to the
// double. Each test then runs the whole canvas pass, one step of it, or a menu entry. It reads the
// template back with lireGabarit and compares the double's template requests, as drained by
// envois, with what it expects. Since envois clears the double's request log, tests call it once
// after setup so that only the run's own requests are compared.
const QString kSource = QStringLiteral("Lib_Test:Canevas");
// The double's entity name for templates; envois, details and the element lookups only look at
// requests and elements of this entity.
const QString kTemplate = double_web::Template;

// Snapshot of the template fields the tests check; when the key is not found, existe stays false
// and the other fields keep their defaults (empty strings, web id 0).
struct GabaritLocal {
    bool existe = false;
    QString etat, flag, contenu;
    int32_t idWeb = 0;
};

// Fixture that builds canvas data and reads back the template and the double's requests; it relies
// on SyncTest for the site, the double_ member, the url and the journal and log helpers.
class CanvasTest : public SyncTest {
protected:
    // Writes a contract header and inserts it into file 5 keyed by its code; a type of " C" marks
    // a canvas contract, and only those have their templates visited (see
    // OnlyTheTemplatesOfCanvasContractsAreVisited).
    void contrat(const QString& type, const QString& code, const QString& nom) {
        Vider(EnregEnteteContrat);
        EcrireTexte(EnregEnteteContrat.TypeContrat, type);
        EcrireTexte(EnregEnteteContrat.Code, code);
        EcrireTexte(EnregEnteteContrat.Nom, nom);
        insererTampon(5, 16, code);
    }
    // A template (spot header) of the canvas code; cle is code and sequence.
    void gabarit(const QString& cle, const QString& libelle, char flag, char etat, int32_t idWeb, char contenu = 'N') {
        // The first six characters of cle are the code and the next two the sequence, e.g.
        // "CNV00101" gives code "CNV001" and sequence "01"; the driver table uses etat 'C' new,
        // 'N' not synced, 'O' synced and 'M' modified, and flag 'O' kept on the web, 'N'
        // withdrawn.
        Vider(EnregEnteteSpot);
        EcrireTexte(EnregEnteteSpot.Code, cle.left(6));
        EcrireTexte(EnregEnteteSpot.Sequence, cle.mid(6, 2));
        EcrireTexte(EnregEnteteSpot.Libelle, libelle);
        EnregEnteteSpot.FlagWeb[0] = flag;
        EnregEnteteSpot.Etat[0] = etat;
        EnregEnteteSpot.FlagContenu[0] = contenu;
        // The web id is packed with MKLOctets and unpacked with CVLOctets in lireGabarit.
        MKLOctets(idWeb, EnregEnteteSpot.IdWeb);
        insererTampon(6, 8, cle);
    }
    // A scheduled passage: "YYYYMMDD", level, hour, minute, the values at offsets 21 and 23, and
    // the integer at offset 56.
    static void remplirPassage(const QString& cle, const QString& date, const QString& niveau, const QString& heure,
                               const QString& minute, const QString& v21, const QString& v23, int16_t v56) {
        // Fills the passage record only, without inserting it, so the detail-line test can format
        // a passage that is never stored.
        Vider(EnregDatePassage);
        EcrireTexte(EnregDatePassage.Code, cle.left(6));
        EcrireTexte(EnregDatePassage.Sequence, cle.mid(6, 2));
        EcrireTexte(EnregDatePassage.Date, date);
        EcrireTexte(EnregDatePassage.Niveau, niveau);
        EcrireTexte(EnregDatePassage.Heure, heure);
        EcrireTexte(EnregDatePassage.Minute, minute);
        EcrireTexte(EnregDatePassage.Valeur21, v21);
        EcrireTexte(EnregDatePassage.Valeur23, v23);
        EnregDatePassage.Valeur56 = v56;
    }
    // Defaults minute "00", v21 "05", v23 "03", level "1" and v56 7; on Monday 20240311 at "07"
    // this yields the detail line "110700059907" that several tests expect.
    void passage(const QString& cle, const QString& date, const QString& heure,
                 const QString& niveau = QStringLiteral("1"), int16_t v56 = 7) {
        remplirPassage(cle, date, niveau, heure, QStringLiteral("00"), QStringLiteral("05"), QStringLiteral("03"), v56);
        insererTampon(7, 21, cle);
    }
    // Returns the default snapshot (existe false, id 0) when lireTampon finds no template with
    // that 8-character key.
    GabaritLocal lireGabarit(const QString& cle) {
        GabaritLocal g;
        if (!lireTampon(6, cle, 8)) return g;
        g.existe = true;
        g.etat = LireTexte(EnregEnteteSpot.Etat);
        g.flag = LireTexte(EnregEnteteSpot.FlagWeb);
        g.contenu = LireTexte(EnregEnteteSpot.FlagContenu);
        g.idWeb = CVLOctets(EnregEnteteSpot.IdWeb);
        return g;
    }
    // A canvas journal entry as the journal writer or another program leaves it.
    void entreeCanevas(char type, const QString& cle, char etat, int32_t idWeb, int fichier = 6) {
        // Journal keys read back by clesJournal look like "P0601CNV00101": type, two-digit file,
        // then the key; file 6 is the default, so an entry for another file can be given to check
        // that it is left alone.
        entree(type, 1, cle, etat, idWeb, fichier);
    }
    // Puts a template on the double directly, without any request, keyed by idQD; the return value
    // is the web id the double assigned, which the tests then store in the local template.
    int webGabarit(const QString& cle, const QString& libelle, const QStringList& details = {}) {
        double_web::Element e;
        e.idQD = cle;
        e.champs[QStringLiteral("TmpLibelle")] = libelle;
        e.details = details;
        return double_.ajouter(kTemplate, e);
    }
    QStringList details(int id) {
        const auto e = double_.element(kTemplate, id);
        return e ? e->details : QStringList{QStringLiteral("<none>")};
    }
    // The template operations the double received since the last call, list fetches left out:
    // "CreateXML:<key>", "CreateDetailXML:<id>:<line>", "<operation>:<id>".
    QStringList envois() {
        QStringList r;
        for (const double_web::Requete& q : double_.requetes()) {
            // List fetches are skipped because every run makes them, so they would clutter each
            // expected list.
            if (q.entite != kTemplate || q.operation == QStringLiteral("GetBySynchroWeb")) continue;
            QString s = q.operation + QLatin1Char(':');
            // A creation is named by its key, since its web id is not known until the double
            // answers; every other operation is named by TmpIdWeb.
            if (q.operation == QStringLiteral("CreateXML"))
                s += q.valeur(QStringLiteral("TmpIdQD"));
            else
                s += q.valeur(QStringLiteral("TmpIdWeb"));
            if (q.operation == QStringLiteral("CreateDetailXML"))
                s += QLatin1Char(':') + q.valeur(QStringLiteral("TmpDetail"));
            r << s;
        }
        // Clearing the log makes each call return only what was sent since the previous call.
        double_.effacerRequetes();
        return r;
    }
    void synchroniserCanevas() { SynchroniserPub_05_Canevas(url); }
};

// ---- The detail line of a passage ----------------------------------------------------------------

class CanvasQueries : public KirvoTest {};

TEST_F(CanvasQueries, DetailLineDayLevelAndFiveTwoDigitFields) {
    // The line is weekday digit (Monday 1 … Sunday 7), level, hour, minute, v21, v23 or 99, then
    // the last two digits of v56; for example Monday, level 4, 08:01, 05, 03, 7 gives
    // "1"+"4"+"08"+"01"+"05"+"03"+"07", while the same passage at 08:30 puts 99 in place of 03.
    struct Cas {
        const char *date, *niveau, *heure, *minute, *v21, *v23;
        int16_t v56;
        const char* attendu;
    } cas[] = {
        // 11 March 2024 is a Monday.
        {"20240311", "4", "08", "01", "05", "03", 7,
         "14080105"
         "0307"},
        {"20240311", "4", "08", "30", "05", "03", 7,
         "14083005"
         "9907"},
        {"20240311", "2", "08", "30", "05", "03", 7,
         "12083005"
         "9907"},
        {"20240311", "3", "08", "01", "05", "03", 7,
         "13080105"
         "9907"},
        {"20240311", "5", "08", "30", "05", "03", 7,
         "15083005"
         "0307"},
        {"20240317", "1", "23", "59", "99", "42", 0,
         "71235999"
         "9900"},  // a Sunday
        {"20240313", "1", "  ", "  ", "  ", "  ", 0,
         "31000000"
         "9900"},  // blanks are 0
        {"20240311", "5", "08", "00", "00", "00", 123,
         "15080000"
         "0023"},  // last two digits
        {"20240311", " ", "08", "00", "00", "00", 1, ""},
        {"20240311", "0", "08", "00", "00", "00", 1, ""},
        {"20240311", "6", "08", "00", "00", "00", 1, ""},
        {"2024XX11", "1", "08", "00", "00", "00", 1, ""},  // no made-up weekday
        {"        ", "1", "08", "00", "00", "00", 1, ""},
    };
    // Each case starts from an emptied record, so no field leaks from the case before.
    for (const Cas& c : cas) {
        Vider(EnregDatePassage);
        EcrireTexte(EnregDatePassage.Date, QString::fromLatin1(c.date));
        EcrireTexte(EnregDatePassage.Niveau, QString::fromLatin1(c.niveau));
        EcrireTexte(EnregDatePassage.Heure, QString::fromLatin1(c.heure));
        EcrireTexte(EnregDatePassage.Minute, QString::fromLatin1(c.minute));
        EcrireTexte(EnregDatePassage.Valeur21, QString::fromLatin1(c.v21));
        EcrireTexte(EnregDatePassage.Valeur23, QString::fromLatin1(c.v23));
        EnregDatePassage.Valeur56 = c.v56;
        // An empty expected string covers a blank, 0 or 6 level and a date that is not a valid
        // date: no line is produced for them.
        EXPECT_EQ(LigneDetailPassage(), QString::fromLatin1(c.attendu)) << c.date << " level " << c.niveau;
    }
}

// The code field is wider than "CNV01", so the key becomes "CNV01 02" and is sent as "CNV01%2002";
// the label is trimmed and percent-encoded as UTF-8, "é" becoming "%C3%A9".
TEST_F(CanvasQueries, KeyLabelAndWebIdEncoded) {
    Vider(EnregEnteteSpot);
    EcrireTexte(EnregEnteteSpot.Code, QStringLiteral("CNV01"));
    EcrireTexte(EnregEnteteSpot.Sequence, QStringLiteral("02"));
    EcrireTexte(EnregEnteteSpot.Libelle, QStringLiteral("  Matinée & soir+ "));
    MKLOctets(1234, EnregEnteteSpot.IdWeb);
    EXPECT_EQ(
        RequeteMiseAJour(FamilleCanevas()),
        QStringLiteral("?TmpIdQD=CNV01%2002&TmpLibelle=Matin%C3%A9e%20%26%20soir%2B&TmpSynchroWeb=1&TmpIdWeb=1234"));
    // With an empty label, a creation sends "Canevas: " followed by the key in its place.
    EcrireTexte(EnregEnteteSpot.Libelle, QString());
    EXPECT_EQ(SynchroniserPub_05_Canevas_80_Parametres_01_Create(),
              QStringLiteral("?TmpIdQD=CNV01%2002&TmpLibelle=Canevas%3A%20CNV01%2002&TmpSynchroWeb=1"));
    EXPECT_EQ(SynchroniserPub_05_Canevas_90_Contenu_02_Detail_Create(QStringLiteral("140801050307")),
              QStringLiteral("?TmpIdWeb=1234&TmpDetail=140801050307"));
    EXPECT_EQ(SynchroniserPub_05_Canevas_90_Contenu_01_Detail_Empty(), QStringLiteral("?TmpIdWeb=1234"));
    EXPECT_EQ(RequeteIdWeb(FamilleCanevas(), 77), QStringLiteral("?TmpIdWeb=77"));
}

// ---- The driver: one template per case, the requests made and the fields it ends with ------------

struct CasCanevas {
    // One row of the driver: the template's starting fields and web link, then the requests and
    // the fields expected after a run.
    const char* nom;
    char flag, etat, contenu;
    bool lie;       // the template holds a web id
    bool surLeWeb;  // ... which the web still has
    char journal;   // state of its canvas journal entry, or 0
    // Operations sent, "|"-separated: "=" stands for the template's web id (old or new), "D" for
    // its two detail lines.
    const char* requetes;
    char etatFinal, contenuFinal;
    const char* idFinal;   // "0", "=" (kept), "new"
    bool detailsSurLeWeb;  // the web's copy holds the two lines (and only them)
};

// Every row runs the same canvas, passages and label; see CanvasLocalPass for how the requete
// strings are expanded.
const CasCanevas kCasCanevas[] = {
    {"new", 'O', 'C', 'O', false, false, 0, "CreateXML|EmptyXML:=|D", 'O', 'N', "new", true},
    {"not_synced", 'O', 'N', 'N', false, false, 0, "CreateXML|EmptyXML:=|D", 'O', 'N', "new", true},
    {"synced_without_id", 'O', 'O', 'N', false, false, 0, "CreateXML|EmptyXML:=|D", 'O', 'N', "new", true},
    {"linked_up_to_date", 'O', 'O', 'N', true, true, 0, "GetByIdWeb:=", 'O', 'N', "=", false},
    {"content_pending", 'O', 'O', 'O', true, true, 0, "GetByIdWeb:=|EmptyXML:=|D", 'O', 'N', "=", true},
    {"modified", 'O', 'M', 'N', true, true, 'M', "GetByIdWeb:=|UpdateXML:=", 'O', 'N', "=", false},
    {"modified_with_content", 'O', 'M', 'O', true, true, 'M', "GetByIdWeb:=|EmptyXML:=|D|UpdateXML:=", 'O', 'N', "=",
     true},
    {"linked_gone", 'O', 'O', 'N', true, false, 0, "GetByIdWeb:=|CreateXML|EmptyXML:=|D", 'O', 'N', "new", true},
    {"withdrawn_from_the_web", 'N', 'O', 'N', true, true, 'M', "DeleteXML:=", 'N', 'N', "0", false},
    {"withdrawn_without_id", 'N', 'N', 'N', false, false, 'M', "", 'N', 'N', "0", false},
    // Neither kept nor removed: the local pass leaves it, its journal entry is sent all the same.
    {"blank_flag", ' ', 'M', 'N', true, true, 'M', "UpdateXML:=", 'O', 'N', "=", false},
    {"blank_flag_new", ' ', 'C', 'N', false, false, 'C', "CreateXML|EmptyXML:=|D", 'O', 'N', "new", true},
};

// Lets gtest print a failing case by its name rather than by its bytes.
void PrintTo(const CasCanevas& c, std::ostream* os) { *os << c.nom; }

class CanvasLocalPass : public CanvasTest, public ::testing::WithParamInterface<CasCanevas> {};

TEST_P(CanvasLocalPass, RequestsDetailsAndFields) {
    const CasCanevas& c = GetParam();
    const QString cle = QStringLiteral("CNV00101");
    contrat(QStringLiteral(" C"), QStringLiteral("CNV001"), QStringLiteral("Canevas matinale"));
    int32_t id = 0;
    // A linked template gone from the web gets id 777, an id the double never assigned, so its
    // lookup finds nothing and the template is created again.
    if (c.lie) id = c.surLeWeb ? webGabarit(cle, QStringLiteral("Matinale 7h"), {QStringLiteral("ancien")}) : 777;
    gabarit(cle, QStringLiteral("Matinale 7h"), c.flag, c.etat, id, c.contenu);
    // Met in key order: by date, whatever the order they were written in.
    passage(cle, QStringLiteral("20240317"), QStringLiteral("09"));
    passage(cle, QStringLiteral("20240311"), QStringLiteral("08"), QStringLiteral("4"));
    // Level 9 makes no detail line, so only two of the three passages are sent.
    passage(cle, QStringLiteral("20240312"), QStringLiteral("08"), QStringLiteral("9"));  // no line
    // Rows with a journal state get a canvas journal entry naming the template's current id.
    if (c.journal) entreeCanevas('P', cle, c.journal, id);
    // Discards the requests left by the setup.
    envois();

    synchroniserCanevas();

    const GabaritLocal g = lireGabarit(cle);
    const QString fin = QString::fromLatin1(c.idFinal);
    // "new" takes whatever id the run stored, which the checks below require to be non-zero and
    // different from the starting id; "=" keeps the starting id; "0" means unlinked.
    const int32_t idAttendu = fin == QStringLiteral("new") ? g.idWeb : fin == QStringLiteral("=") ? id : 0;
    // Monday 11 March at level 4 gives "140800059907" and Sunday 17 March at level 1 gives
    // "710900059907"; they come in date order even though the Sunday passage was written first.
    const QStringList lignes = {QStringLiteral("14080005"
                                               "9907"),
                                QStringLiteral("71090005"
                                               "9907")};
    QStringList attendu;
    // Expands the row's compact request list into the exact strings envois returns, "D" becoming
    // one CreateDetailXML per line.
    for (const QString& r : QString::fromLatin1(c.requetes).split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
        if (r == QStringLiteral("D")) {
            for (const QString& l : lignes) attendu << QStringLiteral("CreateDetailXML:%1:%2").arg(idAttendu).arg(l);
            continue;
        }
        QString a = r;
        // A creation is named by the key, like in envois.
        if (a == QStringLiteral("CreateXML")) a += QLatin1Char(':') + cle;
        // The lookup and the deletion name the web id the template held when the run started.
        a.replace(QLatin1Char('='), QString::number(a.startsWith(QStringLiteral("GetByIdWeb")) ||
                                                            a.startsWith(QStringLiteral("DeleteXML"))
                                                        ? id
                                                        : idAttendu));
        attendu << a;
    }
    EXPECT_EQ(envois(), attendu);
    EXPECT_EQ(g.etat, QString(QLatin1Char(c.etatFinal)));
    EXPECT_EQ(g.flag, QString(QLatin1Char(c.flag)));
    EXPECT_EQ(g.contenu, QString(QLatin1Char(c.contenuFinal)));
    EXPECT_EQ(g.idWeb, idAttendu);
    if (fin == QStringLiteral("new")) {
        EXPECT_NE(g.idWeb, 0);
        EXPECT_NE(g.idWeb, id);
    }
    if (c.detailsSurLeWeb) {
        EXPECT_EQ(details(g.idWeb), lignes);
    }
    // A withdrawn linked template must have been removed from the double as well.
    if (fin == QStringLiteral("0") && c.lie) {
        EXPECT_FALSE(double_.element(kTemplate, id).has_value());
    }
    // Every canvas journal entry has been sent or purged.
    EXPECT_TRUE(clesJournal().filter(QStringLiteral("P06")).isEmpty()) << clesJournal().join(',').toStdString();

    // A second run finds nothing more to send.
    synchroniserCanevas();
    // A linked template is looked up by web id on every run, so that lookup alone is tolerated on
    // the second run.
    QStringList encore = envois();
    encore.removeAll(QStringLiteral("GetByIdWeb:") + QString::number(g.idWeb));
    EXPECT_EQ(encore, QStringList{});
}

// Names each instance after its row, e.g. Canvas/CanvasLocalPass.RequestsDetailsAndFields/new.
INSTANTIATE_TEST_SUITE_P(Canvas, CanvasLocalPass, ::testing::ValuesIn(kCasCanevas),
                         [](const auto& i) { return std::string(i.param.nom); });

// ---- What the walks visit -------------------------------------------------------------------------

TEST_F(CanvasTest, OnlyTheTemplatesOfCanvasContractsAreVisited) {
    // CNV001 is a canvas contract without a template, CTR001 is a contract of type " F", and
    // ORPH01 has no contract at all; only CNV00201 should be sent.
    contrat(QStringLiteral(" C"), QStringLiteral("CNV001"), QStringLiteral("Canevas sans spot"));
    contrat(QStringLiteral(" C"), QStringLiteral("CNV002"), QStringLiteral("Canevas"));
    contrat(QStringLiteral(" F"), QStringLiteral("CTR001"), QStringLiteral("Contrat ferme"));
    gabarit(QStringLiteral("CNV00201"), QStringLiteral("Visité"), 'O', 'C', 0);
    gabarit(QStringLiteral("CTR00101"), QStringLiteral("Contrat"), 'O', 'C', 0);
    gabarit(QStringLiteral("ORPH0101"), QStringLiteral("Sans contrat"), 'O', 'C', 0);
    envois();

    // Calls the template walk directly, without the rest of the canvas run.
    SynchroniserPub_05_Canevas_01(0, 1, url, kTemplate);

    // No passages were written, so the new template is created and its detail emptied, with no
    // detail lines.
    EXPECT_EQ(envois(),
              (QStringList{QStringLiteral("CreateXML:CNV00201"),
                           QStringLiteral("EmptyXML:%1").arg(lireGabarit(QStringLiteral("CNV00201")).idWeb)}));
    EXPECT_EQ(lireGabarit(QStringLiteral("CTR00101")).idWeb, 0);
    EXPECT_EQ(lireGabarit(QStringLiteral("ORPH0101")).idWeb, 0);
}

// ---- The detail that does not go through ----------------------------------------------------------

// The detail stops at its second line: the service refuses that line, or the program begins to
// close while it is sent.
class InterruptedDetail : public CanvasTest, public ::testing::WithParamInterface<bool> {};

// The parameter picks the interruption: true sets the closing flag, false has the double refuse
// the second detail line.
TEST_P(InterruptedDetail, StaysPendingAndTheNextRunCompletesIt) {
    const bool fermeture = GetParam();
    const QString cle = QStringLiteral("CNV00101");
    contrat(QStringLiteral(" C"), QStringLiteral("CNV001"), QStringLiteral("Canevas"));
    gabarit(cle, QStringLiteral("Matinale"), 'O', 'C', 0, 'N');
    passage(cle, QStringLiteral("20240311"), QStringLiteral("07"));
    passage(cle, QStringLiteral("20240311"), QStringLiteral("08"));
    passage(cle, QStringLiteral("20240311"), QStringLiteral("09"));
    int lignesVues = 0;
    // Keeps the real request function so the wrapper can forward every call to it and the test can
    // put it back afterwards.
    const auto requete = AccesWeb().requete;
    AccesWeb().requete = [&, requete](const FamilleSynchro& f, const QString& u, const QString& op, const QString& q,
                                      const char* c) {
        // Counts detail lines as they are sent and acts just before the second one reaches the
        // double.
        if (op == QStringLiteral("CreateDetailXML") && ++lignesVues == 2) {
            if (fermeture) {
                // Setting the flag before the second line is forwarded lets that line go through,
                // after which nothing more is sent, as the check on the closing branch shows.
                bFermetureEnCours = true;
            } else {
                // The fault is scheduled just before the second line is forwarded, so that line is
                // refused with code 1001 while the third is still sent.
                PanneProgrammee p;
                p.type = Panne::CodeErreur;
                p.code = 1001;
                double_.programmerPanne(p);
            }
        }
        return requete(f, u, op, q, c);
    };
    // Scripts the answers to the message boxes the failed run may show, so no dialog blocks the
    // test.
    TestDialogs().answers.assign(3, Mb::OK);

    synchroniserCanevas();

    GabaritLocal g = lireGabarit(cle);
    EXPECT_EQ(g.etat, QStringLiteral("O"));
    EXPECT_NE(g.idWeb, 0);
    EXPECT_EQ(g.contenu, QStringLiteral("O"));
    // In both cases the template keeps its web id and its content flag stays 'O', pending the next
    // run.
    if (fermeture) {
        // Nothing more once the program closes.
        EXPECT_EQ(details(g.idWeb), (QStringList{QStringLiteral("110700059907"), QStringLiteral("110800059907")}));
    } else {
        // The remaining line went all the same.
        EXPECT_EQ(details(g.idWeb), (QStringList{QStringLiteral("110700059907"), QStringLiteral("110900059907")}));
        EXPECT_EQ(lignesLog().filter(QStringLiteral("not confirmed")).size(), 1)
            << lignesLog().join('\n').toStdString();
        // The refused line has its own log line.
        EXPECT_EQ(lignesLog()
                      .filter(QStringLiteral("Template/CreateDetailXML refused (code 1001): ?TmpIdWeb=%1&TmpDetail="
                                             "110800059907")
                                  .arg(g.idWeb))
                      .size(),
                  1)
            << lignesLog().join('\n').toStdString();
    }

    // Clears the interruption and restores the real request function before the second run.
    bFermetureEnCours = false;
    AccesWeb().requete = requete;
    envois();
    synchroniserCanevas();

    g = lireGabarit(cle);
    // The next run empties the detail and sends the three lines again, reusing the web id: one
    // EmptyXML and no CreateXML.
    EXPECT_EQ(g.contenu, QStringLiteral("N"));
    EXPECT_EQ(details(g.idWeb), (QStringList{QStringLiteral("110700059907"), QStringLiteral("110800059907"),
                                             QStringLiteral("110900059907")}));
    const QStringList e = envois();
    EXPECT_EQ(e.filter(QStringLiteral("CreateXML")).size(), 0);
    EXPECT_EQ(e.filter(QStringLiteral("EmptyXML")).size(), 1);
}

INSTANTIATE_TEST_SUITE_P(Canvas, InterruptedDetail, ::testing::Bool(),
                         [](const auto& i) { return std::string(i.param ? "closing" : "line_refused"); });

// A template whose passages changed, already on the web with its two lines: an emptying the web
// did not confirm sends no line (they would stand twice), keeps the content pending, and the
// run's end says so; the next run empties and sends them once.
TEST_F(CanvasTest, ADetailTheWebHasNotEmptiedIsNotSent) {
    // Each fault is aimed at this template's EmptyXML only; the boites are the message boxes
    // expected at the end of the run, in order.
    const struct {
        const char* nom;
        Panne panne;
        int code;
        bool videSurLeWeb;  // the web did empty it, and its answer was lost
        QStringList boites;
        const char* refus;  // why the emptying's log line says it was refused; nullptr: no such line
    } cas[] = {
        {"result_false",
         Panne::ResultatFaux,
         0,
         false,
         {QStringLiteral("Synchronisation terminée avec des erreurs : le service Web a refusé 1 requête(s). Ce qui "
                         "n'a pas été fait sera repris à la prochaine synchronisation.")},
         "Result not True"},
        {"error_code",
         Panne::CodeErreur,
         1001,
         false,
         {QStringLiteral("Paramètre(s) invalide(s) pour la requête: \r\n\r\n"),
          QStringLiteral("Synchronisation terminée avec des erreurs : le service Web a refusé 1 requête(s). Ce qui "
                         "n'a pas été fait sera repris à la prochaine synchronisation.")},
         "code 1001"},
        {"no_answer",
         Panne::Coupure,
         0,
         true,
         {QStringLiteral("Synchronisation terminée avec des erreurs : le service Web n'a pas répondu à 1 requête(s). "
                         "Ce qui n'a pas été fait sera repris à la prochaine synchronisation.")},
         nullptr},
        {"http_500",
         Panne::Http500Html,
         0,
         false,
         {QStringLiteral("Synchronisation terminée avec des erreurs : le service Web a répondu par des erreurs (HTTP "
                         "500) à 1 requête(s). Ce qui n'a pas été fait sera repris à la prochaine synchronisation.")},
         nullptr},
    };
    // A test main window, needed to trigger the synchronisation through its menu entry.
    FenetreDeTest w(url, double_);
    const QStringList lignes{QStringLiteral("110700059907"), QStringLiteral("110800059907")};
    int n = 0;
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        // A canvas of its own for each case; those of the cases before are in step with the web.
        const QString canevas = QStringLiteral("CNV%1").arg(++n, 3, 10, QLatin1Char('0'));
        const QString cle = canevas + QStringLiteral("01");
        contrat(QStringLiteral(" C"), canevas, QStringLiteral("Canevas"));
        passage(cle, QStringLiteral("20240311"), QStringLiteral("07"));
        passage(cle, QStringLiteral("20240311"), QStringLiteral("08"));
        const int id = webGabarit(cle, QStringLiteral("Matinale"), lignes);
        gabarit(cle, QStringLiteral("Matinale"), 'O', 'O', id, 'O');
        PanneProgrammee p;
        p.type = c.panne;
        p.code = c.code;
        // Matching both the operation and TmpIdWeb makes the fault hit only this template's
        // emptying.
        p.operation = QStringLiteral("EmptyXML");
        p.cle = QStringLiteral("TmpIdWeb");
        p.valeur = QString::number(id);
        double_.programmerPanne(p);
        envois();
        TestDialogs().shown.clear();

        // Runs the canvas synchronisation through its menu entry, which also shows the closing
        // message boxes.
        w->MnuSynchroniserPub[6]->trigger();

        // No line is sent after an unconfirmed emptying, otherwise lines the web still held would
        // stand twice.
        EXPECT_TRUE(envois().filter(QStringLiteral("CreateDetailXML")).isEmpty());
        EXPECT_EQ(details(id), c.videSurLeWeb ? QStringList{} : lignes);
        EXPECT_EQ(lireGabarit(cle).contenu, QStringLiteral("O"));
        QStringList boites;
        for (const BoiteAffichee& b : TestDialogs().shown) boites << b.prompt;
        ASSERT_EQ(boites.size(), c.boites.size()) << boites.join('\n').toStdString();
        // Compares by prefix, since each box text may continue after the expected start.
        for (qsizetype i = 0; i < boites.size(); ++i) EXPECT_TRUE(boites[i].startsWith(c.boites[i])) << i;
        // A refused emptying has its one log line, the request and why.
        QStringList refus;
        // Keeps only the refusal log lines that end with this template's request.
        for (const QString& l : lignesLog().filter(QStringLiteral("Template/EmptyXML refused (")))
            if (l.endsWith(QStringLiteral("?TmpIdWeb=%1").arg(id))) refus << l;
        ASSERT_EQ(refus.size(), c.refus ? 1 : 0) << refus.join('\n').toStdString();
        if (c.refus) {
            EXPECT_TRUE(refus[0].contains(QStringLiteral("refused (%1): ").arg(QString::fromLatin1(c.refus))))
                << refus[0].toStdString();
        }

        // Lifts the fault and reruns: the detail is emptied and refilled once, the content flag
        // clears and no box is shown.
        double_.annulerPannes();
        TestDialogs().shown.clear();
        w->MnuSynchroniserPub[6]->trigger();
        EXPECT_EQ(details(id), lignes);
        EXPECT_EQ(lireGabarit(cle).contenu, QStringLiteral("N"));
        EXPECT_TRUE(TestDialogs().shown.empty());
    }
}

// A detail line the service carried out and whose connection then broke, closed or reset, before
// any answer: the line is on the web once (it is never sent a second time by the network layer),
// the run is told as failed and keeps the content pending, and the next run empties the detail and
// sends every line again: the web's detail is then the local one, no line twice, none missing.
TEST_F(CanvasTest, ADetailLineCarriedOutWhoseConnectionBrokeIsSentAgainByTheNextRun) {
    // A test main window, so the run can be triggered through the menu.
    FenetreDeTest w(url, double_);
    const QStringList lignes{QStringLiteral("110700059907"), QStringLiteral("110800059907"),
                             QStringLiteral("110900059907")};
    int n = 0;
    // Both faults have the double carry out the line and then drop the connection without
    // answering, one closing it and one resetting it.
    for (const Panne casse : {Panne::ExecuteeSansReponse, Panne::ExecuteeReset}) {
        SCOPED_TRACE(casse == Panne::ExecuteeReset ? "reset" : "closed");
        const QString canevas = QStringLiteral("CNV%1").arg(++n, 3, 10, QLatin1Char('0'));
        const QString cle = canevas + QStringLiteral("01");
        contrat(QStringLiteral(" C"), canevas, QStringLiteral("Canevas"));
        gabarit(cle, QStringLiteral("Matinale"), 'O', 'C', 0, 'N');
        for (const char* heure : {"07", "08", "09"})
            passage(cle, QStringLiteral("20240311"), QString::fromLatin1(heure));
        PanneProgrammee p;
        p.type = casse;
        p.operation = QStringLiteral("CreateDetailXML");
        // Skips one matching request, so the fault hits the second detail line.
        p.apres = 1;  // the second line
        double_.programmerPanne(p);
        envois();
        TestDialogs().shown.clear();

        w->MnuSynchroniserPub[6]->trigger();

        const int id = lireGabarit(cle).idWeb;
        ASSERT_NE(id, 0);
        // All three lines were sent and the broken one was still carried out, so the web holds the
        // three lines once each.
        EXPECT_EQ(envois().filter(QStringLiteral("CreateDetailXML")).size(), 3);
        EXPECT_EQ(details(id), lignes);
        EXPECT_EQ(lireGabarit(cle).contenu, QStringLiteral("O"));
        ASSERT_EQ(TestDialogs().shown.size(), 1u);
        EXPECT_TRUE(TestDialogs().shown[0].prompt.startsWith(QStringLiteral(
            "Synchronisation terminée avec des erreurs : le service Web n'a pas répondu à 1 requête(s).")))
            << TestDialogs().shown[0].prompt.toStdString();

        // The rerun must reach the same lines, keep the same web id and leave one web template
        // with this key, not a second copy.
        double_.annulerPannes();
        TestDialogs().shown.clear();
        w->MnuSynchroniserPub[6]->trigger();
        EXPECT_EQ(details(id), lignes);
        EXPECT_EQ(lireGabarit(cle).contenu, QStringLiteral("N"));
        EXPECT_EQ(lireGabarit(cle).idWeb, id);
        EXPECT_TRUE(TestDialogs().shown.empty());
        int copies = 0;
        // Counts the double's templates with this key, to catch a duplicate creation.
        for (const double_web::Element& e : double_.elements(kTemplate)) copies += e.idQD == cle;
        EXPECT_EQ(copies, 1);
    }
}

TEST_F(CanvasTest, ATemplateWithoutPassagesOnlyEmptiesItsDetail) {
    const QString cle = QStringLiteral("CNV00101");
    // The web copy holds an old line, so the emptying has something to remove.
    const int id = webGabarit(cle, QStringLiteral("Matinale"), {QStringLiteral("ancien")});
    contrat(QStringLiteral(" C"), QStringLiteral("CNV001"), QStringLiteral("Canevas"));
    gabarit(cle, QStringLiteral("Matinale"), 'O', 'O', id, 'O');
    envois();

    SynchroniserPub_05_Canevas_01(0, 1, url, kTemplate);

    // A linked template is looked up first; with no passages its detail is only emptied and no
    // line follows.
    EXPECT_EQ(envois(), (QStringList{QStringLiteral("GetByIdWeb:%1").arg(id), QStringLiteral("EmptyXML:%1").arg(id)}));
    EXPECT_TRUE(details(id).isEmpty());
    EXPECT_EQ(lireGabarit(cle).contenu, QStringLiteral("N"));
}

// ---- Journal replay ---------------------------------------------------------------------------------

TEST_F(CanvasTest, ReplayKeepsTheUnconfirmedEntryAndIgnoresOtherFiles) {
    // Only the web copy has the old label; the modified local template must replace it through the
    // journal.
    const QString cle = QStringLiteral("CNV00101");
    const int id = webGabarit(cle, QStringLiteral("Ancien"));
    contrat(QStringLiteral(" C"), QStringLiteral("CNV001"), QStringLiteral("Canevas"));
    gabarit(cle, QStringLiteral("Nouveau"), 'O', 'M', id);
    entreeCanevas('P', cle, 'M', id);
    // An entry of another file, which the canvas replay leaves in the journal.
    entreeCanevas('P', cle, 'M', id, 99);
    // Entries for keys without a template, one created and one in state 'S', are gone from the
    // journal after the first replay.
    entreeCanevas('P', QStringLiteral("GONE0101"), 'C', 0);
    entreeCanevas('P', QStringLiteral("SUPP0101"), 'S', 0);
    PanneProgrammee p;
    // The first UpdateXML answers with an HTTP 500 page, so that entry stays and the template
    // stays 'M'.
    p.type = Panne::Http500Html;
    p.operation = QStringLiteral("UpdateXML");
    double_.programmerPanne(p);

    SynchroniserPub_05_Canevas_02(0, 1, url, kTemplate);

    EXPECT_EQ(clesJournal().filter(QStringLiteral("P")),
              (QStringList{QStringLiteral("P0601CNV00101"), QStringLiteral("P9901CNV00101")}));
    EXPECT_EQ(lireGabarit(cle).etat, QStringLiteral("M"));

    // The second replay succeeds without lifting the fault, so the scheduled fault was used up by
    // the first UpdateXML.
    SynchroniserPub_05_Canevas_02(0, 1, url, kTemplate);

    EXPECT_EQ(clesJournal().filter(QStringLiteral("P")), QStringList{QStringLiteral("P9901CNV00101")});
    EXPECT_EQ(double_.element(kTemplate, id)->champs.value(QStringLiteral("TmpLibelle")), QStringLiteral("Nouveau"));
    EXPECT_EQ(lireGabarit(cle).etat, QStringLiteral("O"));
}

// ---- Audit ------------------------------------------------------------------------------------------

TEST_F(CanvasTest, AuditDeletesOrphansAndResendsADifferingLabelOnTheNextRun) {
    contrat(QStringLiteral(" C"), QStringLiteral("CNV001"), QStringLiteral("Canevas"));
    // Four web templates: one linked with another label, one whose label differs only by
    // surrounding blanks, one holding the label used for an empty local label, and one whose key
    // matches no local template.
    const int lie = webGabarit(QStringLiteral("CNV00101"), QStringLiteral("Libellé du web"));
    const int blancs = webGabarit(QStringLiteral("CNV00102"), QStringLiteral("  Soir  "));
    const int vide = webGabarit(QStringLiteral("CNV00103"), QStringLiteral("Canevas: CNV00103"));
    const int orphelin = webGabarit(QStringLiteral("XXX00101"), QStringLiteral("Orphelin"));
    gabarit(QStringLiteral("CNV00101"), QStringLiteral("Libellé local"), 'O', 'O', lie);
    gabarit(QStringLiteral("CNV00102"), QStringLiteral("Soir"), 'O', 'O', blancs);
    gabarit(QStringLiteral("CNV00103"), QString(), 'O', 'O', vide);
    envois();

    // The run deletes the orphan and sends no update; the differing label is only queued as a
    // journal entry.
    synchroniserCanevas();

    QStringList e = envois();
    EXPECT_EQ(e.filter(QStringLiteral("DeleteXML")), QStringList{QStringLiteral("DeleteXML:%1").arg(orphelin)});
    EXPECT_TRUE(e.filter(QStringLiteral("UpdateXML")).isEmpty());
    // The re-save left one forced entry, for the next run.
    EXPECT_EQ(clesJournal().filter(QStringLiteral("P06")), QStringList{QStringLiteral("P0601CNV00101")});

    // The next run replays that entry, sends the local label and empties the journal.
    synchroniserCanevas();

    EXPECT_EQ(envois().filter(QStringLiteral("UpdateXML")), QStringList{QStringLiteral("UpdateXML:%1").arg(lie)});
    EXPECT_EQ(double_.element(kTemplate, lie)->champs.value(QStringLiteral("TmpLibelle")),
              QStringLiteral("Libellé local"));
    EXPECT_TRUE(clesJournal().filter(QStringLiteral("P06")).isEmpty());
}

// ---- The menu -----------------------------------------------------------------------------------------

TEST_F(CanvasTest, TheCanvasMenuEntryAndAllSynchroniseTheTemplates) {
    // Checks that the canvas menu entry runs the sync, selects the advertising tab and its sixth
    // sub-tab, and leaves no activity running or box shown.
    FenetreDeTest w(url, double_);
    contrat(QStringLiteral(" C"), QStringLiteral("CNV001"), QStringLiteral("Canevas"));
    gabarit(QStringLiteral("CNV00101"), QStringLiteral("Matinale"), 'O', 'C', 0);
    passage(QStringLiteral("CNV00101"), QStringLiteral("20240311"), QStringLiteral("07"));
    envois();

    w->MnuSynchroniserPub[6]->trigger();

    const GabaritLocal g = lireGabarit(QStringLiteral("CNV00101"));
    EXPECT_EQ(g.etat, QStringLiteral("O"));
    EXPECT_EQ(details(g.idWeb), QStringList{QStringLiteral("110700059907")});
    // The menu also brings the advertising tab and its canvas sub-tab to the front.
    EXPECT_EQ(w->SftTabsMain->currentIndex(), int(Onglet::Publicite));
    EXPECT_EQ(w->SftTabsPublicite->currentIndex(), 5);
    EXPECT_FALSE(ActiviteEnCours());
    EXPECT_TRUE(TestDialogs().shown.empty());

    // "Tout" reaches the canvases too: a new template goes to the web. Its last job, the fill-rate
    // upload, needs the fill's files, which this site lacks: it is left out here.
    PilotesPublicite()[6] = [](const QString&) {};
    // A second new template, which only the "Tout" entry below should create.
    gabarit(QStringLiteral("CNV00102"), QStringLiteral("Soir"), 'O', 'C', 0);
    envois();
    // Entry 0 runs every advertising synchronisation, the canvas one included.
    w->MnuSynchroniserPub[0]->trigger();
    EXPECT_NE(lireGabarit(QStringLiteral("CNV00102")).idWeb, 0);
    EXPECT_EQ(envois().filter(QStringLiteral("CreateXML")), QStringList{QStringLiteral("CreateXML:CNV00102")});
}

}  // namespace
