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
#include <QNetworkReply>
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
    QMap<QByteArray, QByteArray> tetes;  // the last head (request line and headers) of each request line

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
            tetes[ligne] = recu.left(fin + 2);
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

// Request number i, a read or one of the writes, carrying its number last in its query
// ("...&n=<i>") for the servers below to echo.
QString cibleNumerotee(int i, bool lecture) {
    return (lecture ? QStringLiteral("/Client/GetByIdWeb?CltIdWeb=%1").arg(i)
                    : QString::fromLatin1(kEcritures[size_t(i) % std::size(kEcritures)]).arg(i)) +
           QStringLiteral("&n=%1").arg(i);
}

// The number a test request carries last in its query ("...&n=<number>"), as the servers below echo it.
QByteArray idDe(const QByteArray& ligne) {
    const qsizetype fin = ligne.lastIndexOf(' ');
    const qsizetype debut = ligne.lastIndexOf('=', fin) + 1;
    return ligne.mid(debut, fin - debut);
}

// A server that stops serving a kept connection once it has been idle for 1 s, and that the client
// learns of only by sending on it: the server's close crossing the next request on the wire, which
// no client can see coming. A request after a pause, write or read, goes out on a new connection,
// once, and is answered.
TEST_F(HttpClientTest, ARequestAfterAPauseGoesOutOnANewConnection) {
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

    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const bool lecture = i % 2 == 1;
        ASSERT_EQ(requete(serveur.adresse(cibleNumerotee(10 + i, true)), NatureRequete::Lecture), QString());
        pause();
        const QString cible = cibleNumerotee(i, lecture);
        EXPECT_EQ(requete(serveur.adresse(cible), lecture ? NatureRequete::Lecture : NatureRequete::Ecriture),
                  QString());
        EXPECT_EQ(serveur.arrivees.value("GET " + cible.toLatin1() + " HTTP/1.1"), 1);
        EXPECT_EQ(surConnexionMorte, 0);
    }
}

// What a server leaves on a kept connection once it has answered: a second answer to the last
// request (a server that answered before it read the whole request, then answered again), or a 408
// sent as it closes the connection for idleness, which would fail a request that never reached it.
enum class Reste { SecondeReponse, Http408 };

