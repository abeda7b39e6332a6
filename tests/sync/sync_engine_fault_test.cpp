// How the engine takes the web's answers that confirm nothing: a deletion it did not do, a row it
// cannot match by code. Driven through the client family, the engine's first user.
#include "sync_fixture.h"

#include "database/btrieve.h"
#include "foundation/shell_link.h"
#include "platform/program_end.h"
#include "platform/spread_grid.h"
#include "support/scripted_dialogs.h"
#include "entities/client_family.h"
#include "grids/list_grids.h"
#include "sync/dispatcher.h"
#include "sync/sync_engine.h"
#include "sync/web_requests.h"

#include <QFile>
#include <functional>
#include <tuple>

using double_web::Panne;
using double_web::PanneProgrammee;

namespace {

// A fault of the client service on the next request of one operation.
void panneClient(double_web::WebDouble& d, const QString& operation, Panne type, int code = 0) {
    PanneProgrammee p;
    p.type = type;
    p.code = code;
    p.entite = double_web::Client;
    p.operation = operation;
    d.programmerPanne(p);
}

// ---- A forced deletion waiting in the journal leaves it only once the web confirmed it --------

struct CasSuppressionJournal {
    const char* nom;
    Panne panne;
    int code;            // CodeErreur's code
    bool itemDejaParti;  // the web has no such item any more
    bool entreeGardee;
    int boites;  // "no such item" is what a deletion asks for: only another error answer is shown
};

const CasSuppressionJournal kCasSuppression[] = {
    {"confirmed", Panne::Delai, 0, false, false, 0},  // a delay of 0: no fault
    {"result_false_item_present", Panne::ResultatFaux, 0, false, true, 0},
    {"result_false_item_gone", Panne::ResultatFaux, 0, true, false, 0},
    {"result_true_id_zero", Panne::IdZero, 0, false, false, 0},
    {"unknown_item", Panne::CodeErreur, 501, true, false, 0},
    {"service_error", Panne::CodeErreur, 1001, false, true, 1},
    {"http_500", Panne::Http500Html, 0, false, true, 0},
};

void PrintTo(const CasSuppressionJournal& c, std::ostream* os) { *os << c.nom; }

class JournalEntryDeletion : public SyncTest, public ::testing::WithParamInterface<CasSuppressionJournal> {};

TEST_P(JournalEntryDeletion, EntryKeptUntilTheWebConfirms) {
    const CasSuppressionJournal& c = GetParam();
    const int id = web(QStringLiteral("SUP"), QStringLiteral("Parti"));
    entree('P', 1, QStringLiteral("SUP"), 'S', id);
    // The item went from the web without this deletion.
    if (c.itemDejaParti) double_.vider();
    panneClient(double_, QStringLiteral("DeleteXML"), c.panne, c.code);

    SynchroniserPub_01_Client_02(0, 1, url, QStringLiteral("Client"));

    EXPECT_EQ(clesJournal().contains(QStringLiteral("P0301SUP")), c.entreeGardee);
    EXPECT_EQ(int(TestDialogs().shown.size()), c.boites);
    // The line that tells the deletion found its item gone.
    EXPECT_EQ(lignesLog().filter(QStringLiteral("already gone from the web")).size(), c.code == 501 ? 1 : 0);
    if (c.panne == Panne::ResultatFaux && c.entreeGardee) {
        EXPECT_EQ(lignesLog().filter(QStringLiteral("kept for the next run")).size(), 1);
    }

    // The next run, with a service that does its work, completes what was kept.
    double_.annulerPannes();
    SynchroniserPub_01_Client_02(0, 1, url, QStringLiteral("Client"));
    EXPECT_FALSE(clesJournal().contains(QStringLiteral("P0301SUP")));
    if (!c.itemDejaParti && c.panne != Panne::IdZero) {
        EXPECT_FALSE(double_.element(double_web::Client, id).has_value());
    }
}

INSTANTIATE_TEST_SUITE_P(Client, JournalEntryDeletion, ::testing::ValuesIn(kCasSuppression),
                         [](const auto& i) { return std::string(i.param.nom); });

// ---- A record taken off the web keeps its link until the web confirmed the deletion -----------
// The cases above, in the local pass and in the audit; what was kept is met again by the next run.

class LinkDeletion : public SyncTest, public ::testing::WithParamInterface<std::tuple<bool, CasSuppressionJournal>> {
protected:
    void etape(bool audit) {
        if (audit)
            SynchroniserPub_01_Client_06(0, 1, url, QStringLiteral("Client"));
        else
            SynchroniserPub_01_Client_01(0, 1, url, QStringLiteral("Client"));
    }
};

TEST_P(LinkDeletion, LinkKeptUntilTheWebConfirms) {
    const auto& [audit, c] = GetParam();
    const int id = web(QStringLiteral("OFF"), QStringLiteral("Hors web"));
    client(QStringLiteral("OFF"), QStringLiteral("Hors web"), 'N', 'O', id);
    entree('P', 1, QStringLiteral("OFF"), 'M', id);
    panneClient(double_, QStringLiteral("DeleteXML"), c.panne, c.code);
    if (c.itemDejaParti) {
        // Still listed, but the web finds no such item when asked for it.
        panneClient(double_, QStringLiteral("GetByIdWeb"), Panne::IdZero);
    }
    TestDialogs().answers.assign(5, Mb::OK);

    etape(audit);

    const ClientLocal l = lire(QStringLiteral("OFF"));
    EXPECT_EQ(l.idWeb, c.entreeGardee ? id : 0);
    EXPECT_EQ(l.flag, QStringLiteral("N"));
    EXPECT_EQ(l.etat, c.entreeGardee ? QStringLiteral("O") : QStringLiteral("N"));
    EXPECT_EQ(clesJournal().contains(QStringLiteral("P0301OFF")), c.entreeGardee);
    EXPECT_EQ(int(TestDialogs().shown.size()), c.boites);
    // The line that tells the deletion found its item gone.
    EXPECT_EQ(lignesLog().filter(QStringLiteral("already gone from the web")).size(), c.code == 501 ? 1 : 0);
    // A refused deletion's line says what is kept; an error status has a line of its own.
    EXPECT_EQ(lignesLog().filter(QStringLiteral("link of [OFF] kept for the next run")).size(),
              c.entreeGardee && c.panne != Panne::Http500Html ? 1 : 0);
    if (audit) {
        // A copy still on the web stays in the list shown.
        bool montree = false;
        const SpreadGrid* g = GrillePub(1);
        for (int r = 1; r <= g->maxRows(); ++r) montree = montree || g->textAt(2, r).toInt() == id;
        EXPECT_EQ(montree, c.entreeGardee);
    }
    if (!c.entreeGardee) return;

    // The next run, with a service that does its work, completes what was kept.
    double_.annulerPannes();
    etape(audit);
    EXPECT_EQ(lire(QStringLiteral("OFF")).idWeb, 0);
    EXPECT_FALSE(clesJournal().contains(QStringLiteral("P0301OFF")));
    EXPECT_FALSE(double_.element(double_web::Client, id).has_value());
}

INSTANTIATE_TEST_SUITE_P(Client, LinkDeletion,
                         ::testing::Combine(::testing::Bool(), ::testing::ValuesIn(kCasSuppression)),
                         [](const auto& i) {
                             return std::string(std::get<0>(i.param) ? "audit_" : "local_pass_") +
                                    std::get<1>(i.param).nom;
                         });

// ---- Every request counted refused has its one log line ----------------------------------------
// It names the request (entity, operation, query) and why it was refused; a request not counted
// refused has none, and none has two. "Another instance" is a second program sharing the web and
// the program folder: it deletes a web item between this run's look-up and its update, or starts
// a request of the same operation, whose start removes the answer file this run has yet to read.

enum class Situation {
    MiseAJourApresSuppressionAilleurs,
    FichierReponseRetireAilleurs,
    CreationResultatFaux,
    CreationSansId,
    RechercheElementInconnu,
    ListeIllisible,
    ListeVide,
    ListeCodeErreur,
    ListeSansDonnees,
    RetraitCodeErreur,
    RetraitResultatFaux,
    RetraitRechercheRefusee,
    SuppressionDejaFaite,
    OrphelinCodeErreur,
    MiseAJourHttp500,
};

struct CasLigneRefus {
    const char* nom;
    Situation situation;
    int refusees;
    // Each in exactly one line after "Err: <procedure>: "; %1 is the web id of the case's item.
    std::vector<const char*> lignes;
};

const CasLigneRefus kCasLigneRefus[] = {
    {"update_of_an_item_another_instance_deleted",
     Situation::MiseAJourApresSuppressionAilleurs,
     1,
     {"Client/UpdateXML refused (code 501: no such item): ?CltIdQD=A"}},
    {"answer_file_taken_by_another_instance",
     Situation::FichierReponseRetireAilleurs,
     1,
     {"Client/UpdateXML refused (answer file gone before it was read): ?CltIdQD=A"}},
    {"creation_result_false",
     Situation::CreationResultatFaux,
     1,
     {"Client/CreateXML refused (Result not True): ?CltIdQD=N"}},
    {"creation_without_id", Situation::CreationSansId, 1, {"Client/CreateXML refused (no Id): ?CltIdQD=N"}},
    {"lookup_no_such_item",
     Situation::RechercheElementInconnu,
     1,
     {"Client/GetByIdWeb refused (code 501: no such item): ?CltIdWeb=%1"}},
    {"list_unreadable",
     Situation::ListeIllisible,
     1,
     {"Client/GetBySynchroWeb refused (unreadable answer): ?_synchroWeb=2"}},
    {"list_empty_body", Situation::ListeVide, 1, {"Client/GetBySynchroWeb refused (empty answer): ?_synchroWeb=2"}},
    {"list_error_code", Situation::ListeCodeErreur, 1, {"Client/GetBySynchroWeb refused (code 1001): ?_synchroWeb=2"}},
    {"list_no_data", Situation::ListeSansDonnees, 0, {}},
    {"withdrawal_error_code",
     Situation::RetraitCodeErreur,
     1,
     {"Client/DeleteXML refused (code 1001): ?CltIdWeb=%1; link of [OFF] kept for the next run"}},
    {"withdrawal_result_false",
     Situation::RetraitResultatFaux,
     1,
     {"Client/DeleteXML refused (Result not True): ?CltIdWeb=%1; link of [OFF] kept for the next run"}},
    // Its look-up did not say the item was gone: both refused, each with its line.
    {"withdrawal_result_false_lookup_refused",
     Situation::RetraitRechercheRefusee,
     2,
     {"Client/GetByIdWeb refused (code 501: no such item): ?CltIdWeb=%1",
      "Client/DeleteXML refused (Result not True): ?CltIdWeb=%1; link of [OFF] kept for the next run"}},
    {"deletion_already_done", Situation::SuppressionDejaFaite, 0, {}},
    {"orphan_deletion_error_code",
     Situation::OrphelinCodeErreur,
     1,
     {"Client/DeleteXML refused (code 1001): ?CltIdWeb=%1"}},
    {"update_http_500", Situation::MiseAJourHttp500, 0, {}},
};

void PrintTo(const CasLigneRefus& c, std::ostream* os) { *os << c.nom; }

class RefusedRequestLine : public SyncTest, public ::testing::WithParamInterface<CasLigneRefus> {
protected:
    // The case's records, web items and faults; the web id of its item.
    int preparer(Situation s) {
        switch (s) {
            case Situation::MiseAJourApresSuppressionAilleurs:
            case Situation::FichierReponseRetireAilleurs:
            case Situation::MiseAJourHttp500: {
                const int id = web(QStringLiteral("A"), QStringLiteral("A"));
                client(QStringLiteral("A"), QStringLiteral("A modifié"), 'O', 'O', id);
                entree('P', 1, QStringLiteral("A"), 'M', id);
                if (s == Situation::MiseAJourHttp500)
                    panneClient(double_, QStringLiteral("UpdateXML"), Panne::Http500Html);
                else
                    surLaPremiereMiseAJour(s, id);
                return id;
            }
            case Situation::CreationResultatFaux:
            case Situation::CreationSansId:
                client(QStringLiteral("N"), QStringLiteral("Nouveau"), 'O', 'C', 0);
                panneClient(double_, QStringLiteral("CreateXML"),
                            s == Situation::CreationSansId ? Panne::IdZero : Panne::ResultatFaux);
                return 0;
            case Situation::RechercheElementInconnu: {
                const int id = web(QStringLiteral("A"), QStringLiteral("A"));
                client(QStringLiteral("A"), QStringLiteral("A"), 'O', 'O', id);
                panneClient(double_, QStringLiteral("GetByIdWeb"), Panne::CodeErreur, 501);
                return id;
            }
            case Situation::ListeIllisible:
            case Situation::ListeVide:
            case Situation::ListeCodeErreur:
            case Situation::ListeSansDonnees: {
                const int id = web(QStringLiteral("A"), QStringLiteral("A"));
                client(QStringLiteral("A"), QStringLiteral("A"), 'O', 'O', id);
                const Panne panne = s == Situation::ListeIllisible ? Panne::CorpsMalForme
                                    : s == Situation::ListeVide    ? Panne::CorpsVide
                                                                   : Panne::CodeErreur;
                panneClient(double_, QStringLiteral("GetBySynchroWeb"), panne,
                            s == Situation::ListeSansDonnees ? 500 : 1001);
                return id;
            }
            case Situation::RetraitCodeErreur:
            case Situation::RetraitResultatFaux:
            case Situation::RetraitRechercheRefusee: {
                const int id = web(QStringLiteral("OFF"), QStringLiteral("Hors web"));
                client(QStringLiteral("OFF"), QStringLiteral("Hors web"), 'N', 'O', id);
                panneClient(double_, QStringLiteral("DeleteXML"),
                            s == Situation::RetraitCodeErreur ? Panne::CodeErreur : Panne::ResultatFaux, 1001);
                if (s == Situation::RetraitRechercheRefusee)
                    panneClient(double_, QStringLiteral("GetByIdWeb"), Panne::CodeErreur, 501);
                return id;
            }
            case Situation::SuppressionDejaFaite:
                // Another instance deleted it first: "no such item" is what this deletion asks for.
                entree('P', 1, QStringLiteral("SUP"), 'S', 4242);
                return 4242;
            case Situation::OrphelinCodeErreur: {
                const int id = web(QStringLiteral("ORPH"), QStringLiteral("Orphelin"));
                panneClient(double_, QStringLiteral("DeleteXML"), Panne::CodeErreur, 1001);
                return id;
            }
        }
        return 0;
    }

