// The product synchronisation end to end against the web-service double, and the request grammar
// of products and clients.
#include "sync_fixture.h"

#include "database/btrieve.h"
#include "database/record_layouts.h"
#include "entities/advertising_drivers.h"
#include "entities/product_family.h"
#include "fill/nomenclature.h"
#include "foundation/conversions.h"
#include "foundation/globals.h"
#include "support/nomenclature_files.h"
#include "entities/client_family.h"
#include "sync/dispatcher.h"
#include "foundation/activity.h"
#include "foundation/shell_link.h"
#include "shell/hidden_host.h"
#include "shell/main_window.h"
#include "support/scripted_dialogs.h"
#include "sync/web_requests.h"

#include <QAction>
#include <QTabWidget>
#include <memory>

#include <QRegularExpression>

using double_web::Panne;
using double_web::PanneProgrammee;

namespace {

// Runs the product synchronisation against the web-service double and checks the requests it
// sends. Each test writes local product records through the fixture helpers, loads the double with
// products and scripted failures, then runs one step: the local pass, the journal replay, the
// imports, the audit, or a whole run through the dispatcher or the menu. It then compares the
// operations the double recorded with the local records and journal keys read back. ProductTest
// loads the example nomenclature first, so level codes such as "01010102" resolve to labels.
// envoisProduit reads and also clears the double's request log, so tests call it once before the
// step under test to drop the setup traffic.
const QString kSource = QStringLiteral("Lib_Test:Produit");

// One product record as read back from file 4. Code and label are trimmed; the other fields keep
// their stored width, so a blank competition code reads as eight spaces. When the read fails,
// existe stays false and every other field keeps its default.
struct ProduitLocal {
    bool existe = false;
    QString code, libelle, flagCC, cc, etat, flag;
    int32_t idWeb = 0;
};

class ProductTest : public SyncTest {
protected:
    // The base setup must run first. The example nomenclature is then written into the application
    // folder, and the test stops with the writer's message if that fails. The final assertion
    // shows the nomenclature really loaded before any request is built from it.
    void SetUp() override {
        SyncTest::SetUp();
        QString erreur;
        ASSERT_TRUE(EcrireNomenclatureExemple(DossierApplication, &erreur)) << erreur.toStdString();
        InitSettingsNomenclature();
        ASSERT_EQ(LibNomenclature(QStringLiteral("01010102")), QStringLiteral("Pain de mie"));
    }
    // The advertising nomenclature form is unloaded before the base teardown runs.
    void TearDown() override {
        DechargerFrmPubNomenclature();
        SyncTest::TearDown();
    }