// Has serveur answer each request with the number it carries, then leave reste on its connection.
void ServirPuisLaisser(ServeurBrut& serveur, const Reste& reste) {
    serveur.servir = [&reste](QTcpSocket* s, const QByteArray& ligne, int) {
        s->write(ServeurBrut::reponse("<Id>" + idDe(ligne) + "</Id>"));
        auto* inactivite = s->findChild<QTimer*>();
        if (!inactivite) {
            inactivite = new QTimer(s);
            inactivite->setSingleShot(true);
        }
        inactivite->disconnect();
        if (reste == Reste::SecondeReponse) {
            QObject::connect(inactivite, &QTimer::timeout, s,
                             [s] { s->write(ServeurBrut::reponse("<Id>un autre</Id>")); });
            inactivite->start(20);
        } else {
            QObject::connect(inactivite, &QTimer::timeout, s, [s] {
                s->write("HTTP/1.1 408 Request Timeout\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
                s->disconnectFromHost();
            });
            inactivite->start(400);
        }
    };
}

// Lets the event loop run for ms milliseconds (the servers of the test answer meanwhile).
void Attendre(int ms) {
    QElapsedTimer depuis;
    depuis.start();
    while (depuis.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
}

// What a server leaves on a kept connection while it is idle reaches the next request that takes
// it. After a pause each request, read or write, takes its own answer.
TEST_F(HttpClientTest, ARequestAfterAPauseTakesOnlyItsOwnAnswer) {
    Reste reste = Reste::SecondeReponse;
    ServeurBrut serveur;
    ServirPuisLaisser(serveur, reste);
    ASSERT_TRUE(serveur.demarrer());
    const struct {
        const char* nom;
        Reste reste;
        int pauseMs;
    } cas[] = {
        {"a second answer, 600 ms", Reste::SecondeReponse, 600},
        {"a second answer, 1 s", Reste::SecondeReponse, 1000},
        {"a 408 as the idle connection closes, 600 ms", Reste::Http408, 600},
        {"a 408 as the idle connection closes, 1 s", Reste::Http408, 1000},
    };
    int n = 0;
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        reste = c.reste;
        for (const bool lecture : {true, false}) {
            SCOPED_TRACE(lecture ? "read" : "write");
            // The first of a series connects; what follows it is what is left on its connection.
            ASSERT_EQ(requete(serveur.adresse(cibleNumerotee(1000 + n, true)), NatureRequete::Lecture), QString());
            Attendre(c.pauseMs);
            ++n;
            EXPECT_EQ(requete(serveur.adresse(cibleNumerotee(n, lecture)),
                              lecture ? NatureRequete::Lecture : NatureRequete::Ecriture),
                      QString());
            EXPECT_EQ(LireFichierTest(fichier), "<Id>" + QByteArray::number(n) + "</Id>");
            EXPECT_EQ(client.dernierStatut(), 200);
        }
    }
}

// A connection's idle time is its own server's: a redirect's server left idle while the service's
// own stays busy (a request every 100 ms), or a pause ended by a request that failed before it
// reached the network, followed at once by one that does. Each request takes its own answer.
TEST_F(HttpClientTest, EachServersConnectionIsJudgedByItsOwnLastExchange) {
    Reste reste = Reste::SecondeReponse;
    ServeurBrut laisse;
    ServirPuisLaisser(laisse, reste);
    ASSERT_TRUE(laisse.demarrer());
    // The service: "/vers-b/<target>" is redirected to that target on the other server.
    ServeurBrut service;
    service.servir = [&](QTcpSocket* s, const QByteArray& ligne, int) {
        const QByteArray cible = ligne.mid(4, ligne.lastIndexOf(' ') - 4);
        if (cible.startsWith("/vers-b/"))
            s->write(ServeurBrut::reponse(
                "<r/>", "307 Temporary Redirect",
                "Location: " + laisse.adresse(QString::fromLatin1(cible.mid(7))).toLatin1() + "\r\n"));
        else
            s->write(ServeurBrut::reponse("<service/>"));
    };
    ASSERT_TRUE(service.demarrer());
    QFile ordinaire(tmp.path() + QStringLiteral("/un-fichier"));
    ASSERT_TRUE(ordinaire.open(QIODevice::WriteOnly));
    ordinaire.close();
    enum class Pause { ServiceOccupe, AdresseInvalide, FichierNonCree };
    const struct {
        const char* nom;
        Pause pause;
        Reste reste;
        bool lecture;
    } cas[] = {
        {"redirect's server, a second answer, read", Pause::ServiceOccupe, Reste::SecondeReponse, true},
        {"redirect's server, a second answer, write", Pause::ServiceOccupe, Reste::SecondeReponse, false},
        {"redirect's server, a 408, read", Pause::ServiceOccupe, Reste::Http408, true},
        {"redirect's server, a 408, write", Pause::ServiceOccupe, Reste::Http408, false},
        {"after a bad address, a second answer, write", Pause::AdresseInvalide, Reste::SecondeReponse, false},
        {"after a bad address, a 408, read", Pause::AdresseInvalide, Reste::Http408, true},
        {"after an answer file not made, a second answer, read", Pause::FichierNonCree, Reste::SecondeReponse, true},
        {"after an answer file not made, a 408, write", Pause::FichierNonCree, Reste::Http408, false},
    };
    int n = 0;
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        reste = c.reste;
        const bool redirigee = c.pause == Pause::ServiceOccupe;
        const auto adresse = [&](const QString& cible) {
            return redirigee ? service.adresse(QStringLiteral("/vers-b") + cible) : laisse.adresse(cible);
        };
        // Connects afresh (nothing of the case before) to the server that leaves something on its
        // connection.
        client.fermerConnexions();
        ASSERT_EQ(requete(adresse(cibleNumerotee(1000 + n, true)), NatureRequete::Lecture), QString());
        if (redirigee) {
            // The service's own connection busy, each request well within the delay of the last.
            for (int i = 0; i < 7; ++i) {
                Attendre(100);
                ASSERT_EQ(requete(service.adresse(QStringLiteral("/Client/GetBySynchroWeb?_synchroWeb=2")),
                                  NatureRequete::Lecture),
                          QString());
            }
        } else {
            Attendre(700);
            if (c.pause == Pause::AdresseInvalide) {
                EXPECT_TRUE(requete(QStringLiteral("pas une adresse")).startsWith(QStringLiteral("Adresse invalide")));
            } else {
                const QString ici = fichier;
                fichier = ordinaire.fileName() + QStringLiteral("/reponse.xml");
                EXPECT_TRUE(requete(laisse.adresse(cibleNumerotee(2000 + n, true)), NatureRequete::Lecture)
                                .startsWith(QStringLiteral("Fichier réponse non créé")));
                fichier = ici;
            }
        }
        ++n;
        laisse.arrivees.clear();
        const QString cible = cibleNumerotee(n, c.lecture);
        EXPECT_EQ(requete(adresse(cible), c.lecture ? NatureRequete::Lecture : NatureRequete::Ecriture), QString());
        EXPECT_EQ(LireFichierTest(fichier), "<Id>" + QByteArray::number(n) + "</Id>");
        EXPECT_EQ(client.dernierStatut(), 200);
        EXPECT_EQ(laisse.arrivees.value("GET " + cible.toLatin1() + " HTTP/1.1"), 1);
    }
}

// A chunked answer ends with its last chunk: a Content-Length it also carries (wrong, as a
// careless server or proxy leaves it) says nothing of it, and without one it does not end at its
// connection's close. A write cut after a whole chunk fails. (A read cut there is now and then
// completed by Qt 6.4 without an error, whatever its headers say: the answer readers refuse the cut
// document.)
TEST_F(HttpClientTest, AChunkedAnswerIsWholeByItsChunksWhateverItsLength) {
    bool coupe = false;
    QByteArray longueur = "Content-Length: 7\r\n";
    ServeurBrut serveur;
    serveur.servir = [&](QTcpSocket* s, const QByteArray& ligne, int) {
        const QByteArray corps = "<Reponse><Id>" + idDe(ligne) + "</Id>" + QByteArray(80, 'x') + "</Reponse>";
        const QByteArray premier = corps.left(30), suite = corps.mid(30);
        s->write("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nTransfer-Encoding: chunked\r\n" + longueur + "\r\n" +
                 QByteArray::number(premier.size(), 16) + "\r\n" + premier + "\r\n");
        if (coupe) {
            s->disconnectFromHost();
            return;
        }
        s->write(QByteArray::number(suite.size(), 16) + "\r\n" + suite + "\r\n0\r\n\r\n");
    };
    ASSERT_TRUE(serveur.demarrer());
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        const bool lecture = i % 2 == 0;
        EXPECT_EQ(requete(serveur.adresse(cibleNumerotee(i, lecture)),
                          lecture ? NatureRequete::Lecture : NatureRequete::Ecriture),
                  QString());
        const QByteArray recu = LireFichierTest(fichier);
        EXPECT_TRUE(recu.startsWith("<Reponse><Id>" + QByteArray::number(i) + "</Id>")) << recu.constData();
        EXPECT_TRUE(recu.endsWith("</Reponse>")) << recu.constData();
    }
    // Each went out once: none was taken for one cut and sent again.
    for (const int a : serveur.arrivees) EXPECT_EQ(a, 1);

    coupe = true;
    for (const QByteArray& l : {QByteArray("Content-Length: 7\r\n"), QByteArray()}) {
        SCOPED_TRACE(l.isEmpty() ? "no length" : "a length");
        longueur = l;
        serveur.arrivees.clear();
        for (int i = 0; i < 32; ++i) {
            SCOPED_TRACE(i);
            const QString cause = requete(serveur.adresse(cibleNumerotee(100 + i, false)));
            EXPECT_TRUE(cause.startsWith(QStringLiteral("Connexion fermée par le serveur avant la fin de la réponse")))
                << cause.toStdString();
            EXPECT_FALSE(QFileInfo::exists(fichier));
        }
        for (const int a : serveur.arrivees) EXPECT_EQ(a, 1);
    }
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

