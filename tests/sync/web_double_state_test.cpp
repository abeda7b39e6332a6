// The web-service double as scripts/run starts it, on a file of the sample site: what the program
// sent before the double ended, even killed, is there at the next start, and nothing else is; a
// file that is not the double's, or holds what it could not serve, keeps it from starting and is
// left as it was; it tells scripts/run which file it keeps, which no other server can.
#include "platform/app_error.h"
#include "platform/http_client.h"
#include "support/fixture.h"
#include "support/other_user.h"
#include "support/web_double.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <grp.h>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// One request on a connection of its own, as any client sends it, with a bound of its own: the
// HTTP status and the body, or nothing when no whole answer came in time (a double that stopped
// answering makes the test fail, not hang).
struct Reponse {
    int statut = 0;
    QByteArray corps;
};
std::optional<Reponse> echanger(quint16 port, const QByteArray& cible, std::chrono::milliseconds delai) {
    const auto fin = std::chrono::steady_clock::now() + delai;
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return std::nullopt;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    const QByteArray requete = "GET " + cible + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + "Authorization: Basic " +
                               QByteArray("kirvo:kirvo").toBase64() + "\r\nConnection: close\r\n\r\n";
    QByteArray recu;
    bool entier = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0 &&
                  ::send(s, requete.constData(), size_t(requete.size()), MSG_NOSIGNAL) == requete.size();
    while (entier) {
        const auto reste =
            std::chrono::duration_cast<std::chrono::milliseconds>(fin - std::chrono::steady_clock::now());
        pollfd p{s, POLLIN, 0};
        if (reste.count() <= 0 || ::poll(&p, 1, int(reste.count())) <= 0) {
            entier = false;
            break;
        }
        char tampon[4096];
        const ssize_t n = ::recv(s, tampon, sizeof(tampon), 0);
        if (n <= 0) break;
        recu.append(tampon, n);
    }
    ::close(s);
    const qsizetype corps = recu.indexOf("\r\n\r\n");
    if (!entier || !recu.startsWith("HTTP/1.1 ") || corps < 0) return std::nullopt;
    return Reponse{recu.mid(9, 3).toInt(), recu.mid(corps + 4)};
}

