#include "platform/http_client.h"

#include "platform/app_error.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTemporaryFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QTimer>
#include <QUrl>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

// The answer being received: a temporary file beside the answer file, renamed over it only once
// the answer is complete. An answer file is scratch, read once right after: it is not forced to
// the disk (a sync to disk per request cost more than the request itself). Written through its
// descriptor, so that the system's own error of a refused write is known: a disk without room is
// told as such, not as an unreachable server.
class FichierReponse {
public:
    explicit FichierReponse(const QString& fichier) : fichier_(fichier), tmp_(fichier + QStringLiteral(".XXXXXX")) {
        tmp_.setAutoRemove(true);
    }
    bool open() {
        if (tmp_.open()) return true;
        noter(errno);
        return false;
    }
    qint64 write(const QByteArray& b) {
        const char* p = b.constData();
        qint64 reste = b.size();
        while (reste > 0) {
            const ssize_t n = ::write(tmp_.handle(), p, size_t(reste));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                noter(n < 0 ? errno : ENOSPC);
                return -1;
            }
            p += n;
            reste -= n;
        }
        return b.size();
    }
    QString errorString() const { return erreur_.isEmpty() ? tmp_.errorString() : erreur_; }
    // The last failure of this file was the disk's lack of room (no space, a quota, the file-size
    // limit).
    bool sansPlace() const { return errno_ == ENOSPC || errno_ == EDQUOT || errno_ == EFBIG; }
    void cancelWriting() { tmp_.close(); }  // removed with the object
    // Back to empty (a redirect's body is not the answer).
    bool vider() {
        if (::ftruncate(tmp_.handle(), 0) == 0 && ::lseek(tmp_.handle(), 0, SEEK_SET) == 0) return true;
        noter(errno);
        return false;
    }
    bool commit() {
        const QString chemin = tmp_.fileName();
        tmp_.close();
        if (tmp_.error() != QFileDevice::NoError) return false;
        if (std::rename(QFile::encodeName(chemin).constData(), QFile::encodeName(fichier_).constData()) != 0) {
            noter(errno);
            return false;
        }
        tmp_.setAutoRemove(false);
        return true;
    }

private:
    void noter(int e) {
        errno_ = e;
        erreur_ = QString::fromLocal8Bit(std::strerror(e));
    }
    QString fichier_;
    QTemporaryFile tmp_;
    QString erreur_;
    int errno_ = 0;
};

// The body of a write: no byte, and it cannot be read again. Qt reads a request's body again from
// its start before sending the request a second time on a new connection; this one refuses
// (reset() false), so Qt fails the request with ContentReSendError rather than send it twice.
class CorpsNonRejouable : public QIODevice {
public:
    CorpsNonRejouable() { QIODevice::open(QIODevice::ReadOnly); }
    bool isSequential() const override { return true; }
    bool reset() override { return false; }
    qint64 bytesAvailable() const override { return 0; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64) override { return -1; }
};

// The statuses Qt follows as redirects.
bool redirection(int statut) {
    return statut == 301 || statut == 302 || statut == 303 || statut == 305 || statut == 307 || statut == 308;
}

// An interim answer: the final one is still to come on the same connection.
bool provisoire(int statut) { return statut >= 100 && statut < 200; }

bool adresseHttp(const QUrl& url) {
    const QString schema = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (schema == QLatin1String("http") || schema == QLatin1String("https"));
}

// An address as a user may read it: never its user info.
QString lisible(const QUrl& url) { return url.toString(QUrl::RemoveUserInfo); }

// The server whose connections an address uses, as the network layer keeps them apart: its scheme,
// host and port.
QString cleServeur(const QUrl& adresse) {
    const QString schema = adresse.scheme().toLower();
    return schema + QStringLiteral("://") + adresse.host().toLower() + QLatin1Char(':') +
           QString::number(adresse.port(schema == QLatin1String("https") ? 443 : 80));
}

const QString kSource = QStringLiteral("clHttp1");

[[noreturn]] void echec(const QString& cause) { Raise(ErrHttpFailed, cause, kSource); }

