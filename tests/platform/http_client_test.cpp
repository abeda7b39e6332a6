// The HTTP client against the web-service double: answers land in their file only when complete,
// every failure raises the HTTP failure with its cause and leaves no answer file, credentials and
// the user agent go with every request, an unverified certificate is put to the handler.
#include "platform/app_error.h"
#include "platform/http_client.h"
#include "support/fixture.h"
#include "support/web_double.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <iterator>

using namespace double_web;

namespace {

class HttpClientTest : public KirvoTest {
protected:
    void SetUp() override {
        KirvoTest::SetUp();
        ASSERT_TRUE(web.demarrer());
        web.graineExemple();
        client.HttpUtilisateur = QStringLiteral("kirvo");
        client.HttpMotDePasse = QStringLiteral("secret");
        client.DelaiMaxMs = 3000;
        fichier = tmp.path() + QStringLiteral("/Local/Client_GetBySynchroWeb.xml");
    }
    QString adresse(const QString& suite = QStringLiteral("Client/GetBySynchroWeb?_synchroWeb=2")) const {
        return web.adresseBase() + suite;
    }
    // The cause of the failure, or "" when the request succeeded.
    QString requete(const QString& a, NatureRequete nature = NatureRequete::Ecriture) {
        try {
            client.HttpRequeteVersFichier(a, fichier, nature);
            client.HttpFinRequete();
            return QString();
        } catch (const AppError& e) {
            client.HttpFinRequete();
            EXPECT_EQ(e.number, ErrHttpFailed);
            return e.description.isEmpty() ? QStringLiteral("?") : e.description;
        }
    }
    WebDouble web;
    ClientHttp client;
    QString fichier;
};

TEST_F(HttpClientTest, AnswerLandsInItsFileWithCredentialsAndUserAgentOnEveryRequest) {
    EXPECT_EQ(requete(adresse()), QString());
    const QByteArray corps = LireFichierTest(fichier);
    EXPECT_TRUE(corps.contains("<ClientBO>")) << corps.constData();
    EXPECT_TRUE(corps.contains("Garage du Port &amp; Fils"));
    EXPECT_EQ(client.dernierStatut(), 200);

    EXPECT_EQ(requete(adresse(QStringLiteral("Produit/GetByIdWeb?PdtIdWeb=201"))), QString());
    const auto r = web.requetes();
    ASSERT_EQ(r.size(), 2u);
    for (const Requete& q : r) {
        EXPECT_EQ(q.utilisateur, QStringLiteral("kirvo"));
        EXPECT_EQ(q.motDePasse, QStringLiteral("secret"));
        EXPECT_EQ(q.userAgent, QByteArray("Mozilla/4.0 (compatible; Clever Internet Suite)"));
        EXPECT_EQ(q.methode, QStringLiteral("GET"));
    }
    EXPECT_EQ(r[1].entite, QStringLiteral("Produit"));
    EXPECT_EQ(r[1].operation, QStringLiteral("GetByIdWeb"));
    EXPECT_EQ(r[1].valeur(QStringLiteral("PdtIdWeb")), QStringLiteral("201"));
}

TEST_F(HttpClientTest, EveryFailureRaisesItsCauseAndLeavesNoAnswerFile) {
    struct Cas {
        const char* nom;
        std::function<void(WebDouble&, ClientHttp&)> preparer;
        const char* cause;    // a part of the description
        bool statutEnErreur;  // the server answered, with a status outside 2xx
    };
    const Cas cas[] = {
        {"500 with an HTML page", [](WebDouble& w, ClientHttp&) { w.programmerPanne({Panne::Http500Html}); },
         "HTTP/1.1 500", true},
        {"wrong password", [](WebDouble&, ClientHttp& c) { c.HttpMotDePasse = QStringLiteral("faux"); }, "HTTP/1.1 401",
         true},
        {"no credentials",
         [](WebDouble&, ClientHttp& c) {
             c.HttpUtilisateur.clear();
             c.HttpMotDePasse.clear();
         },
         "HTTP/1.1 401", true},
        {"connection dropped in the middle", [](WebDouble& w, ClientHttp&) { w.programmerPanne({Panne::Coupure}); },
         "serveur", false},
        {"refused", [](WebDouble& w, ClientHttp&) { w.programmerPanne({Panne::Refus}); }, "refusée", false},
        {"time-out",
         [](WebDouble& w, ClientHttp& c) {
             c.DelaiMaxMs = 300;
             PanneProgrammee p{Panne::Delai};
             p.delaiMs = 5000;
             w.programmerPanne(p);
         },
         "Délai", false},
        {"answer beyond the size limit", [](WebDouble&, ClientHttp& c) { c.TailleMax = 100; }, "volumineuse", false},
    };
    // A read, and a write whose body Qt cannot send again: they fail alike.
    const struct {
        const char* nom;
        NatureRequete nature;
        QString adresse;
    } requetes[] = {{"read", NatureRequete::Lecture, adresse()},
                    {"write", NatureRequete::Ecriture, adresse(QStringLiteral("Client/CreateXML?CltIdQD=Z"))}};
    for (const auto& r : requetes)
        for (const Cas& c : cas) {
            SCOPED_TRACE(c.nom);
            SCOPED_TRACE(r.nom);
            EcrireFichierTest(fichier, "<Reponse><Code>0</Code><Items><ClientBO/></Items></Reponse>");
            client.HttpUtilisateur = QStringLiteral("kirvo");
            client.HttpMotDePasse = QStringLiteral("secret");
            client.DelaiMaxMs = 3000;
            client.TailleMax = TailleMaxReponse;
            c.preparer(web, client);
            const QString cause = requete(r.adresse, r.nature);
            EXPECT_TRUE(cause.contains(QString::fromUtf8(c.cause))) << cause.toStdString();
            EXPECT_EQ(client.statutEnErreur(), c.statutEnErreur);
            EXPECT_FALSE(QFileInfo::exists(fichier));
            web.annulerPannes();
            // The next request goes through again (the client is not left busy).
            client.HttpUtilisateur = QStringLiteral("kirvo");
            client.HttpMotDePasse = QStringLiteral("secret");
            client.DelaiMaxMs = 3000;
            client.TailleMax = TailleMaxReponse;
            EXPECT_EQ(requete(r.adresse, r.nature), QString());
            EXPECT_FALSE(client.statutEnErreur());
            EXPECT_TRUE(QFileInfo::exists(fichier));
        }
}

TEST_F(HttpClientTest, UnknownHostAndBadAddressesFail) {
    EXPECT_TRUE(requete(QStringLiteral("http://hote-inexistant.invalid/Client/GetBySynchroWeb"))
                    .contains(QStringLiteral("Hôte inconnu.")));
    EXPECT_TRUE(
        requete(QStringLiteral("Client/GetBySynchroWeb?_synchroWeb=2")).startsWith(QStringLiteral("Adresse invalide")));
    EXPECT_TRUE(requete(QString()).startsWith(QStringLiteral("Adresse invalide")));
    EXPECT_FALSE(QFileInfo::exists(fichier));
}

// The answer file's folder is made when missing; an old answer is replaced, and one that cannot be
// (a folder in its place) fails the request before it is sent.
TEST_F(HttpClientTest, AnswerFileFolderMadeAndOldAnswerReplacedOrRefused) {
    fichier = tmp.path() + QStringLiteral("/Neuf/Sous/Client_GetBySynchroWeb.xml");
    ASSERT_EQ(requete(adresse()), QString());
    ASSERT_TRUE(QFileInfo::exists(fichier));
    EXPECT_EQ(requete(adresse(QStringLiteral("Produit/GetByIdWeb?PdtIdWeb=201"))), QString());
    EXPECT_TRUE(LireFichierTest(fichier).contains("201"));

    ASSERT_TRUE(QFile::remove(fichier));
    ASSERT_TRUE(QDir().mkpath(fichier + QStringLiteral("/plein")));
    web.effacerRequetes();
    EXPECT_TRUE(requete(adresse()).startsWith(QStringLiteral("Fichier réponse non remplaçable")));
    EXPECT_EQ(web.nombreRequetes(), 0);
}

// A server that takes the request and drops the connection (reset) before any answer: no status,
// no answer, the server taken as out of reach.
TEST_F(HttpClientTest, AConnectionDroppedBeforeAnyAnswerIsNoAnswer) {
    QTcpServer serveur;
    ASSERT_TRUE(serveur.listen(QHostAddress::LocalHost));
    QObject::connect(&serveur, &QTcpServer::newConnection, &serveur, [&serveur] {
        while (QTcpSocket* s = serveur.nextPendingConnection())
            QObject::connect(s, &QTcpSocket::readyRead, s, [s] { s->abort(); });
    });
    const QString cause =
        requete(QStringLiteral("http://127.0.0.1:%1/Client/GetBySynchroWeb").arg(serveur.serverPort()));
    EXPECT_FALSE(cause.isEmpty());
    EXPECT_FALSE(client.statutEnErreur());
    EXPECT_EQ(client.dernierStatut(), 0);
    EXPECT_FALSE(QFileInfo::exists(fichier));
}

// A server of the test's own on 127.0.0.1, in the test's thread (it works while the client waits in
// its event loop). It counts each request's arrivals by its request line and hands each request
// that arrived whole to `servir`, which writes, closes or resets the connection.
class ServeurBrut {
public:
    // The socket, the request line ("GET /x HTTP/1.1") and how many times it has arrived so far.
    std::function<void(QTcpSocket*, const QByteArray& ligne, int arrivee)> servir;
    QMap<QByteArray, int> arrivees;