// A server (or a proxy in front of it) may send an interim answer (1xx) ahead of the real one; Qt
// takes it as final. A request never takes an answer meant for another: each one gets its own or
// fails as a connection broken before its answer, and the real answer still on the wire goes with
// its connection. The real answer follows at once (same segment) or a moment later (the connection
// idle in between: what used to reach the next request).
TEST_F(HttpClientTest, AnInterimAnswerIsNoAnswerAndNeverReachesTheNextRequest) {
    struct Cas {
        const char* nom;
        QByteArray interim;
        bool premiereSeulement;  // only the first request of the series gets it
        int retardMs;            // before the real answer
    };
    const Cas cas[] = {
        {"103 before each answer, same segment", "103 Early Hints\r\nLink: </a.css>; rel=preload", false, 0},
        {"103 before each answer, then a pause", "103 Early Hints\r\nLink: </a.css>; rel=preload", false, 30},
        {"102 before each answer, then a pause", "102 Processing", false, 30},
        {"103 before the first answer only, then a pause", "103 Early Hints", true, 30},
        {"102 before the first answer only", "102 Processing", true, 0},
    };
    const Cas* c = nullptr;
    ServeurBrut serveur;
    serveur.servir = [&](QTcpSocket* s, const QByteArray& ligne, int) {
        if (!c->premiereSeulement || serveur.total() == 1) s->write("HTTP/1.1 " + c->interim + "\r\n\r\n");
        const QByteArray reponse = ServeurBrut::reponse("<Id>" + idDe(ligne) + "</Id>");
        if (c->retardMs == 0)
            s->write(reponse);
        else
            QTimer::singleShot(c->retardMs, s, [s, reponse] { s->write(reponse); });
    };
    ASSERT_TRUE(serveur.demarrer());
    for (const Cas& k : cas) {
        SCOPED_TRACE(k.nom);
        c = &k;
        serveur.arrivees.clear();
        int echecs = 0;
        for (int i = 0; i < 8; ++i) {
            SCOPED_TRACE(i);
            const bool lecture = i % 3 == 1;
            const QString cause = requete(serveur.adresse(cibleNumerotee(i, lecture)),
                                          lecture ? NatureRequete::Lecture : NatureRequete::Ecriture);
            if (cause.isEmpty()) {
                EXPECT_EQ(LireFichierTest(fichier), "<Id>" + QByteArray::number(i) + "</Id>");
                continue;
            }
            ++echecs;
            EXPECT_TRUE(cause.startsWith(QStringLiteral("Réponse provisoire du serveur (HTTP/1.1 10")))
                << cause.toStdString();
            EXPECT_EQ(cause.contains(QStringLiteral("le service a pu l'exécuter")), !lecture) << cause.toStdString();
            EXPECT_FALSE(client.statutEnErreur());
            EXPECT_EQ(client.dernierStatut(), 0);
            EXPECT_FALSE(QFileInfo::exists(fichier));
        }
        EXPECT_EQ(echecs, k.premiereSeulement ? 1 : 8);
        for (const int a : serveur.arrivees) EXPECT_EQ(a, 1);
    }
}