// A server of another kind on a port of its own: each connection is given to `repondre` with the
// request it sent, until the server ends (the connection is then shut, which ends a write that
// waits). `envoye` counts what it managed to send.
class AutreServeur {
public:
    using Conduite = std::function<void(AutreServeur&, int, const std::string&)>;
    explicit AutreServeur(Conduite repondre) {
        ecoute_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t longueur = sizeof(a);
        if (::bind(ecoute_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || ::listen(ecoute_, 4) != 0) return;
        ::getsockname(ecoute_, reinterpret_cast<sockaddr*>(&a), &longueur);
        port_ = ntohs(a.sin_port);
        fil_ = std::thread([this, repondre = std::move(repondre)] {
            while (!fin) {
                pollfd p{ecoute_, POLLIN, 0};
                if (::poll(&p, 1, 50) <= 0) continue;
                const int s = ::accept4(ecoute_, nullptr, nullptr, SOCK_CLOEXEC);
                if (s < 0) continue;
                {
                    std::lock_guard<std::mutex> l(connexionM_);
                    connexion_ = s;
                }
                char tampon[4096];
                const ssize_t n = ::recv(s, tampon, sizeof(tampon), 0);
                repondre(*this, s, std::string(tampon, size_t(std::max<ssize_t>(n, 0))));
                std::lock_guard<std::mutex> l(connexionM_);
                connexion_ = -1;
                ::close(s);
            }
        });
    }
    ~AutreServeur() {
        fin = true;
        {
            std::lock_guard<std::mutex> l(connexionM_);
            if (connexion_ >= 0) ::shutdown(connexion_, SHUT_RDWR);
        }
        if (fil_.joinable()) fil_.join();
        ::close(ecoute_);
    }
    quint16 port() const { return port_; }
    // Sends all of `octets`; false once the other side is gone or the server ends.
    bool envoyer(int s, const std::string& octets) {
        for (size_t fait = 0; fait < octets.size();) {
            if (fin) return false;
            const ssize_t n = ::send(s, octets.data() + fait, octets.size() - fait, MSG_NOSIGNAL);
            if (n <= 0) return false;
            fait += size_t(n);
            envoye += size_t(n);
        }
        return true;
    }
    // Waits, or less when the server ends; false then.
    bool attendre(std::chrono::milliseconds duree) {
        for (auto t = 0ms; t < duree && !fin; t += 10ms) std::this_thread::sleep_for(10ms);
        return !fin;
    }
    std::atomic<bool> fin{false};
    std::atomic<size_t> envoye{0};

private:
    int ecoute_ = -1;
    quint16 port_ = 0;
    std::mutex connexionM_;
    int connexion_ = -1;
    std::thread fil_;
};

class WebDoubleStateTest : public KirvoTest {
protected:
    void SetUp() override {
        KirvoTest::SetUp();
        etat = tmp.path() + QStringLiteral("/site/web/double.json");
        client.HttpUtilisateur = QStringLiteral("kirvo");
        client.HttpMotDePasse = QStringLiteral("kirvo");
        client.DelaiMaxMs = 5000;
    }
    void TearDown() override {
        arreter();
        KirvoTest::TearDown();
    }
    static QString programme() { return QCoreApplication::applicationDirPath() + QStringLiteral("/kirvo_web_double"); }
    void lancer(QProcess& p, const QStringList& autres = {}) {
        p.start(programme(),
                QStringList{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--state"), etat} + autres);
    }
    // What the double said when it refused to start, or "" when it started (and was ended).
    QString refus(const QStringList& autres = {}) {
        QProcess p;
        lancer(p, autres);
        if (!p.waitForFinished(30000)) {
            p.kill();
            p.waitForFinished(10000);
            return QString();
        }
        EXPECT_EQ(p.exitCode(), 1);
        return QString::fromUtf8(p.readAllStandardError());
    }
    // Starts the double and keeps its address; false when it does not come up.
    bool demarrer(const QStringList& autres = {}) {
        lancer(double_, autres);
        if (!double_.waitForStarted(10000)) return false;
        while (!double_.canReadLine())
            if (!double_.waitForReadyRead(10000)) return false;
        adresse = QString::fromUtf8(double_.readLine()).trimmed();
        return adresse.startsWith(QStringLiteral("http://127.0.0.1:"));
    }
    // Ends the double as a crash or a power cut would: no time to write anything more.
    void tuer() {
        client.fermerConnexions();
        double_.kill();
        double_.waitForFinished(10000);
    }
    void arreter() {
        if (double_.state() == QProcess::NotRunning) return;
        client.fermerConnexions();
        double_.terminate();
        if (!double_.waitForFinished(10000)) double_.kill();
        double_.waitForFinished(10000);
    }
    // Why a request failed, or "" when it succeeded.
    QString echec(const QString& suite) {
        try {
            client.HttpRequeteVersFichier(adresse + suite, tmp.path() + QStringLiteral("/reponse.xml"));
            client.HttpFinRequete();
        } catch (const AppError& e) {
            client.HttpFinRequete();
            return e.description;
        }
        return QString();
    }
    // The answer to a request, or "" when it failed.
    QByteArray demander(const QString& suite) {
        const QString fichier = tmp.path() + QStringLiteral("/reponse.xml");
        try {
            client.HttpRequeteVersFichier(adresse + suite, fichier);
            client.HttpFinRequete();
        } catch (const AppError& e) {
            client.HttpFinRequete();
            ADD_FAILURE() << suite.toStdString() << ": " << e.description.toStdString();
            return QByteArray();
        }
        return LireFichierTest(fichier);
    }
    int creer(const QString& code, const QString& nom) {
        const QByteArray r = demander(QStringLiteral("Client/CreateXML?CltIdQD=%1&CltNom=%2").arg(code, nom));
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("<Id>(\\d+)</Id>")).match(QString::fromUtf8(r));
        return m.hasMatch() ? m.captured(1).toInt() : 0;
    }

    // What `kirvo_web_double --identify` said (its output and its errors) and its status; -1 when
    // it did not end within a bound far above its own.
    struct Sortie {
        int code = -1;
        QByteArray texte;
    };
    static Sortie identifier(quint16 port) {
        QProcess p;
        p.start(programme(), {QStringLiteral("--identify"), QString::number(port)});
        Sortie s;
        if (!p.waitForFinished(30000)) {
            p.kill();
            p.waitForFinished(10000);
            return s;
        }
        s.code = p.exitCode();
        s.texte = p.readAllStandardOutput() + p.readAllStandardError();
        return s;
    }

    QString etat;
    QString adresse;
    QProcess double_;
    ClientHttp client;
};

TEST_F(WebDoubleStateTest, WhatTheProgramSentIsThereAtTheNextStartEvenAfterAKill) {
    ASSERT_TRUE(demarrer());
    const int id = creer(QStringLiteral("CLT00099"), QStringLiteral("Fleurs"));
    ASSERT_GT(id, 0);
    demander(QStringLiteral("TauxRemplissage/UpdateXML?TrpDate=2026-12-20&TrpStation=1&TrpNature=P&TrpTaux=42"));
    tuer();

    ASSERT_TRUE(demarrer());
    const QByteArray cree = demander(QStringLiteral("Client/GetByIdWeb?CltIdWeb=%1").arg(id));
    EXPECT_TRUE(cree.contains("<CltIdQD>CLT00099</CltIdQD>")) << cree.constData();
    EXPECT_TRUE(cree.contains("<CltNom>Fleurs</CltNom>"));
    // The sample lists it started with are kept too, and a new item gets an id of its own.
    EXPECT_TRUE(demander(QStringLiteral("Client/GetByIdWeb?CltIdWeb=101")).contains("Boulangerie Martin"));
    EXPECT_TRUE(demander(QStringLiteral("TauxRemplissage/GetXML?TrpDate=2026-12-20&TrpStation=1"))
                    .contains("<TrpTaux>42</TrpTaux>"));
    const int suivant = creer(QStringLiteral("CLT00100"), QStringLiteral("Primeurs"));
    EXPECT_GT(suivant, id);
    // A deletion is kept as well, through an ordinary end this time.
    demander(QStringLiteral("Client/DeleteXML?CltIdWeb=%1").arg(id));
    arreter();

    ASSERT_TRUE(demarrer());
    EXPECT_FALSE(demander(QStringLiteral("Client/GetByIdWeb?CltIdWeb=%1").arg(id)).contains("CLT00099"));
    EXPECT_TRUE(demander(QStringLiteral("Client/GetByIdWeb?CltIdWeb=%1").arg(suivant)).contains("Primeurs"));
}

TEST_F(WebDoubleStateTest, AFileThatIsNotTheDoublesKeepsItFromStartingAndIsKept) {
    EcrireFichierTest(etat, "{\"listes\": [");
    QProcess p;
    lancer(p);
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), 1);
    const QString erreur = QString::fromUtf8(p.readAllStandardError());
    EXPECT_TRUE(erreur.contains(etat + QStringLiteral(": n'est pas un état du double"))) << erreur.toStdString();
    EXPECT_EQ(LireFichierTest(etat), QByteArray("{\"listes\": ["));
}