    // The first UpdateXML meets what another instance does meanwhile: the deletion of its web item
    // just before it goes, or a request whose start removes its answer file before it is read.
    void surLaPremiereMiseAJour(Situation s, int id) {
        const AccesWebSynchro defaut = AccesWebParDefaut();
        AccesWeb().requete = [this, s, id, defaut, premiere = true](const FamilleSynchro& f, const QString& adresse,
                                                                    const QString& operation, const QString& requete,
                                                                    const char* cle) mutable {
            if (operation != QStringLiteral("UpdateXML") || !premiere)
                return defaut.requete(f, adresse, operation, requete, cle);
            premiere = false;
            if (s == Situation::MiseAJourApresSuppressionAilleurs) {
                EXPECT_TRUE(EchangeWeb(adresse, double_web::Client, QStringLiteral("DeleteXML"), RequeteIdWeb(f, id),
                                       QString::fromLatin1(cle)));
                return defaut.requete(f, adresse, operation, requete, cle);
            }
            EXPECT_TRUE(EchangeWeb(adresse, double_web::Client, operation, requete, QString::fromLatin1(cle)));
            EXPECT_TRUE(QFile::remove(FichierReponseWeb(double_web::Client, operation)));
            return LireReponseWeb(f, operation);
        };
    }
};

TEST_P(RefusedRequestLine, EachRefusalHasOneLineNamingTheRequestAndWhy) {
    const CasLigneRefus& c = GetParam();
    const int id = preparer(c.situation);
    TestDialogs().answers.assign(5, Mb::OK);
    ReinitialiserBilanRun();

    synchroniser();

    EXPECT_EQ(BilanDuRun().refusees, c.refusees);
    const QStringList bilan = lignesLog().filter(QStringLiteral("Client: requests answered: "));
    ASSERT_EQ(bilan.size(), 1);
    EXPECT_TRUE(bilan[0].contains(QStringLiteral("; refused: %1;").arg(c.refusees))) << bilan[0].toStdString();
    const QStringList refus = lignesLog().filter(QStringLiteral(" refused ("));
    EXPECT_EQ(refus.size(), c.refusees) << refus.join(QLatin1Char('\n')).toStdString();
    // "Err: " and the key of the step that sent it.
    const QString tete =
        QStringLiteral("Err: ") + QString::fromLatin1(Cle::SynchroniserPub_01_Client) + QStringLiteral("_0");
    for (const char* attendue : c.lignes) {
        QString texte = QString::fromUtf8(attendue);
        if (texte.contains(QStringLiteral("%1"))) texte = texte.arg(id);
        int vues = 0;
        for (const QString& l : refus) vues += l.contains(tete) && l.contains(texte) ? 1 : 0;
        EXPECT_EQ(vues, 1) << texte.toStdString() << "\n" << refus.join(QLatin1Char('\n')).toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Client, RefusedRequestLine, ::testing::ValuesIn(kCasLigneRefus),
                         [](const auto& i) { return std::string(i.param.nom); });

// ---- Deletions made on the web: a row without a usable code is matched by its web id ----------

TEST_F(SyncTest, AWebDeletionWithoutAUsableCodeFindsTheClientByItsWebId) {
    struct Cas {
        const char* codeWeb;
    } cas[] = {{""}, {"   "}, {"CODE_BIEN_TROP_LONG"}};
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.codeWeb);
        const int id = web(QString::fromLatin1(c.codeWeb), QStringLiteral("Lié"), double_web::Supprime);
        client(QStringLiteral("LIE"), QStringLiteral("Lié"), 'O', 'O', id);
        // Another client under a code that does not hold this id stays.
        client(QStringLiteral("AUTRE"), QStringLiteral("Autre"), 'O', 'O', id + 1000);
        envois();

        SynchroniserPub_01_Client_05(0, 1, url, QStringLiteral("Client"));

        EXPECT_FALSE(lire(QStringLiteral("LIE")).existe);
        EXPECT_TRUE(lire(QStringLiteral("AUTRE")).existe);
        EXPECT_EQ(envois(), QStringList{QStringLiteral("DeleteXML:") + QString::number(id)});
        // A second run finds the local file clean: nothing created on the web again.
        SynchroniserPub_01_Client_01(0, 1, url, QStringLiteral("Client"));
        EXPECT_EQ(envois().filter(QStringLiteral("CreateXML")).size(), 1);  // AUTRE's lost link only

        double_.vider();
        QString k = QStringLiteral("AUTRE   ");
        BTRieve(0, BtrOp::GetEqual, k, 0, 3, 1, QStringLiteral("t"));
        BTRieve(0, BtrOp::Delete, k, 0, 3, 1, QStringLiteral("t"));
    }
}