    // A product written through the wrapper; cc: the 8-character competition code, or "" for none.
    void produit(const QString& code, const QString& libelle, char flag = 'O', char etat = 'N', int32_t idWeb = 0,
                 const QString& cc = QString()) {
        // The buffer is filled first because insererTampon writes whatever EnregProduit holds into
        // file 4 under the code. This path also leaves the wrapper's own "S" journal entries,
        // which the replay test checks later.
        remplir(code, libelle, flag, etat, idWeb, cc);
        insererTampon(4, 10, code);
    }
    // The same in the buffer only.
    static void remplir(const QString& code, const QString& libelle, char flag, char etat, int32_t idWeb,
                        const QString& cc) {
        // Vider clears the whole record first, so no field from the previously filled product
        // survives. With cc empty, the flag and the four levels stay as Vider left them. With cc
        // given, it is split two characters per level: "01010102" becomes famille "01", classe
        // "01", secteur "01" and variete "02". MKLOctets stores idWeb in the record's byte form,
        // and CVLOctets in lireProduit reads it back.
        Vider(EnregProduit);
        EcrireTexte(EnregProduit.Code, code);
        EcrireTexte(EnregProduit.Libelle, libelle);
        if (!cc.isEmpty()) {
            EcrireTexte(EnregProduit.FlagCodeConcurrence, QStringLiteral("1"));
            EcrireTexte(EnregProduit.CCFamille, cc.mid(0, 2));
            EcrireTexte(EnregProduit.CCClasse, cc.mid(2, 2));
            EcrireTexte(EnregProduit.CCSecteur, cc.mid(4, 2));
            EcrireTexte(EnregProduit.CCVariete, cc.mid(6, 2));
        }
        EnregProduit.Etat[0] = etat;
        EnregProduit.FlagWeb[0] = flag;
        MKLOctets(idWeb, EnregProduit.IdWeb);
    }
    // Looks up file 4 by the code with a key length of 10. The four levels are joined untrimmed,
    // so a product without a code compares equal to eight blanks.
    ProduitLocal lireProduit(const QString& code) {
        ProduitLocal p;
        if (!lireTampon(4, code, 10)) return p;
        p.existe = true;
        p.code = TrimBlancs(LireTexte(EnregProduit.Code));
        p.libelle = TrimBlancs(LireTexte(EnregProduit.Libelle));
        p.flagCC = LireTexte(EnregProduit.FlagCodeConcurrence);
        p.cc = LireTexte(EnregProduit.CCFamille) + LireTexte(EnregProduit.CCClasse) +
               LireTexte(EnregProduit.CCSecteur) + LireTexte(EnregProduit.CCVariete);
        p.etat = LireTexte(EnregProduit.Etat);
        p.flag = LireTexte(EnregProduit.FlagWeb);
        p.idWeb = CVLOctets(EnregProduit.IdWeb);
        return p;
    }
    // Adds a journal entry for file 4. The tests read such keys back as "P0401" followed by the
    // code.
    void entreeProduit(const QString& code, char etat, int32_t idWeb) { entree('P', 1, code, etat, idWeb, 4); }
    // A product on the web side; its id. cc: the four levels, 2 characters each, or "".
    int webProduit(const QString& code, const QString& libelle, int statut = double_web::Synchronise,
                   const QString& nature = QStringLiteral("0"), const QString& cc = QString(), int idWeb = 0) {
        // Returns the id the double's ajouter reports, which the tests then use as the product's
        // web id. The status defaults to Synchronise and the nature to "0", the only nature the
        // import test sees taken. Levels are sent only when cc is non-empty.
        double_web::Element e;
        e.idWeb = idWeb;
        e.idQD = code;
        e.statut = statut;
        e.champs[QStringLiteral("PdtLibelle")] = libelle;
        e.champs[QStringLiteral("PdtNature")] = nature;
        if (!cc.isEmpty()) {
            e.champs[QStringLiteral("PdtFamille")] = cc.mid(0, 2);
            e.champs[QStringLiteral("PdtClasse")] = cc.mid(2, 2);
            e.champs[QStringLiteral("PdtSecteur")] = cc.mid(4, 2);
            e.champs[QStringLiteral("PdtVariete")] = cc.mid(6, 2);
        }
        return double_.ajouter(double_web::Produit, e);
    }
    // The product operations received since the last call ("CreateXML:P1", "UpdateXML:12"),
    // list fetches left out.
    QStringList envoisProduit() {
        // A CreateXML is labelled with its trimmed PdtIdQD, since a new product has no web id yet.
        // Every other operation is labelled with PdtIdWeb: a lookup of id 12 gives
        // "GetByIdWeb:12". List fetches (GetBySynchroWeb) are skipped, so the expected lists only
        // hold per-product operations.
        QStringList r;
        for (const double_web::Requete& q : double_.requetes()) {
            if (q.entite != double_web::Produit || q.operation == QStringLiteral("GetBySynchroWeb")) continue;
            r << q.operation + QLatin1Char(':') +
                     (q.operation == QStringLiteral("CreateXML") ? q.valeur(QStringLiteral("PdtIdQD")).trimmed()
                                                                 : q.valeur(QStringLiteral("PdtIdWeb")));
        }
        // Clearing here makes each call return only what was sent since the previous call.
        double_.effacerRequetes();
        return r;
    }
    // Only the product entries of file 4 are kept, so the wrapper's "S" entries never appear in
    // these comparisons.
    QStringList clesJournalProduit() { return clesJournal().filter(QRegularExpression(QStringLiteral("^P04"))); }
    // Schedules a failure of the given type on one product operation, fois times. The replay test
    // passes an empty operation with -1 and later clears it with annulerPannes.
    void panne(Panne type, const char* operation, int fois = 1) {
        PanneProgrammee p;
        p.type = type;
        p.entite = double_web::Produit;
        p.operation = QString::fromLatin1(operation);
        p.fois = fois;
        double_.programmerPanne(p);
    }
};

// ---- Local pass: local states x web states -----------------------------------------------------

struct CasProduit {
    // One row of the local-pass table. flag 'O' means the product is meant to be on the web and
    // 'N' means it was withdrawn. etat is the local state letter the pass starts from, and
    // etatFinal the letter expected after it.
    const char* nom;
    char flag, etat;
    bool lie;       // the product holds a web id
    bool surLeWeb;  // ... which the web still has
    Panne panne;    // scripted on panneOp (Delai: none)
    const char* panneOp;
    const char* requetes;  // operations sent ("=" stands for the product's web id)
    char etatFinal;
    const char* idFinal;  // "0", "=" (kept), "new"
    bool entreePurgee;
};

// Each row is one combination of local state, web state and scripted failure. Take linked_gone:
// the record points at 777, which the double does not hold. The pass sends GetByIdWeb:777, finds
// nothing, sends CreateXML:P1 and stores the new id. In every row with a panne, the product keeps
// its state letter and web id, and its journal entry.
const CasProduit kCasProduit[] = {
    {"created_without_id", 'O', 'C', false, false, Panne::Delai, "", "CreateXML:P1", 'O', "new", false},
    {"modified_without_id", 'O', 'M', false, false, Panne::Delai, "", "CreateXML:P1", 'O', "new", false},
    {"synced_without_id", 'O', 'O', false, false, Panne::Delai, "", "CreateXML:P1", 'O', "new", false},
    {"deleted_without_id", 'O', 'S', false, false, Panne::Delai, "", "", 'S', "0", false},
    {"linked_present", 'O', 'O', true, true, Panne::Delai, "", "GetByIdWeb:=", 'O', "=", false},
    {"linked_gone", 'O', 'O', true, false, Panne::Delai, "", "GetByIdWeb:=|CreateXML:P1", 'O', "new", false},
    {"linked_lookup_failed", 'O', 'O', true, true, Panne::Http500Html, "GetByIdWeb", "GetByIdWeb:=", 'O', "=", false},
    {"withdrawn_linked", 'N', 'O', true, true, Panne::Delai, "", "DeleteXML:=", 'N', "0", true},
    {"withdrawn_already_gone", 'N', 'O', true, false, Panne::Delai, "", "DeleteXML:=", 'N', "0", true},
    {"withdrawn_without_id", 'N', 'M', false, false, Panne::Delai, "", "", 'M', "0", true},
    {"withdrawal_refused", 'N', 'O', true, true, Panne::Http500Html, "DeleteXML", "DeleteXML:=", 'O', "=", false},
    // Answered without an error but not done: the link stays for the next run.
    {"withdrawal_result_false", 'N', 'O', true, true, Panne::ResultatFaux, "DeleteXML", "DeleteXML:=|GetByIdWeb:=", 'O',
     "=", false},
    {"creation_refused", 'O', 'M', false, false, Panne::Http500Html, "CreateXML", "CreateXML:P1", 'M', "0", false},
    {"creation_result_false", 'O', 'C', false, false, Panne::ResultatFaux, "CreateXML", "CreateXML:P1", 'C', "0",
     false},
    {"creation_id_zero", 'O', 'O', false, false, Panne::IdZero, "CreateXML", "CreateXML:P1", 'O', "0", false},
};

// Lets GoogleTest print a case by its name instead of its raw bytes.
void PrintTo(const CasProduit& c, std::ostream* os) { *os << c.nom; }

class ProductLocalPass : public ProductTest, public ::testing::WithParamInterface<CasProduit> {};

// Every case starts from product P1 with competition code "01010102" and a pending 'M' entry, then
// runs only the local pass.
TEST_P(ProductLocalPass, RequestsAndFields) {
    const CasProduit& c = GetParam();
    int32_t id = 0;
    // A linked product present on the web takes the id the double assigned. A linked product gone
    // from the web takes 777, which no product of the double was given. An unlinked product keeps
    // 0.
    if (c.lie) id = c.surLeWeb ? webProduit(QStringLiteral("P1"), QStringLiteral("Pain")) : 777;
    produit(QStringLiteral("P1"), QStringLiteral("Pain"), c.flag, c.etat, id, QStringLiteral("01010102"));
    entreeProduit(QStringLiteral("P1"), 'M', id);
    // Only rows that name an operation schedule a failure; panne Delai with an empty panneOp means
    // none.
    if (*c.panneOp) panne(c.panne, c.panneOp);
    // Drops the requests made while setting up, which webProduit may have caused.
    envoisProduit();

    SynchroniserPub_02_Produit_01(0, 1, url, QStringLiteral("Produit"));

    // SkipEmptyParts turns an empty requetes string into an empty list, so the
    // "deleted_without_id" row expects no request at all. Each '=' then becomes the id, so
    // "DeleteXML:=" with id 5 reads "DeleteXML:5".
    QStringList attendu = QString::fromLatin1(c.requetes).split(QLatin1Char('|'), Qt::SkipEmptyParts);
    for (QString& a : attendu) a.replace(QLatin1Char('='), QString::number(id));
    EXPECT_EQ(envoisProduit(), attendu);
    const ProduitLocal p = lireProduit(QStringLiteral("P1"));
    EXPECT_EQ(p.etat, QString(QLatin1Char(c.etatFinal)));
    // The flag is the user's: no step of the local pass changes it.
    EXPECT_EQ(p.flag, QString(QLatin1Char(c.flag)));
    const QString fin = QString::fromLatin1(c.idFinal);
    // When the fixture's check yields the web element, its label and its nomenclature label must
    // match what P1 holds locally.
    if (const auto e = verifierIdWebFinal(fin, p.idWeb, id, double_web::Produit)) {
        EXPECT_EQ(e->champs.value(QStringLiteral("PdtLibelle")), QStringLiteral("Pain"));
        EXPECT_EQ(e->champs.value(QStringLiteral("PdtNomenclatureLib")), QStringLiteral("Pain de mie"));
    }
    // The entry counts as purged exactly when the key "P0401P1" is gone from the journal.
    EXPECT_EQ(!clesJournalProduit().contains(QStringLiteral("P0401P1")), c.entreePurgee);
}

// Names each instance after its row, so a failure reads as
// Product/ProductLocalPass.RequestsAndFields/linked_gone.
INSTANTIATE_TEST_SUITE_P(Product, ProductLocalPass, ::testing::ValuesIn(kCasProduit),
                         [](const auto& i) { return std::string(i.param.nom); });

// ---- Request grammar ---------------------------------------------------------------------------

TEST_F(ProductTest, FullRequestsReachTheServiceIntact) {
    // One record per case. The expected label shows the substitutions: a blank label goes as
    // "Produit: " plus the code, and a leading or trailing blank is trimmed. A level code unknown
    // to the nomenclature, or levels without their flag, send an empty nomenclature label.
    struct Cas {
        const char* nom;
        const char* code;
        const char* libelle;
        const char* cc;     // "" none; a code with its flag "1"
        bool flagSansCode;  // levels written but FlagCodeConcurrence left blank
        const char* libelleAttendu;
        const char* nomenclatureAttendue;
    } cas[] = {
        {"caracteres_speciaux", "P1", "Pain + beurre & confiture=été", "01010102", false,
         "Pain + beurre & confiture=été", "Pain de mie"},
        {"libelle_vide", "P2", "   ", "", false, "Produit: P2", ""},
        {"niveaux_sans_drapeau", "P3", "Garage", "05010301", true, "Garage", ""},
        {"code_plein", "ABCDEFGHIJ", " Révision ", "05010301", false, "Révision", "Revision automobile"},
        {"code_inconnu", "P4", "Autre", "99999999", false, "Autre", ""},
    };
    // All cases reuse the same buffer; remplir clears it for each one, so no case depends on the
    // one before.
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        const QString code = QString::fromLatin1(c.code);
        // Web id 4321 and state 'C' are fixed, so the update request can be checked as the create
        // request plus that id.
        remplir(code, QString::fromUtf8(c.libelle), 'O', 'C', 4321, QString::fromLatin1(c.cc));
        // Overwrites the "1" that remplir wrote, leaving levels without their flag.
        if (c.flagSansCode) EcrireTexte(EnregProduit.FlagCodeConcurrence, QStringLiteral(" "));
        const QString cc = QString::fromLatin1(c.cc);
        // Both requests are built from the buffer as it stands. The update must be the create
        // string with "&PdtIdWeb=4321" appended, so the two cannot drift apart field by field.
        const QString creation = SynchroniserPub_02_Produit_80_Parametres_01_Create();
        const QString miseAJour = RequeteMiseAJour(FamilleProduit());
        EXPECT_EQ(miseAJour, creation + QStringLiteral("&PdtIdWeb=4321"));
        // The code goes as stored, its trailing blanks included.
        EXPECT_TRUE(creation.startsWith(QStringLiteral("?PdtIdQD=") + QString::fromLatin1(double_web::EncoderValeur(
                                                                          Calibre(code, QStringLiteral(" "), 10)))))
            << creation.toStdString();

        // Through the program's request routine to the service, and what the service read.
        double_.effacerRequetes();
        // Sends through the program's own request routine, so the check also covers its encoding
        // of '+', '&', '=' and accented letters.
        const ReponseWeb r = AccesWeb().requete(FamilleProduit(), url, QStringLiteral("UpdateXML"), miseAJour,
                                                Cle::SynchroniserPub_02_Produit_02);
        EXPECT_TRUE(r.transmise);
        const auto recues = double_.requetes();
        ASSERT_EQ(recues.size(), 1u);
        const double_web::Requete& q = recues[0];
        EXPECT_EQ(q.chemin, QStringLiteral("/Kirvo/WebService/Produit/UpdateXML"));
        QStringList cles;
        for (const auto& pr : q.parametres) cles << pr.first;
        // The full key order the service receives, with PdtIdWeb last.
        EXPECT_EQ(cles, (QStringList{"PdtIdQD", "PdtLibelle", "PdtNature", "PdtFamille", "PdtClasse", "PdtSecteur",
                                     "PdtVariete", "PdtNomenclatureLib", "PdtSynchroWeb", "PdtIdWeb"}));
        // The decoded code keeps its padding to ten characters: "P1" arrives as "P1" followed by
        // eight blanks.
        EXPECT_EQ(q.valeur(QStringLiteral("PdtIdQD")), Calibre(code, QStringLiteral(" "), 10));
        EXPECT_EQ(q.valeur(QStringLiteral("PdtLibelle")), QString::fromUtf8(c.libelleAttendu));
        EXPECT_EQ(q.valeur(QStringLiteral("PdtNature")), QStringLiteral("0"));
        // The four levels go whatever the flag holds.
        EXPECT_EQ(q.valeur(QStringLiteral("PdtFamille")) + q.valeur(QStringLiteral("PdtClasse")) +
                      q.valeur(QStringLiteral("PdtSecteur")) + q.valeur(QStringLiteral("PdtVariete")),
                  cc);
        EXPECT_EQ(q.valeur(QStringLiteral("PdtNomenclatureLib")), QString::fromLatin1(c.nomenclatureAttendue));
        EXPECT_EQ(q.valeur(QStringLiteral("PdtSynchroWeb")), QStringLiteral("1"));
        EXPECT_EQ(q.valeur(QStringLiteral("PdtIdWeb")), QStringLiteral("4321"));
    }
    // RequeteIdWeb writes the number as given, a negative one included, with no padding.
    EXPECT_EQ(RequeteIdWeb(FamilleProduit(), -5), QStringLiteral("?PdtIdWeb=-5"));
    EXPECT_EQ(RequeteIdWeb(FamilleProduit(), 1234), QStringLiteral("?PdtIdWeb=1234"));
}