    ServeurBrut() {
        QObject::connect(&tcp_, &QTcpServer::newConnection, &tcp_, [this] {
            while (QTcpSocket* s = tcp_.nextPendingConnection()) {
                QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] { lire(s); });
            }
        });
    }
    bool demarrer() { return tcp_.listen(QHostAddress::LocalHost); }
    QString adresse(const QString& cible) const {
        return QStringLiteral("http://127.0.0.1:%1").arg(tcp_.serverPort()) + cible;
    }
    int total() const {
        int n = 0;
        for (const int a : arrivees) n += a;
        return n;
    }
    static QByteArray reponse(const QByteArray& corps, const QByteArray& statut = "200 OK",
                              const QByteArray& entetes = QByteArray()) {
        return "HTTP/1.1 " + statut + "\r\nContent-Type: text/xml\r\n" + entetes +
               "Content-Length: " + QByteArray::number(corps.size()) + "\r\n\r\n" + corps;
    }

private:
    void lire(QTcpSocket* s) {
        QByteArray recu = s->property("recu").toByteArray() + s->readAll();
        for (qsizetype fin; (fin = recu.indexOf("\r\n\r\n")) >= 0;) {
            const QByteArray ligne = recu.left(recu.indexOf("\r\n"));
            recu.remove(0, fin + 4);
            const int n = ++arrivees[ligne];
            servir(s, ligne, n);
            if (s->state() != QAbstractSocket::ConnectedState) return;
        }
        s->setProperty("recu", recu);
    }
    QTcpServer tcp_;
};