// A file with what the answers could not carry, or with an id after which none can be given, was
// taken and then served as broken XML or overflowed; "listes" of another shape was taken as empty
// and the file rewritten without them. Each keeps the double from starting, named, and the file
// is left as it is.
TEST_F(WebDoubleStateTest, AStateFileItCouldNotServeKeepsItFromStartingAndIsKept) {
    const QByteArray client101 =
        R"({"idWeb": 101, "idQD": "CLT00001", "statut": 1, "champs": {"CltNom": "Martin"}, "details": []})";
    auto fichier = [](const QByteArray& prochainId, const QByteArray& listes) {
        return R"({"format": "kirvo_web_double", "prochainId": )" + prochainId + R"(, "listes": )" + listes +
               R"(, "tauxRemplissage": {}, "grillePositions": {}})";
    };
    const struct {
        const char* cas;
        QByteArray json;
        const char* dit;
    } cas[] = {
        {"next id at the limit", fichier("2147483647", "{}"), "« prochainId » 2147483647"},
        {"next id past the limit", fichier("3000000000", "{}"), "« prochainId » 3000000000"},
        {"an item's id at the limit",
         fichier("1000", R"({"Client": [{"idWeb": 2147483647, "idQD": "", "statut": 1, "champs": {}}]})"),
         "élément 2147483647 de la liste « Client » : identifiant à la limite"},
        {"a field name that is not an XML name",
         fichier("1000", R"({"Client": [{"idWeb": 101, "idQD": "", "statut": 1, "champs": {"1Nom": "x"}}]})"),
         "élément 101 de la liste « Client » : le nom de champ « 1Nom » n'est pas un nom XML"},
        {"a field name with a blank",
         fichier("1000", R"({"Client": [{"idWeb": 101, "idQD": "", "statut": 1, "champs": {"Clt Nom": "x"}}]})"),
         "élément 101 de la liste « Client » : le nom de champ « Clt Nom » n'est pas un nom XML"},
        {"a field name with an undeclared prefix",
         fichier("1000", R"({"Produit": [{"idWeb": 7, "idQD": "", "statut": 1, "champs": {"a:Pdt": "x"}}]})"),
         "élément 7 de la liste « Produit » : le nom de champ « a:Pdt » n'est pas un nom XML"},
        {"a control character in a value",
         fichier("1000", R"({"Client": [{"idWeb": 101, "idQD": "", "statut": 1, "champs": {"CltNom": "a\u0001b"}}]})"),
         "élément 101 de la liste « Client » : la valeur du champ « CltNom » contient un caractère que XML ne "
         "peut porter (U+0001)"},
        {"a control character in the local code",
         fichier("1000", R"({"Client": [{"idWeb": 101, "idQD": "CLT\u001f", "statut": 1, "champs": {}}]})"),
         "élément 101 de la liste « Client » : la valeur du champ « IdQD » contient un caractère que XML ne peut "
         "porter (U+001F)"},
        {"a fill rate's field name",
         R"({"format": "kirvo_web_double", "prochainId": 1000, "listes": {},
             "tauxRemplissage": {"2026-12-20|1|P": [["Trp Taux", "42"]]}, "grillePositions": {}})",
         "taux de remplissage « 2026-12-20|1|P » : le nom de champ « Trp Taux » n'est pas un nom XML"},
        {"a control character in the break grid",
         R"({"format": "kirvo_web_double", "prochainId": 1000, "listes": {}, "tauxRemplissage": {},
             "grillePositions": {"0107": "0107\u000b"}})",
         "grille « 0107 » : un caractère que XML ne peut porter (U+000B)"},
        {"lists as an array", fichier("1000", "[" + client101 + "]"), "« listes » n'est pas un objet"},
        {"lists as a text", fichier("1000", R"("Client")"), "« listes » n'est pas un objet"},
        {"no lists", R"({"format": "kirvo_web_double", "prochainId": 1000})", "« listes » n'est pas un objet"},
        {"fill rates as an array",
         R"({"format": "kirvo_web_double", "prochainId": 1000, "listes": {}, "tauxRemplissage": []})",
         "« tauxRemplissage » n'est pas un objet"},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.cas);
        EcrireFichierTest(etat, c.json);
        const QString erreur = refus();
        EXPECT_TRUE(erreur.contains(etat + QStringLiteral(": ") + QString::fromUtf8(c.dit))) << erreur.toStdString();
        EXPECT_EQ(LireFichierTest(etat), c.json);
    }
    // The last id that can be given is taken, and served back.
    EcrireFichierTest(etat, fichier("2147483645", "{}"));
    ASSERT_TRUE(demarrer());
    EXPECT_EQ(creer(QStringLiteral("CLT00099"), QStringLiteral("Fleurs")), 2147483646);
    EXPECT_TRUE(echec(QStringLiteral("Client/CreateXML?CltIdQD=CLT00100&CltNom=Primeurs")).isEmpty());
    EXPECT_TRUE(demander(QStringLiteral("Client/CreateXML?CltIdQD=CLT00100&CltNom=Primeurs"))
                    .contains("<Message>Plus d'identifiant libre</Message>"));
    arreter();
    // What it wrote there it starts on again.
    ASSERT_TRUE(demarrer());
    EXPECT_TRUE(demander(QStringLiteral("Client/GetByIdWeb?CltIdWeb=2147483646")).contains("Fleurs"));
}