QString causeReseau(QNetworkReply::NetworkError e, const QString& texteQt) {
    switch (e) {
        case QNetworkReply::HostNotFoundError:
            return QStringLiteral("Hôte inconnu.");
        case QNetworkReply::ConnectionRefusedError:
            return QStringLiteral("Connexion refusée par le serveur.");
        case QNetworkReply::RemoteHostClosedError:
            return QStringLiteral("Connexion fermée par le serveur avant la fin de la réponse.");
        // Only a write's body refuses to be read again: the connection broke before the answer, and
        // the write, which the service may have carried out, is not sent a second time.
        case QNetworkReply::ContentReSendError:
            return QStringLiteral(
                "Connexion fermée par le serveur avant la fin de la réponse (requête non renvoyée: le service a pu "
                "l'exécuter).");
        case QNetworkReply::TimeoutError:
            return QStringLiteral("Le serveur ne répond pas.");
        case QNetworkReply::SslHandshakeFailedError:
            return QStringLiteral("Connexion sécurisée impossible: ") + texteQt;
        case QNetworkReply::NetworkSessionFailedError:
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::UnknownNetworkError:
            return QStringLiteral("Réseau indisponible: ") + texteQt;
        default:
            return texteQt;
    }
}

CertificatServeur decrire(const QSslCertificate& c, const QString& hote) {
    CertificatServeur r;
    r.hote = hote;
    r.nomConvivial = c.subjectInfo(QSslCertificate::CommonName).join(QStringLiteral(", "));
    r.emisPour = c.subjectDisplayName();
    if (r.emisPour.isEmpty()) r.emisPour = r.nomConvivial;
    r.emisPar = c.issuerDisplayName();
    r.valideDu = c.effectiveDate();
    r.valideAu = c.expiryDate();
    r.empreinteSha256 = c.digest(QCryptographicHash::Sha256);
    r.pem = c.toPem();
    return r;
}

}  // namespace

ClientHttp::ClientHttp(QObject* parent) : QObject(parent), cookies_(new QNetworkCookieJar(this)) {
    setObjectName(QStringLiteral("clHttp1"));
}

// The program may close from inside a request's wait (its window's close runs in that loop) and
// take the client with it: the waiting call is woken and fails without touching the client again.
ClientHttp::~ClientHttp() {
    if (boucle_) boucle_->quit();
    // Before the cookies they use.
    for (const Serveur& s : std::as_const(serveurs_)) delete s.nam;
}

void ClientHttp::fermerConnexions() {
    for (const Serveur& s : std::as_const(serveurs_)) s.nam->clearConnectionCache();
}

QNetworkAccessManager& ClientHttp::connexionsPour(const QUrl& adresse) {
    // Qt cannot tell whether an idle connection holds unread bytes, nor drop one server's
    // connections alone: a server idle for too long loses its network layer, and with it its
    // connections (one that never ended an exchange holds none).
    for (auto it = serveurs_.begin(); it != serveurs_.end();) {
        if (it->dernierEchange.isValid() && it->dernierEchange.elapsed() <= DelaiConnexionInactiveMs) {
            ++it;
            continue;
        }
        delete it->nam;
        it = serveurs_.erase(it);
    }
    Serveur& s = serveurs_[cleServeur(adresse)];
    if (!s.nam) {
        s.nam = new QNetworkAccessManager(this);
        s.nam->setCookieJar(cookies_);
        cookies_->setParent(this);  // shared: the layer that took it does not own it
    }
    return *s.nam;
}

void ClientHttp::echangeTermine(const QUrl& adresse) {
    const auto it = serveurs_.find(cleServeur(adresse));
    if (it != serveurs_.end()) it->dernierEchange.start();
}

void ClientHttp::HttpFinRequete() {}

QUrl adresseComparee(const QUrl& adresse) {
    QUrl u = adresse.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveFragment | QUrl::NormalizePathSegments);
    u.setScheme(u.scheme().toLower());
    if ((u.scheme() == QLatin1String("http") && u.port() == 80) ||
        (u.scheme() == QLatin1String("https") && u.port() == 443))
        u.setPort(-1);
    return u;
}

bool IdentifiantsPourAdresse(const QUrl& origine, const QUrl& adresse) {
    const QUrl o = adresseComparee(origine), a = adresseComparee(adresse);
    if (o.host().compare(a.host(), Qt::CaseInsensitive) != 0) return false;
    if (o.scheme() == a.scheme()) return o.port() == a.port();
    // The service moved to https: the same host, its certificate checked, on the port the redirect names.
    return o.scheme() == QLatin1String("http") && a.scheme() == QLatin1String("https");
}