// The options' user name and password go only to the origin of the request's address. A redirect
// to another server (here another port) is followed without them, nor with a user and password its
// address carries, and a refusal there (401) is a refusal of the credentials that names that
// server, the write sent once; a redirect on the same origin keeps them, and a refusal there is the
// service's, whatever server refused the request before. Every address a request was redirected to
// is kept for the log.
TEST_F(HttpClientTest, CredentialsStayWithTheirOrigin) {
    QByteArray statutAutre = "200 OK";
    ServeurBrut autre;
    autre.servir = [&](QTcpSocket* s, const QByteArray&, int) {
        s->write(ServeurBrut::reponse("<autre/>", statutAutre, "WWW-Authenticate: Basic realm=\"x\"\r\n"));
    };
    ASSERT_TRUE(autre.demarrer());
    QByteArray cible;
    ServeurBrut serveur;
    serveur.servir = [&](QTcpSocket* s, const QByteArray& ligne, int) {
        if (ligne.startsWith("GET /ici"))
            s->write(ServeurBrut::reponse("<ici/>"));
        else if (ligne.startsWith("GET /refus"))
            s->write(ServeurBrut::reponse("<refus/>", "401 Unauthorized", "WWW-Authenticate: Basic realm=\"x\"\r\n"));
        else
            s->write(ServeurBrut::reponse("<r/>", "302 Found", "Location: " + cible + "\r\n"));
    };
    ASSERT_TRUE(serveur.demarrer());
    const QString ailleurs = autre.adresse(QStringLiteral("/Client/CreateXML?CltIdQD=B"));
    const QByteArray autorisation = "Authorization: Basic " + QByteArray("kirvo:secret").toBase64();
    struct Cas {
        const char* nom;
        QByteArray cible;
        bool memeOrigine;
    };
    const QString avecUtilisateur =
        QString(ailleurs).replace(QStringLiteral("http://"), QStringLiteral("http://u:pw@"));
    const Cas cas[] = {
        {"another port", ailleurs.toLatin1(), false},
        {"another port, a user and password in its address", avecUtilisateur.toLatin1(), false},
        {"the same origin, relative", "/ici?CltIdQD=A", true},
        {"the same origin, absolute", serveur.adresse(QStringLiteral("/ici?CltIdQD=A")).toLatin1(), true},
    };
    for (const NatureRequete nature : {NatureRequete::Ecriture, NatureRequete::Lecture})
        for (const Cas& k : cas) {
            SCOPED_TRACE(k.nom);
            SCOPED_TRACE(nature == NatureRequete::Ecriture ? "write" : "read");
            cible = k.cible;
            statutAutre = "200 OK";
            serveur.tetes.clear();
            autre.tetes.clear();
            ASSERT_EQ(requete(serveur.adresse(QStringLiteral("/Client/CreateXML?CltIdQD=A")), nature), QString());
            EXPECT_EQ(LireFichierTest(fichier), k.memeOrigine ? QByteArray("<ici/>") : QByteArray("<autre/>"));
            EXPECT_TRUE(serveur.tetes.value("GET /Client/CreateXML?CltIdQD=A HTTP/1.1").contains(autorisation));
            const QByteArray arrivee = k.memeOrigine ? serveur.tetes.value("GET /ici?CltIdQD=A HTTP/1.1")
                                                     : autre.tetes.value("GET /Client/CreateXML?CltIdQD=B HTTP/1.1");
            ASSERT_FALSE(arrivee.isEmpty());
            EXPECT_EQ(arrivee.contains("Authorization"), k.memeOrigine) << arrivee.constData();
            ASSERT_EQ(client.redirections().size(), 1);
            EXPECT_EQ(client.redirections()[0],
                      k.memeOrigine ? serveur.adresse(QStringLiteral("/ici?CltIdQD=A")) : ailleurs);
            if (k.memeOrigine) continue;

            // That server asks for credentials: they are not given, and the request fails as a
            // refusal of the credentials, at that address.
            statutAutre = "401 Unauthorized";
            autre.arrivees.clear();
            QString cause = requete(serveur.adresse(QStringLiteral("/Client/CreateXML?CltIdQD=A")), nature);
            EXPECT_TRUE(cause.startsWith(QStringLiteral("HTTP/1.1 401"))) << cause.toStdString();
            EXPECT_TRUE(cause.contains(ailleurs)) << cause.toStdString();
            EXPECT_TRUE(client.statutEnErreur());
            EXPECT_EQ(client.dernierStatut(), 401);
            EXPECT_EQ(client.identificationDemandeeAilleurs(), ailleurs);
            EXPECT_FALSE(QFileInfo::exists(fichier));
            EXPECT_EQ(autre.total(), 1);
            for (const QByteArray& t : autre.tetes) EXPECT_FALSE(t.contains("Authorization")) << t.constData();

            // The next request, redirected on the service's own server, is refused there: the
            // service refused the credentials, and the other server is no longer named.
            const QByteArray cibleAvant = cible;
            cible = "/refus?CltIdQD=A";
            cause = requete(serveur.adresse(QStringLiteral("/Client/CreateXML?CltIdQD=A")), nature);
            cible = cibleAvant;
            EXPECT_EQ(cause, QStringLiteral("HTTP/1.1 401 Unauthorized"));
            EXPECT_TRUE(client.statutEnErreur());
            EXPECT_EQ(client.dernierStatut(), 401);
            EXPECT_EQ(client.identificationDemandeeAilleurs(), QString());
            EXPECT_TRUE(serveur.tetes.value("GET /refus?CltIdQD=A HTTP/1.1").contains(autorisation));
        }

    // Nor does a user and password the request's own address carries go: the service's refusal is
    // told as such, the write sent once.
    serveur.arrivees.clear();
    EXPECT_EQ(requete(serveur.adresse(QStringLiteral("/refus?CltIdQD=C"))
                          .replace(QStringLiteral("http://"), QStringLiteral("http://u:pw@"))),
              QStringLiteral("HTTP/1.1 401 Unauthorized"));
    EXPECT_EQ(serveur.total(), 1);
    EXPECT_EQ(client.identificationDemandeeAilleurs(), QString());
}