// The seed's lines are held to the same: the double does not start, with the file and the line.
TEST_F(WebDoubleStateTest, ASeedLineItCouldNotServeKeepsItFromStarting) {
    const QString graine = tmp.path() + QStringLiteral("/graine.txt");
    const struct {
        const char* cas;
        QByteArray ligne;
        const char* dit;
    } cas[] = {
        {"a field name that is not an XML name", "Client|0|2||Clt Nom=Fleurs",
         "le nom de champ « Clt Nom » n'est pas un nom XML"},
        {"a field name with an undeclared prefix", "Client|0|2||x:CltNom=Fleurs",
         "le nom de champ « x:CltNom » n'est pas un nom XML"},
        {"a control character in a value",
         "Client|0|2||CltNom=Fl\x02"
         "eurs",
         "la valeur du champ « CltNom » contient un caractère que XML ne peut porter (U+0002)"},
        {"a control character in the local code", "Client|7|1|CLT\x1b|CltNom=Fleurs",
         "la valeur du champ « IdQD » contient un caractère que XML ne peut porter (U+001B)"},
        {"an id at the limit", "Client|2147483647|1|CLT00001|CltNom=Fleurs", "identifiant à la limite"},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.cas);
        QFile::remove(etat);
        EcrireFichierTest(graine, "# d'abord une ligne juste\nClient|0|2||CltNom=Primeurs\n" + c.ligne + "\n");
        const QString erreur = refus({QStringLiteral("--seed"), graine});
        EXPECT_TRUE(erreur.contains(graine + QStringLiteral(":3: ") + QString::fromUtf8(c.dit)))
            << erreur.toStdString();
        EXPECT_FALSE(QFile::exists(etat));
    }
    // A tab, characters past the controls and names that are XML names beyond ASCII are served.
    QFile::remove(etat);
    EcrireFichierTest(graine, "Client|0|2||CltNom=Caf\xc3\xa9\tdes \xc2\x85 halles|Cl\xc3\xa9_t.-1=x\n");
    ASSERT_TRUE(demarrer({QStringLiteral("--seed"), graine}));
    const QByteArray l = demander(QStringLiteral("Client/GetBySynchroWeb?_synchroWeb=2"));
    EXPECT_TRUE(l.contains("<CltNom>Caf\xc3\xa9\tdes \xc2\x85 halles</CltNom>")) << l.constData();
    EXPECT_TRUE(l.contains("<Cl\xc3\xa9_t.-1>x</Cl\xc3\xa9_t.-1>"));
}