SuiteRedirection SuivreRedirection(const QUrl& courante, const QUrl& cible, QList<QUrl>& vues, int maximum,
                                   const QString& texteCible) {
    SuiteRedirection s;
    // As Qt's own policy would: relative to the address that answered, never from https to http, a
    // bounded number of them; and each address once, a loop stopped where it closes. A user and
    // password the address carries are dropped, as browsers drop them: the network layer would
    // answer a 401 with them, and send a write again for it.
    s.adresse = courante.resolved(cible);
    if (!adresseHttp(s.adresse)) {
        // One that does not parse has no text of its own left: it is named as it came.
        s.refus = QStringLiteral("Redirection vers une adresse invalide: ") +
                  (s.adresse.isValid() ? lisible(s.adresse) : AdresseAffichable(texteCible));
    } else if (courante.scheme().toLower() == QLatin1String("https") &&
               s.adresse.scheme().toLower() == QLatin1String("http")) {
        s.refus = QStringLiteral("Redirection refusée vers une adresse moins sûre: ") + lisible(s.adresse);
    } else if (const QUrl comparee = adresseComparee(s.adresse); vues.contains(comparee)) {
        s.refus = QStringLiteral("Boucle de redirections: ") + lisible(s.adresse);
    } else if (vues.size() > maximum) {
        s.refus = QStringLiteral("Trop de redirections (plus de %1).").arg(maximum);
    } else {
        vues.append(comparee);
        s.adresse = s.adresse.adjusted(QUrl::RemoveUserInfo);
    }
    return s;
}

bool IssueEchange::entiere() const {
    if (statut == 0 || !cause.isEmpty()) return false;
    // A chunked answer ends with its last chunk, which Qt waits for before it finishes without an
    // error: a Content-Length it also carries says nothing (the transfer coding overrides it).
    if (erreur == QNetworkReply::NoError) return enMorceaux || longueur < 0 || recus == longueur;
    // Qt learns of a connection's close twice (the socket's error, then its disconnection) and, when
    // the first finds the channel no longer reading, takes the close for a break before the answer:
    // it sends a read again and fails a write with ContentReSendError (its body refuses a second
    // reading), though the status, the headers and the body had all been handed over. An answer
    // that ends at its connection's close is then whole as it came; one with a length, by it.
    if (erreur == QNetworkReply::RemoteHostClosedError || erreur == QNetworkReply::ContentReSendError)
        return finALaFermeture ? recus > 0 : !enMorceaux && longueur >= 0 && recus == longueur;
    return false;
}

IssueRequete DireIssue(const IssueEchange& e, bool ecriture, const QString& ailleurs) {
    IssueRequete r;
    r.statut = provisoire(e.statut) ? 0 : e.statut;
    if (!e.cause.isEmpty()) {
        r.cause = e.cause;
    } else if (provisoire(e.statut)) {
        // The final answer may still be on its way: the request is left as a connection broken
        // before its answer, and nothing of it reaches another request.
        r.cause =
            QStringLiteral(
                "Réponse provisoire du serveur (HTTP/1.1 %1 %2) sans réponse finale: connexion "
                "abandonnée avant la réponse")
                .arg(e.statut)
                .arg(e.raison)
                .replace(QStringLiteral(" )"), QStringLiteral(")")) +
            (ecriture ? QStringLiteral(" (requête non renvoyée: le service a pu l'exécuter).") : QStringLiteral("."));
    } else if (e.statut != 0 && !(e.statut >= 200 && e.statut <= 299) && !(redirection(e.statut) && !e.entiere())) {
        // The server is there and failed or refused this request (a redirect not followed included).
        r.cause = QStringLiteral("HTTP/1.1 %1 %2").arg(e.statut).arg(e.raison).trimmed();
        if (!ailleurs.isEmpty()) r.cause += QStringLiteral(" (") + ailleurs + QLatin1Char(')');
        r.statutEnErreur = true;
    } else if (e.erreur != QNetworkReply::NoError && !e.entiere()) {
        // A redirect whose own answer is cut lands here: nothing was carried out at that address.
        r.cause = causeReseau(e.erreur, e.texteQt);
    } else if (e.statut == 0) {
        r.cause = QStringLiteral("Aucune réponse du serveur.");
    } else if (!e.entiere()) {
        r.cause = QStringLiteral("Réponse incomplète (%1 octets reçus sur %2).").arg(e.recus).arg(e.longueur);
    }
    return r;
}

