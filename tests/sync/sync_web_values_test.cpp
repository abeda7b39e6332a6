// Web values that the local fields cannot hold whole (longer than the field, or with characters
// outside the record's code page) are stored as far as they fit, and no request of the program
// shortens or damages them on the web: not the acknowledgement of the import, not the audit, not
// a later replay. And an acknowledgement the web applied but whose answer was lost does not leave
// the record unsynchronised.
#include "sync_fixture.h"

#include "database/btrieve.h"
#include "database/change_journal.h"
#include "database/record_layouts.h"
#include "entities/advertising_drivers.h"
#include "fill/nomenclature.h"
#include "foundation/conversions.h"
#include "foundation/globals.h"
#include "grids/web_lists.h"
#include "platform/cp1252.h"
#include "sync/sync_engine.h"
#include "sync/web_requests.h"
#include "platform/record_manager.h"
#include "support/nomenclature_files.h"

#include <QRegularExpression>
#include <algorithm>

using double_web::Panne;
using double_web::PanneProgrammee;

namespace {

using Champs = QMap<QString, QString>;

struct Famille {
    const FamilleTest* f;
    // Values as people write them, longer than their fields or outside the code page; the name
    // field among them.
    Champs longues;
    // Values that fit their fields exactly: nothing to keep beside the record, nothing logged.
    Champs exactes;
    // Values that must never reach the log.
    QStringList secrets;
    // Texts the web holds after blanks as wide as their field: the field holds only blanks, and
    // the family would send its stand-in for a blank field.
    Champs apresBlancs;
};

void PrintTo(const Famille& c, std::ostream* os) { *os << c.f->nomDeTest; }

const QString k30 = QStringLiteral("Transports Frigorifiques Kerne");  // 30 characters

const Famille kFamilles[] = {
    {&FamilleTestClient(),
     {{QStringLiteral("CltNom"), QStringLiteral("Établissements Le Bihan et Fils, Menuiserie et Charpente")},
      {QStringLiteral("CltContactTel1"), QStringLiteral("+33 2 98 69 00 00")},
      {QStringLiteral("CltContactEmail"), QStringLiteral("contact.commercial@etablissements-le-bihan-menuiserie.fr")},
      {QStringLiteral("CltContact"), QStringLiteral("Łukasz Nowak")}},
     {{QStringLiteral("CltNom"), k30},
      {QStringLiteral("CltContactTel1"), QStringLiteral("+33 298690000 0")},
      {QStringLiteral("CltVille"), QStringLiteral("Quimper")}},
     {},
     {{QStringLiteral("CltNom"), QStringLiteral("Dupont Frères")},
      {QStringLiteral("CltContact"), QStringLiteral("Jean Dupont")}}},
    {&FamilleTestProduit(),
     {{QStringLiteral("PdtLibelle"), QStringLiteral("Cidre brut fermier de Cornouaille, 75 cl AOP")},
      {QStringLiteral("PdtFamille"), QStringLiteral("012")},
      // No field holds the label; the local one of the cut code would be another code's.
      {QStringLiteral("PdtNomenclatureLib"), QStringLiteral("Boissons / cidres et poirés (012)")}},
     {{QStringLiteral("PdtLibelle"), k30}, {QStringLiteral("PdtFamille"), QStringLiteral("01")}},
     {},
     {{QStringLiteral("PdtLibelle"), QStringLiteral("Cidre brut")}}},
    {&FamilleTestSecteur(),
     {{QStringLiteral("SecLibelle"), QStringLiteral("Agroalimentaire et produits de la mer frais")}},
     {{QStringLiteral("SecLibelle"), k30}},
     {},
     {{QStringLiteral("SecLibelle"), QStringLiteral("Agroalimentaire")}}},
    {&FamilleTestCommercial(),
     {{QStringLiteral("CmlNom"), QStringLiteral("Le Goff-Kerhervé de la Villemarqué-Penhoët")},
      {QStringLiteral("CmlUserId"), QStringLiteral("marie-helene.le-goff-kerherve.quimper")},
      {QStringLiteral("CmlUserPassword"), QStringLiteral("Kv9#rT2!mQ8$zL4@pW7&nB3*xF6^hJ1%dS5(gY0)")},
      {QStringLiteral("CmlTel1"), QStringLiteral("+33 6 12 34 56 78")}},
     {{QStringLiteral("CmlNom"), k30},
      {QStringLiteral("CmlUserPassword"), QStringLiteral("Kv9#rT2!mQ8$zL4@pW7&nB3*xF6^hJ")}},
     {QStringLiteral("marie-helene"), QStringLiteral("Kv9#rT2")},
     {{QStringLiteral("CmlNom"), QStringLiteral("Le Goff")}, {QStringLiteral("CmlUserId"), QStringLiteral("mlegoff")}}},
};

class WebValues : public FamillesSyncTest<Famille> {
protected:
    // The local field of a web field of the family, from the list's table; none for a field the
    // imports do not write.
    TexteEnreg champ(const QString& balise) const {
        const FamilleTest& f = *GetParam().f;
        auto chercher = [&](const auto& liste) {
            for (const auto& c : liste.colonnes)
                if (c.balise && balise == QLatin1String(c.balise) && c.enreg.donnees) return c.enreg;
            return TexteEnreg{};
        };
        if (f.entite == double_web::Client) return chercher(ListeWebClients());
        if (f.entite == double_web::Produit) return chercher(ListeWebProduits());
        if (f.entite == double_web::Secteur) return chercher(ListeWebSecteurs());
        return chercher(ListeWebCommerciaux());
    }
    // Its text in the buffer (the record read last), trimmed.
    QString champLocal(const QString& balise) const {
        const TexteEnreg c = champ(balise);
        return c.donnees ? TrimBlancs(LireTexte(c.donnees, c.taille)) : QString();
    }
    int largeur(const QString& balise) const { return champ(balise).taille; }
    QStringList lignesCoupes() const { return lignesLog().filter(QStringLiteral("kept whole on the web")); }
    // The values as the web lists them: each text after blanks as wide as its field.
    Champs apresBlancs() const {
        Champs v;
        for (auto it = GetParam().apresBlancs.begin(); it != GetParam().apresBlancs.end(); ++it)
            v[it.key()] = QString(largeur(it.key()), QLatin1Char(' ')) + it.value();
        return v;
    }
    // The texts kept beside the record of that code; with perdre, removed (as when the file is put
    // back from a copy, or its store rebuilt).
    std::vector<BtrAnnexe> textesGardes(const QString& code, bool perdre = false) {
        const FamilleTest& f = *GetParam().f;
        std::vector<BtrAnnexe> a;
        EXPECT_TRUE(lireTampon(f.fichier, code, f.largeur)) << code.toStdString();
        EXPECT_EQ(BtrLireAnnexes(PosBlk(0, 0, f.fichier).data(), a), 0);
        if (perdre) {
            for (const BtrAnnexe& t : a)
                EXPECT_EQ(BtrEcrireAnnexe(PosBlk(0, 0, f.fichier).data(), t.position, t.longueur, nullptr), 0);
        }
        return a;
    }
    // An item created on the web with the family's long values, imported, then the texts kept
    // beside its record lost; its web id, the record's code in code.
    int importeSansTextes(QString& code) {
        const Famille& c = GetParam();
        const FamilleTest& f = *c.f;
        const int id = webItem(f, QString(), c.longues.value(f.champNomWeb), double_web::Cree, c.longues);
        f.pilote(url);
        code = double_.element(f.entite, id)->idQD.trimmed();
        EXPECT_FALSE(textesGardes(code, true).empty());
        return id;
    }
    // Another program of the suite writes the record again and leaves its journal entry.
    void changerAilleurs(const QString& code) {
        const FamilleTest& f = *GetParam().f;
        ASSERT_TRUE(lireTampon(f.fichier, code, f.largeur));
        QString k = Calibre(code, QStringLiteral(" "), f.largeur);
        BTRieve(0, BtrOp::Update, k, 0, int16_t(f.fichier), 1, QStringLiteral("test"));
        ASSERT_EQ(BtrStatus, 0);
        entree('P', 1, code, 'M', lireLocal(f, code).idWeb, f.fichier);
    }
    // Ends a run's traffic whatever the machine's pace: the program's connections are closed, so
    // nothing it has queued leaves afterwards, then the double stops, which first takes or drops
    // every request already on its way, and starts again on its port. Returns how many requests
    // the double received beyond those the program made since `faites` was read: copies that the
    // network layer may send on its own of a request whose answer was cut.
    int finirTrafic(qint64 faites) {
        ClientWeb().fermerConnexions();
        const quint16 port = double_.port();
        double_.arreter();
        QString erreur;
        EXPECT_TRUE(double_.demarrer(port, &erreur)) << erreur.toStdString();
        return int(double_.requetes().size()) - int(ClientWeb().nombreRequetes() - faites);
    }
    // The family's UpdateXML and CreateXML requests since the last call (their queries decoded).
    std::vector<double_web::Requete> ecritures() {
        std::vector<double_web::Requete> r;
        for (const double_web::Requete& q : double_.requetes())
            if (q.entite == GetParam().f->entite &&
                (q.operation == QStringLiteral("UpdateXML") || q.operation == QStringLiteral("CreateXML")))
                r.push_back(q);
        double_.effacerRequetes();
        return r;
    }
};

// Created on the web and modified on the web, beside a control item whose values fit exactly: the
// web keeps every value whole, the record holds what fits, each cut field has its one log line
// (never a user id's or a password's value), and the runs after send nothing, the audit included.
TEST_P(WebValues, LongWebValuesStayWholeOnTheWeb) {
    const Famille& c = GetParam();
    const FamilleTest& f = *c.f;
    const QString nomLong = c.longues.value(f.champNomWeb);
    const int idCree = webItem(f, QString(), nomLong, double_web::Cree, c.longues);
    const int idModifie = webItem(f, QStringLiteral("M1"), nomLong, double_web::Modifie, c.longues);
    local(f, QStringLiteral("M1"), QStringLiteral("Ancien nom"), 'O', 'O', idModifie);
    const int idExact = webItem(f, QString(), c.exactes.value(f.champNomWeb), double_web::Cree, c.exactes);

    f.pilote(url);

    for (const auto& [id, valeurs] :
         {std::pair{idCree, c.longues}, std::pair{idModifie, c.longues}, std::pair{idExact, c.exactes}}) {
        SCOPED_TRACE(id);
        const auto w = double_.element(f.entite, id);
        ASSERT_TRUE(w.has_value());
        EXPECT_EQ(w->statut, double_web::Synchronise);
        const QString code = w->idQD.trimmed();
        const EnregLocal l = lireLocal(f, code);
        ASSERT_TRUE(l.existe) << code.toStdString();
        EXPECT_EQ(l.etat, QStringLiteral("O"));
        for (auto it = valeurs.begin(); it != valeurs.end(); ++it) {
            SCOPED_TRACE(it.key().toStdString());
            EXPECT_EQ(w->champs.value(it.key()), it.value());
            if (!champ(it.key()).donnees) continue;
            // The record holds what fits: the start of the text, a character outside the code
            // page replaced.
            EXPECT_EQ(champLocal(it.key()), TrimBlancs(FromCp1252(ToCp1252(it.value().left(largeur(it.key()))))));
        }
    }
    // One line for each field cut or damaged, of the two items that carry them.
    int attendues = 0;
    for (auto it = c.longues.begin(); it != c.longues.end(); ++it)
        if (champ(it.key()).donnees && (it.value().size() > largeur(it.key()) || it.value().contains(QChar(0x141))))
            ++attendues;
    const QStringList coupes = lignesCoupes();
    EXPECT_EQ(coupes.size(), 2 * attendues) << coupes.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(coupes.filter(QStringLiteral("IdWeb: [") + QString::number(idExact) + QLatin1Char(']')).size(), 0);
    for (const QString& s : c.secrets) EXPECT_TRUE(coupes.filter(s).isEmpty()) << s.toStdString();
    if (f.entite == double_web::Commercial) {
        EXPECT_TRUE(lignesLog().filter(c.longues.value(QStringLiteral("CmlUserPassword"))).isEmpty());
    }

    // In step: the next runs (audit and replay) leave the web's values as they are.
    ecritures();
    f.pilote(url);
    f.pilote(url);
    EXPECT_TRUE(ecritures().empty());
    for (const int id : {idCree, idModifie})
        for (auto it = c.longues.begin(); it != c.longues.end(); ++it)
            EXPECT_EQ(double_.element(f.entite, id)->champs.value(it.key()), it.value()) << it.key().toStdString();
}

// The audit finds the web's whole name against the local cut on a record that never kept the
// web's text (written before, or by another program): the same name, nothing re-sent.
TEST_P(WebValues, TheAuditTakesALocalCutForTheWebsName) {
    const Famille& c = GetParam();
    const FamilleTest& f = *c.f;
    const QString nomLong = c.longues.value(f.champNomWeb);
    const int id = webItem(f, QStringLiteral("A1"), nomLong, double_web::Synchronise, c.longues);
    local(f, QStringLiteral("A1"), nomLong, 'O', 'O', id);
    ecritures();

    etape(f, 6);
    etape(f, 2);

    EXPECT_TRUE(ecritures().empty());
    EXPECT_EQ(double_.element(f.entite, id)->champs.value(f.champNomWeb), nomLong);
}

// Values longer than their fields, and values after blanks as wide as their field (the field holds
// only blanks, where the family would send its stand-in): the acknowledgement keeps them on the
// web. Then the texts kept beside the record are lost: one clean run learns them again from the
// web's lists without a request, and the replay of a change made elsewhere sends the web's values.
TEST_P(WebValues, TheWebKeepsItsValuesThroughLostTextsAndAReplay) {
    const Famille& c = GetParam();
    const FamilleTest& f = *c.f;
    for (const Champs& valeurs : {c.longues, apresBlancs()}) {
        SCOPED_TRACE(valeurs.value(f.champNomWeb).toStdString());
        const int id = webItem(f, QString(), valeurs.value(f.champNomWeb), double_web::Cree, valeurs);
        const auto verifier = [&](const QMap<QString, QString>& web) {
            for (auto it = valeurs.begin(); it != valeurs.end(); ++it)
                EXPECT_EQ(TrimBlancs(web.value(it.key())), TrimBlancs(it.value())) << it.key().toStdString();
        };
        f.pilote(url);
        const QString code = double_.element(f.entite, id)->idQD.trimmed();
        verifier(double_.element(f.entite, id)->champs);
        const size_t gardes = textesGardes(code, true).size();
        ASSERT_GT(gardes, 0u);
        ASSERT_TRUE(textesGardes(code).empty());
        ecritures();

        f.pilote(url);
        EXPECT_TRUE(ecritures().empty());
        EXPECT_EQ(textesGardes(code).size(), gardes);

        changerAilleurs(code);
        etape(f, 2);
        const std::vector<double_web::Requete> w = ecritures();
        ASSERT_EQ(w.size(), 1u);
        QMap<QString, QString> envoye;
        for (const auto& [cle, valeur] : w[0].parametres) envoye[cle] = valeur;
        verifier(envoye);
        verifier(double_.element(f.entite, id)->champs);
    }
}

// A field changed locally after its text was lost is not the web's cut: nothing is kept for it, and
// the audit sends the local value.
TEST_P(WebValues, ALocalValueThatDiffersIsNotTakenForTheWebs) {
    const FamilleTest& f = *GetParam().f;
    const QString nomLong = GetParam().longues.value(f.champNomWeb);
    QString code;
    const int id = importeSansTextes(code);
    ASSERT_TRUE(lireTampon(f.fichier, code, f.largeur));
    const TexteEnreg nom = champ(f.champNomWeb);
    EcrireTexte(nom.donnees, nom.taille, QStringLiteral("Nom local"));
    QString k = Calibre(code, QStringLiteral(" "), f.largeur);
    // Written as another program would, with no journal entry of its own to send.
    BTRieve(0, BtrOp::Update, k, 0, int16_t(f.fichier), 1, QStringLiteral("test"));
    ASSERT_EQ(BtrStatus, 0);
    ecritures();

    f.pilote(url);
    f.pilote(url);

    for (const BtrAnnexe& a : textesGardes(code))
        EXPECT_FALSE(a.longueur == nom.taille && a.texte == nomLong) << a.position;
    ASSERT_TRUE(double_.element(f.entite, id).has_value());
    EXPECT_EQ(double_.element(f.entite, id)->champs.value(f.champNomWeb), QStringLiteral("Nom local"));
}

// The record lost its texts, and another program changes its name while the local pass asks the web
// for the item: what the pass read held the web's cut, the stored record no longer does. The web's
// name is not kept beside the local one, and no line says it was.
TEST_P(WebValues, ARecordChangedWhileTheWebIsAskedLearnsNothing) {
    const FamilleTest& f = *GetParam().f;
    QString code;
    importeSansTextes(code);
    const TexteEnreg nom = champ(f.champNomWeb);
    const qsizetype position = nom.donnees - static_cast<const char*>(EnregFichier(f.fichier)->Donnees);

    const auto requete = AccesWeb().requete;
    bool change = false;
    AccesWeb().requete = [&, requete](const FamilleSynchro& fs, const QString& u, const QString& op, const QString& q,
                                      const char* cle) {
        const ReponseWeb r = requete(fs, u, op, q, cle);
        if (!change && op == QStringLiteral("GetByIdWeb")) {
            change = true;
            AutreProgramme autre(fichiers->chemin(f.fichier));
            EXPECT_EQ(autre.statutOuverture(), 0);
            QByteArray data(LongueurEnregistrement(f.fichier), '\0');
            const QByteArray k = ToCp1252(code.leftJustified(f.largeur, QLatin1Char(' ')));
            EXPECT_EQ(autre.appel(BtrOp::GetEqual, data, k), 0);
            EcrireTexte(data.data() + position, nom.taille, QStringLiteral("Nom local"));
            EXPECT_EQ(autre.appel(BtrOp::Update, data, k), 0);
        }
        return r;
    };
    etape(f, 1);
    AccesWeb().requete = requete;

    ASSERT_TRUE(change);
    for (const BtrAnnexe& a : textesGardes(code))
        EXPECT_FALSE(a.position == position && a.longueur == nom.taille) << a.texte.toStdString();
    EXPECT_EQ(champLocal(f.champNomWeb), QStringLiteral("Nom local"));
    EXPECT_TRUE(lignesLog().filter(QStringLiteral("again from its list")).isEmpty());
}

// The web applied the acknowledgement of an import but its answer was cut, and the run went no
// further (the program was closed, or killed): the record stays "N" until a run's audit finds the
// item synchronised under its web id, which it takes without a request.
TEST_P(WebValues, AnAcknowledgementAppliedWithoutItsAnswerIsTakenAtTheNextRun) {
    const FamilleTest& f = *GetParam().f;
    const int id = webItem(f, QString(), QStringLiteral("Créé sur le web"), double_web::Cree);
    PanneProgrammee p;
    p.type = Panne::Coupure;
    p.entite = f.entite;
    p.operation = QStringLiteral("UpdateXML");
    double_.programmerPanne(p);

    double_.effacerRequetes();
    const qint64 faites = ClientWeb().nombreRequetes();
    etape(f, 3);
    // The cut request may reach the double a second time, sent again by the network layer rather
    // than by the program, at any moment: it is waited for here, never counted in the next run.
    const int copies = finirTrafic(faites);
    const QString code = double_.element(f.entite, id)->idQD.trimmed();
    ASSERT_EQ(double_.element(f.entite, id)->statut, double_web::Synchronise);
    EXPECT_EQ(lireLocal(f, code).etat, QStringLiteral("N"));
    const std::vector<double_web::Requete> w = ecritures();
    ASSERT_TRUE(copies == 0 || copies == 1) << copies;
    ASSERT_EQ(w.size(), 1u + size_t(copies));
    if (copies == 1) {
        EXPECT_EQ(w[1].requeteBrute, w[0].requeteBrute);
    }

    const qint64 avant = ClientWeb().nombreRequetes();
    f.pilote(url);
    EXPECT_EQ(finirTrafic(avant), 0);

    const EnregLocal l = lireLocal(f, code);
    EXPECT_EQ(l.etat, QStringLiteral("O"));
    EXPECT_EQ(l.idWeb, id);
    EXPECT_TRUE(ecritures().empty());
    EXPECT_EQ(lignesLog().filter(QStringLiteral("its acknowledgement was taken")).size(), 1);
}

INSTANTIATE_TEST_SUITE_P(Families, WebValues, ::testing::ValuesIn(kFamilles),
                         [](const auto& i) { return std::string(i.param.f->nomDeTest); });

// ---- A later replay ------------------------------------------------------------------------------

class ClientCutValues : public SyncTest {
protected:
    // Another program of the suite changes fields of the client and leaves its journal entry.
    void changerAilleurs(const QString& code, const std::function<void()>& changer) {
        QString k = Calibre(code, QStringLiteral(" "), 8);
        BTRieve(0, BtrOp::GetEqual, k, 0, 3, 1, QStringLiteral("test"));
        ASSERT_EQ(BtrStatus, 0);
        changer();
        BTRieve(0, BtrOp::Update, k, 0, 3, 1, QStringLiteral("test"));
        ASSERT_EQ(BtrStatus, 0);
        entree('P', 1, code, 'M', lire(code).idWeb);
    }
    // The program ends and starts again: every file released and opened anew.
    void redemarrer() {
        fichiers.reset();
        ReinitialiserEtatBTrieve();
        ReinitialiserTampons();
        fichiers = std::make_unique<FichiersReels>(tmp.path());
        for (int f : {1, 2, 3, 4, 5, 6, 7, 8}) ASSERT_EQ(fichiers->ouvrir(f), 0) << f;
    }
};

class ReplayOfCutValues : public ClientCutValues, public ::testing::WithParamInterface<bool> {};

// Another field changed locally: the update carries the web's whole name and phone with the
// change. The name itself changed locally: the local name goes, as it stands.
TEST_P(ReplayOfCutValues, AReplaySendsTheWebsWholeValuesWithTheLocalChange) {
    const QString nom = QStringLiteral("Établissements Le Bihan et Fils, Menuiserie et Charpente");
    const QString tel = QStringLiteral("+33 2 98 69 00 00");
    const int idA = double_.creerSurLeWeb(double_web::Client,
                                          {{QStringLiteral("CltNom"), nom}, {QStringLiteral("CltContactTel1"), tel}});
    const int idB = double_.creerSurLeWeb(double_web::Client, {{QStringLiteral("CltNom"), nom + QStringLiteral(" B")},
                                                               {QStringLiteral("CltContactTel1"), tel}});
    synchroniser();
    const QString a = double_.element(double_web::Client, idA)->idQD.trimmed();
    const QString b = double_.element(double_web::Client, idB)->idQD.trimmed();
    changerAilleurs(a, [] { EcrireTexte(EnregClient.Ville, QStringLiteral("Quimper")); });
    changerAilleurs(b, [] { EcrireTexte(EnregClient.Nom, QStringLiteral("Le Bihan Menuiserie")); });
    if (GetParam()) redemarrer();
    double_.effacerRequetes();

    etape(FamilleTestClient(), 2);

    std::map<int, double_web::Requete> maj;
    for (const double_web::Requete& q : double_.requetes())
        if (q.operation == QStringLiteral("UpdateXML")) maj[q.valeur(QStringLiteral("CltIdWeb")).toInt()] = q;
    ASSERT_EQ(maj.size(), 2u);
    EXPECT_EQ(maj[idA].valeur(QStringLiteral("CltNom")), nom);
    EXPECT_EQ(maj[idA].valeur(QStringLiteral("CltVille")), QStringLiteral("Quimper"));
    EXPECT_EQ(maj[idA].valeur(QStringLiteral("CltContactTel1")), tel);
    EXPECT_EQ(maj[idB].valeur(QStringLiteral("CltNom")), QStringLiteral("Le Bihan Menuiserie"));
    EXPECT_EQ(maj[idB].valeur(QStringLiteral("CltContactTel1")), tel);
    EXPECT_EQ(double_.element(double_web::Client, idA)->champs.value(QStringLiteral("CltNom")), nom);
}

INSTANTIATE_TEST_SUITE_P(Client, ReplayOfCutValues, ::testing::Bool(),
                         [](const auto& i) { return i.param ? "AfterARestart" : "InTheSameRun"; });

// A text kept beside the record for a range that is no field of it (written by another program,
// or a damaged store) is never sent: the fields go as they stand, and one line says so.
TEST_F(ClientCutValues, AKeptTextOfNoFieldIsNotSent) {
    const int id = double_.creerSurLeWeb(double_web::Client, {{QStringLiteral("CltNom"), QStringLiteral("Dupont")}});
    synchroniser();
    const QString code = double_.element(double_web::Client, id)->idQD.trimmed();
    ASSERT_TRUE(lireTampon(3, code, 8));
    const QString autre = QStringLiteral("Texte étranger");
    const auto position = uint16_t(EnregClient.Nom - static_cast<const char*>(EnregFichier(3)->Donnees) + 1);
    ASSERT_EQ(BtrEcrireAnnexe(PosBlk(0, 0, 3).data(), position, 5, &autre), 0);
    changerAilleurs(code, [] {});
    double_.effacerRequetes();
    const int avant = int(lignesLog().size());

    etape(FamilleTestClient(), 2);

    ASSERT_EQ(envois(), QStringList{QStringLiteral("UpdateXML:") + QString::number(id)});
    EXPECT_EQ(double_.element(double_web::Client, id)->champs.value(QStringLiteral("CltNom")),
              QStringLiteral("Dupont"));
    for (const double_web::Requete& q : double_.requetes()) EXPECT_FALSE(q.requeteBrute.contains("tranger"));
    const QStringList lignes = lignesLog().mid(avant);
    EXPECT_EQ(lignes.filter(QStringLiteral("for no field")).size(), 1) << lignes.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lignes.filter(autre).isEmpty());
    // It has left the record: the next run has nothing more to say of it.
    ASSERT_TRUE(lireTampon(3, code, 8));
    std::vector<BtrAnnexe> restants;
    ASSERT_EQ(BtrLireAnnexes(PosBlk(0, 0, 3).data(), restants), 0);
    EXPECT_TRUE(restants.empty());
    changerAilleurs(code, [] {});
    etape(FamilleTestClient(), 2);
    EXPECT_EQ(lignesLog().mid(avant).filter(QStringLiteral("for no field")).size(), 1);
}

// A service that refuses a long request (HTTP 414) at every run: the log names the query's length
// and keeps its lines short.
TEST_F(ClientCutValues, ARefusedLongQueryLeavesShortLogLines) {
    const QString nom = QStringLiteral("Dupont ") + QString(20000, QLatin1Char('x'));
    double_.creerSurLeWeb(double_web::Client, {{QStringLiteral("CltNom"), nom}});
    PanneProgrammee p;
    p.type = Panne::StatutHtml;
    p.code = 414;
    p.fois = -1;
    p.entite = double_web::Client;
    p.operation = QStringLiteral("UpdateXML");
    double_.programmerPanne(p);

    synchroniser();
    synchroniser();

    qsizetype plusLongue = 0;
    for (const QString& l : lignesLog()) plusLongue = std::max(plusLongue, l.size());
    EXPECT_LT(plusLongue, 1000);
    const QStringList refus = lignesLog().filter(QStringLiteral("414"));
    ASSERT_FALSE(refus.isEmpty());
    EXPECT_FALSE(refus.filter(QRegularExpression(QStringLiteral("\\[2\\d{4} characters\\]"))).isEmpty())
        << refus.join(QLatin1Char('\n')).toStdString();
}

}  // namespace