TEST_F(ProductTest, ClientRequestsKeyOrderAndValues) {
    // The contact cases walk the fallback from the first contact to the fourth. Blank or all-space
    // contacts are skipped, and the chosen contact is trimmed, so " Denis " goes as "Denis". A
    // blank client name goes as "Client: " followed by the code. The web ids 255, 65025, 70000 and
    // 16777216 each need a different count of the four bytes to round-trip.
    struct Cas {
        const char* nom;
        const char* contacts[4];
        const char* contactAttendu;
        const char* nomClient;
        const char* nomAttendu;
        int32_t idWeb;
    } cas[] = {
        {"premier_contact",
         {"Anne", "Bruno", "", ""},
         "Anne",
         "Boulangerie + Fils & Cie",
         "Boulangerie + Fils & Cie",
         70000},
        {"repli_second", {"  ", "Bruno", "Chloé", ""}, "Bruno", "Épicerie", "Épicerie", 255},
        {"repli_troisieme", {"", "", "Chloé", "Denis"}, "Chloé", "X", "X", 65025},
        {"repli_quatrieme", {"", "", "", " Denis "}, "Denis", "", "Client: CLT9", 16777216},
        {"aucun_contact", {"", "", "", ""}, "", "Y", "Y", 1},
    };
    // Each case rebuilds client CLT9 from an empty record with the same city, phones and e-mail.
    // Only the contacts, the name and the web id vary.
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        Vider(EnregClient);
        EcrireTexte(EnregClient.Code, QStringLiteral("CLT9"));
        EcrireTexte(EnregClient.Nom, QString::fromUtf8(c.nomClient));
        EcrireTexte(EnregClient.Ville, QStringLiteral("Saint-Étienne"));
        EcrireTexte(EnregClient.Contact, QString::fromUtf8(c.contacts[0]));
        EcrireTexte(EnregClient.Contact2, QString::fromUtf8(c.contacts[1]));
        EcrireTexte(EnregClient.Contact3, QString::fromUtf8(c.contacts[2]));
        EcrireTexte(EnregClient.Contact4, QString::fromUtf8(c.contacts[3]));
        EcrireTexte(EnregClient.ContactTel1, QStringLiteral(" 01 02 03 04 05 "));
        EcrireTexte(EnregClient.Telephones[0], QStringLiteral("+33 6 07 08 09"));
        EcrireTexte(EnregClient.Telephones[1], QStringLiteral("0999999999"));
        EcrireTexte(EnregClient.ContactEmail, QStringLiteral("a+b@exemple.fr"));
        MKLOctets(c.idWeb, EnregClient.IdWeb);

        // Clears the log so exactly one request, this CreateXML, is expected.
        double_.effacerRequetes();
        const ReponseWeb r = AccesWeb().requete(FamilleClient(), url, QStringLiteral("CreateXML"),
                                                RequeteMiseAJour(FamilleClient()), Cle::SynchroniserPub_01_Client_02);
        EXPECT_TRUE(r.transmise);
        const auto recues = double_.requetes();
        ASSERT_EQ(recues.size(), 1u);
        const double_web::Requete& q = recues[0];
        QStringList cles;
        for (const auto& pr : q.parametres) cles << pr.first;
        // The key order is fixed: CltSynchroWeb comes before CltContactTel2, and CltIdWeb comes
        // last. Telephones[1] is written but never sent.
        EXPECT_EQ(cles, (QStringList{"CltIdQD", "CltNom", "CltAdresse", "CltAdresseSuite", "CltCodePostal", "CltVille",
                                     "CltContact", "CltContactTel1", "CltContactEmail", "CltSynchroWeb",
                                     "CltContactTel2", "CltIdWeb"}));
        // The client code arrives padded to eight characters.
        EXPECT_EQ(q.valeur(QStringLiteral("CltIdQD")), QStringLiteral("CLT9    "));
        EXPECT_EQ(q.valeur(QStringLiteral("CltNom")), QString::fromUtf8(c.nomAttendu));
        EXPECT_EQ(q.valeur(QStringLiteral("CltVille")), QStringLiteral("Saint-Étienne"));
        EXPECT_EQ(q.valeur(QStringLiteral("CltContact")), QString::fromUtf8(c.contactAttendu));
        // The first contact phone arrives trimmed, while CltContactTel2 carries Telephones[0] as
        // stored.
        EXPECT_EQ(q.valeur(QStringLiteral("CltContactTel1")), QStringLiteral("01 02 03 04 05"));
        EXPECT_EQ(q.valeur(QStringLiteral("CltContactEmail")), QStringLiteral("a+b@exemple.fr"));
        EXPECT_EQ(q.valeur(QStringLiteral("CltSynchroWeb")), QStringLiteral("1"));
        EXPECT_EQ(q.valeur(QStringLiteral("CltContactTel2")), QStringLiteral("+33 6 07 08 09"));
        // The web id is the four-byte number of the record, in decimal.
        EXPECT_EQ(q.valeur(QStringLiteral("CltIdWeb")), QString::number(c.idWeb));
    }
}