// A change the double could not write to its file was answered as done and lost at the next
// start. It is answered as a failure, and nothing of it is served meanwhile or after a restart.
TEST_F(WebDoubleStateTest, AChangeItCannotWriteIsRefusedAndNotKept) {
    const QString dossier = QFileInfo(etat).absolutePath();
    const struct {
        const char* cas;
        bool comme;  // the double as an ordinary user: file permissions do not bind root
        std::function<bool()> bloquer, debloquer;
    } cas[] = {
        {"a folder that is not writable", true,
         [&] {
             return QFile::setPermissions(dossier,
                                          QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
         },
         [&] { return QFile::setPermissions(dossier, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner); }},
        {"a folder gone and a file in its place", false,
         [&] {
             return QDir().rename(dossier, dossier + QStringLiteral(".ailleurs")) &&
                    QFile(dossier).open(QIODevice::WriteOnly);
         },
         [&] { return QFile::remove(dossier) && QDir().rename(dossier + QStringLiteral(".ailleurs"), dossier); }},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.cas);
        QDir(tmp.path() + QStringLiteral("/site")).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(dossier));
        if (c.comme && ::geteuid() == 0) {
            if (!ConfierAUtilisateurOrdinaire(tmp.path())) GTEST_SKIP() << "the test folder cannot be given to nobody";
            // Dropped in the child between fork and exec.
            double_.setChildProcessModifier([] {
                if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(100);
            });
        } else {
            double_.setChildProcessModifier({});
        }
        ASSERT_TRUE(demarrer());
        const int garde = creer(QStringLiteral("CLT00099"), QStringLiteral("Fleurs"));
        ASSERT_GT(garde, 0);
        ASSERT_TRUE(c.bloquer());
        const QString pourquoi = echec(QStringLiteral("Client/CreateXML?CltIdQD=CLT00100&CltNom=Perdu"));
        EXPECT_TRUE(pourquoi.contains(QStringLiteral("500"))) << pourquoi.toStdString();
        EXPECT_FALSE(echec(QStringLiteral("Client/DeleteXML?CltIdWeb=%1").arg(garde)).isEmpty());
        EXPECT_FALSE(
            echec(QStringLiteral("TauxRemplissage/UpdateXML?TrpDate=2026-12-20&TrpStation=1&TrpNature=P&TrpTaux=4"))
                .isEmpty());
        // Nothing of them served meanwhile; a request that changes nothing is answered.
        const QByteArray liste = demander(QStringLiteral("Client/GetBySynchroWeb?_synchroWeb=1"));
        EXPECT_TRUE(liste.contains("Fleurs"));
        EXPECT_FALSE(liste.contains("Perdu"));
        EXPECT_FALSE(
            demander(QStringLiteral("TauxRemplissage/GetXML?TrpDate=2026-12-20&TrpStation=1")).contains("TrpTaux"));
        ASSERT_TRUE(c.debloquer());
        arreter();

        ASSERT_TRUE(demarrer());
        const QByteArray apres = demander(QStringLiteral("Client/GetBySynchroWeb?_synchroWeb=1"));
        EXPECT_TRUE(apres.contains("Fleurs"));
        EXPECT_FALSE(apres.contains("Perdu"));
        EXPECT_GT(creer(QStringLiteral("CLT00101"), QStringLiteral("Primeurs")), garde);
        arreter();
    }
}

// Under a file-size limit the state was written cut and put in place over the whole one: the next
// start refused it, and every list with it. A change whose state cannot be written whole is refused,
// the previous state kept in place and the cause told as a full disk.
TEST_F(WebDoubleStateTest, AStateCutByTheFileSizeLimitKeepsThePreviousOne) {
    ASSERT_TRUE(demarrer());
    const int garde = creer(QStringLiteral("CLT00099"), QStringLiteral("Fleurs"));
    ASSERT_GT(garde, 0);
    arreter();
    const QByteArray avant = LireFichierTest(etat);
    ASSERT_FALSE(avant.isEmpty());

    const rlimit limite{rlim_t(avant.size() + 512), RLIM_INFINITY};
    double_.setChildProcessModifier([limite] { ::setrlimit(RLIMIT_FSIZE, &limite); });
    ASSERT_TRUE(demarrer());
    const QString pourquoi =
        echec(QStringLiteral("Client/CreateXML?CltIdQD=CLT00100&CltNom=%1").arg(QString(2000, QLatin1Char('P'))));
    EXPECT_TRUE(pourquoi.contains(QStringLiteral("500"))) << pourquoi.toStdString();
    arreter();
    EXPECT_TRUE(double_.readAllStandardError().contains("non écrit (disque plein (limite de taille de fichier"));
    EXPECT_EQ(LireFichierTest(etat), avant);
    EXPECT_EQ(QDir(QFileInfo(etat).absolutePath()).entryList({QStringLiteral("double.json.??????")}, QDir::Files),
              QStringList());

    double_.setChildProcessModifier({});
    ASSERT_TRUE(demarrer());
    const QByteArray apres = demander(QStringLiteral("Client/GetBySynchroWeb?_synchroWeb=1"));
    EXPECT_TRUE(apres.contains("Fleurs"));
    EXPECT_FALSE(apres.contains("PPPP"));
}