// Every request that changes the web, as the program sends them.
const char* const kEcritures[] = {
    "/Client/CreateXML?CltIdQD=%1",
    "/Produit/UpdateXML?PdtIdQD=%1&PdtIdWeb=7",
    "/Commercial/DeleteXML?CmlIdWeb=%1",
    "/Template/EmptyXML?TmpIdWeb=%1",
    "/Template/CreateDetailXML?TmpIdWeb=7&TmpDetail=%1",
    "/TauxRemplissage/DeleteXML?TrpDate=%1&TrpStation=01",
    "/TauxRemplissage/UpdateXML?TrpDate=%1&TrpStation=01&TrpNature=1",
    "/GrillePosition/UpdateXML?position=%1",
};

// A server that breaks the connection under the first arrival of each request, in one of the ways a
// connection breaks, and answers any later arrival of it in full. A write is never sent twice: a
// CreateXML whose answer was lost may already have created its item, and a copy would create it
// again. Every arrival is counted; a copy sent by the network layer reaches the server before the
// call comes back (the call then returns the copy's answer), so the count does not depend on timing.
// Many rounds, so that a break that leads to a copy only now and then shows too. The failure is told
// as the broken connection it is. A read, which changes nothing, may be sent again (Qt does, on a
// new connection, for a break before the status line).
TEST_F(HttpClientTest, AWriteWhoseConnectionBreaksIsNeverSentTwice) {
    enum class Casse { FinAvantReponse, ResetAvantReponse, StatutCoupe, EntetesCoupees, CorpsCoupe };
    struct Cas {
        const char* nom;
        Casse casse;
    };
    const Cas cas[] = {
        {"closed before any answer", Casse::FinAvantReponse},    {"reset before any answer", Casse::ResetAvantReponse},
        {"closed inside the status line", Casse::StatutCoupe},   {"closed inside the headers", Casse::EntetesCoupees},
        {"closed in the middle of the body", Casse::CorpsCoupe},
    };
    const QByteArray corps(96, 'x');
    const QByteArray entiere = ServeurBrut::reponse(corps);
    Casse casse = Casse::FinAvantReponse;
    ServeurBrut serveur;
    serveur.servir = [&](QTcpSocket* s, const QByteArray&, int arrivee) {
        if (arrivee > 1) {
            s->write(entiere);
            return;
        }
        switch (casse) {
            case Casse::FinAvantReponse:
                break;
            case Casse::ResetAvantReponse:
                s->abort();
                return;
            case Casse::StatutCoupe:
                s->write("HTTP/1.1 20");
                break;
            case Casse::EntetesCoupees:
                s->write("HTTP/1.1 200 OK\r\nContent-Type: te");
                break;
            case Casse::CorpsCoupe:
                s->write(entiere.left(entiere.size() - 48));
                break;
        }
        s->disconnectFromHost();
    };
    ASSERT_TRUE(serveur.demarrer());

    constexpr int kTours = 48;
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        casse = c.casse;
        serveur.arrivees.clear();
        for (int i = 0; i < kTours; ++i) {
            const char* ecriture = kEcritures[size_t(i) % std::size(kEcritures)];
            const QString cause = requete(serveur.adresse(QString::fromLatin1(ecriture).arg(i)));
            ASSERT_FALSE(cause.isEmpty()) << "round " << i << ": the request was answered through a copy";
            EXPECT_TRUE(cause.startsWith(QStringLiteral("Connexion fermée par le serveur")) ||
                        cause.startsWith(QStringLiteral("Réponse incomplète")))
                << cause.toStdString();
            EXPECT_FALSE(client.statutEnErreur());
            EXPECT_FALSE(QFileInfo::exists(fichier));
        }
        ASSERT_EQ(serveur.arrivees.size(), kTours);
        for (auto it = serveur.arrivees.cbegin(); it != serveur.arrivees.cend(); ++it)
            EXPECT_EQ(it.value(), 1) << it.key().constData();

        // A break before any answer under a read, after those writes: its copy goes out and is
        // answered.
        if (c.casse != Casse::FinAvantReponse && c.casse != Casse::ResetAvantReponse) continue;
        serveur.arrivees.clear();
        EXPECT_EQ(
            requete(serveur.adresse(QStringLiteral("/Client/GetBySynchroWeb?_synchroWeb=2")), NatureRequete::Lecture),
            QString());
        EXPECT_EQ(LireFichierTest(fichier), corps);
        EXPECT_EQ(serveur.total(), 2);
    }
}

