// Addresses and answer files, the web list fetch against the double (lists, failures, refusals),
// and the credentials that go with every request.
#include "foundation/activity.h"
#include "foundation/log_lists.h"
#include "foundation/log_secrets.h"
#include "platform/app_error.h"
#include "sync/list_readers.h"
#include "web_fixture.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

using namespace double_web;

namespace {

TEST(WebAddresses, AddressAndAnswerFileOfEveryEntityAndOperation) {
    // Sets the program folder, so every answer file expected below starts with
    // "/prog/Local/QD3_Tools_Kirvo/".
    DossierApplication = QStringLiteral("/prog/");
    struct Cas {
        const char* url;
        QString entite;
        QString op;
        const char* requete;
        const char* adresse;
        const char* fichier;
    };
    // Each row gives the base address, entity, operation, query, the expected full address and the
    // expected answer file name. The first two rows show that a base with or without a trailing
    // slash is joined with exactly one slash. Secteur maps to the path segment "SecteurActivite".
    // The last row shows an empty base and a null entity: the address is the bare operation plus
    // query, and the file name starts with an underscore.
    const Cas cas[] = {
        {"http://h/ws", EntiteWeb::Client, OperationWeb::GetBySynchroWeb, "?_synchroWeb=2",
         "http://h/ws/Client/GetBySynchroWeb?_synchroWeb=2", "Client_GetBySynchroWeb.xml"},
        {"http://h/ws/", EntiteWeb::Produit, OperationWeb::GetByIdWeb, "?PdtIdWeb=7",
         "http://h/ws/Produit/GetByIdWeb?PdtIdWeb=7", "Produit_GetByIdWeb.xml"},
        {"http://h/ws/", EntiteWeb::Secteur, OperationWeb::CreateXML, "?SecIdQD=A",
         "http://h/ws/SecteurActivite/CreateXML?SecIdQD=A", "SecteurActivite_CreateXML.xml"},
        {"http://h/ws/", EntiteWeb::Commercial, OperationWeb::UpdateXML, "?CmlIdQD=B",
         "http://h/ws/Commercial/UpdateXML?CmlIdQD=B", "Commercial_UpdateXML.xml"},
        {"http://h/ws/", EntiteWeb::Template, OperationWeb::DeleteXML, "?TmpIdWeb=3",
         "http://h/ws/Template/DeleteXML?TmpIdWeb=3", "Template_DeleteXML.xml"},
        {"http://h/ws/", EntiteWeb::Template, OperationWeb::EmptyXML, "?TmpIdWeb=3",
         "http://h/ws/Template/EmptyXML?TmpIdWeb=3", "Template_EmptyXML.xml"},
        {"http://h/ws/", EntiteWeb::Template, OperationWeb::CreateDetailXML, "?TmpIdWeb=3&TmpDetail=x",
         "http://h/ws/Template/CreateDetailXML?TmpIdWeb=3&TmpDetail=x", "Template_CreateDetailXML.xml"},
        {"http://h/ws/", EntiteWeb::TauxRemplissage, OperationWeb::UpdateXML, "?TrpDate=2026-01-01",
         "http://h/ws/TauxRemplissage/UpdateXML?TrpDate=2026-01-01", "TauxRemplissage_UpdateXML.xml"},
        {"http://h/ws/", EntiteWeb::GrillePosition, OperationWeb::UpdateXML, "?position=1",
         "http://h/ws/GrillePosition/UpdateXML?position=1", "GrillePosition_UpdateXML.xml"},
        {"", QString(), OperationWeb::GetBySynchroWeb, "?_synchroWeb=1", "GetBySynchroWeb?_synchroWeb=1",
         "_GetBySynchroWeb.xml"},
    };
    for (const Cas& c : cas) {
        // Tags any failure with the expected address, so the failing row can be found in the
        // table.
        SCOPED_TRACE(c.adresse);
        EXPECT_EQ(AdresseRequeteWeb(QString::fromLatin1(c.url), c.entite, c.op, QString::fromLatin1(c.requete)),
                  QString::fromLatin1(c.adresse));
        // The answer file depends only on entity and operation, never on base or query. For
        // example, Template with DeleteXML and Template with EmptyXML share the query
        // "?TmpIdWeb=3" but get different files.
        EXPECT_EQ(FichierReponseWeb(c.entite, c.op),
                  QStringLiteral("/prog/Local/QD3_Tools_Kirvo/") + QString::fromLatin1(c.fichier));
    }
    // The index is the tab number. Tabs 1 to 5 name their entity, and tab 0 and tab 6 (out of
    // range) give an empty name.
    const char* noms[] = {"", "Client", "Produit", "SecteurActivite", "Commercial", "Template", ""};
    for (int k = 0; k <= 6; ++k) EXPECT_EQ(NomEntiteOnglet(k), QString::fromLatin1(noms[k]));
}

// Wires the search's callbacks to test fields. The search reads and writes the status through
// statut, and every enable or disable of the buttons is appended to boutons.
class WebSearchTest : public WebTest {
protected:
    void SetUp() override {
        WebTest::SetUp();
        LiensRechercheWeb l;
        // The search reads its status through this callback, so a case picks the status by
        // assigning statut before the fetch.
        l.statutWeb = [this] { return statut; };
        l.setStatutWeb = [this](int s) { statut = s; };
        // A fetch is expected to push false then true: buttons are disabled during the request and
        // enabled again afterwards.
        l.activerBoutons = [this](bool a) { boutons.push_back(a); };
        // Installed after the base SetUp. The lambdas capture this, so they stay valid only as
        // long as the fixture lives.
        SetLiensRechercheWeb(l);
    }
    int statut = StatutWeb::Cree;
    std::vector<bool> boutons;
};

// For each tab and status, one GetBySynchroWeb request goes to the tab's entity. Its query carries
// the status number, and the grid gets exactly the rows the double holds for that entity and
// status.
TEST_F(WebSearchTest, EachTabFetchesItsEntityOfTheChosenStatusIntoItsGrid) {
    struct Cas {
        int onglet;
        QString entite;
        int statut;
        int lignes;
    };
    const Cas cas[] = {{1, Client, Cree, 2},      {1, Client, Modifie, 1},  {2, Produit, Synchronise, 3},
                       {3, Secteur, Supprime, 1}, {4, Commercial, Cree, 1}, {5, Template, Modifie, 1}};
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.entite.toStdString() + " " + std::to_string(c.statut));
        // Cleared per case so the request list and button calls belong to this fetch alone.
        web.effacerRequetes();
        boutons.clear();
        statut = c.statut;
        // The first argument is the mode. The busy test below shows that modes 0 and 2 fetch
        // nothing.
        EXPECT_TRUE(RechercherSurLeWeb(1, int16_t(c.onglet)));
        const auto r = web.requetes();
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].entite, c.entite);
        EXPECT_EQ(r[0].operation, QStringLiteral("GetBySynchroWeb"));
        // requeteBrute is the query without its leading '?'. For example, status Modifie gives
        // "_synchroWeb=" followed by that status's number.
        EXPECT_EQ(r[0].requeteBrute, QByteArray("_synchroWeb=") + QByteArray::number(c.statut));
        // The user comes from the fixture's options; the credentials test below shows it is read
        // again at each request.
        EXPECT_EQ(r[0].utilisateur, QStringLiteral("kirvo"));
        EXPECT_EQ(int(lignes(c.onglet).size()), c.lignes);
        // A successful fetch leaves its answer file on disk, under the name FichierReponseWeb
        // gives.
        EXPECT_TRUE(QFileInfo::exists(FichierReponseWeb(c.entite, OperationWeb::GetBySynchroWeb)));
        EXPECT_EQ(boutons, (std::vector<bool>{false, true}));
        // The busy flag is cleared again once the fetch returns.
        EXPECT_FALSE(RechercheEnCours);
    }
    // Fetches created clients once more to check cell contents. Column 1 holds the web id, column
    // 2 the name, column 11 the status letter and column 12 its label.
    statut = Cree;
    RechercherSurLeWeb(1, 1);
    const auto rows = lignes(1);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][1], QStringLiteral("102"));
    // A name with '&' and an accented name check that text reaches the grid as the double holds
    // it.
    EXPECT_EQ(rows[0][2], QStringLiteral("Garage du Port & Fils"));
    EXPECT_EQ(rows[0][11], QStringLiteral("C"));
    EXPECT_EQ(rows[0][12], QStringLiteral("Créé"));
    EXPECT_EQ(rows[1][2], QStringLiteral("Café de la Gare"));
    // A successful fetch shows no box.
    EXPECT_TRUE(boites().isEmpty());
}