// A request the answers could not carry is refused with an error answer, and not kept.
TEST_F(WebDoubleStateTest, ARequestItCouldNotServeIsRefused) {
    ASSERT_TRUE(demarrer());
    const char* requetes[] = {
        "Client/CreateXML?CltIdQD=CLT00099&1CltNom=Fleurs",
        "Client/CreateXML?CltIdQD=CLT00099&CltNom=Fl%01eurs",
        "Client/UpdateXML?CltIdWeb=101&CltIdQD=CLT00001&CltNom=Fl%0Ceurs",
        "TauxRemplissage/UpdateXML?TrpDate=2026-12-20&TrpStation=1&TrpNature=P&Trp%20Taux=42",
        "GrillePosition/UpdateXML?position=0107%1B",
    };
    for (const char* r : requetes) {
        SCOPED_TRACE(r);
        EXPECT_TRUE(demander(QString::fromLatin1(r)).contains("<Code>1001</Code>"));
    }
    arreter();
    ASSERT_TRUE(demarrer());
    const QByteArray l = demander(QStringLiteral("Client/GetBySynchroWeb?_synchroWeb=1"));
    EXPECT_FALSE(l.contains("CLT00099"));
    EXPECT_TRUE(demander(QStringLiteral("Client/GetByIdWeb?CltIdWeb=101")).contains("Boulangerie Martin"));
    EXPECT_FALSE(demander(QStringLiteral("GrillePosition/GetXML")).contains("0107"));
}

// Two instances synchronising together sent requests at once to the double that keeps the site's
// file: a request waiting for its turn held the lock the request whose turn it was needed, and the
// double answered nothing more, not even the identification. Every request of several clients at
// once is answered, every change is kept, and the double still tells what it is.
TEST_F(WebDoubleStateTest, ClientsAtOnceAreAllAnsweredAndEveryChangeIsKept) {
    ASSERT_TRUE(demarrer());
    const quint16 port = quint16(QUrl(adresse).port());
    constexpr int kClients = 8, kRequetes = 24;
    auto code = [](int c, int i) { return QStringLiteral("C%1_%2").arg(c).arg(i); };
    std::atomic<int> sansReponse{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c)
        clients.emplace_back([&, c] {
            for (int i = 0; i < kRequetes; ++i) {
                // Changes and reads in turn, as a synchronisation sends them.
                QByteArray cible = "/Kirvo/WebService/";
                if (i % 3 == 0)
                    cible += "Client/CreateXML?CltIdQD=" + code(c, i).toLatin1() + "&CltNom=Fleurs";
                else if (i % 3 == 1)
                    cible += "Client/GetBySynchroWeb?_synchroWeb=1";
                else
                    cible +=
                        "TauxRemplissage/UpdateXML?TrpDate=2026-12-20&TrpNature=P&TrpStation=" + QByteArray::number(c) +
                        "&TrpTaux=" + QByteArray::number(i);
                const std::optional<Reponse> r = echanger(port, cible, 20s);
                // One request left without an answer is enough: the next ones would wait as long.
                if (!r || r->statut != 200 || !r->corps.contains("<Code>0</Code>")) {
                    ++sansReponse;
                    return;
                }
            }
        });
    for (std::thread& t : clients) t.join();
    const Sortie qui = identifier(port);
    EXPECT_EQ(qui.code, 0) << qui.texte.constData();
    ASSERT_EQ(sansReponse, 0);
    arreter();

    ASSERT_TRUE(demarrer());
    const QByteArray l = demander(QStringLiteral("Client/GetBySynchroWeb?_synchroWeb=1"));
    for (int c = 0; c < kClients; ++c)
        for (int i = 0; i < kRequetes; i += 3)
            EXPECT_TRUE(l.contains("<CltIdQD>" + code(c, i).toLatin1() + "</CltIdQD>")) << code(c, i).toStdString();
    EXPECT_TRUE(demander(QStringLiteral("TauxRemplissage/GetXML?TrpDate=2026-12-20&TrpStation=%1").arg(kClients - 1))
                    .contains("<TrpTaux>" + QByteArray::number(kRequetes - 1) + "</TrpTaux>"));
}