// A server that stops serving a kept connection once it has been idle for 1 s, and that the client
// learns of only by sending on it: the server's close crossing the next request on the wire, which
// no client can see coming. A write after a pause goes out on a new connection, once, and is
// answered; a read after the same pause meets the dead connection and is sent again by Qt.
TEST_F(HttpClientTest, AWriteAfterAPauseGoesOutOnANewConnection) {
    int fermees = 0;            // connections the server gave up for idleness
    int surConnexionMorte = 0;  // requests that arrived on one of them (not served)
    ServeurBrut serveur;
    serveur.servir = [&](QTcpSocket* s, const QByteArray&, int) {
        if (s->property("morte").toBool()) {
            ++surConnexionMorte;
            s->abort();
            return;
        }
        s->write(ServeurBrut::reponse("<ok/>"));
        // Idle from now: given up after 1 s, silently.
        auto* inactivite = s->findChild<QTimer*>();
        if (!inactivite) {
            inactivite = new QTimer(s);
            inactivite->setSingleShot(true);
            QObject::connect(inactivite, &QTimer::timeout, s, [&fermees, s] {
                s->setProperty("morte", true);
                ++fermees;
            });
        }
        inactivite->start(1000);
    };
    ASSERT_TRUE(serveur.demarrer());
    // Waits until the server has given up the kept connection and 2 s have gone since the last
    // request (the pause); the bound only keeps a broken test from hanging.
    const auto pause = [&] {
        const int avant = fermees;
        QElapsedTimer depuis;
        depuis.start();
        QDeadlineTimer borne(60000);
        while ((fermees == avant || depuis.elapsed() < 2000) && !borne.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        ASSERT_GT(fermees, avant);
    };

    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(
            requete(serveur.adresse(QStringLiteral("/Client/GetByIdWeb?CltIdWeb=%1").arg(i)), NatureRequete::Lecture),
            QString());
        pause();
        const QString ecriture = QStringLiteral("/Client/CreateXML?CltIdQD=%1").arg(i);
        EXPECT_EQ(requete(serveur.adresse(ecriture)), QString());
        EXPECT_EQ(serveur.arrivees.value("GET " + ecriture.toLatin1() + " HTTP/1.1"), 1);
        EXPECT_EQ(surConnexionMorte, 0);
    }
    pause();
    EXPECT_EQ(requete(serveur.adresse(QStringLiteral("/Client/GetByIdWeb?CltIdWeb=9")), NatureRequete::Lecture),
              QString());
    EXPECT_EQ(surConnexionMorte, 1);
}