// Two instances share the program folder: each reads and replaces only its own answers. Under
// instance 2, the list fetch and an exchange write into instance 2's folder and leave instance
// 0's answer of the same entity and operation as it was.
TEST_F(WebSearchTest, AnotherInstanceKeepsItsOwnAnswerFiles) {
    // Instance 0's answers live directly in the default folder; other instances get a subfolder of
    // it.
    const QString dossier0 = DossierApplication + QStringLiteral("Local/QD3_Tools_Kirvo/");
    // Setting the instance number to 2 moves this process's answer folder to "Instance_2/".
    NoInstance = 2;
    EXPECT_EQ(DossierReponsesWeb(), dossier0 + QStringLiteral("Instance_2/"));
    // Two ways of writing a Client answer: the list fetch and a direct exchange, each with its own
    // operation.
    const struct {
        const char* nom;
        QString operation;
        std::function<bool()> requete;
    } cas[] = {
        {"list fetch", OperationWeb::GetBySynchroWeb, [] { return RechercherSurLeWeb(1, 1); }},
        {"exchange", OperationWeb::GetByIdWeb,
         [this] {
             return EchangeWeb(parametres.adresse, Client, OperationWeb::GetByIdWeb, QStringLiteral("?CltIdWeb=101"),
                               QStringLiteral("Lib_Kirvo:SynchroniserPub_01_Client_01"));
         }},
    };
    // A recognisable answer planted in instance 0's folder. It must still be there byte for byte
    // after instance 2's request.
    const QByteArray autre = "<Reponse><Code>0</Code><Result>True</Result><Id>77</Id></Reponse>";
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        // Instance 0's file name is built by hand as folder + "Client_" + operation + ".xml",
        // independently of FichierReponseWeb.
        const QString fichier0 = dossier0 + Client + QLatin1Char('_') + c.operation + QStringLiteral(".xml");
        EcrireFichierTest(fichier0, autre);
        const QString fichier = FichierReponseWeb(Client, c.operation);
        // Same file name, but in instance 2's folder.
        EXPECT_EQ(fichier, DossierReponsesWeb() + QFileInfo(fichier0).fileName());
        EXPECT_TRUE(c.requete());
        // Instance 0's answer is untouched.
        EXPECT_EQ(LireFichierTest(fichier0), autre);
        ASSERT_TRUE(QFileInfo::exists(fichier));
        // Instance 2 wrote its own, different answer.
        EXPECT_NE(LireFichierTest(fichier), autre);
    }
    // Two rows means the grid was filled from instance 2's answer, not from the planted
    // one-element answer.
    EXPECT_EQ(lignes(1).size(), 2u);  // the list read is this instance's own
    EXPECT_TRUE(boites().isEmpty());
}