namespace {

// The request as it first goes out, with the client's own headers; its redirects are the caller's.
QNetworkRequest requeteInitiale(const QUrl& url, bool ecriture, const QByteArray& autorisation) {
    QNetworkRequest req(url);
    req.setHeader(QNetworkRequest::UserAgentHeader, QByteArray(UserAgentHttp));
    // Redirects are followed by the caller (their rules are SuivreRedirection's and
    // IdentifiantsPourAdresse's), and the body of a redirect never joins the answer.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    if (!autorisation.isEmpty()) req.setRawHeader("Authorization", autorisation);
    if (ecriture) {
        // The body goes out from its device, never from a copy Qt would keep to send it again.
        req.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
        req.setHeader(QNetworkRequest::ContentLengthHeader, 0);
        // What Qt sends with a GET it must not answer from a cache, and a proxy must not either.
        req.setRawHeader("Cache-Control", "no-cache");
        req.setRawHeader("Pragma", "no-cache");
    }
    return req;
}

// One call of HttpRequeteVersFichier on the wire: its exchanges (the first request, then each
// redirect's) share the answer file, the time-out and the certificate question.
class AppelHttp {
public:
    AppelHttp(ClientHttp& client, QEventLoop& boucle, FichierReponse& sortie)
        : client_(&client), boucle_(boucle), sortie_(sortie) {
        minuterie_.setSingleShot(true);
        QObject::connect(&minuterie_, &QTimer::timeout, &boucle_,
                         [this] { abandonner(QStringLiteral("Délai de réponse dépassé (%1 ms).").arg(delaiMs())); });
        chrono_.start();
        minuterie_.start(std::max(1, delaiMs()));
    }
    ~AppelHttp() { minuterie_.stop(); }

    // One request and its answer through nam, its body into the answer file (emptied first when an
    // earlier exchange left something in it). interrompu() afterwards when the client went away
    // meanwhile; envoye() when the request went out on the network.
    IssueEchange echanger(QNetworkAccessManager& nam, const QNetworkRequest& req, bool ecriture);
    bool interrompu() const { return !client_; }
    bool envoye() const { return envoye_; }
    // A certificate was accepted for this request only: no connection is kept after it.
    bool accepteCetteFois() const { return accepteCetteFois_; }

private:
    int delaiMs() const { return client_ ? client_->DelaiMaxMs : 1; }
    void abandonner(const QString& pourquoi) {
        if (cause_.isEmpty()) cause_ = pourquoi;
        if (reponse_) reponse_->abort();
    }
    // Counts and stores a piece of the body.
    void garder(const QByteArray& morceau);
    void questionCertificat(const QList<QSslError>& erreurs, const QString& hote);