// The request's address and a redirect's Location may carry a user and password, and may not parse:
// the cause, the addresses kept for the log and the one a refusal names show none of them.
TEST_F(HttpClientTest, NoCauseNamesAnAddressWithItsUserInfo) {
    EXPECT_EQ(requete(QStringLiteral("http://gerant:Mdp Zq@[bad/Client/CreateXML?CltIdQD=A")),
              QStringLiteral("Adresse invalide: http://***@[bad/Client/CreateXML?CltIdQD=A"));
    EXPECT_EQ(requete(QStringLiteral("http://gerant:Mdp/Zq@127.0.0.1/Client/CreateXML?CltIdQD=A")),
              QStringLiteral("Adresse invalide: http://***@127.0.0.1/Client/CreateXML?CltIdQD=A"));
    // Spelled without its two slashes, or with three: what a browser still reads user info from.
    for (const char* ouverture : {"http:", "http:/", "http:///", "//"}) {
        const QString o = QString::fromLatin1(ouverture);
        EXPECT_EQ(requete(o + QStringLiteral("gerant:Mdp-Zq@127.0.0.1:99999/Client/CreateXML")),
                  QStringLiteral("Adresse invalide: ") + o + QStringLiteral("***@127.0.0.1:99999/Client/CreateXML"));
    }

    ServeurBrut autre;
    autre.servir = [](QTcpSocket* s, const QByteArray&, int) {
        s->write(ServeurBrut::reponse("<autre/>", "401 Unauthorized", "WWW-Authenticate: Basic realm=\"x\"\r\n"));
    };
    ASSERT_TRUE(autre.demarrer());
    QByteArray cible;
    ServeurBrut serveur;
    serveur.servir = [&cible](QTcpSocket* s, const QByteArray&, int) {
        s->write(ServeurBrut::reponse("<r/>", "302 Found", "Location: " + cible + "\r\n"));
    };
    ASSERT_TRUE(serveur.demarrer());
    const QString ailleurs = autre.adresse(QStringLiteral("/x"));
    const struct {
        const char* nom;
        QByteArray cible;
        QString cause;
    } cas[] = {
        {"not parseable", "http://gerant:Mdp Zq@[bad/x",
         QStringLiteral("Redirection vers une adresse invalide: http://***@[bad/x")},
        {"a slash in the password", "http://gerant:Mdp/Zq@127.0.0.1/x",
         QStringLiteral("Redirection vers une adresse invalide: http://***@127.0.0.1/x")},
        {"not http", "ftp://gerant:Mdp-Zq@h/x", QStringLiteral("Redirection vers une adresse invalide: ftp://h/x")},
        {"protocol-relative, not parseable", "//gerant:Mdp-Zq@127.0.0.1:99999/x",
         QStringLiteral("Redirection vers une adresse invalide: //***@127.0.0.1:99999/x")},
        {"followed, then refused there", QString(ailleurs).replace("http://", "http://gerant:Mdp-Zq@").toLatin1(),
         QStringLiteral("HTTP/1.1 401 Unauthorized (") + ailleurs + QLatin1Char(')')},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        cible = c.cible;
        EXPECT_EQ(requete(serveur.adresse(QStringLiteral("/Client/CreateXML?CltIdQD=A"))), c.cause);
        for (const QString& r : client.redirections()) EXPECT_EQ(r, ailleurs);
        EXPECT_FALSE(client.identificationDemandeeAilleurs().contains(QStringLiteral("Zq")));
    }
    EXPECT_EQ(client.identificationDemandeeAilleurs(), ailleurs);
}

// The redirect rules, read where they live: to whom the credentials go, where a redirect leads and
// when it is not followed.
TEST(HttpRedirectRules, CredentialsOriginAndRedirectPolicy) {
    const QUrl origine(QStringLiteral("http://Web.example:8080/ws/"));
    const struct {
        const char* adresse;
        bool identifiants;
    } origines[] = {
        {"http://web.example:8080/autre?x=1", true},
        {"http://user:pw@WEB.example:8080/x", true},
        {"https://web.example/ws/", true},  // moved to https, default port
        {"https://web.example:8443/ws/", true},
        {"http://web.example/ws/", false},  // another port
        {"http://web.example:8081/ws/", false},
        {"http://autre.example:8080/ws/", false},
        {"http://web.example.autre.example:8080/", false},
        {"ftp://web.example:8080/", false},
    };
    for (const auto& o : origines)
        EXPECT_EQ(IdentifiantsPourAdresse(origine, QUrl(QString::fromLatin1(o.adresse))), o.identifiants) << o.adresse;
    EXPECT_FALSE(IdentifiantsPourAdresse(QUrl(QStringLiteral("https://web.example/")),
                                         QUrl(QStringLiteral("http://web.example/"))));
    EXPECT_TRUE(IdentifiantsPourAdresse(QUrl(QStringLiteral("http://web.example/")),
                                        QUrl(QStringLiteral("http://web.example:80/x"))));

    const QUrl a(QStringLiteral("http://web.example/loop/a"));
    QList<QUrl> vues{adresseComparee(a)};
    SuiteRedirection s = SuivreRedirection(a, QUrl(QStringLiteral("b?x=1")), vues, 50);
    EXPECT_TRUE(s.refus.isEmpty());
    EXPECT_EQ(s.adresse, QUrl(QStringLiteral("http://web.example/loop/b?x=1")));
    EXPECT_EQ(vues.size(), 2);
    // Back to an address already seen, however it is written: a loop, told where it closes.
    s = SuivreRedirection(s.adresse, QUrl(QStringLiteral("http://WEB.example:80/loop/./a#f")), vues, 50);
    EXPECT_TRUE(s.refus.startsWith(QStringLiteral("Boucle de redirections: http://"))) << s.refus.toStdString();
    s = SuivreRedirection(a, QUrl(QStringLiteral("")), vues, 50);  // to itself
    EXPECT_TRUE(s.refus.startsWith(QStringLiteral("Boucle de redirections"))) << s.refus.toStdString();
    QList<QUrl> vuesTls{QUrl(QStringLiteral("https://web.example/x"))};
    s = SuivreRedirection(QUrl(QStringLiteral("https://web.example/x")),
                          QUrl(QStringLiteral("http://u:motdepasse@web.example/y")), vuesTls, 50);
    EXPECT_TRUE(s.refus.startsWith(QStringLiteral("Redirection refusée vers une adresse moins sûre")));
    EXPECT_FALSE(s.refus.contains(QStringLiteral("motdepasse"))) << s.refus.toStdString();
    s = SuivreRedirection(a, QUrl(QStringLiteral("file:///etc/passwd")), vues, 50);
    EXPECT_TRUE(s.refus.startsWith(QStringLiteral("Redirection vers une adresse invalide")));
    QList<QUrl> longue;
    for (int i = 0; i <= 3; ++i) longue.append(QUrl(QStringLiteral("http://web.example/%1").arg(i)));
    s = SuivreRedirection(a, QUrl(QStringLiteral("/4")), longue, 3);
    EXPECT_TRUE(s.refus.startsWith(QStringLiteral("Trop de redirections")));
}

