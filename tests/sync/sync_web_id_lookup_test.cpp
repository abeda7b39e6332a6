// The look-up of a local record by its web id, which the import step makes for an item without a
// code (created on the web, or already taken but its acknowledgement lost) and the deletions step
// for a row without a usable code. These cases change the file during the step, by the step itself
// or by another program, and the look-up must still find the record that holds the id then, and
// only that one, whatever form its bytes give the id.
#include "sync_fixture.h"

#include "database/btrieve.h"
#include "database/change_journal.h"
#include "database/record_layouts.h"
#include "foundation/conversions.h"
#include "platform/cp1252.h"
#include "sync/sync_engine.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>

#include <sqlite3.h>

#include <map>
#include <memory>

namespace {

constexpr const char* kVariable = "KIRVO_AUTRE_PROGRAMME";

// Where the family's records hold their web id.
int positionIdWeb(const FamilleTest& f) {
    return int(ChampsSynchroFichier(f.fichier).IdWeb - static_cast<const char*>(EnregFichier(f.fichier)->Donnees));
}

// What another program does to the family's file: "lier:CODE:ID" (the record takes that web id),
// "lier255:CODE:ID" (the same in its other form, a digit 255 worth one of the next: 510 as 255 1 0 0)
// or "supprimer:CODE", ';' between two writes. Run in a process of its own (the test below), so
// that it is another connection to the file, as another program of the suite is.
void autreProgramme(const FamilleTest& f, const FichiersReels& fichiers, const QString& ecritures) {
    const QStringList args{fichiers.chemin(f.fichier), QString::number(LongueurEnregistrement(f.fichier)),
                           QString::number(positionIdWeb(f)), QString::number(f.largeur), ecritures};
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kVariable), args.join(QLatin1Char('|')));
    p.setProcessEnvironment(env);
    p.start(QCoreApplication::applicationFilePath(),
            {QStringLiteral("--gtest_filter=AutreProgrammeParIdWeb.DISABLED_EcritLeFichier"),
             QStringLiteral("--gtest_also_run_disabled_tests")});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QByteArray sortie = p.readAllStandardOutput();
    ASSERT_EQ(p.exitCode(), 0) << sortie.toStdString();
    ASSERT_TRUE(sortie.contains("[  PASSED  ] 1 test")) << sortie.toStdString();
}

// Not a test of its own: the other program of the cases below.
TEST(AutreProgrammeParIdWeb, DISABLED_EcritLeFichier) {
    const QStringList a = qEnvironmentVariable(kVariable).split(QLatin1Char('|'));
    if (a.size() != 5) GTEST_SKIP();
    AutreProgramme p(a[0]);
    ASSERT_EQ(p.statutOuverture(), 0);
    for (const QString& ecriture : a[4].split(QLatin1Char(';'))) {
        const QStringList e = ecriture.split(QLatin1Char(':'));
        QByteArray data(a[1].toInt(), '\0');
        const QByteArray cle = ToCp1252(e.value(1).leftJustified(a[3].toInt(), QLatin1Char(' ')));
        ASSERT_EQ(p.appel(BtrOp::GetEqual, data, cle), 0) << ecriture.toStdString();
        if (e[0] == QStringLiteral("supprimer")) {
            ASSERT_EQ(p.appel(BtrOp::Delete, data, cle), 0);
        } else {
            char* id = data.data() + a[2].toInt();
            MKLOctets(e.value(2).toInt(), id);
            if (e[0] == QStringLiteral("lier255")) {
                int k = 0;
                while (k < 3 && !(id[k] == 0 && id[k + 1] != 0)) ++k;
                ASSERT_LT(k, 3) << "no other form";
                id[k] = char(255);
                --id[k + 1];
            }
            ASSERT_EQ(p.appel(BtrOp::Update, data, cle), 0);
        }
    }
}

struct Famille {
    const FamilleTest* f;
};
void PrintTo(const Famille& c, std::ostream* os) { *os << c.f->nomDeTest; }
const Famille kFamilles[] = {
    {&FamilleTestClient()}, {&FamilleTestProduit()}, {&FamilleTestSecteur()}, {&FamilleTestCommercial()}};