// ---- Journal replay ----------------------------------------------------------------------------

TEST_F(ProductTest, ReplaySendsWhateverTheFlagAndKeepsWhatTheWebDidNotConfirm) {
    // Two web products give MOD and SUP real ids. CRE has never been on the web.
    const int idMod = webProduit(QStringLiteral("MOD"), QStringLiteral("Ancien"));
    const int idSup = webProduit(QStringLiteral("SUP"), QStringLiteral("Parti"));
    produit(QStringLiteral("CRE"), QStringLiteral("Nouveau"), 'O', 'C', 0);
    produit(QStringLiteral("MOD"), QStringLiteral("Nouveau libellé"), 'O', 'M', idMod);
    // A product off the web still goes when its entry waits: the entry is what counts.
    produit(QStringLiteral("OFF"), QStringLiteral("Hors web"), 'N', 'M', 0);
    // CRE, MOD and OFF get 'M' entries with id 0, so the replay has to take the link from the
    // record itself. SUP gets a deletion entry carrying its web id.
    for (const char* c : {"CRE", "MOD", "OFF"}) entreeProduit(QString::fromLatin1(c), 'M', 0);
    entreeProduit(QStringLiteral("SUP"), 'S', idSup);
    // GONE has an entry but no local record.
    entreeProduit(QStringLiteral("GONE"), 'C', 0);
    // The first answer of each kind confirms nothing.
    panne(Panne::ResultatFaux, "UpdateXML");
    panne(Panne::IdZero, "CreateXML");
    panne(Panne::ResultatFaux, "DeleteXML");
    envoisProduit();

    // First replay: the entries left are the three whose answer confirmed nothing, and GONE is
    // purged with nothing sent.
    SynchroniserPub_02_Produit_02(0, 1, url, QStringLiteral("Produit"));

    EXPECT_EQ(clesJournalProduit(),
              (QStringList{"P0401CRE", "P0401MOD", "P0401SUP"}));  // OFF went; GONE had nothing to send
    // CRE took no id from the zero answer and MOD keeps its 'M'. OFF was created on the web and
    // marked 'O', yet its flag stays 'N'.
    EXPECT_EQ(lireProduit(QStringLiteral("CRE")).idWeb, 0);
    EXPECT_EQ(lireProduit(QStringLiteral("MOD")).etat, QStringLiteral("M"));
    const ProduitLocal off = lireProduit(QStringLiteral("OFF"));
    EXPECT_NE(off.idWeb, 0);
    EXPECT_EQ(off.etat, QStringLiteral("O"));
    EXPECT_EQ(off.flag, QStringLiteral("N"));

    // With the scheduled failures used up, the second replay empties the product journal. It
    // applies the label to MOD, removes SUP and links CRE.
    envoisProduit();
    SynchroniserPub_02_Produit_02(0, 1, url, QStringLiteral("Produit"));
    EXPECT_TRUE(clesJournalProduit().isEmpty());
    EXPECT_EQ(double_.element(double_web::Produit, idMod)->champs.value(QStringLiteral("PdtLibelle")),
              QStringLiteral("Nouveau libellé"));
    EXPECT_FALSE(double_.element(double_web::Produit, idSup).has_value());
    EXPECT_NE(lireProduit(QStringLiteral("CRE")).idWeb, 0);
    // Only the product entries: the wrapper's "S" entries stay where they are.
    EXPECT_FALSE(clesJournal().filter(QStringLiteral("S0401")).isEmpty());
}