// How an exchange is told: the cases where Qt's own verdict is not the answer's.
TEST(HttpOutcome, EachExchangeIsToldAsWhatItIs) {
    IssueEchange e;
    e.statut = 200;
    e.erreur = QNetworkReply::ContentReSendError;
    e.finALaFermeture = true;
    e.recus = 40;
    // A whole answer that ends at its connection's close, though Qt saw a break after it.
    EXPECT_TRUE(DireIssue(e, true).cause.isEmpty());
    e.recus = 0;  // nothing of its body: no answer
    EXPECT_TRUE(DireIssue(e, true).cause.contains(QStringLiteral("le service a pu l'exécuter")));

    // A redirect whose own answer is cut: a broken connection, not a refusal.
    IssueEchange r;
    r.statut = 302;
    r.raison = QStringLiteral("Found");
    r.erreur = QNetworkReply::RemoteHostClosedError;
    r.longueur = 20;
    r.recus = 2;
    IssueRequete i = DireIssue(r, true);
    EXPECT_TRUE(i.cause.startsWith(QStringLiteral("Connexion fermée par le serveur"))) << i.cause.toStdString();
    EXPECT_FALSE(i.statutEnErreur);
    r.erreur = QNetworkReply::NoError;
    r.recus = 20;  // whole, and not followed: the server refused this request
    i = DireIssue(r, false);
    EXPECT_EQ(i.cause, QStringLiteral("HTTP/1.1 302 Found"));
    EXPECT_TRUE(i.statutEnErreur);

    // A chunked answer is whole by its chunks, whatever length it also announced; broken, it is not,
    // even where its bytes happen to match that length.
    IssueEchange m;
    m.statut = 200;
    m.enMorceaux = true;
    m.longueur = 7;
    m.recus = 110;
    EXPECT_TRUE(DireIssue(m, false).cause.isEmpty());
    m.erreur = QNetworkReply::RemoteHostClosedError;
    m.recus = 7;
    EXPECT_TRUE(DireIssue(m, true).cause.startsWith(QStringLiteral("Connexion fermée par le serveur")));

    IssueEchange p;
    p.statut = 103;
    p.raison = QStringLiteral("Early Hints");
    i = DireIssue(p, false);
    EXPECT_TRUE(i.cause.startsWith(QStringLiteral("Réponse provisoire du serveur (HTTP/1.1 103 Early Hints)")));
    EXPECT_EQ(i.statut, 0);
    EXPECT_FALSE(i.statutEnErreur);

    IssueEchange refus;
    refus.statut = 401;
    refus.raison = QStringLiteral("Unauthorized");
    refus.erreur = QNetworkReply::AuthenticationRequiredError;
    i = DireIssue(refus, false, QStringLiteral("http://ailleurs.example/x"));
    EXPECT_EQ(i.cause, QStringLiteral("HTTP/1.1 401 Unauthorized (http://ailleurs.example/x)"));
    EXPECT_TRUE(i.statutEnErreur);
    EXPECT_EQ(i.statut, 401);
}

// An answer without a length and not chunked ends with its connection's close (HTTP/1.0 servers,
// some proxies). Qt, seeing the close after the whole answer, sometimes takes it for a break before
// the answer: a write then failed as not sent again, though its answer had come in full. Many
// rounds, writes and reads: every answer whose status reached the client is taken as it came.
TEST_F(HttpClientTest, AnAnswerEndingAtItsConnectionsCloseIsTakenWhole) {
    QByteArray version;
    ServeurBrut serveur;
    serveur.servir = [&](QTcpSocket* s, const QByteArray& ligne, int) {
        s->write(version + " 200 OK\r\nContent-Type: text/xml\r\n\r\n<Id>" + idDe(ligne) + "</Id>");
        s->disconnectFromHost();
    };
    ASSERT_TRUE(serveur.demarrer());
    for (const QByteArray& v : {QByteArray("HTTP/1.0"), QByteArray("HTTP/1.1")}) {
        SCOPED_TRACE(v.constData());
        version = v;
        for (int i = 0; i < 120; ++i) {
            const bool lecture = i % 2 == 1;
            const QString cause = requete(serveur.adresse(cibleNumerotee(i, lecture)),
                                          lecture ? NatureRequete::Lecture : NatureRequete::Ecriture);
            if (!cause.isEmpty()) {
                // Now and then Qt drops the answer before handing over even its status line: a write
                // then has nothing to take and fails as the broken connection it met (a read is sent
                // again). An answer whose status came is never failed.
                EXPECT_FALSE(lecture) << "round " << i << ": " << cause.toStdString();
                EXPECT_EQ(client.dernierStatut(), 0) << "round " << i << ": " << cause.toStdString();
                EXPECT_TRUE(cause.startsWith(QStringLiteral("Connexion fermée par le serveur"))) << cause.toStdString();
                EXPECT_FALSE(QFileInfo::exists(fichier));
                continue;
            }
            EXPECT_EQ(LireFichierTest(fichier), "<Id>" + QByteArray::number(i) + "</Id>");
        }
    }
}

