#pragma once
// The HTTP client the web requests go through. One request at a time, blocking its caller while
// the event loop keeps running (windows stay alive, timers and sockets keep working); connections
// are kept alive between requests; every request has a time-out.
//
// A request stores the answer body in the named file, or nothing: the file is removed first, the
// body goes into a temporary file beside it, and that file replaces the answer file only when a
// complete 2xx answer has arrived. Any failure (no connection, time-out, a connection dropped in
// the middle, an HTTP status other than 2xx, a refused certificate, an answer beyond the size
// limit) raises AppError ErrHttpFailed with the real cause in its description; the answer file is
// then absent. The kinds of failure are told apart afterwards: statutEnErreur() is true when
// the server answered with a status outside 2xx (it is there, and failed or refused that one
// request), disquePlein() when the answer could not be written for want of room, neither when no
// answer came (the server is out of reach).
//
// A request that changes the web (a write: the default) goes to the wire once per call: the network
// layer sends a request again on a new connection when its connection breaks before the answer, and
// the service may have carried out the first one. A write whose connection breaks before the whole
// answer fails, told as the broken connection it is; its caller keeps what it sent for its next
// run.
// Each request takes only its own answer. No request, read or write, goes out on a connection left
// idle for longer than DelaiConnexionInactiveMs: the server may be closing it, or may have left
// bytes of its own on it meanwhile (a second answer to an earlier request, a 408 as it closed it)
// that the network layer would hand to the next request. Each server (scheme, host and port) has
// its connections apart, judged by its own last exchange on the network (a redirect's hop to it
// included, checked before it goes out): those idle for longer are dropped first, as all are after
// any request that got no whole answer. A request that failed before it reached the network
// exchanged nothing. An interim status (1xx) is no answer: the request fails as a connection broken
// before its answer (a write may have been carried out), and its connection is dropped with
// whatever is left on it. An answer left on a connection within that delay reaches the next request
// all the same: nothing in HTTP/1.1 ties an answer to its request, and the network layer cannot
// tell that a kept connection holds unread bytes.
// A chunked answer is whole by its chunks, whatever Content-Length it also carries (Qt 6.4 now and
// then completes a read whose connection breaks between two chunks without an error: its cut
// document does not read). An answer without a length that ends with its connection's close is
// taken as it came (the answer readers refuse a cut document). A read that the network layer sent
// again and then completed with an answer not whole by its own length (the length of the first, cut
// answer with the body of the second, or the cut body alone) is sent once more, alone on a new
// connection, into an emptied answer file, and judged by that answer. Redirects are followed for
// both kinds (never from https to http, at most the request's maximumRedirectsAllowed, each address
// once: an address seen twice is a redirect loop), a write going out once to each address. A
// redirect whose own answer is cut is a broken connection. A request that only reads
// (NatureRequete::Lecture) may be sent again by the network layer.
//
// The user name and password are sent (basic authentication) whenever one of them is set, and only
// to the origin of the request's address (the same scheme, host and port) or to that host over
// https when the address is http (a service moved to https, on the port its redirect names). A
// redirect anywhere else is followed without them; a 401 from there fails as refused credentials
// naming that address. A user and password an address carries are never sent, the request's own or
// a redirect's: the network layer would answer a 401 with them, sending the request again (a write
// then fails as a broken connection, though refused) and keeping them for that server's next 401.
// The addresses a request was redirected to are kept for the caller to log.
// A server certificate that does not verify raises OnVerifyServer during the request:
// a handler that sets the event's verified flag lets that request go on; otherwise it fails.
#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHash>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <cstdint>

class QNetworkCookieJar;

// The user agent the web service has always seen.
inline constexpr const char* UserAgentHttp = "Mozilla/4.0 (compatible; Clever Internet Suite)";
// Largest answer body kept, in bytes; the readers refuse a larger file too.
inline constexpr qint64 TailleMaxReponse = 64ll * 1024 * 1024;
// Time-out of a request when none is set, in milliseconds.
inline constexpr int DelaiRequeteParDefautMs = 30000;