// Each case starts from a successful fetch that fills two rows, so the empty grid afterwards shows
// that the failure cleared it.
TEST_F(WebSearchTest, FailedFetchReportsOnceEmptiesTheGridAndLeavesNoAnswerFile) {
    struct Cas {
        const char* nom;
        std::function<void(WebDouble&, ParametresWeb&)> preparer;
        bool echecHttp;     // the log line and "Adresse Web non accessible: " (or this box's text)
        const char* boite;  // else: this box (nullptr: none)
        // The log line of a service that answered with an error status or refused the credentials
        // (nullptr: the line of a request without answer).
        const char* ligneStatut = nullptr;
    };
    // The first five cases fail at the HTTP level. The last three get an HTTP answer whose content
    // is unusable.
    const Cas cas[] = {
        {"refused", [](WebDouble& w, ParametresWeb&) { w.programmerPanne({Panne::Refus}); }, true, nullptr},
        {"500 with HTML", [](WebDouble& w, ParametresWeb&) { w.programmerPanne({Panne::Http500Html}); }, true,
         "Le service Web a répondu par une erreur (HTTP 500), la liste n'est pas affichée: ",
         "Err: Lib_Kirvo:RechercherSurLeWeb: Client/GetBySynchroWeb answered HTTP/1.1 500 Internal Server Error: "
         "?_synchroWeb=2"},
        {"connection dropped", [](WebDouble& w, ParametresWeb&) { w.programmerPanne({Panne::Coupure}); }, true,
         nullptr},
        {"time-out",
         [](WebDouble& w, ParametresWeb&) {
             // A 300 ms client limit against a 5000 ms delay makes the request time out. The limit
             // is set back to 3000 at the end of the loop.
             ClientWeb().DelaiMaxMs = 300;
             PanneProgrammee p{Panne::Delai};
             p.delaiMs = 5000;
             w.programmerPanne(p);
         },
         true, nullptr},
        // Refused credentials are an answer, and the log says so.
        {"wrong password", [](WebDouble&, ParametresWeb& p) { p.motDePasse = QStringLiteral("x"); }, true,
         "Identification refusée par le service Web, vérifiez User et Password des options: ",
         "Err: Lib_Kirvo:RechercherSurLeWeb: Client/GetBySynchroWeb answered HTTP/1.1 401 Unauthorized (credentials "
         "refused): ?_synchroWeb=2"},
        {"200 XHTML page", [](WebDouble& w, ParametresWeb&) { w.programmerPanne({Panne::Xhtml200}); }, false, nullptr},
        {"empty body", [](WebDouble& w, ParametresWeb&) { w.programmerPanne({Panne::CorpsVide}); }, false, nullptr},
        {"error code 500",
         [](WebDouble& w, ParametresWeb&) {
             // The HTTP exchange succeeds but the answer carries error code 500. This gives no log
             // line, only the "no data" box.
             PanneProgrammee p{Panne::CodeErreur};
             p.code = 500;
             w.programmerPanne(p);
         },
         false, "Aucunes données dans la basse sur le Net"},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        statut = Cree;
        // Preconditions: the fetch works and fills two rows before the case's failure is
        // programmed.
        ASSERT_TRUE(RechercherSurLeWeb(1, 1));
        ASSERT_EQ(lignes(1).size(), 2u);
        // Clears boxes, log and button calls, so only the failed fetch's effects are checked.
        TestDialogs().shown.clear();
        Listes().ListeLogTemp.clear();
        boutons.clear();
        c.preparer(web, parametres);
        EXPECT_FALSE(RechercherSurLeWeb(1, 1));
        EXPECT_TRUE(lignes(1).empty());
        // Buttons are disabled and enabled again even when the fetch fails.
        EXPECT_EQ(boutons, (std::vector<bool>{false, true}));
        EXPECT_FALSE(RechercheEnCours);
        const QStringList log = lignesLog();
        // A failure without a usable HTTP answer leaves no answer file, shows one box ending with
        // the double's base address, and writes one log line.
        if (c.echecHttp) {
            EXPECT_FALSE(QFileInfo::exists(FichierReponseWeb(Client, OperationWeb::GetBySynchroWeb)));
            // When a case has no box text of its own, the default "not accessible" prefix is
            // expected.
            const QString boite = c.boite ? QString::fromUtf8(c.boite) : QStringLiteral("Adresse Web non accessible: ");
            EXPECT_EQ(boites(), QStringList{boite + web.adresseBase()});
            ASSERT_EQ(log.size(), 1) << log.join('\n').toStdString();
            if (c.ligneStatut) {
                EXPECT_TRUE(log[0].endsWith(QString::fromUtf8(c.ligneStatut))) << log[0].toStdString();
            } else {
                // A request that got no answer is logged with an error number and ends with the
                // source and step 40, not with an HTTP status.
                EXPECT_TRUE(log[0].contains(QStringLiteral("Err: -2147418113 (")));
                EXPECT_TRUE(log[0].endsWith(QStringLiteral(")  Source:Lib_Kirvo:RechercherSurLeWeb:40")));
            }
        } else {
            // Cases that got an answer log nothing. They only show their box, if they have one.
            EXPECT_TRUE(log.isEmpty()) << log.join('\n').toStdString();
            EXPECT_EQ(boites(), c.boite ? QStringList{QString::fromUtf8(c.boite)} : QStringList());
        }
        // Undoes the case's changes (fault, timeout, password) so the next case's opening fetch
        // succeeds.
        web.annulerPannes();
        ClientWeb().DelaiMaxMs = 3000;
        parametres.motDePasse = QStringLiteral("secret");
    }
}