TEST_F(ProductTest, ReplayWithTheServiceDownLosesNothing) {
    // A is linked and modified, B is new; both have pending entries.
    const int id = webProduit(QStringLiteral("A"), QStringLiteral("A"));
    produit(QStringLiteral("A"), QStringLiteral("A modifié"), 'O', 'M', id);
    produit(QStringLiteral("B"), QStringLiteral("B"), 'O', 'C', 0);
    entreeProduit(QStringLiteral("A"), 'M', id);
    entreeProduit(QStringLiteral("B"), 'C', 0);
    // Every product operation is refused for as long as the failure stays scheduled.
    panne(Panne::Refus, "", -1);

    // Nothing is confirmed, so both entries stay and A keeps 'M' for the next run.
    SynchroniserPub_02_Produit_02(0, 1, url, QStringLiteral("Produit"));
    EXPECT_EQ(clesJournalProduit(), (QStringList{"P0401A", "P0401B"}));
    EXPECT_EQ(lireProduit(QStringLiteral("A")).etat, QStringLiteral("M"));

    // Once the service answers again, the same replay sends both entries and clears them.
    double_.annulerPannes();
    SynchroniserPub_02_Produit_02(0, 1, url, QStringLiteral("Produit"));
    EXPECT_TRUE(clesJournalProduit().isEmpty());
    EXPECT_EQ(double_.element(double_web::Produit, id)->champs.value(QStringLiteral("PdtLibelle")),
              QStringLiteral("A modifié"));
    EXPECT_EQ(lireProduit(QStringLiteral("B")).etat, QStringLiteral("O"));
}

// ---- Imports -----------------------------------------------------------------------------------