// An import of items created on the web: I1 and I2 without a code, and between them, in some
// cases, an item K with a code. Beforehand the file holds AUTRE, linked to nothing, and, in some
// cases, DEJA linked to I2 (an earlier run took it, its acknowledgement was lost). What another
// program does once I1 is written (while its acknowledgement is sent), and the code that holds I2
// at the end ("new": a code of its own).
struct CasImport {
    const char* nom;
    bool dejaLie;
    const char* codeK;      // K's code, or nullptr for no K
    bool kRelisteSansCode;  // K listed again after I2 without its code, as an item whose
                            // acknowledgement was lost
    const char* autre;      // the other program's writes ("I2": I2's web id), or nullptr
    const char* codeFinal;
    int idI2 = 0;  // I2's web id, or 0 for the web's choice
};
const CasImport kCasImport[] = {
    {"acknowledgement_lost", true, nullptr, false, nullptr, "DEJA"},
    {"linked_by_another_program", false, nullptr, false, "lier:AUTRE:I2", "AUTRE"},
    {"deleted_by_another_program", true, nullptr, false, "supprimer:DEJA", "new"},
    {"moved_by_another_program", true, nullptr, false, "lier:DEJA:0;lier:AUTRE:I2", "AUTRE"},
    {"relinked_by_the_step", true, "DEJA", false, nullptr, "new"},
    {"written_by_the_step", false, "K", true, nullptr, "new"},
    {"linked_in_another_form_by_another_program", false, nullptr, false, "lier255:AUTRE:I2", "AUTRE", 510},
};

struct Parametre {
    const FamilleTest* f;
    CasImport cas;
};
void PrintTo(const Parametre& p, std::ostream* os) { *os << p.f->nomDeTest << "_" << p.cas.nom; }
std::vector<Parametre> Parametres() {
    std::vector<Parametre> v;
    for (const Famille& f : kFamilles)
        for (const CasImport& c : kCasImport) v.push_back({f.f, c});
    return v;
}

class WebIdLookup : public FamillesSyncTest<Parametre> {
protected:
    const FamilleTest& famille() const { return *GetParam().f; }
    const CasImport& cas() const { return GetParam().cas; }

    // Every local record's web id, by code.
    std::map<QString, int32_t> idsLocaux() {
        std::map<QString, int32_t> ids;
        for (const QByteArray& r : fichiers->enregistrements(famille().fichier)) {
            const QString code = TrimBlancs(FromCp1252(r.left(famille().largeur)));
            ids[code] = lireLocal(famille(), code).idWeb;
        }
        return ids;
    }
};

TEST_P(WebIdLookup, AnImportWithoutCodeFindsTheRecordHoldingItsWebIdThen) {
    const FamilleTest& f = famille();
    const CasImport& c = cas();
    const int i1 = webItem(f, QString(), QStringLiteral("Premier"), double_web::Cree);
    const int k = c.codeK ? webItem(f, QString::fromLatin1(c.codeK), QStringLiteral("Avec code"), double_web::Cree) : 0;
    double_web::Element second;
    second.idWeb = c.idI2;
    second.statut = double_web::Cree;
    second.champs = f.champsWeb;
    second.champs[f.champNomWeb] = QStringLiteral("Second");
    const int i2 = double_.ajouter(f.entite, second);
    local(f, QStringLiteral("AUTRE"), QStringLiteral("Autre"), 'O', 'O', 0);
    if (c.dejaLie) local(f, QStringLiteral("DEJA"), QStringLiteral("Second"), 'O', 'N', i2);

    const auto liste = AccesWeb().liste;
    if (c.kRelisteSansCode)
        AccesWeb().liste = [&, liste](const FamilleSynchro& fs, int statut) {
            std::optional<ListeWebLue> l = liste(fs, statut);
            if (l)
                for (const LigneListeWeb& ligne : ListeWebLue(*l))
                    if (CelluleListe(ligne, fs.colonneCode).trimmed() == QLatin1String(c.codeK)) {
                        LigneListeWeb copie = ligne;
                        copie[fs.colonneCode - 1] = QString();
                        l->push_back(copie);
                    }
            return l;
        };
    const auto requete = AccesWeb().requete;
    bool fait = false;
    AccesWeb().requete = [&, requete](const FamilleSynchro& fs, const QString& u, const QString& op, const QString& q,
                                      const char* cle) {
        const ReponseWeb r = requete(fs, u, op, q, cle);
        if (c.autre && !fait && op == QStringLiteral("UpdateXML")) {
            fait = true;
            autreProgramme(f, *fichiers,
                           QString::fromLatin1(c.autre).replace(QStringLiteral("I2"), QString::number(i2)));
        }
        return r;
    };

    etape(f, 3);
    AccesWeb().liste = liste;
    AccesWeb().requete = requete;

    const std::map<QString, int32_t> ids = idsLocaux();
    // Each item went to one record, and the web knows which.
    std::map<int32_t, QStringList> parId;
    for (const auto& [code, id] : ids)
        if (id != 0) parId[id] << code;
    for (const int id : {i1, i2, k}) {
        if (id == 0) continue;
        SCOPED_TRACE(id);
        ASSERT_EQ(parId[id].size(), 1) << parId[id].join(QLatin1Char(' ')).toStdString();
        const auto web = double_.element(f.entite, id);
        ASSERT_TRUE(web.has_value());
        EXPECT_EQ(web->idQD.trimmed(), parId[id].front());
        EXPECT_EQ(web->statut, double_web::Synchronise);
    }
    if (c.codeK) {
        EXPECT_EQ(parId[k].front(), QString::fromLatin1(c.codeK));
    }
    const QString fin = parId[i2].front();
    if (QLatin1String(c.codeFinal) == QLatin1String("new")) {
        EXPECT_FALSE(QStringList({QStringLiteral("AUTRE"), QStringLiteral("DEJA"), QStringLiteral("K")}).contains(fin))
            << fin.toStdString();
    } else {
        EXPECT_EQ(fin, QString::fromLatin1(c.codeFinal));
    }
    if (c.autre && QString::fromLatin1(c.autre).startsWith(QStringLiteral("supprimer"))) {
        EXPECT_EQ(ids.count(QStringLiteral("DEJA")), 0u);
    }
}