// Redirects are followed for a write as for a read (any of the statuses Qt follows, an address
// relative or absolute), the write going out once to each address, and its answer is the last
// address's. A chain without end stops at the bound; a break at the last address fails the write
// without a copy.
TEST_F(HttpClientTest, AWriteFollowsRedirectsOnceToEachAddress) {
    ServeurBrut autre;
    bool couper = false;
    autre.servir = [&](QTcpSocket* s, const QByteArray&, int) {
        if (couper)
            s->disconnectFromHost();
        else
            s->write(ServeurBrut::reponse("<fin/>"));
    };
    ASSERT_TRUE(autre.demarrer());
    QByteArray statut, cible;
    ServeurBrut serveur;
    serveur.servir = [&](QTcpSocket* s, const QByteArray& ligne, int) {
        if (ligne.startsWith("GET /boucle/")) {
            const int n = ligne.mid(12, ligne.indexOf(' ', 12) - 12).toInt();
            s->write(
                ServeurBrut::reponse("<r/>", "302 Found", "Location: /boucle/" + QByteArray::number(n + 1) + "\r\n"));
        } else if (ligne.startsWith("GET /ici")) {
            s->write(ServeurBrut::reponse("<ici/>"));
        } else {
            s->write(ServeurBrut::reponse("<redirection/>", statut, "Location: " + cible + "\r\n"));
        }
    };
    ASSERT_TRUE(serveur.demarrer());
    const QByteArray ailleurs = autre.adresse(QStringLiteral("/Client/CreateXML?CltIdQD=B")).toLatin1();
    struct Cas {
        QByteArray statut;
        QByteArray cible;
        QByteArray fin;  // the request line the write ends at
        QByteArray corps;
    };
    const Cas cas[] = {
        {"301 Moved Permanently", ailleurs, "GET /Client/CreateXML?CltIdQD=B HTTP/1.1", "<fin/>"},
        {"302 Found", ailleurs, "GET /Client/CreateXML?CltIdQD=B HTTP/1.1", "<fin/>"},
        {"303 See Other", ailleurs, "GET /Client/CreateXML?CltIdQD=B HTTP/1.1", "<fin/>"},
        {"307 Temporary Redirect", ailleurs, "GET /Client/CreateXML?CltIdQD=B HTTP/1.1", "<fin/>"},
        {"308 Permanent Redirect", ailleurs, "GET /Client/CreateXML?CltIdQD=B HTTP/1.1", "<fin/>"},
        {"302 Found", "/ici?CltIdQD=A", "GET /ici?CltIdQD=A HTTP/1.1", "<ici/>"},
    };
    for (const NatureRequete nature : {NatureRequete::Ecriture, NatureRequete::Lecture}) {
        for (const Cas& c : cas) {
            SCOPED_TRACE(c.statut.constData());
            SCOPED_TRACE(nature == NatureRequete::Ecriture ? "write" : "read");
            statut = c.statut;
            cible = c.cible;
            serveur.arrivees.clear();
            autre.arrivees.clear();
            ASSERT_EQ(requete(serveur.adresse(QStringLiteral("/Client/CreateXML?CltIdQD=A")), nature), QString());
            EXPECT_EQ(LireFichierTest(fichier), c.corps);
            EXPECT_EQ(client.dernierStatut(), 200);
            EXPECT_EQ(serveur.arrivees.value("GET /Client/CreateXML?CltIdQD=A HTTP/1.1"), 1);
            EXPECT_EQ(serveur.arrivees.value(c.fin) + autre.arrivees.value(c.fin), 1);
            EXPECT_EQ(serveur.total() + autre.total(), 2);
        }
    }

    serveur.arrivees.clear();
    const QString cause = requete(serveur.adresse(QStringLiteral("/boucle/0")));
    EXPECT_TRUE(cause.startsWith(QStringLiteral("Trop de redirections"))) << cause.toStdString();
    EXPECT_FALSE(QFileInfo::exists(fichier));
    EXPECT_EQ(serveur.total(), QNetworkRequest().maximumRedirectsAllowed() + 1);
    for (const int a : serveur.arrivees) EXPECT_EQ(a, 1);

    statut = "302 Found";
    cible = ailleurs;
    couper = true;
    serveur.arrivees.clear();
    autre.arrivees.clear();
    EXPECT_TRUE(requete(serveur.adresse(QStringLiteral("/Client/CreateXML?CltIdQD=A")))
                    .startsWith(QStringLiteral("Connexion fermée par le serveur")));
    EXPECT_EQ(serveur.total(), 1);
    EXPECT_EQ(autre.total(), 1);
    EXPECT_FALSE(QFileInfo::exists(fichier));
}