TEST_F(ProductTest, ImportsTakeProductsOfNatureZeroAndKeepTheFlag) {
    // Existing product flagged off the web: the import keeps its flag.
    produit(QStringLiteral("EXIST"), QStringLiteral("Ancien"), 'N', 'O', 0, QStringLiteral("01010101"));
    // EXIST is flagged 'N' locally but modified on the web with another competition code. The
    // import must take the web's label and code while keeping the local flag.
    const int idExist = webProduit(QStringLiteral("EXIST"), QStringLiteral("Modifié sur le web"), double_web::Modifie,
                                   QStringLiteral("0"), QStringLiteral("05010301"));
    // No code and a label over 30 characters: the import numbers the product and cuts the label.
    const int idNouveau =
        webProduit(QString(), QStringLiteral("Créé sur le web, un libellé bien trop long pour le champ"),
                   double_web::Cree, QString(), QStringLiteral("01010102"));
    // Natures "1" and "0.4" are both left on the web as Cree, so only a nature of exactly "0" is
    // imported.
    const int idAutreNature =
        webProduit(QString(), QStringLiteral("Autre nature"), double_web::Cree, QStringLiteral("1"));
    const int idNatureFractionnaire =
        webProduit(QString(), QStringLiteral("Presque zéro"), double_web::Cree, QStringLiteral("0.4"));
    // A web element with a code but none of the expected fields, built directly because webProduit
    // always sets the label and the nature.
    const int idSansChamps = double_.ajouter(double_web::Produit, [] {
        double_web::Element e;
        e.idQD = QStringLiteral("NU");
        e.statut = double_web::Cree;
        e.champs[QStringLiteral("PdtInconnu")] = QStringLiteral("x");
        return e;
    }());
    // A code longer than the ten-character key is refused and logged once.
    const int idTropLong = webProduit(QStringLiteral("CODE_TROP_LONG"), QStringLiteral("T"), double_web::Cree);
    envoisProduit();

    // Both import steps run, in this order.
    SynchroniserPub_02_Produit_03(0, 1, url, QStringLiteral("Produit"));
    SynchroniserPub_02_Produit_04(0, 1, url, QStringLiteral("Produit"));

    const ProduitLocal exist = lireProduit(QStringLiteral("EXIST"));
    EXPECT_EQ(exist.libelle, QStringLiteral("Modifié sur le web"));
    EXPECT_EQ(exist.cc, QStringLiteral("05010301"));
    EXPECT_EQ(exist.flagCC, QStringLiteral("1"));
    EXPECT_EQ(exist.etat, QStringLiteral("O"));
    EXPECT_EQ(exist.flag, QStringLiteral("N"));
    EXPECT_EQ(exist.idWeb, idExist);

    // The first numbered code is "0000000001", and the double's element now carries it.
    const ProduitLocal nouveau = lireProduit(QStringLiteral("0000000001"));
    ASSERT_TRUE(nouveau.existe);
    EXPECT_EQ(nouveau.libelle, QStringLiteral("Créé sur le web, un libellé bi"));  // cut to its 30 characters
    EXPECT_EQ(nouveau.cc, QStringLiteral("01010102"));
    EXPECT_EQ(nouveau.flag, QStringLiteral("O"));
    EXPECT_EQ(nouveau.etat, QStringLiteral("O"));
    EXPECT_EQ(nouveau.idWeb, idNouveau);
    // The acknowledgement carries the code given to it.
    EXPECT_EQ(double_.element(double_web::Produit, idNouveau)->idQD, QStringLiteral("0000000001"));
    EXPECT_EQ(double_.element(double_web::Produit, idNouveau)->champs.value(QStringLiteral("PdtNomenclatureLib")),
              QStringLiteral("Pain de mie"));

    // Missing fields come in blank; the levels of a web product without a code are blank too.
    const ProduitLocal nu = lireProduit(QStringLiteral("NU"));
    EXPECT_TRUE(nu.existe);
    EXPECT_EQ(nu.libelle, QString());
    // The levels come in as blanks because the element sent none, not because of a flag.
    EXPECT_EQ(nu.cc, QString(8, QLatin1Char(' ')));
    EXPECT_EQ(nu.idWeb, idSansChamps);

    // Not taken: another nature, a code longer than the field.
    EXPECT_EQ(double_.element(double_web::Produit, idAutreNature)->statut, int(double_web::Cree));
    EXPECT_EQ(double_.element(double_web::Produit, idNatureFractionnaire)->statut, int(double_web::Cree));
    EXPECT_EQ(double_.element(double_web::Produit, idTropLong)->statut, int(double_web::Cree));
    // No second numbered product exists after the rejected elements.
    EXPECT_FALSE(lireProduit(QStringLiteral("0000000002")).existe);
    EXPECT_EQ(lignesLog().filter(QStringLiteral("code too long")).size(), 1);
}

// ---- A kept label over a local change ----------------------------------------------------------

// The web's label of a competition code whose level the import cut ("012" in a two-character
// field) is kept beside the product with the level's whole text, and sent in place of the local
// nomenclature's. Texts that outlived a local change of the cut level (as a store whose drop
// failed leaves them) never go over it: the local level and the local label are sent.
struct CasLibelleGarde {
    // One case of the kept-label table. famille is the first level rewritten locally; texteWeb
    // says whether the web's whole level and label should still go. For Unchanged, "01" equals the
    // import's cut of "012", so the web texts are sent. For the other two rows, the local level
    // and its own label are sent.
    const char* nom;
    const char* famille;  // the level written locally
    bool texteWeb;        // the web's whole texts are sent
};
// Prints the case by name.
void PrintTo(const CasLibelleGarde& c, std::ostream* os) { *os << c.nom; }
const CasLibelleGarde kCasLibelleGarde[] = {
    {"Unchanged", "01", true},
    {"CutLevelChanged", "02", false},
    {"CutLevelBlanked", "  ", false},
};

// Fixture for the table above, parameterised by case.
class KeptLabel : public ProductTest, public ::testing::WithParamInterface<CasLibelleGarde> {};

// The web element sends famille "012" into a two-character field, so the import stores "01". It
// keeps the web's whole texts beside the record as two annexes, which the test reads before the
// local write.
TEST_P(KeptLabel, AKeptLabelNeverGoesOverALocalChangeOfItsLevels) {
    const CasLibelleGarde& c = GetParam();
    const QString libelleWeb = QStringLiteral("Boissons / cidres et poirés (012)");
    double_web::Element e;
    e.statut = double_web::Cree;
    e.champs = {
        {QStringLiteral("PdtLibelle"), QStringLiteral("Cidre")}, {QStringLiteral("PdtNature"), QStringLiteral("0")},
        {QStringLiteral("PdtFamille"), QStringLiteral("012")},   {QStringLiteral("PdtClasse"), QStringLiteral("01")},
        {QStringLiteral("PdtSecteur"), QStringLiteral("01")},    {QStringLiteral("PdtVariete"), QStringLiteral("02")},
        {QStringLiteral("PdtNomenclatureLib"), libelleWeb}};
    const int id = double_.ajouter(double_web::Produit, e);
    // Imports the element; the code the import assigned is then read back from the double.
    SynchroniserPub_02_Produit_03(0, 1, url, QStringLiteral("Produit"));
    const QString code = double_.element(double_web::Produit, id)->idQD.trimmed();
    ASSERT_EQ(lireProduit(code).cc, QStringLiteral("01010102"));
    std::vector<BtrAnnexe> gardes;
    // BtrLireAnnexes returns 0 on success and fills gardes with the record's annexes of file 4.
    ASSERT_EQ(BtrLireAnnexes(PosBlk(0, 0, 4).data(), gardes), 0);
    ASSERT_EQ(gardes.size(), 2u);

    // Changed by another program of the suite, the kept texts put back as they were.
    ASSERT_TRUE(lireTampon(4, code, 10));
    // The local write goes through the record manager as another program would, with kSource as
    // its source.
    EcrireTexte(EnregProduit.CCFamille, QString::fromLatin1(c.famille));
    QString k = Calibre(code, QStringLiteral(" "), 10);
    BTRieve(0, BtrOp::Update, k, 0, 4, 1, kSource);
    ASSERT_EQ(BtrStatus, 0);
    // Writes the saved annexes back at their positions and lengths, as a store whose drop failed
    // would leave them.
    for (const BtrAnnexe& a : gardes)
        ASSERT_EQ(BtrEcrireAnnexe(PosBlk(0, 0, 4).data(), a.position, a.longueur, &a.texte), 0);
    entreeProduit(code, 'M', id);
    // The label the local nomenclature gives for the levels as now written, expected whenever the
    // kept texts must not be used.
    const QString libelleLocal = TrimBlancs(LibNomenclature(QString::fromLatin1(c.famille) + QStringLiteral("010102")));
    envoisProduit();

    // Only the replay runs. Its single UpdateXML carries either the web's "012" and label or the
    // local level and label.
    SynchroniserPub_02_Produit_02(0, 1, url, QStringLiteral("Produit"));

    std::vector<double_web::Requete> maj;
    for (const double_web::Requete& q : double_.requetes())
        if (q.operation == QStringLiteral("UpdateXML")) maj.push_back(q);
    ASSERT_EQ(maj.size(), 1u);
    EXPECT_EQ(maj[0].valeur(QStringLiteral("PdtNomenclatureLib")), c.texteWeb ? libelleWeb : libelleLocal);
    EXPECT_EQ(maj[0].valeur(QStringLiteral("PdtFamille")),
              c.texteWeb ? QStringLiteral("012") : TrimBlancs(QString::fromLatin1(c.famille)));
}