// A kept connection idle for longer than this is not trusted with a request, in milliseconds.
// Servers close idle connections after a few seconds (often 5): well under that, so that a server's
// close does not cross a request on the wire, and above the gaps between the requests of a run,
// which keep their connection.
inline constexpr int DelaiConnexionInactiveMs = 500;

// What a request does on the web.
enum class NatureRequete {
    Ecriture,  // changes the web: sent once per call
    Lecture,   // only reads: the network layer may send it again on a broken connection
};

// The server's certificate as the certificate question shows it.
struct CertificatServeur {
    QString hote;          // host of the request
    QString nomConvivial;  // friendly name: the subject's common name
    QString emisPour;      // subject
    QString emisPar;       // issuer
    QDateTime valideDu, valideAu;
    QByteArray empreinteSha256;  // of the DER form, 32 bytes
    QByteArray pem;
};

// The event argument of OnVerifyServer.
struct VerificationServeur {
    bool verifie = false;  // set by the handler to let the request go on
    QString statut;        // why the certificate is not verified
    CertificatServeur certificat;
};

// The rules of a request, apart from the wire so that each can be read and tested where it lives.

// A text that quotes addresses, as a box, a log line or a kept error may show it: the user info of
// each address written "***", the rest as it stands (the host still names the server):
// "http://user:pw@host:81/x" gives "http://***@host:81/x". Read from the text, not parsed, so that
// an address that does not parse is scrubbed too (a blank or "[" in it, a "/" in its password),
// wherever a browser or RFC 3986 would read user info: after "scheme:" and two slashes or more
// ("\" counts as "/"), after any number of them, none included, for http, https, ws, wss and ftp
// ("http:user:pw@host", "http:///user:pw@host"), and after a "//" that opens an address of its
// own ("//user:pw@host", a redirect's Location). The authority runs to its first "/", "\", "?",
// "#" or line end: an "@" of the path or the query is not user info, unless what comes before
// that "/" cannot be a host and port (a port that is not a number, as "user:pa/ss@host" reads),
// when it runs on to the next "@" of the line, until a host and port follow. The text it gives is
// given again as it stands (a log line is masked again once a text is cut into it). Linear in
// the text, whatever its shape.
QString AdresseAffichable(const QString& texte);

// Whether the options' user name and password go to adresse, when the request was made to origine:
// the same scheme, host and port, or the same host reached over https from an http origine.
bool IdentifiantsPourAdresse(const QUrl& origine, const QUrl& adresse);

// Where a redirect leads: the next address, or why it is not followed (refus not empty).
struct SuiteRedirection {
    QUrl adresse;
    QString refus;
};
// courante: the address that answered with the redirect; cible: its Location (relative or not);
// vues: the addresses this request went to so far, compared as adresseComparee gives them; the
// next one is added when it is followed. maximum: the redirects a request may follow. texteCible:
// the Location as it came, which names an address that does not parse (its user info masked).
SuiteRedirection SuivreRedirection(const QUrl& courante, const QUrl& cible, QList<QUrl>& vues, int maximum,
                                   const QString& texteCible = QString());
// An address as requests are compared: no user info, no fragment, no default port, dots resolved.
QUrl adresseComparee(const QUrl& adresse);

// What one request/answer on the wire came to.
struct IssueEchange {
    QString cause;   // a failure of this side: time-out, size limit, answer file, refused certificate
    int statut = 0;  // the answer's HTTP status (0: none came)
    QString raison;  // its reason phrase
    QNetworkReply::NetworkError erreur = QNetworkReply::NoError;
    QString texteQt;               // the network layer's text of that error
    qint64 longueur = -1;          // the body length the answer announced (-1: none)
    bool enMorceaux = false;       // chunked: the body ends with its last chunk, whatever its length says
    bool finALaFermeture = false;  // no length and not chunked: the body ends at the connection's close
    qint64 recus = 0;              // body bytes received
    QUrl cible;                    // a redirect's Location
    QString texteCible;            // ... as it came
    // The answer arrived whole: by its length, or at its connection's close when it has none.
    bool entiere() const;
};