// A user and password written into the options' address: the list fetch's boxes name the address
// without them, however it is spelled, and so do the log's lines.
TEST_F(WebSearchTest, TheListFetchBoxesNeverShowThePassword) {
    // host:port without the scheme, so the credentials can be inserted into differently spelled
    // addresses.
    const QString hote = web.adresseBase().mid(QStringLiteral("http://").size());
    const QString erreur =
        QStringLiteral("Le service Web a répondu par une erreur (HTTP 500), la liste n'est pas affichée: ");
    const QString injoignable = QStringLiteral("Adresse Web non accessible: ");
    // Each row gives an address with user "gerant" and a password, and the exact box text
    // expected. In each box the credentials become "***@" while the address keeps its own
    // spelling.
    const struct {
        const char* nom;
        bool panne500;
        QString adresse;
        QString boite;
    } cas[] = {
        {"an error status", true, QStringLiteral("http://gerant:Mdp-Zq@") + hote,
         erreur + QStringLiteral("http://***@") + hote},
        {"three slashes", false, QStringLiteral("http:///gerant:Mdp-Zq@") + hote,
         injoignable + QStringLiteral("http:///***@") + hote},
        {"no slash", false, QStringLiteral("http:gerant:Mdp-Zq@") + hote,
         injoignable + QStringLiteral("http:***@") + hote},
        {"protocol-relative", false, QStringLiteral("//gerant:Mdp-Zq@") + hote,
         injoignable + QStringLiteral("//***@") + hote},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        TestDialogs().shown.clear();
        Listes().ListeLogTemp.clear();
        // Only the first case reaches the double and gets an error status. The other spellings
        // give the unreachable box.
        if (c.panne500) web.programmerPanne({Panne::Http500Html});
        parametres.adresse = c.adresse;
        EXPECT_FALSE(RechercherSurLeWeb(1, 1));
        // Compared as one joined string, so a second box would also fail the check.
        EXPECT_EQ(boites().join('\n').toStdString(), c.boite.toStdString());
        const QStringList log = lignesLog();
        EXPECT_EQ(log.size(), 1) << log.join('\n').toStdString();
        // "Zq" occurs only in the password, so any log line containing it would show the password.
        EXPECT_TRUE(log.filter(QStringLiteral("Zq")).isEmpty()) << log.join('\n').toStdString();
        // The address is not restored because every case sets its own.
        web.annulerPannes();
    }
}