// A deletion on the web of an item without a code takes the record that holds its web id then,
// though another program linked it after the step's first look-up.
class WebIdDeletion : public FamillesSyncTest<Famille> {};

TEST_P(WebIdDeletion, AWebDeletionWithoutCodeFindsTheRecordLinkedMeanwhile) {
    const FamilleTest& f = *GetParam().f;
    const int d1 = webItem(f, QString(), QStringLiteral("Premier"), double_web::Supprime);
    const int d2 = webItem(f, QString(), QStringLiteral("Second"), double_web::Supprime);
    local(f, QStringLiteral("SC1"), QStringLiteral("Premier"), 'O', 'O', d1);
    local(f, QStringLiteral("AUTRE"), QStringLiteral("Second"), 'O', 'O', 0);
    local(f, QStringLiteral("RESTE"), QStringLiteral("Reste"), 'O', 'O', 0);
    const auto requete = AccesWeb().requete;
    bool fait = false;
    AccesWeb().requete = [&, requete](const FamilleSynchro& fs, const QString& u, const QString& op, const QString& q,
                                      const char* cle) {
        const ReponseWeb r = requete(fs, u, op, q, cle);
        if (!fait && op == QStringLiteral("DeleteXML")) {
            fait = true;
            autreProgramme(f, *fichiers, QStringLiteral("lier:AUTRE:") + QString::number(d2));
        }
        return r;
    };

    etape(f, 5);
    AccesWeb().requete = requete;

    EXPECT_FALSE(lireLocal(f, QStringLiteral("SC1")).existe);
    EXPECT_FALSE(lireLocal(f, QStringLiteral("AUTRE")).existe);
    EXPECT_TRUE(lireLocal(f, QStringLiteral("RESTE")).existe);
}

// The same import of an item created on the web, its web id held by a local record, through a
// look-up index of the web ids' bytes that names another record for that id: the index carries
// this build's text over a tree of other contents, as a damaged or hostile file would have it. The
// item goes to the record that holds its id; the record the index names keeps every byte, and no
// other record takes the id.
struct CasIndexFaux {
    const char* nom;
    // Run by another connection once the records are written (%1 the index's name, %2 the web id's
    // first byte counted from 1), before the index is given this build's text.
    const char* arbre;
    // The id moved meanwhile from ABCD to DEJA, the tree left as it was.
    bool deplaceEnsuite;
};
const CasIndexFaux kCasIndexFaux[] = {
    // Built over the codes' bytes: the id whose digits spell ABCD names the record of that code.
    {"forged", "CREATE INDEX %1 ON records(substr(data, 1, 4));", false},
    // Built while ABCD held the id, then under a definition no record meets while the id moved.
    {"stale",
     "CREATE INDEX %1 ON records(substr(CAST(data AS BLOB), %2, 4));"
     "PRAGMA writable_schema=ON;"
     "UPDATE sqlite_master SET sql = sql || ' WHERE 0' WHERE name = '%1';"
     "PRAGMA writable_schema=OFF;",
     true},
};