// ---- The wait window after the program's end cut a run short ------------------------------------

// A wait window whose first label write ends the program, as a fatal error inside a run does.
class AttenteQuiFinit : public FenetreAttente {
public:
    void afficher(bool b, const QString&) override { chargee_ = b; }
    bool chargee() const override { return chargee_; }
    bool visible() const override { return chargee_; }
    QString texte() const override { return texte_; }
    void setTexte(const QString& t) override {
        if (armee_) {
            armee_ = false;
            throw ProgramEnded{1};
        }
        texte_ = t;
    }
    void cacher() override {}

private:
    bool chargee_ = false;
    bool armee_ = true;
    QString texte_;
};

TEST_F(SyncTest, AnEndInsideARunLeavesNoWaitWindowUp) {
    const struct {
        const char* nom;
        std::function<void()> run;
    } cas[] = {
        {"family", [&] { SynchroniserPub_01_Client(url); }},
        {"driver_without_steps",
         [] { PiloteSansEtapes(Cle::SynchroniserPub_00_Campagne, 0, QStringLiteral("Campagne")); }},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        AttenteQuiFinit attente;
        SetFenetreAttente(&attente);
        EXPECT_THROW(c.run(), ProgramEnded);
        EXPECT_FALSE(FrmMsgChargee());
        // The next run's window goes with that run: no count was left behind.
        AfficherFrmMsg(true, QStringLiteral("Lib_Test:Suivant"));
        AfficherFrmMsg(false, QStringLiteral("Lib_Test:Suivant"));
        EXPECT_FALSE(FrmMsgChargee());
        SetFenetreAttente(nullptr);
    }
}

}  // namespace