// Covers three refusals: while a fetch is already running, while a synchronisation runs on the
// tab, and for an invalid mode or tab.
TEST_F(WebSearchTest, RefusedWhileBusyAndSilentWithoutAList) {
    RechercherSurLeWeb(1, 1);
    web.effacerRequetes();
    // Pretends a fetch is already running.
    RechercheEnCours = true;
    EXPECT_FALSE(RechercherSurLeWeb(1, 2));
    EXPECT_EQ(boites(), QStringList{QStringLiteral("Recherche en cours, veuillez patienter.")});
    EXPECT_EQ(TestDialogs().shown[0].style, Mb::OKOnly | Mb::Question);
    // The refusal leaves the flag as it was, since it belongs to the fetch already running.
    EXPECT_TRUE(RechercheEnCours);
    RechercheEnCours = false;

    TestDialogs().shown.clear();
    // A synchronisation running on tab 1 blocks the user's fetch and shows the activity message.
    // The grid stays empty.
    SynchroEnCours[1] = true;
    EXPECT_FALSE(RechercherSurLeWeb(1, 1));
    EXPECT_EQ(boites(), QStringList{MessageActiviteEnCours()});
    EXPECT_TRUE(lignes(1).empty());
    // The synchronisation's own fetch runs.
    EXPECT_TRUE(RechercherListeWeb(1, Modifie));
    EXPECT_EQ(statut, int(Modifie));
    EXPECT_EQ(lignes(1).size(), 1u);
    SynchroEnCours[1] = false;
    // Only the synchronisation's fetch reached the double.
    EXPECT_EQ(web.nombreRequetes(), 1);

    web.effacerRequetes();
    boutons.clear();
    // Mode 0, tab 0, tab 6 (past the last entity) and mode 2 are all refused without a request.
    for (auto [mode, onglet] : {std::pair{0, 1}, std::pair{1, 0}, std::pair{1, 6}, std::pair{2, 1}}) {
        EXPECT_FALSE(RechercherSurLeWeb(int16_t(mode), int16_t(onglet)));
    }
    EXPECT_EQ(web.nombreRequetes(), 0);
    // Four calls with two button calls each: the buttons are toggled even when nothing is fetched.
    EXPECT_EQ(boutons.size(), 8u);
    EXPECT_FALSE(RechercheEnCours);
}

// The program closes while the fetch waits for its answer and takes the HTTP client with it (as
// the hidden window's unload does): the fetch ends failed, puts no box to the closing program,
// and leaves its flag and grid clear.
TEST_F(WebSearchTest, ProgramClosingDuringTheFetchEndsItWithoutABox) {
    // A client the test owns, so the timer can delete it while the fetch is waiting.
    auto* c = new ClientHttp;
    c->DelaiMaxMs = 3000;
    InstallerClientWeb(c);
    // A 1500 ms delay is longer than the 100 ms timer and shorter than the 3000 ms limit, so the
    // close happens while the answer is still awaited.
    PanneProgrammee lent{Panne::Delai};
    lent.delaiMs = 1500;
    web.programmerPanne(lent);
    // The timer can only fire if the fetch keeps the event loop running while it waits. The
    // closing flag is set before the client is uninstalled and deleted.
    QTimer::singleShot(100, [c] {
        bFermetureEnCours = true;
        InstallerClientWeb(nullptr);
        delete c;
    });
    EXPECT_FALSE(RechercherSurLeWeb(1, 1));
    // No box is shown to a program that is closing.
    EXPECT_TRUE(boites().isEmpty()) << boites().join('\n').toStdString();
    EXPECT_FALSE(RechercheEnCours);
    EXPECT_TRUE(lignes(1).empty());
    EXPECT_FALSE(QFileInfo::exists(FichierReponseWeb(Client, OperationWeb::GetBySynchroWeb)));
}