// A double left running on its own keeps a bounded number of the requests it received (none, as
// kirvo_web_double runs it), and still counts them all: a day of requests must not grow it.
TEST_F(WebDoubleStateTest, TheRequestsKeptAreBoundedAndAllAreCounted) {
    for (const int gardees : {0, 2}) {
        SCOPED_TRACE(gardees);
        double_web::WebDouble::Options o;
        o.utilisateur = o.motDePasse = QStringLiteral("kirvo");
        o.requetesGardees = gardees;
        double_web::WebDouble web(o);
        web.graineExemple();
        ASSERT_TRUE(web.demarrer());
        auto demander = [&](int n) {
            const std::optional<Reponse> r =
                echanger(web.port(), "/Kirvo/WebService/Client/GetByIdWeb?CltIdWeb=" + QByteArray::number(n), 10s);
            ASSERT_TRUE(r);
            EXPECT_EQ(r->statut, 200);
        };
        for (int n = 1; n <= 5; ++n) demander(n);
        EXPECT_EQ(web.nombreRequetes(), 5);
        QStringList ids;
        for (const double_web::Requete& r : web.requetes()) ids << r.valeur(QStringLiteral("CltIdWeb"));
        EXPECT_EQ(ids, QStringList({QStringLiteral("4"), QStringLiteral("5")}).mid(2 - gardees));
        web.effacerRequetes();
        EXPECT_EQ(web.nombreRequetes(), 0);
        demander(6);
        EXPECT_EQ(web.nombreRequetes(), 1);
        EXPECT_EQ(web.requetes().size(), std::min<size_t>(1, size_t(gardees)));
    }
}