// How a request ended, told from its last exchange.
struct IssueRequete {
    QString cause;   // empty: the request succeeded
    int statut = 0;  // dernierStatut: 0 when no answer came
    bool statutEnErreur = false;
};
// ecriture: the request changes the web (a broken connection may have left it carried out).
// ailleurs: the address that answered when a redirect led to another origin, named with a status.
IssueRequete DireIssue(const IssueEchange& e, bool ecriture, const QString& ailleurs = QString());

class ClientHttp : public QObject {
    Q_OBJECT
public:
    explicit ClientHttp(QObject* parent = nullptr);
    ~ClientHttp() override;

    // Credentials sent with every request (none while both are empty).
    QString HttpUtilisateur;
    QString HttpMotDePasse;
    // Time-out of one request, from its start to its last byte (the time the certificate
    // question waits for the user is not counted).
    int DelaiMaxMs = DelaiRequeteParDefautMs;
    qint64 TailleMax = TailleMaxReponse;

    // One GET of the address; the answer body ends in fichier (see above). Raises ErrHttpFailed.
    void HttpRequeteVersFichier(const QString& adresse, const QString& fichier,
                                NatureRequete nature = NatureRequete::Ecriture);
    // The call every request is followed by; it keeps nothing of the request.
    void HttpFinRequete();

    // HTTP status of the last request (0 when no answer came).
    int dernierStatut() const { return dernierStatut_; }
    // The last request failed because the server answered it with a status outside 2xx.
    bool statutEnErreur() const { return statutEnErreur_; }
    // The last request failed because its answer could not be written for want of room (no space,
    // a quota, the file-size limit): the disk is full, whatever the server did with the request.
    bool disquePlein() const { return disquePlein_; }
    bool requeteEnCours() const { return enCours_; }
    // The addresses the last request was redirected to, in order, without user info.
    const QStringList& redirections() const { return redirections_; }
    // The address of another origin, reached through a redirect, that refused the last request for
    // want of credentials (HTTP 401): the client sends none there. Empty otherwise.
    const QString& identificationDemandeeAilleurs() const { return identificationAilleurs_; }
    // Drops the kept connections (the next request connects afresh).
    void fermerConnexions();
    // Requests made since the client was created and the time spent in them, for measurements.
    qint64 nombreRequetes() const { return nombreRequetes_; }
    qint64 dureeRequetesNs() const { return dureeRequetesNs_; }

Q_SIGNALS:
    // Raised inside HttpRequeteVersFichier when the server's certificate does not verify.
    void OnVerifyServer(VerificationServeur* evenement);

private:
    // The connections kept to one server: a network layer of their own, so that they are dropped
    // without another server's, and the end of their last exchange.
    struct Serveur {
        QNetworkAccessManager* nam = nullptr;  // a child of the client
        QElapsedTimer dernierEchange;          // invalid until an exchange ends
    };
    // By scheme, host and port, as the network layer keeps connections.
    QHash<QString, Serveur> serveurs_;
    // Shared by the servers' network layers, as one layer kept them; a child of the client.
    QNetworkCookieJar* cookies_;
    // The network layer of an address's server, its kept connections dropped first when they have
    // been idle for longer than DelaiConnexionInactiveMs (those of every other server idle that
    // long go too: nothing more is kept of them).
    QNetworkAccessManager& connexionsPour(const QUrl& adresse);
    // An exchange with that address's server has just ended on the network.
    void echangeTermine(const QUrl& adresse);
    // The loop of the running request: woken when the client goes away under it.
    QEventLoop* boucle_ = nullptr;
    bool enCours_ = false;
    int dernierStatut_ = 0;
    bool statutEnErreur_ = false;
    bool disquePlein_ = false;
    QStringList redirections_;
    QString identificationAilleurs_;
    qint64 nombreRequetes_ = 0;
    qint64 dureeRequetesNs_ = 0;
};