// A redirect whose own answer is cut (closed or reset after its status line, its headers or part of
// its body) is a broken connection: nothing was carried out, the server refused nothing, and its
// target is not followed.
TEST_F(HttpClientTest, ACutRedirectIsABrokenConnection) {
    const QByteArray entiere = "HTTP/1.1 302 Found\r\nLocation: /ailleurs?x=1\r\nContent-Length: 20\r\n\r\n";
    const struct {
        const char* nom;
        QByteArray envoi;
        bool reset;
    } cas[] = {
        {"closed after the status line", "HTTP/1.1 302 Found\r\n", false},
        {"reset after the status line", "HTTP/1.1 302 Found\r\n", true},
        {"closed inside the headers", "HTTP/1.1 302 Found\r\nLocation: /ailleurs?x=1\r\n", false},
        {"closed inside the body", entiere + "abcd", false},
        {"reset inside the body", entiere + "abcd", true},
    };
    const QByteArray* envoi = nullptr;
    bool reset = false;
    ServeurBrut serveur;
    serveur.servir = [&](QTcpSocket* s, const QByteArray& ligne, int) {
        if (ligne.startsWith("GET /ailleurs")) {
            s->write(ServeurBrut::reponse("<ailleurs/>"));
            return;
        }
        s->write(*envoi);
        s->flush();
        if (reset)
            s->abort();
        else
            s->disconnectFromHost();
    };
    ASSERT_TRUE(serveur.demarrer());
    for (const NatureRequete nature : {NatureRequete::Ecriture, NatureRequete::Lecture})
        for (const auto& k : cas) {
            SCOPED_TRACE(k.nom);
            SCOPED_TRACE(nature == NatureRequete::Ecriture ? "write" : "read");
            envoi = &k.envoi;
            reset = k.reset;
            serveur.arrivees.clear();
            for (int i = 0; i < 6; ++i) {
                const QString cause =
                    requete(serveur.adresse(QStringLiteral("/Client/CreateXML?CltIdQD=%1").arg(i)), nature);
                EXPECT_TRUE(cause.startsWith(QStringLiteral("Connexion fermée par le serveur")) ||
                            cause.startsWith(QStringLiteral("Réponse incomplète")))
                    << cause.toStdString();
                EXPECT_FALSE(client.statutEnErreur());
                EXPECT_FALSE(QFileInfo::exists(fichier));
            }
            EXPECT_EQ(serveur.arrivees.value("GET /ailleurs?x=1 HTTP/1.1"), 0);
            if (nature == NatureRequete::Ecriture) {
                for (const int a : serveur.arrivees) EXPECT_EQ(a, 1);
            }
        }
}

// A read whose answer is cut after its headers (a length of 85 announced, 10 bytes sent) may be
// sent again by Qt, and the copy answered whole (65 bytes). Qt then hands over one answer's length
// with the other's body, or the cut body as if it were complete: such a read is sent once more,
// alone, and judged by that answer. Each read gets the whole answer and no byte of the cut one, or
// fails as the broken connection it met; a write is never sent again and always fails.
TEST_F(HttpClientTest, AReadSentAgainIsJudgedByTheAnswerThatCompletedIt) {
    const QByteArray entiere = ServeurBrut::reponse(QByteArray(65, 'y'));
    bool reset = false;
    ServeurBrut serveur;
    serveur.servir = [&](QTcpSocket* s, const QByteArray&, int arrivee) {
        if (arrivee > 1) {
            s->write(entiere);
            return;
        }
        s->write("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 85\r\n\r\n0123456789");
        s->flush();
        // The break a moment after the headers: where Qt's two views of the close disagree.
        QTimer::singleShot(5, s, [s, reset] {
            if (reset)
                s->abort();
            else
                s->disconnectFromHost();
        });
    };
    ASSERT_TRUE(serveur.demarrer());
    int completes = 0;
    for (const bool r : {false, true}) {
        SCOPED_TRACE(r ? "reset" : "closed");
        reset = r;
        serveur.arrivees.clear();
        for (int i = 0; i < 40; ++i) {
            SCOPED_TRACE(i);
            const bool lecture = i % 4 != 0;
            const QString cible = lecture ? QStringLiteral("/Client/GetByIdWeb?CltIdWeb=%1").arg(i)
                                          : QStringLiteral("/Client/CreateXML?CltIdQD=%1").arg(i);
            const QString cause =
                requete(serveur.adresse(cible), lecture ? NatureRequete::Lecture : NatureRequete::Ecriture);
            if (cause.isEmpty()) {
                EXPECT_TRUE(lecture);
                EXPECT_EQ(LireFichierTest(fichier), QByteArray(65, 'y'));
                ++completes;
            } else {
                EXPECT_TRUE(cause.startsWith(QStringLiteral("Connexion fermée par le serveur"))) << cause.toStdString();
                EXPECT_FALSE(QFileInfo::exists(fichier));
            }
            if (!lecture) {
                EXPECT_EQ(serveur.arrivees.value("GET " + cible.toLatin1() + " HTTP/1.1"), 1);
            }
        }
    }
    RecordProperty("reads_completed", completes);
}