// The first exchange carries the options' user with no prior list fetch. The second carries the
// user as changed in the options just before it.
TEST_F(WebTest, CredentialsOfTheOptionsGoWithEveryRequestAsTheyStandNow) {
    // No list fetch before: the request still carries them.
    EXPECT_TRUE(EchangeWeb(parametres.adresse, Client, OperationWeb::GetByIdWeb, QStringLiteral("?CltIdWeb=101"),
                           QStringLiteral("Lib_Kirvo:SynchroniserPub_01_Client_01")));
    parametres.utilisateur = QStringLiteral("autre");
    // The double's accepted credentials are changed to match, so the second request is also
    // accepted.
    web.setIdentifiants(QStringLiteral("autre"), QStringLiteral("secret"));
    EXPECT_TRUE(EchangeWeb(parametres.adresse, Client, OperationWeb::GetByIdWeb, QStringLiteral("?CltIdWeb=101"),
                           QStringLiteral("Lib_Kirvo:SynchroniserPub_01_Client_01")));
    const auto r = web.requetes();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].utilisateur, QStringLiteral("kirvo"));
    EXPECT_EQ(r[1].utilisateur, QStringLiteral("autre"));
}

// A request the service answered with an error status is told apart from one that got no answer:
// its line names the status and the request; neither leaves an answer file or shows a box.
TEST_F(WebTest, FailedExchangeIsLoggedOnceWithItsStepAndLeavesNoAnswer) {
    const struct {
        const char* nom;
        std::function<void()> preparer;
        int statut;         // StatutErreurService afterwards
        const char* ligne;  // the end of the one log line
    } cas[] = {
        {"500", [&] { web.programmerPanne({Panne::Http500Html}); }, 500,
         "Err: Lib_Kirvo:SynchroniserPub_01_Client_01: Client/CreateXML answered HTTP/1.1 500 Internal Server Error: "
         "?CltIdQD=X"},
        {"refused", [&] { web.programmerPanne({Panne::Refus}); }, 0,
         ")  Source:Lib_Kirvo:SynchroniserPub_01_Client_01:0"},
        {"credentials refused", [&] { parametres.motDePasse = QStringLiteral("faux"); }, 0,
         "Err: Lib_Kirvo:SynchroniserPub_01_Client_01: Client/CreateXML answered HTTP/1.1 401 Unauthorized "
         "(credentials refused): ?CltIdQD=X"},
    };
    // One file for every case. A stale answer is planted before each case so that its removal
    // shows.
    const QString fichier = FichierReponseWeb(Client, OperationWeb::CreateXML);
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        Listes().ListeLogTemp.clear();
        EcrireFichierTest(fichier, "<Reponse><Code>0</Code><Result>True</Result><Id>77</Id></Reponse>");
        c.preparer();
        EXPECT_FALSE(EchangeWeb(parametres.adresse, Client, OperationWeb::CreateXML, QStringLiteral("?CltIdQD=X"),
                                QStringLiteral("Lib_Kirvo:SynchroniserPub_01_Client_01")));
        // Only the 500 case records an HTTP status. A refused connection and refused credentials
        // leave 0.
        EXPECT_EQ(StatutErreurService(), c.statut);
        // True only for the case whose password the double rejects.
        EXPECT_EQ(IdentificationRefusee(), QByteArray(c.nom) == "credentials refused");
        // A failed exchange removes the stale answer, whatever the cause.
        EXPECT_FALSE(QFileInfo::exists(fichier));
        const QStringList log = lignesLog();
        ASSERT_EQ(log.size(), 1) << log.join('\n').toStdString();
        EXPECT_TRUE(log[0].endsWith(QString::fromUtf8(c.ligne))) << log[0].toStdString();
        EXPECT_TRUE(boites().isEmpty());
        web.annulerPannes();
        // Restores the password the fixture's double accepts.
        parametres.motDePasse = QStringLiteral("secret");
    }
}