// Reads and writes in a row, with no pause between them, keep their connection.
TEST_F(HttpClientTest, ConnectionsAreKeptAlive) {
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(requete(adresse(), NatureRequete::Lecture), QString());
        ASSERT_EQ(requete(adresse(QStringLiteral("GrillePosition/UpdateXML?position=0107%1").arg(i))), QString());
    }
    const auto r = web.requetes();
    ASSERT_EQ(r.size(), 10u);
    for (const Requete& q : r) EXPECT_EQ(q.portClient, r[0].portClient);
}

// The program closing from inside a request's wait takes the client with it: the waiting call
// must come back failed, without touching the client or its reply again.
TEST_F(HttpClientTest, ClientDestroyedDuringItsRequestEndsTheRequest) {
    auto* c = new ClientHttp;
    c->HttpUtilisateur = QStringLiteral("kirvo");
    c->HttpMotDePasse = QStringLiteral("secret");
    c->DelaiMaxMs = 2000;
    PanneProgrammee lent{Panne::Delai};
    lent.delaiMs = 1500;
    web.programmerPanne(lent);
    QTimer::singleShot(100, [c] { delete c; });
    QString cause;
    try {
        c->HttpRequeteVersFichier(adresse(), fichier);
    } catch (const AppError& e) {
        EXPECT_EQ(e.number, ErrHttpFailed);
        cause = e.description;
    }
    EXPECT_TRUE(cause.contains(QStringLiteral("interrompue"))) << cause.toStdString();
    EXPECT_FALSE(QFileInfo::exists(fichier));
}