// A redirect loop stops at the first address seen twice, told as a loop, each address having been
// asked once; a chain of distinct addresses stops at the bound (see the test above).
TEST_F(HttpClientTest, ARedirectLoopStopsAtTheFirstAddressSeenTwice) {
    QByteArray versA = "/loop/a";
    ServeurBrut serveur;
    serveur.servir = [&](QTcpSocket* s, const QByteArray& ligne, int) {
        const QByteArray vers = ligne.startsWith("GET /loop/a") ? "/loop/b" : versA;
        s->write(ServeurBrut::reponse("<r/>", "302 Found", "Location: " + vers + "\r\n"));
    };
    ASSERT_TRUE(serveur.demarrer());
    for (const NatureRequete nature : {NatureRequete::Ecriture, NatureRequete::Lecture})
        for (const QByteArray& vers : {QByteArray("/loop/a"), QByteArray("/loop/b")}) {
            SCOPED_TRACE(vers.constData());
            versA = vers;  // b leads back to a, or to itself
            serveur.arrivees.clear();
            const QString cause = requete(serveur.adresse(QStringLiteral("/loop/a")), nature);
            EXPECT_EQ(cause, QStringLiteral("Boucle de redirections: ") + serveur.adresse(QString::fromLatin1(vers)));
            EXPECT_FALSE(client.statutEnErreur());
            EXPECT_FALSE(QFileInfo::exists(fichier));
            EXPECT_EQ(serveur.total(), 2);
            for (const int a : serveur.arrivees) EXPECT_EQ(a, 1);
        }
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

// The servers' network layers share one cookie jar, as a single layer kept its cookies: the
// service's session cookie comes back after a pause longer than the idle delay, which drops the
// server's layer and its connections, and goes to another server of the same host (a cookie is
// the host's, whatever the port).
TEST_F(HttpClientTest, TheServicesCookieComesBackAfterAPauseLongerThanTheIdleDelay) {
    QMap<QByteArray, quint16> ports;  // the client's port each request arrived from
    const auto servir = [&ports](QTcpSocket* s, const QByteArray& ligne, int) {
        ports[ligne] = s->peerPort();
        s->write(ligne.startsWith("GET /entree ")
                     ? ServeurBrut::reponse("<ok/>", "200 OK", "Set-Cookie: session=s42; Path=/\r\n")
                     : ServeurBrut::reponse("<ok/>"));
    };
    ServeurBrut service, autre;
    service.servir = autre.servir = servir;
    ASSERT_TRUE(service.demarrer());
    ASSERT_TRUE(autre.demarrer());

    ASSERT_EQ(requete(service.adresse(QStringLiteral("/entree")), NatureRequete::Lecture), QString());
    Attendre(DelaiConnexionInactiveMs + 300);
    ASSERT_EQ(requete(service.adresse(QStringLiteral("/apres")), NatureRequete::Lecture), QString());
    ASSERT_EQ(requete(autre.adresse(QStringLiteral("/ailleurs"))), QString());

    // The pause did drop the connection: the request after it connected afresh.
    EXPECT_NE(ports.value("GET /apres HTTP/1.1"), ports.value("GET /entree HTTP/1.1"));
    EXPECT_TRUE(service.tetes.value("GET /apres HTTP/1.1").contains("Cookie: session=s42\r\n"))
        << service.tetes.value("GET /apres HTTP/1.1").constData();
    EXPECT_TRUE(autre.tetes.value("GET /ailleurs HTTP/1.1").contains("Cookie: session=s42\r\n"))
        << autre.tetes.value("GET /ailleurs HTTP/1.1").constData();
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

// A service moved from http to https on the same host: the redirect keeps the credentials (the
// double refuses a request without them), the certificate question is put, and the answer is the
// https server's.
TEST_F(HttpsClientTest, ARedirectFromHttpToHttpsOnTheSameHostKeepsTheCredentials) {
    accepter = true;
    ServeurBrut ancien;
    ancien.servir = [&](QTcpSocket* s, const QByteArray&, int) {
        s->write(ServeurBrut::reponse(
            "<r/>", "301 Moved Permanently",
            "Location: " + web->adresseBase().toLatin1() + "Client/GetBySynchroWeb?_synchroWeb=1\r\n"));
    };
    ASSERT_TRUE(ancien.demarrer());
    for (const NatureRequete nature : {NatureRequete::Ecriture, NatureRequete::Lecture}) {
        try {
            client.HttpRequeteVersFichier(ancien.adresse(QStringLiteral("/Client/GetBySynchroWeb?_synchroWeb=1")),
                                          fichier, nature);
        } catch (const AppError& e) {
            ADD_FAILURE() << e.description.toStdString();
        }
        EXPECT_TRUE(LireFichierTest(fichier).contains("<ClientBO>"));
        ASSERT_FALSE(web->requetes().empty());
        EXPECT_EQ(web->requetes().back().utilisateur, QStringLiteral("kirvo"));
        EXPECT_EQ(web->requetes().back().motDePasse, QStringLiteral("secret"));
        EXPECT_TRUE(ancien.tetes.value("GET /Client/GetBySynchroWeb?_synchroWeb=1 HTTP/1.1").contains("Authorization"));
    }
    EXPECT_EQ(evenements.size(), 2u);
}

}  // namespace