    const QPointer<ClientHttp> client_;
    QEventLoop& boucle_;
    FichierReponse& sortie_;
    QTimer minuterie_;
    QElapsedTimer chrono_;
    qint64 attenteUtilisateur_ = 0;
    bool accepteCetteFois_ = false;
    // Deleted with the client's connection manager when the client goes away.
    QPointer<QNetworkReply> reponse_;
    QString cause_;
    qint64 recus_ = 0;
    bool envoye_ = false;
};

void AppelHttp::garder(const QByteArray& morceau) {
    if (morceau.isEmpty() || !cause_.isEmpty()) return;
    recus_ += morceau.size();
    if (recus_ > client_->TailleMax)
        abandonner(QStringLiteral("Réponse trop volumineuse (plus de %1 octets).").arg(client_->TailleMax));
    else if (sortie_.write(morceau) != morceau.size())
        abandonner(QStringLiteral("Fichier réponse non écrit: ") + sortie_.errorString());
}

void AppelHttp::questionCertificat(const QList<QSslError>& erreurs, const QString& hote) {
    // The user's time to answer is not the server's.
    QElapsedTimer question;
    question.start();
    minuterie_.stop();
    VerificationServeur v;
    QStringList textes;
    for (const QSslError& e : erreurs) textes << e.errorString();
    v.statut = textes.join(QStringLiteral("\r\n"));
    QSslCertificate cert = reponse_->sslConfiguration().peerCertificate();
    if (cert.isNull())
        for (const QSslError& e : erreurs)
            if (!e.certificate().isNull()) {
                cert = e.certificate();
                break;
            }
    v.certificat = decrire(cert, hote);
    Q_EMIT client_->OnVerifyServer(&v);
    attenteUtilisateur_ += question.elapsed();
    if (!client_ || !reponse_) return;  // the client went away while the user was asked
    if (v.verifie) {
        reponse_->ignoreSslErrors(erreurs);
        accepteCetteFois_ = true;
    } else if (cause_.isEmpty()) {
        cause_ = QStringLiteral("Certificat du serveur refusé: ") + v.statut;
    }
    if (reponse_->isRunning())
        minuterie_.start(std::max<qint64>(1, delaiMs() - (chrono_.elapsed() - attenteUtilisateur_)));
}

IssueEchange AppelHttp::echanger(QNetworkAccessManager& nam, const QNetworkRequest& req, bool ecriture) {
    IssueEchange e;
    envoye_ = false;
    if (recus_ > 0 && !sortie_.vider()) {
        e.cause = QStringLiteral("Fichier réponse non écrit: ") + sortie_.errorString();
        return e;
    }
    recus_ = 0;
    if (ecriture) {
        // Qt sends a request again on a new connection only after reading its body again from the
        // start: this one cannot be, so a broken connection fails the write (ContentReSendError)
        // instead of sending it twice. The verb stays GET, with an empty body announced by its length.
        auto* corps = new CorpsNonRejouable;
        reponse_ = nam.sendCustomRequest(req, QByteArrayLiteral("GET"), corps);
        corps->setParent(reponse_);
    } else {
        reponse_ = nam.get(req);
    }
    envoye_ = true;
    QObject::connect(reponse_, &QNetworkReply::readyRead, &boucle_, [this] { garder(reponse_->readAll()); });
    if (req.url().scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0)
        QObject::connect(
            reponse_, &QNetworkReply::sslErrors, &boucle_,
            [this, hote = req.url().host()](const QList<QSslError>& erreurs) { questionCertificat(erreurs, hote); });
    QObject::connect(reponse_, &QNetworkReply::finished, &boucle_, &QEventLoop::quit);

    if (!reponse_->isFinished()) boucle_.exec(QEventLoop::AllEvents);
    if (!client_ || !reponse_) return e;
    if (reponse_->isOpen()) garder(reponse_->readAll());

    e.cause = cause_;
    const QVariant statut = reponse_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    e.statut = statut.isValid() ? statut.toInt() : 0;
    e.raison = reponse_->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    e.erreur = reponse_->error();
    if (e.erreur != QNetworkReply::NoError) e.texteQt = reponse_->errorString();
    e.enMorceaux = reponse_->rawHeader("Transfer-Encoding").toLower().contains("chunked");
    const QVariant longueur = reponse_->header(QNetworkRequest::ContentLengthHeader);
    e.longueur = longueur.isValid() ? longueur.toLongLong() : -1;
    e.finALaFermeture = e.statut != 0 && !longueur.isValid() && !e.enMorceaux;
    e.recus = recus_;
    if (redirection(e.statut)) {
        e.cible = reponse_->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
        e.texteCible = QString::fromUtf8(reponse_->rawHeader("Location"));
    }
    // Freed now rather than by the main loop: a run of thousands of requests never returns to it,
    // and the posted deletions would pile up (memory, and Qt scanning its growing queue).
    delete reponse_.data();
    return e;
}

}  // namespace