class HttpsClientTest : public KirvoTest {
protected:
    void SetUp() override {
        KirvoTest::SetUp();
        WebDouble::Options o;
        o.tls = true;
        o.certificat = tmp.path() + QStringLiteral("/cert.pem");
        o.cle = tmp.path() + QStringLiteral("/cle.pem");
        QString erreur;
        ASSERT_TRUE(WebDouble::creerCertificatAutoSigne(o.certificat, o.cle, QStringLiteral("127.0.0.1"), &erreur))
            << erreur.toStdString();
        web = std::make_unique<WebDouble>(o);
        ASSERT_TRUE(web->demarrer(0, &erreur)) << erreur.toStdString();
        web->graineExemple();
        client.HttpUtilisateur = QStringLiteral("kirvo");
        client.HttpMotDePasse = QStringLiteral("secret");
        client.DelaiMaxMs = 5000;
        fichier = tmp.path() + QStringLiteral("/Client_GetBySynchroWeb.xml");
        QObject::connect(&client, &ClientHttp::OnVerifyServer, [this](VerificationServeur* e) {
            evenements.push_back(*e);
            e->verifie = accepter;
        });
    }
    bool requete(NatureRequete nature = NatureRequete::Lecture) {
        try {
            client.HttpRequeteVersFichier(
                web->adresseBase() + (nature == NatureRequete::Lecture
                                          ? QStringLiteral("Client/GetBySynchroWeb?_synchroWeb=1")
                                          : QStringLiteral("Client/CreateXML?CltIdQD=T")),
                fichier, nature);
            return true;
        } catch (const AppError& e) {
            cause = e.description;
            return false;
        }
    }
    std::unique_ptr<WebDouble> web;
    ClientHttp client;
    QString fichier, cause;
    bool accepter = false;
    std::vector<VerificationServeur> evenements;
};

TEST_F(HttpsClientTest, RefusedCertificateFailsTheRequest) {
    EXPECT_FALSE(requete(NatureRequete::Ecriture));
    EXPECT_FALSE(requete());
    ASSERT_EQ(evenements.size(), 2u);
    evenements.erase(evenements.begin());
    ASSERT_EQ(evenements.size(), 1u);
    EXPECT_FALSE(evenements[0].statut.isEmpty());
    EXPECT_EQ(evenements[0].certificat.hote, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(evenements[0].certificat.nomConvivial, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(evenements[0].certificat.empreinteSha256.size(), 32);
    EXPECT_TRUE(cause.contains(QStringLiteral("Certificat"))) << cause.toStdString();
    EXPECT_FALSE(QFileInfo::exists(fichier));
    EXPECT_EQ(web->nombreRequetes(), 0);
}

TEST_F(HttpsClientTest, AcceptedCertificateServesThisRequestOnlyAndIsAskedAgain) {
    accepter = true;
    EXPECT_TRUE(requete()) << cause.toStdString();
    EXPECT_TRUE(LireFichierTest(fichier).contains("<ClientBO>"));
    EXPECT_TRUE(requete()) << cause.toStdString();
    EXPECT_EQ(evenements.size(), 2u);
    EXPECT_TRUE(requete(NatureRequete::Ecriture)) << cause.toStdString();
    EXPECT_TRUE(LireFichierTest(fichier).contains("<Id>")) << LireFichierTest(fichier).constData();
    EXPECT_EQ(evenements.size(), 3u);
    EXPECT_EQ(web->requetes().back().operation, QStringLiteral("CreateXML"));
    EXPECT_EQ(web->requetes().back().utilisateur, QStringLiteral("kirvo"));
}

}  // namespace