INSTANTIATE_TEST_SUITE_P(Product, KeptLabel, ::testing::ValuesIn(kCasLibelleGarde),
                         [](const auto& i) { return std::string(i.param.nom); });

// The same product, changed locally in another part of the label's range, which the web holds
// whole: the record manager drops the kept label with that write, and the run's local pass, which
// finds the item synchronised on the web and the cut level still holding the web's cut, must not
// learn the web's label again over the change. The label goes with the range as it stands: the
// web's while only its cut level differs from the web, the local one once anything else in it does.
struct CasAutreNiveau {
    // One case of the other-level table. The whole run must send the web label only while the
    // competition range differs from the web in its cut level alone. NameChanged changes only the
    // product name, which lies outside the range, so the web label still goes.
    const char* nom;
    const char* flag;     // the competition code flag written locally
    const char* variete;  // the level written locally
    const char* libelle;  // the product's name written locally (outside the range)
    bool texteWeb;        // the web's label is sent
};
// Prints the case by name.
void PrintTo(const CasAutreNiveau& c, std::ostream* os) { *os << c.nom; }
const CasAutreNiveau kCasAutreNiveau[] = {
    {"NameChanged", "1", "02", "Cidre doux", true},
    {"UncutLevelChanged", "1", "01", "Cidre", false},
    {"FlagCleared", " ", "02", "Cidre", false},
};

// Fixture for the table above, parameterised by case.
class KeptLabelOtherLevel : public ProductTest, public ::testing::WithParamInterface<CasAutreNiveau> {};

// Unlike KeptLabel, the annexes are not restored here. The record manager drops the kept label
// with the write, and the whole run must not learn it back from the web.
TEST_P(KeptLabelOtherLevel, TheWebsLabelIsNotLearntAgainOverAnotherLevelsChange) {
    const CasAutreNiveau& c = GetParam();
    const QString libelleWeb = QStringLiteral("Boissons / cidres et poirés (012)");
    double_web::Element e;
    e.statut = double_web::Cree;
    e.champs = {
        {QStringLiteral("PdtLibelle"), QStringLiteral("Cidre")}, {QStringLiteral("PdtNature"), QStringLiteral("0")},
        {QStringLiteral("PdtFamille"), QStringLiteral("012")},   {QStringLiteral("PdtClasse"), QStringLiteral("01")},
        {QStringLiteral("PdtSecteur"), QStringLiteral("01")},    {QStringLiteral("PdtVariete"), QStringLiteral("02")},
        {QStringLiteral("PdtNomenclatureLib"), libelleWeb}};
    const int id = double_.ajouter(double_web::Produit, e);
    SynchroniserPub_02_Produit_03(0, 1, url, QStringLiteral("Produit"));
    const QString code = double_.element(double_web::Produit, id)->idQD.trimmed();
    ASSERT_EQ(lireProduit(code).cc, QStringLiteral("01010102"));
    // The element is Synchronise after the import, so the run's local pass finds it synchronised
    // on the web.
    ASSERT_EQ(double_.element(double_web::Produit, id)->statut, int(double_web::Synchronise));

    // Changed by another program of the suite, which leaves its journal entry.
    ASSERT_TRUE(lireTampon(4, code, 10));
    // Flag, variete and name are all rewritten in one update, and only one of them differs from
    // the import in each case.
    EcrireTexte(EnregProduit.FlagCodeConcurrence, QString::fromLatin1(c.flag));
    EcrireTexte(EnregProduit.CCVariete, QString::fromLatin1(c.variete));
    EcrireTexte(EnregProduit.Libelle, QString::fromLatin1(c.libelle));
    QString k = Calibre(code, QStringLiteral(" "), 10);
    BTRieve(0, BtrOp::Update, k, 0, 4, 1, kSource);
    ASSERT_EQ(BtrStatus, 0);
    entreeProduit(code, 'M', id);
    // Mirrors the label lookup for the local range: with the flag "1", the famille stays "01" and
    // the variete is the one just written. With the flag cleared, eight blanks are looked up.
    const QString cc = QString::fromLatin1(c.flag) == QStringLiteral("1")
                           ? QStringLiteral("010101") + QString::fromLatin1(c.variete)
                           : QString(8, QLatin1Char(' '));
    const QString libelleLocal = TrimBlancs(LibNomenclature(cc));
    // Guards the case itself: if the two labels were equal, the final checks could not tell which
    // one was sent.
    ASSERT_NE(libelleLocal, libelleWeb);
    envoisProduit();

    // A whole run, not one step, so the local pass and the replay both get a chance to send the
    // product.
    SynchroniserPub_02_Produit(url);

    std::vector<double_web::Requete> maj;
    for (const double_web::Requete& q : double_.requetes())
        if (q.operation == QStringLiteral("UpdateXML")) maj.push_back(q);
    // Exactly one update goes out. Famille "012" is sent in all three cases, and the web ends up
    // holding the label that was sent.
    ASSERT_EQ(maj.size(), 1u);
    EXPECT_EQ(maj[0].valeur(QStringLiteral("PdtLibelle")), QString::fromLatin1(c.libelle));
    EXPECT_EQ(maj[0].valeur(QStringLiteral("PdtFamille")), QStringLiteral("012"));
    EXPECT_EQ(maj[0].valeur(QStringLiteral("PdtVariete")), QString::fromLatin1(c.variete));
    EXPECT_EQ(maj[0].valeur(QStringLiteral("PdtNomenclatureLib")), c.texteWeb ? libelleWeb : libelleLocal);
    EXPECT_EQ(double_.element(double_web::Produit, id)->champs.value(QStringLiteral("PdtNomenclatureLib")),
              c.texteWeb ? libelleWeb : libelleLocal);
}