// The service carries out a request and its connection then breaks before any answer: every
// request that changes the web reaches it once, its work done once, and the exchange fails as one
// without an answer, naming the broken connection. A request that only reads is sent again and
// answered.
TEST_F(WebTest, AWriteCarriedOutWhoseConnectionBreaksReachesTheServiceOnce) {
    // Adds a template to the double for the template cases. The product and commercial ids come
    // from the double's seed data.
    const int modele = web.ajouter(
        Template, Element{0, QStringLiteral("M"), {{QStringLiteral("TmpNom"), QStringLiteral("M")}}, Synchronise, {}});
    const int produit = web.elements(Produit).front().idWeb;
    const int commercial = web.elements(Commercial).front().idWeb;
    struct Cas {
        QString entite, operation, requete;
        std::function<bool()> fait;  // its work is done on the web
    };
    // Each write has a check that its work is done on the web. The checks are also built so that
    // doing the work twice would show.
    const Cas ecritures[] = {
        {Client, OperationWeb::CreateXML, QStringLiteral("?CltIdQD=NOUVEAU&CltNom=Nouveau"),
         [&] {
             // Exactly one client with this QD id: the create was carried out once, not repeated
             // by a resend.
             int n = 0;
             for (const Element& e : web.elements(Client)) n += e.idQD == QStringLiteral("NOUVEAU");
             return n == 1;
         }},
        {Produit, OperationWeb::UpdateXML, QStringLiteral("?PdtIdQD=P&PdtNom=Autre&PdtIdWeb=%1").arg(produit),
         [&] {
             return web.element(Produit, produit)->champs.value(QStringLiteral("PdtNom")) == QStringLiteral("Autre");
         }},
        {Commercial, OperationWeb::DeleteXML, QStringLiteral("?CmlIdWeb=%1").arg(commercial),
         [&] { return !web.element(Commercial, commercial); }},
        {Template, OperationWeb::CreateDetailXML, QStringLiteral("?TmpIdWeb=%1&TmpDetail=110012000000").arg(modele),
         [&] {
             // The detail "x" from the re-added template, followed by the one detail this request
             // appended.
             return web.element(Template, modele)->details ==
                    QStringList({QStringLiteral("x"), QStringLiteral("110012000000")});
         }},
        {Template, OperationWeb::EmptyXML, QStringLiteral("?TmpIdWeb=%1").arg(modele),
         [&] { return web.element(Template, modele)->details.isEmpty(); }},
        {EntiteWeb::TauxRemplissage, OperationWeb::UpdateXML,
         QStringLiteral("?TrpDate=2026-01-05&TrpStation=01&TrpNature=1&TrpTaux=50"),
         [&] { return web.tauxRemplissage().size() == 1; }},
        {EntiteWeb::TauxRemplissage, OperationWeb::DeleteXML, QStringLiteral("?TrpDate=2026-01-05&TrpStation=01"),
         [&] { return web.tauxRemplissage().isEmpty(); }},
        {EntiteWeb::GrillePosition, OperationWeb::UpdateXML, QStringLiteral("?position=0107000"),
         [&] { return web.grillePositions() == QStringList{QStringLiteral("0107000")}; }},
    };
    // Two kinds of break: a connection closed without answer, and one reset after the work is
    // done.
    for (const Panne casse : {Panne::ExecuteeSansReponse, Panne::ExecuteeReset}) {
        SCOPED_TRACE(casse == Panne::ExecuteeReset ? "reset" : "closed");
        for (const Cas& c : ecritures) {
            SCOPED_TRACE((c.entite + QLatin1Char('/') + c.operation).toStdString());
            // Each case undone first, so that its work shows again.
            web.vider();
            web.graineExemple();
            web.ajouter(Template, Element{modele, QStringLiteral("M"), {}, Synchronise, {QStringLiteral("x")}});
            web.effacerRequetes();
            Listes().ListeLogTemp.clear();
            web.programmerPanne({casse});
            EXPECT_FALSE(EchangeWeb(parametres.adresse, c.entite, c.operation, c.requete,
                                    QStringLiteral("Lib_Kirvo:SynchroniserPub_01_Client_01")));
            // One request only: a write whose connection broke is not sent again.
            EXPECT_EQ(web.nombreRequetes(), 1);
            EXPECT_TRUE(c.fait());
            // No HTTP status was received, so none is recorded.
            EXPECT_EQ(StatutErreurService(), 0);
            // A failed exchange leaves no answer file.
            EXPECT_FALSE(QFileInfo::exists(FichierReponseWeb(c.entite, c.operation)));
            const QStringList log = lignesLog();
            ASSERT_EQ(log.size(), 1);
            // The log line names the connection closed by the server.
            EXPECT_TRUE(log[0].contains(QStringLiteral("(Connexion fermée par le serveur"))) << log[0].toStdString();
            web.annulerPannes();
        }
        // Reads have no check, because they change nothing on the web.
        const Cas lectures[] = {
            {Client, OperationWeb::GetBySynchroWeb, QStringLiteral("?_synchroWeb=2"), nullptr},
            {Produit, OperationWeb::GetByIdWeb, QStringLiteral("?PdtIdWeb=%1").arg(produit), nullptr},
            {EntiteWeb::GrillePosition, OperationWeb::GetXML, QString(), nullptr},
        };
        for (const Cas& c : lectures) {
            SCOPED_TRACE((c.entite + QLatin1Char('/') + c.operation).toStdString());
            web.effacerRequetes();
            web.programmerPanne({casse});
            EXPECT_TRUE(EchangeWeb(parametres.adresse, c.entite, c.operation, c.requete,
                                   QStringLiteral("Lib_Kirvo:SynchroniserPub_01_Client_01")));
            // Two requests: the first broke and the second was answered. The answer file shows
            // code 0.
            EXPECT_EQ(web.nombreRequetes(), 2);
            EXPECT_TRUE(LireFichierTest(FichierReponseWeb(c.entite, c.operation)).contains("<Code>0</Code>"));
            web.annulerPannes();
        }
    }
}