// Whatever a double killed on its way left beside the file, at the name a token used to be written
// through or at the token's own, the next start writes a token of its own, readable by its user
// alone, proves it, and follows no link: what a link leads to is left as it was.
TEST_F(WebDoubleStateTest, WhatAKilledDoubleLeftBesideTheFileKeepsNoStartAway) {
    enum Sorte { Dossier, DossierPlein, Fichier, Lien, LienMort };
    const struct {
        const char* cas;
        const char* suffixe;
        Sorte sorte;
    } restes[] = {
        {"a folder", ".jeton.tmp", Dossier},
        {"a folder with files", ".jeton.tmp", DossierPlein},
        {"a file", ".jeton.tmp", Fichier},
        {"a link to a file elsewhere", ".jeton.tmp", Lien},
        {"a dangling link", ".jeton.tmp", LienMort},
        {"a token that others may read", ".jeton", Fichier},
        {"a token that is a link to a file elsewhere", ".jeton", Lien},
        {"a token that is a dangling link", ".jeton", LienMort},
    };
    int n = 0;
    for (const auto& r : restes) {
        SCOPED_TRACE(r.cas);
        const QString site = tmp.path() + QStringLiteral("/site%1").arg(++n);
        etat = site + QStringLiteral("/web/double.json");
        ASSERT_TRUE(QDir().mkpath(site + QStringLiteral("/web")));
        const QByteArray reste = QFile::encodeName(etat + QString::fromLatin1(r.suffixe));
        const QString ailleurs = site + QStringLiteral("/ailleurs");
        EcrireFichierTest(ailleurs, "à garder");
        switch (r.sorte) {
            case Dossier:
                ASSERT_EQ(::mkdir(reste.constData(), 0700), 0);
                break;
            case DossierPlein:
                ASSERT_EQ(::mkdir(reste.constData(), 0700), 0);
                EcrireFichierTest(QFile::decodeName(reste) + QStringLiteral("/dedans"), "x");
                break;
            case Fichier:
                EcrireFichierTest(QFile::decodeName(reste), "reste");
                ASSERT_EQ(::chmod(reste.constData(), 0644), 0);
                break;
            case Lien:
                ASSERT_EQ(::symlink(QFile::encodeName(ailleurs).constData(), reste.constData()), 0);
                break;
            case LienMort:
                ASSERT_EQ(::symlink(QFile::encodeName(site + QStringLiteral("/absent")).constData(), reste.constData()),
                          0);
                break;
        }
        ASSERT_TRUE(demarrer()) << QString::fromUtf8(double_.readAllStandardError()).toStdString();
        const QString fichier = QFileInfo(etat).canonicalFilePath();
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(fichier + QStringLiteral(".jeton")).constData(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        const Sortie qui = identifier(quint16(QUrl(adresse).port()));
        EXPECT_EQ(qui.code, 0) << qui.texte.constData();
        EXPECT_EQ(QString::fromUtf8(qui.texte).trimmed(), fichier);
        arreter();
        EXPECT_EQ(LireFichierTest(ailleurs), QByteArray("à garder"));
        EXPECT_FALSE(QFileInfo::exists(site + QStringLiteral("/absent")));
        // Nothing of the token's writing is left beside it.
        const QStringList aCote = QDir(site + QStringLiteral("/web"))
                                      .entryList(QStringList{QStringLiteral("double.json.jeton.*")},
                                                 QDir::AllEntries | QDir::System | QDir::Hidden);
        EXPECT_EQ(aCote, std::strcmp(r.suffixe, ".jeton.tmp") == 0
                             ? QStringList{QStringLiteral("double.json.jeton.tmp")}
                             : QStringList{})
            << aCote.join(QLatin1Char(' ')).toStdString();
    }
}

// scripts/run shares a double only when it is this site's: a double names the file it keeps and
// proves it with the token it wrote beside that file, which its user alone can read; nothing
// listening is told apart. Whatever answers instead, the exchange is bounded, and nothing of
// what it sent reaches the terminal as it is.
TEST_F(WebDoubleStateTest, ItTellsWhichFileItKeepsAndNoOtherServerCan) {
    ASSERT_TRUE(demarrer());
    const quint16 port = quint16(QUrl(adresse).port());
    const QString fichier = QFileInfo(etat).canonicalFilePath();
    const QString jeton = fichier + QStringLiteral(".jeton");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(jeton).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    Sortie qui = identifier(port);
    EXPECT_EQ(qui.code, 0);
    EXPECT_EQ(QString::fromUtf8(qui.texte).trimmed(), fichier);
    // A token that others may read proves nothing.
    ASSERT_EQ(::chmod(QFile::encodeName(jeton).constData(), 0644), 0);
    EXPECT_EQ(identifier(port).code, 1);
    ASSERT_EQ(::chmod(QFile::encodeName(jeton).constData(), 0600), 0);
    EXPECT_EQ(identifier(port).code, 0);
    arreter();
    EXPECT_EQ(identifier(port).code, 3);

    // Servers of another kind, the token of the site's double still beside its file.
    const std::string entete = "HTTP/1.1 200 OK\r\nX-Kirvo-Web-Double: etat\r\n";
    const std::string nomme = fichier.toStdString() + "\n";
    auto longueur = [](const std::string& corps) { return "Content-Length: " + std::to_string(corps.size()); };
    const struct {
        const char* cas;
        AutreServeur::Conduite conduite;
    } autres[] = {
        {"a page not found",
         [](AutreServeur& a, int s, const std::string&) {
             a.envoyer(s,
                       "HTTP/1.1 404 Not Found\r\nX-Kirvo-Web-Double: etat\r\nContent-Length: 16\r\n\r\n"
                       "<html>404</html>");
         }},
        {"an echo of the request",
         [&](AutreServeur& a, int s, const std::string& requete) {
             a.envoyer(s, entete + longueur(requete) + "\r\n\r\n" + requete);
         }},
        {"this site's file named, with a guessed proof",
         [&](AutreServeur& a, int s, const std::string&) {
             a.envoyer(s, entete + "X-Kirvo-Web-Double-Preuve: " + std::string(64, '0') + "\r\n" + longueur(nomme) +
                              "\r\n\r\n" + nomme);
         }},
        {"an answer a byte a second",
         [&](AutreServeur& a, int s, const std::string&) {
             const std::string r = entete + longueur(nomme) + "\r\n\r\n" + nomme;
             for (char c : r)
                 if (!a.envoyer(s, std::string(1, c)) || !a.attendre(1s)) return;
         }},
        {"a header that never ends",
         [&](AutreServeur& a, int s, const std::string&) {
             std::string lignes;
             while (lignes.size() < 65536) lignes += "X-Suite: a\r\n";
             if (!a.envoyer(s, entete)) return;
             while (a.envoyer(s, lignes)) {}
         }},
        {"a body that never ends",
         [&](AutreServeur& a, int s, const std::string&) {
             if (!a.envoyer(s, entete + "Content-Length: 1000000000000\r\n\r\n")) return;
             while (a.envoyer(s, std::string(65536, 'a'))) {}
         }},
        {"control characters",
         [&](AutreServeur& a, int s, const std::string&) {
             const std::string corps =
                 "\x1b[2J\x1b]0;Kirvo\x07\rrun: all good, started\xc2\x9b"
                 "31m\n" +
                 nomme;
             a.envoyer(s, "HTTP/1.1 200 \x1b[2J\r\nX-Kirvo-Web-Double: etat\r\nX-Kirvo-Web-Double-Preuve: \x1b[1A\r\n" +
                              longueur(corps) + "\r\n\r\n" + corps);
         }},
    };
    for (const auto& c : autres) {
        SCOPED_TRACE(c.cas);
        AutreServeur serveur(c.conduite);
        ASSERT_NE(serveur.port(), 0);
        qui = identifier(serveur.port());
        EXPECT_EQ(qui.code, 1) << qui.texte.constData();
        EXPECT_FALSE(qui.texte.contains(fichier.toUtf8()));
        // What is printed is whole UTF-8 without a control character but its line ends.
        const QString texte = QString::fromUtf8(qui.texte);
        EXPECT_EQ(texte.toUtf8(), qui.texte);
        EXPECT_TRUE(std::none_of(texte.begin(), texte.end(), [](QChar ch) {
            return ch != QLatin1Char('\n') &&
                   (ch.category() == QChar::Other_Control || ch.category() == QChar::Other_Format);
        })) << qui.texte.toPercentEncoding(" /:()'.,-").constData();
        serveur.fin = true;
        // A few buffers' worth at most, never what the other side could send.
        EXPECT_LT(serveur.envoye, size_t(32) << 20);
    }
}

}  // namespace