void ClientHttp::HttpRequeteVersFichier(const QString& adresse, const QString& fichier, NatureRequete nature) {
    if (enCours_) echec(QStringLiteral("Une requête est déjà en cours."));
    struct Duree {
        const QPointer<ClientHttp> client;
        QElapsedTimer t;
        ~Duree() {
            if (!client) return;
            ++client->nombreRequetes_;
            client->dureeRequetesNs_ += t.nsecsElapsed();
        }
    } duree{this, {}};
    duree.t.start();
    dernierStatut_ = 0;
    statutEnErreur_ = false;
    disquePlein_ = false;
    redirections_.clear();
    identificationAilleurs_.clear();
    const bool ecriture = nature == NatureRequete::Ecriture;

    // An earlier answer must never pass for this one. (One unlink: a look first would cost every
    // request a call more.)
    if (::unlink(QFile::encodeName(fichier).constData()) != 0 && errno != ENOENT && errno != ENOTDIR)
        echec(QStringLiteral("Fichier réponse non remplaçable: ") + fichier);

    const QUrl saisie(adresse.trimmed(), QUrl::TolerantMode);
    if (!adresseHttp(saisie)) echec(QStringLiteral("Adresse invalide: ") + AdresseAffichable(adresse));
    // Its own user and password are not sent either (see SuivreRedirection).
    const QUrl url = saisie.adjusted(QUrl::RemoveUserInfo);

    FichierReponse sortie(fichier);
    // The answer's folder is made when it is missing, not looked at before every request.
    if (!sortie.open() && (!QDir().mkpath(QFileInfo(fichier).absolutePath()) || !sortie.open())) {
        disquePlein_ = sortie.sansPlace();
        echec(QStringLiteral("Fichier réponse non créé: ") + fichier + QStringLiteral(" (") + sortie.errorString() +
              QLatin1Char(')'));
    }

    QByteArray autorisation;
    if (!HttpUtilisateur.isEmpty() || !HttpMotDePasse.isEmpty())
        autorisation = "Basic " + (HttpUtilisateur.toUtf8() + ':' + HttpMotDePasse.toUtf8()).toBase64();
    QNetworkRequest req = requeteInitiale(url, ecriture, autorisation);

    enCours_ = true;
    const QPointer<ClientHttp> vivant(this);
    QEventLoop boucle;
    boucle_ = &boucle;
    struct Fin {
        const QPointer<ClientHttp>& client;
        ~Fin() {
            if (!client) return;
            client->enCours_ = false;
            client->boucle_ = nullptr;
        }
    } fin{vivant};

    AppelHttp appel(*this, boucle, sortie);
    IssueEchange issue;
    QList<QUrl> vues;  // filled from the first redirect on
    bool renvoyee = false;
    QString refus;  // a redirect not followed
    for (;;) {
        // After a pause, a kept connection may hold what its server left on it meanwhile (a second
        // answer to an earlier request, a 408 sent as it closed it), which this exchange would take
        // for its own answer; and a write that crosses the server's close on the wire is not sent
        // again. Each server's pause is its own: a redirect's server may have been left idle while
        // the service's own was busy.
        issue = appel.echanger(connexionsPour(req.url()), req, ecriture);
        if (appel.interrompu()) {
            sortie.cancelWriting();
            echec(QStringLiteral("Requête interrompue: le programme se ferme."));
        }
        if (appel.envoye()) echangeTermine(req.url());
        // A read that Qt sent again after a break and completed with a length from one answer and a
        // body from another: sent once more, alone on a new connection, its answer judged alone.
        if (!ecriture && !renvoyee && issue.cause.isEmpty() && issue.erreur == QNetworkReply::NoError &&
            issue.statut >= 200 && issue.statut <= 299 && !issue.entiere()) {
            renvoyee = true;
            connexionsPour(req.url()).clearConnectionCache();
            continue;
        }
        if (!issue.cause.isEmpty() || !redirection(issue.statut) || issue.cible.isEmpty() || !issue.entiere()) break;
        if (vues.isEmpty()) vues.append(adresseComparee(req.url()));
        const SuiteRedirection suite =
            SuivreRedirection(req.url(), issue.cible, vues, req.maximumRedirectsAllowed(), issue.texteCible);
        if (!suite.refus.isEmpty()) {
            refus = suite.refus;
            break;
        }
        redirections_.append(lisible(suite.adresse));
        req.setUrl(suite.adresse);
        // The credentials stay with their origin; another server gets none of them.
        req.setRawHeader("Authorization", IdentifiantsPourAdresse(url, suite.adresse) ? autorisation : QByteArray());
    }

    const bool autreOrigine = !redirections_.isEmpty() && !IdentifiantsPourAdresse(url, req.url());
    IssueRequete r = DireIssue(issue, ecriture, autreOrigine ? lisible(req.url()) : QString());
    if (!refus.isEmpty()) {
        r.cause = refus;
        r.statutEnErreur = false;
    }
    dernierStatut_ = r.statut;
    statutEnErreur_ = r.statutEnErreur;
    if (autreOrigine && r.statutEnErreur && r.statut == 401) identificationAilleurs_ = lisible(req.url());
    // No connection is kept after a certificate accepted for this request only (it is asked again
    // at the next one), nor after an answer that did not come whole or was only an interim one
    // (what is left on its connection belongs to no request; and Qt would send the next reads again
    // less readily on its other connections to that server, each counting its breaks until it
    // completes an answer).
    if (appel.accepteCetteFois() || provisoire(issue.statut) ||
        (!r.cause.isEmpty() && !r.statutEnErreur && refus.isEmpty()))
        fermerConnexions();

    // An answer the disk had no room for came from a server that is there: the disk is what failed.
    disquePlein_ = sortie.sansPlace();
    if (!r.cause.isEmpty()) {
        sortie.cancelWriting();
        echec(r.cause);
    }
    if (!sortie.commit()) {
        disquePlein_ = sortie.sansPlace();
        echec(QStringLiteral("Fichier réponse non écrit: ") + fichier + QStringLiteral(" (") + sortie.errorString() +
              QLatin1Char(')'));
    }
}