INSTANTIATE_TEST_SUITE_P(Product, KeptLabelOtherLevel, ::testing::ValuesIn(kCasAutreNiveau),
                         [](const auto& i) { return std::string(i.param.nom); });

// ---- Audit -------------------------------------------------------------------------------------

TEST_F(ProductTest, AuditDuplicatesOrphansWithdrawalsAndDifferingLabels) {
    // Three copies of one code; the local product holds the last.
    const int a = webProduit(QStringLiteral("DBL"), QStringLiteral("Double"));
    // Three web copies of DBL; the local record is linked to the last one, c.
    const int b = webProduit(QStringLiteral("DBL"), QStringLiteral("Double"));
    const int c = webProduit(QStringLiteral("DBL"), QStringLiteral("Double"));
    produit(QStringLiteral("DBL"), QStringLiteral("Double"), 'O', 'O', c);
    // ORPH exists only on the web.
    const int orphelin = webProduit(QStringLiteral("ORPH"), QStringLiteral("Orphelin"));
    const int retire = webProduit(QStringLiteral("OFF"), QStringLiteral("Retiré"));
    // OFF is withdrawn locally while still linked and on the web, with a pending entry.
    produit(QStringLiteral("OFF"), QStringLiteral("Retiré"), 'N', 'O', retire);
    entreeProduit(QStringLiteral("OFF"), 'M', retire);
    // The labels differ only in the case of one letter, and that still counts as a difference.
    const int diff = webProduit(QStringLiteral("DIFF"), QStringLiteral("pain complet"));
    produit(QStringLiteral("DIFF"), QStringLiteral("Pain complet"), 'O', 'O', diff);
    // The web holds what the queries sent for a blank label: no difference.
    const int vide = webProduit(QStringLiteral("VIDE"), QStringLiteral("Produit: VIDE"));
    // A blank local label matches the web's "Produit: VIDE", the text the requests send for a
    // blank label, so no update goes.
    produit(QStringLiteral("VIDE"), QString(), 'O', 'O', vide);
    envoisProduit();

    // The audit step alone.
    SynchroniserPub_02_Produit_06(0, 1, url, QStringLiteral("Produit"));

    QStringList e = envoisProduit();
    // Every copy the local product is not linked to goes, however many.
    EXPECT_EQ(e.filter(QStringLiteral("DeleteXML")).size(), 4);
    for (const int id : {a, b, orphelin, retire})
        EXPECT_TRUE(e.contains(QStringLiteral("DeleteXML:") + QString::number(id))) << id;
    EXPECT_FALSE(double_.element(double_web::Produit, a).has_value());
    EXPECT_TRUE(double_.element(double_web::Produit, c).has_value());
    // DIFF is the only product updated.
    EXPECT_EQ(e.filter(QStringLiteral("UpdateXML")), QStringList{QStringLiteral("UpdateXML:") + QString::number(diff)});
    EXPECT_EQ(double_.element(double_web::Produit, diff)->champs.value(QStringLiteral("PdtLibelle")),
              QStringLiteral("Pain complet"));
    // The withdrawn product loses its web id but keeps its 'N' flag, and the product journal ends
    // empty.
    const ProduitLocal off = lireProduit(QStringLiteral("OFF"));
    EXPECT_EQ(off.idWeb, 0);
    EXPECT_EQ(off.flag, QStringLiteral("N"));
    EXPECT_TRUE(clesJournalProduit().isEmpty());
}

// ---- Whole runs --------------------------------------------------------------------------------

TEST_F(ProductTest, TheDispatcherReachesTheProductDriver) {
    // The advertising drivers must be installed before SynchroniserPub_00 can reach the product
    // driver.
    InstallerPilotesPublicite();
    produit(QStringLiteral("A"), QStringLiteral("Pain"), 'O', 'C', 0);

    // The dispatcher run returns true and sends exactly one CreateXML for A. A ends in state 'O'.
    EXPECT_TRUE(SynchroniserPub_00(2));

    EXPECT_EQ(envoisProduit(), QStringList{QStringLiteral("CreateXML:A")});
    EXPECT_EQ(lireProduit(QStringLiteral("A")).etat, QStringLiteral("O"));
}

// ---- The "Produit" entry of the "Synchroniser" > "Publicité" menu ------------------------------

TEST_F(ProductTest, ProductMenuSynchronisesAgainstTheDouble) {
    // The window owns the menu; web parameters come from the double's address and credentials
    // through the source set next.
    auto w = std::make_unique<Frm_Main>();
    const ParametresWeb parametres{url, double_.options().utilisateur, double_.options().motDePasse};
    SetSourceParametresWeb([parametres] { return parametres; });
    // A local product to create and a web product to import, so both directions of the run show in
    // one trigger.
    produit(QStringLiteral("A"), QStringLiteral("Pain + beurre"), 'O', 'C', 0, QStringLiteral("01010102"));
    const int idCree = webProduit(QString(), QStringLiteral("Du web"), double_web::Cree);
    envoisProduit();

    // Entry 3 of the Synchroniser > Publicité menu runs the product synchronisation.
    w->MnuSynchroniserPub[3]->trigger();

    const ProduitLocal a = lireProduit(QStringLiteral("A"));
    EXPECT_EQ(a.etat, QStringLiteral("O"));
    ASSERT_TRUE(double_.element(double_web::Produit, a.idWeb).has_value());
    EXPECT_EQ(double_.element(double_web::Produit, a.idWeb)->champs.value(QStringLiteral("PdtLibelle")),
              QStringLiteral("Pain + beurre"));
    // The web-created product is imported under the first numbered code and linked to its id.
    EXPECT_EQ(lireProduit(QStringLiteral("0000000001")).idWeb, idCree);
    // The run leaves the Publicité tab current, with its third page (index 2) shown, opens no
    // dialog and leaves no activity running or message form loaded.
    EXPECT_EQ(w->SftTabsMain->currentIndex(), int(Onglet::Publicite));
    EXPECT_EQ(w->SftTabsPublicite->currentIndex(), 2);
    EXPECT_TRUE(TestDialogs().shown.empty());
    EXPECT_FALSE(ActiviteEnCours());
    EXPECT_FALSE(FrmMsgChargee());

    // The window is destroyed first; web requests are then reset and the second main form
    // unloaded, so no state reaches the next test.
    w.reset();
    ReinitialiserRequetesWeb();
    DechargerFrmMainBis();
}

}  // namespace