// Runs sql through a connection of its own to the file, straight to SQLite; then a new schema
// version, so that the program's connection reads the schema again (a hand edit of it does not
// tell).
void parAutreConnexion(const QString& chemin, const QString& sql) {
    sqlite3* db = nullptr;
    const int ouverture = sqlite3_open(QFile::encodeName(chemin).constData(), &db);
    const std::unique_ptr<sqlite3, int (*)(sqlite3*)> garde(db, sqlite3_close);
    ASSERT_EQ(ouverture, SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    const auto executer = [&](const QString& q) {
        char* erreur = nullptr;
        EXPECT_EQ(sqlite3_exec(db, q.toUtf8().constData(), nullptr, nullptr, &erreur), SQLITE_OK)
            << q.toStdString() << ": " << (erreur ? erreur : "");
        sqlite3_free(erreur);
    };
    executer(sql);
    sqlite3_stmt* s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA schema_version", -1, &s, nullptr), SQLITE_OK);
    const int version = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int(s, 0) : 0;
    sqlite3_finalize(s);
    executer(QStringLiteral("PRAGMA schema_version=") + QString::number(version + 1));
}

struct ParametreIndex {
    const FamilleTest* f;
    CasIndexFaux cas;
};
void PrintTo(const ParametreIndex& p, std::ostream* os) { *os << p.f->nomDeTest << "_" << p.cas.nom; }
std::vector<ParametreIndex> ParametresIndex() {
    std::vector<ParametreIndex> v;
    for (const Famille& f : kFamilles)
        for (const CasIndexFaux& c : kCasIndexFaux) v.push_back({f.f, c});
    return v;
}

class FalseWebIdIndex : public FamillesSyncTest<ParametreIndex> {
protected:
    const FamilleTest& famille() const { return *GetParam().f; }
    // The stored bytes of every local record, by code.
    std::map<QString, QByteArray> enregistrements() {
        std::map<QString, QByteArray> r;
        for (const QByteArray& e : fichiers->enregistrements(famille().fichier))
            r[TrimBlancs(FromCp1252(e.left(famille().largeur)))] = e;
        return r;
    }
};

TEST_P(FalseWebIdIndex, AnImportWithoutCodeGoesToTheRecordHoldingItsWebIdNotTheOneTheIndexNames) {
    const FamilleTest& f = famille();
    const CasIndexFaux& c = GetParam().cas;
    const QString autre = QStringLiteral("ABCD"), deja = QStringLiteral("DEJA");
    const int32_t id = CVLOctets("ABCD");
    double_web::Element e;
    e.idWeb = id;
    e.statut = double_web::Cree;
    e.champs = f.champsWeb;
    e.champs[f.champNomWeb] = QStringLiteral("Second");
    ASSERT_EQ(double_.ajouter(f.entite, e), id);
    local(f, autre, QStringLiteral("Autre"), 'O', 'O', c.deplaceEnsuite ? id : 0);
    local(f, deja, QStringLiteral("Second"), 'O', 'N', c.deplaceEnsuite ? 0 : id);

    const QString chemin = fichiers->chemin(f.fichier);
    const auto sql = [&](QString texte) {
        return texte.replace(QStringLiteral("%1"), QStringLiteral("kr_plage_%1_4").arg(positionIdWeb(f)))
            .replace(QStringLiteral("%2"), QString::number(positionIdWeb(f) + 1));
    };
    ASSERT_NO_FATAL_FAILURE(parAutreConnexion(chemin, sql(QString::fromLatin1(c.arbre))));
    if (c.deplaceEnsuite) {
        ASSERT_NO_FATAL_FAILURE(
            autreProgramme(f, *fichiers, QStringLiteral("lier:ABCD:0;lier:DEJA:") + QString::number(id)));
    }
    ASSERT_NO_FATAL_FAILURE(parAutreConnexion(
        chemin, sql(QStringLiteral("PRAGMA writable_schema=ON;"
                                   "UPDATE sqlite_master SET sql = 'CREATE INDEX %1 ON records(substr(CAST(data AS "
                                   "BLOB), %2, 4))' WHERE name = '%1';"
                                   "PRAGMA writable_schema=OFF;"))));
    const QByteArray autreAvant = enregistrements()[autre];
    ASSERT_FALSE(autreAvant.isEmpty());

    etape(f, 3);

    const std::map<QString, QByteArray> apres = enregistrements();
    ASSERT_EQ(apres.size(), 2u);
    EXPECT_EQ(apres.at(autre), autreAvant);
    const EnregLocal lie = lireLocal(f, deja);
    EXPECT_EQ(lie.idWeb, id);
    EXPECT_EQ(lie.etat, QStringLiteral("O"));
    EXPECT_EQ(lireLocal(f, autre).idWeb, 0);
    const auto web = double_.element(f.entite, id);
    ASSERT_TRUE(web.has_value());
    EXPECT_EQ(web->idQD.trimmed(), deja);
    EXPECT_EQ(web->statut, double_web::Synchronise);
    // The false tree was met, and made again by this open that may write.
    EXPECT_EQ(lignesLog().filter(QStringLiteral("does not hold the value, made again")).size(), 1);
}

// The web ids' look-up index lost the entry of the record holding an item's id (a lost page write):
// before the first run, and again while the program holds the file between two runs. Each run counts
// the index before the import trusts it, makes it again (one line), and the import takes the record
// that holds the id, no second one. A third run finds nothing to mend.
class WebIdIndexLostEntry : public FamillesSyncTest<Famille> {};

TEST_P(WebIdIndexLostEntry, EachRunMendsTheIndexAndTheImportMakesNoSecondRecord) {
    const FamilleTest& f = *GetParam().f;
    const QString chemin = fichiers->chemin(f.fichier);
    const QString index = QStringLiteral("kr_plage_%1_4").arg(positionIdWeb(f));
    const QString creer = QStringLiteral("CREATE INDEX %1 ON records(substr(CAST(data AS BLOB), %2, 4))")
                              .arg(index)
                              .arg(positionIdWeb(f) + 1);
    // Made again by another program over every record but the one of that code, its definition then
    // whole again behind SQLite's back.
    const auto perdre = [&](const QString& code) {
        parAutreConnexion(chemin, QStringLiteral("DROP INDEX IF EXISTS %1;%2 WHERE substr(data, 1, 4) <> CAST('%3' AS "
                                                 "BLOB);PRAGMA writable_schema=ON;UPDATE sqlite_master SET sql = '%2' "
                                                 "WHERE name = '%1';PRAGMA writable_schema=OFF;")
                                      .arg(index, creer, code));
    };
    // An item created on the web whose id a local record already holds (an earlier run took it, its
    // acknowledgement was lost).
    const auto deja = [&](const QString& code) {
        const int id = webItem(f, QString(), code, double_web::Cree);
        local(f, code, code, 'O', 'N', id);
        return id;
    };
    const auto mendes = [&] { return lignesLog().filter(index).filter(QStringLiteral(", made again")).size(); };

    const int id1 = deja(QStringLiteral("DEJ1"));
    ASSERT_NO_FATAL_FAILURE(perdre(QStringLiteral("DEJ1")));
    f.pilote(url);
    EXPECT_EQ(mendes(), 1);
    const int id2 = deja(QStringLiteral("DEJ2"));
    ASSERT_NO_FATAL_FAILURE(perdre(QStringLiteral("DEJ2")));
    f.pilote(url);
    EXPECT_EQ(mendes(), 2);
    f.pilote(url);
    EXPECT_EQ(mendes(), 2);

    std::map<std::string, int32_t> ids;
    for (const QByteArray& r : fichiers->enregistrements(f.fichier)) {
        const QString code = TrimBlancs(FromCp1252(r.left(f.largeur)));
        ids[code.toStdString()] = lireLocal(f, code).idWeb;
    }
    EXPECT_EQ(ids, (std::map<std::string, int32_t>{{"DEJ1", id1}, {"DEJ2", id2}}));
    for (const auto& [code, id] : ids) {
        const auto web = double_.element(f.entite, id);
        ASSERT_TRUE(web.has_value());
        EXPECT_EQ(web->idQD.trimmed().toStdString(), code);
        EXPECT_EQ(web->statut, double_web::Synchronise);
    }
}

INSTANTIATE_TEST_SUITE_P(Families, WebIdIndexLostEntry, ::testing::ValuesIn(kFamilles),
                         [](const auto& i) { return std::string(i.param.f->nomDeTest); });
INSTANTIATE_TEST_SUITE_P(Families, WebIdLookup, ::testing::ValuesIn(Parametres()),
                         [](const auto& i) { return std::string(i.param.f->nomDeTest) + "_" + i.param.cas.nom; });
INSTANTIATE_TEST_SUITE_P(Families, FalseWebIdIndex, ::testing::ValuesIn(ParametresIndex()),
                         [](const auto& i) { return std::string(i.param.f->nomDeTest) + "_" + i.param.cas.nom; });
INSTANTIATE_TEST_SUITE_P(Families, WebIdDeletion, ::testing::ValuesIn(kFamilles),
                         [](const auto& i) { return std::string(i.param.f->nomDeTest); });

}  // namespace