// A service that redirects elsewhere: the log says where the request went (its secret values
// masked), the other server gets no credentials, and its refusal is told as a refusal of the
// credentials that names it.
TEST_F(WebTest, ARedirectToAnotherServerIsLoggedAndGetsNoCredentials) {
    // Declares the query key whose value must be masked in the log.
    DeclarerCleSecrete(QStringLiteral("CmlUserPassword"));
    // A local server that answers every request with a 302 pointing at the double under the same
    // path.
    QTcpServer renvoi;
    ASSERT_TRUE(renvoi.listen(QHostAddress::LocalHost));
    const QString base = web.adresseBase();
    QObject::connect(&renvoi, &QTcpServer::newConnection, &renvoi, [&renvoi, base] {
        while (QTcpSocket* s = renvoi.nextPendingConnection())
            QObject::connect(s, &QTcpSocket::readyRead, s, [s, base] {
                const QByteArray ligne = s->readAll();
                // Takes the path from the request line, from just after the '/' before
                // "Commercial/" up to the next space. For example, "…
                // /Commercial/UpdateXML?CmlIdWeb=3… HTTP/1.1" gives
                // "Commercial/UpdateXML?CmlIdWeb=3…".
                const qsizetype debut = ligne.indexOf("/Commercial/");
                const QByteArray chemin = ligne.mid(debut + 1, ligne.indexOf(' ', debut) - debut - 1);
                s->write("HTTP/1.1 302 Found\r\nLocation: " + base.toLatin1() + chemin +
                         "\r\nContent-Length: 0\r\n\r\n");
            });
    });
    // The options now point at the redirecting server instead of the double.
    parametres.adresse = QStringLiteral("http://127.0.0.1:%1/").arg(renvoi.serverPort());
    Listes().ListeLogTemp.clear();
    EXPECT_FALSE(EchangeWeb(parametres.adresse, Commercial, OperationWeb::UpdateXML,
                            QStringLiteral("?CmlIdWeb=3&CmlUserPassword=abc&CmlTel1=1"),
                            QStringLiteral("Lib_Kirvo:SynchroniserPub_04_Commercial_01")));
    // The double refuses the redirected request, and this counts as refused credentials.
    EXPECT_TRUE(IdentificationRefusee());
    ASSERT_FALSE(web.requetes().empty());
    // The request that reached the other server carried no user.
    EXPECT_TRUE(web.requetes().back().utilisateur.isEmpty());
    const QString log = lignesLog().join('\n');
    // The redirect target is logged with the secret value replaced by "***".
    EXPECT_TRUE(log.contains(QStringLiteral("HTTP redirect to ") + base +
                             QStringLiteral("Commercial/UpdateXML?CmlIdWeb=3&CmlUserPassword=***&CmlTel1=1")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("answered HTTP/1.1 401 Unauthorized (") + base)) << log.toStdString();
    // The user's credentials may be right: the log and the box say where they were asked for.
    EXPECT_TRUE(
        log.contains(QStringLiteral("answered HTTP/1.1 401 Unauthorized (") + base +
                     QStringLiteral("Commercial/UpdateXML?CmlIdWeb=3&CmlUserPassword=***&CmlTel1=1) (the service "
                                    "redirected there, to a server that asks for credentials the program does "
                                    "not send to another server)")))
        << log.toStdString();
    // The stop cause names the redirect instead of blaming the user's credentials.
    EXPECT_EQ(CauseArretService(true),
              QStringLiteral("credentials asked by another server the web service redirected to (HTTP 401)"));
    // The secret value itself never reaches the log.
    EXPECT_FALSE(log.contains(QStringLiteral("abc"))) << log.toStdString();
    TestDialogs().shown.clear();
    // The box for the unreachable service names the redirect target and the options' address.
    SignalerServiceInjoignable(parametres.adresse);
    ASSERT_EQ(TestDialogs().shown.size(), 1u);
    const QString boite = TestDialogs().shown[0].prompt;
    // The address where it went, without its query (the request's values, secret ones among them).
    EXPECT_TRUE(boite.startsWith(QStringLiteral("Le service Web a redirigé la requête vers ") + base +
                                 QStringLiteral("Commercial/UpdateXML, qui")))
        << boite.toStdString();
    EXPECT_TRUE(boite.endsWith(QStringLiteral(", qui demande une identification: le programme n'envoie pas User et "
                                              "Password des options à un autre serveur. Adresse Web des options: ") +
                               parametres.adresse))
        << boite.toStdString();
}

}  // namespace
