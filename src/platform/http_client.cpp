#include "platform/http_client.h"

#include "platform/app_error.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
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
// the disk (a sync to disk per request cost more than the request itself).
class FichierReponse {
public:
    explicit FichierReponse(const QString& fichier) : fichier_(fichier), tmp_(fichier + QStringLiteral(".XXXXXX")) {
        tmp_.setAutoRemove(true);
    }
    bool open() { return tmp_.open(); }
    qint64 write(const QByteArray& b) { return tmp_.write(b); }
    QString errorString() const { return erreur_.isEmpty() ? tmp_.errorString() : erreur_; }
    void cancelWriting() { tmp_.close(); }  // removed with the object
    // Back to empty (a redirect's body is not the answer).
    bool vider() { return tmp_.resize(0) && tmp_.seek(0); }
    bool commit() {
        if (!tmp_.flush()) return false;
        const QString chemin = tmp_.fileName();
        tmp_.close();
        if (tmp_.error() != QFileDevice::NoError) return false;
        if (std::rename(QFile::encodeName(chemin).constData(), QFile::encodeName(fichier_).constData()) != 0) {
            erreur_ = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        tmp_.setAutoRemove(false);
        return true;
    }

private:
    QString fichier_;
    QTemporaryFile tmp_;
    QString erreur_;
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

bool adresseHttp(const QUrl& url) {
    const QString schema = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (schema == QLatin1String("http") || schema == QLatin1String("https"));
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

ClientHttp::ClientHttp(QObject* parent) : QObject(parent) { setObjectName(QStringLiteral("clHttp1")); }

// The program may close from inside a request's wait (its window's close runs in that loop) and
// take the client with it: the waiting call is woken and fails without touching the client again.
ClientHttp::~ClientHttp() {
    if (boucle_) boucle_->quit();
}

void ClientHttp::fermerConnexions() { nam_.clearConnectionCache(); }

void ClientHttp::HttpFinRequete() {}

void ClientHttp::HttpRequeteVersFichier(const QString& adresse, const QString& fichier, NatureRequete nature) {
    if (enCours_) echec(QStringLiteral("Une requête est déjà en cours."));
    struct Duree {
        const QPointer<ClientHttp> client;
        QElapsedTimer t;
        ~Duree() {
            if (!client) return;
            ++client->nombreRequetes_;
            client->dureeRequetesNs_ += t.nsecsElapsed();
            client->depuisDerniere_.start();
        }
    } duree{this, {}};
    duree.t.start();
    dernierStatut_ = 0;
    statutEnErreur_ = false;
    const bool ecriture = nature == NatureRequete::Ecriture;

    // An earlier answer must never pass for this one. (One unlink: a look first would cost every
    // request a call more.)
    if (::unlink(QFile::encodeName(fichier).constData()) != 0 && errno != ENOENT && errno != ENOTDIR)
        echec(QStringLiteral("Fichier réponse non remplaçable: ") + fichier);

    QUrl url(adresse.trimmed(), QUrl::TolerantMode);
    if (!adresseHttp(url)) echec(QStringLiteral("Adresse invalide: ") + adresse);

    FichierReponse sortie(fichier);
    // The answer's folder is made when it is missing, not looked at before every request.
    if (!sortie.open() && (!QDir().mkpath(QFileInfo(fichier).absolutePath()) || !sortie.open()))
        echec(QStringLiteral("Fichier réponse non créé: ") + fichier + QStringLiteral(" (") + sortie.errorString() +
              QLatin1Char(')'));

    // The server may be closing a connection that has been idle for a while, and a write that
    // crosses its close on the wire is not sent again: a write after a pause gets a new connection.
    if (ecriture && depuisDerniere_.isValid() && depuisDerniere_.elapsed() > DelaiConnexionInactiveMs)
        nam_.clearConnectionCache();

    QNetworkRequest req(url);
    req.setHeader(QNetworkRequest::UserAgentHeader, QByteArray(UserAgentHttp));
    // Redirects are followed here, each address once, and the body of a redirect never joins the
    // answer (Qt, following them itself, may hand a read the redirect's body ahead of the answer).
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    if (!HttpUtilisateur.isEmpty() || !HttpMotDePasse.isEmpty()) {
        const QByteArray paire = HttpUtilisateur.toUtf8() + ':' + HttpMotDePasse.toUtf8();
        req.setRawHeader("Authorization", "Basic " + paire.toBase64());
    }
    if (ecriture) {
        // The body goes out from its device, never from a copy Qt would keep to send it again.
        req.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
        req.setHeader(QNetworkRequest::ContentLengthHeader, 0);
        // What Qt sends with a GET it must not answer from a cache, and a proxy must not either.
        req.setRawHeader("Cache-Control", "no-cache");
        req.setRawHeader("Pragma", "no-cache");
    }
    int redirectionsRestantes = req.maximumRedirectsAllowed();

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

    QTimer minuterie;
    minuterie.setSingleShot(true);
    QElapsedTimer chrono;
    qint64 attenteUtilisateur = 0;
    QString cause;
    bool accepteCetteFois = false;
    qint64 recus = 0;
    // Deleted with the client's connection manager when the client goes away.
    QPointer<QNetworkReply> reponse;

    auto abandonner = [&](const QString& pourquoi) {
        if (cause.isEmpty()) cause = pourquoi;
        if (reponse) reponse->abort();
    };
    connect(&minuterie, &QTimer::timeout, &boucle,
            [&] { abandonner(QStringLiteral("Délai de réponse dépassé (%1 ms).").arg(DelaiMaxMs)); });
    // Counts and stores a piece of the body; the cause of a failure, else empty.
    const auto garder = [&](const QByteArray& morceau) -> QString {
        recus += morceau.size();
        if (recus > TailleMax) return QStringLiteral("Réponse trop volumineuse (plus de %1 octets).").arg(TailleMax);
        if (sortie.write(morceau) != morceau.size())
            return QStringLiteral("Fichier réponse non écrit: ") + sortie.errorString();
        return QString();
    };

    chrono.start();
    minuterie.start(std::max(1, DelaiMaxMs));
    for (;;) {
        if (ecriture) {
            // Qt sends a request again on a new connection only after reading its body again from
            // the start: this one cannot be, so a broken connection fails the write
            // (ContentReSendError) instead of sending it twice. The verb stays GET, with an empty
            // body announced by its length.
            auto* corps = new CorpsNonRejouable;
            reponse = nam_.sendCustomRequest(req, QByteArrayLiteral("GET"), corps);
            corps->setParent(reponse);
        } else {
            reponse = nam_.get(req);
        }
        const QUrl adresseCourante = req.url();
        connect(reponse, &QNetworkReply::readyRead, &boucle, [&] {
            const QString echecEcriture = garder(reponse->readAll());
            if (!echecEcriture.isEmpty()) abandonner(echecEcriture);
        });
        connect(reponse, &QNetworkReply::sslErrors, &boucle, [&, adresseCourante](const QList<QSslError>& erreurs) {
            // The user's time to answer is not the server's.
            QElapsedTimer question;
            question.start();
            minuterie.stop();
            VerificationServeur v;
            QStringList textes;
            for (const QSslError& e : erreurs) textes << e.errorString();
            v.statut = textes.join(QStringLiteral("\r\n"));
            QSslCertificate cert = reponse->sslConfiguration().peerCertificate();
            if (cert.isNull())
                for (const QSslError& e : erreurs)
                    if (!e.certificate().isNull()) {
                        cert = e.certificate();
                        break;
                    }
            v.certificat = decrire(cert, adresseCourante.host());
            Q_EMIT OnVerifyServer(&v);
            attenteUtilisateur += question.elapsed();
            if (!reponse) return;  // the client went away while the user was asked
            if (v.verifie) {
                reponse->ignoreSslErrors(erreurs);
                accepteCetteFois = true;
            } else if (cause.isEmpty()) {
                cause = QStringLiteral("Certificat du serveur refusé: ") + v.statut;
            }
            if (reponse->isRunning())
                minuterie.start(std::max<qint64>(1, DelaiMaxMs - (chrono.elapsed() - attenteUtilisateur)));
        });
        connect(reponse, &QNetworkReply::finished, &boucle, &QEventLoop::quit);

        if (!reponse->isFinished()) boucle.exec(QEventLoop::AllEvents);
        if (!vivant || !reponse) {
            minuterie.stop();
            sortie.cancelWriting();
            echec(QStringLiteral("Requête interrompue: le programme se ferme."));
        }
        const QByteArray reste = reponse->isOpen() ? reponse->readAll() : QByteArray();
        if (!reste.isEmpty() && cause.isEmpty()) cause = garder(reste);
        if (!cause.isEmpty()) break;
        const QUrl cible = reponse->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
        const int statut = reponse->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // A 307 or 308 ends in ContentReSendError: Qt would send the body again to the new address,
        // and this one refuses. The redirect itself arrived whole.
        const QNetworkReply::NetworkError e = reponse->error();
        if (!redirection(statut) || cible.isEmpty() ||
            (e != QNetworkReply::NoError &&
             !(e == QNetworkReply::ContentReSendError && (statut == 307 || statut == 308))))
            break;
        // As Qt's own policy would: relative to the address that answered, never from https to
        // http, a bounded number of them.
        const QUrl suivante = adresseCourante.resolved(cible);
        if (!adresseHttp(suivante)) {
            cause = QStringLiteral("Redirection vers une adresse invalide: ") + suivante.toString();
        } else if (adresseCourante.scheme().toLower() == QLatin1String("https") &&
                   suivante.scheme().toLower() == QLatin1String("http")) {
            cause = QStringLiteral("Redirection refusée vers une adresse moins sûre: ") + suivante.toString();
        } else if (redirectionsRestantes-- <= 0) {
            cause = QStringLiteral("Trop de redirections (plus de %1).").arg(req.maximumRedirectsAllowed());
        }
        if (!cause.isEmpty()) break;
        // The redirect's own body is not the answer.
        delete reponse.data();
        if (!sortie.vider()) {
            cause = QStringLiteral("Fichier réponse non écrit: ") + sortie.errorString();
            break;
        }
        recus = 0;
        req.setUrl(suivante);
    }
    minuterie.stop();

    const QVariant statut = reponse->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    dernierStatut_ = statut.isValid() ? statut.toInt() : 0;
    const QString raison = reponse->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    const QNetworkReply::NetworkError erreur = reponse->error();
    const QString texteQt = reponse->errorString();
    const QVariant longueur = reponse->header(QNetworkRequest::ContentLengthHeader);
    // Freed now rather than by the main loop: a run of thousands of requests never returns to it,
    // and the posted deletions would pile up (memory, and Qt scanning its growing queue).
    delete reponse.data();
    // No connection is kept after a certificate accepted for this request only (it is asked again
    // at the next one), nor after a request left without an answer (Qt would then send the next
    // reads again less readily on its other connections to that server, each counting its breaks
    // until it completes an answer).
    if (accepteCetteFois || (erreur != QNetworkReply::NoError && dernierStatut_ == 0)) nam_.clearConnectionCache();

    if (cause.isEmpty()) {
        if (dernierStatut_ != 0 && (dernierStatut_ < 200 || dernierStatut_ > 299)) {
            cause = QStringLiteral("HTTP/1.1 %1 %2").arg(dernierStatut_).arg(raison).trimmed();
            statutEnErreur_ = true;
        } else if (erreur != QNetworkReply::NoError) {
            cause = causeReseau(erreur, texteQt);
        } else if (dernierStatut_ == 0) {
            cause = QStringLiteral("Aucune réponse du serveur.");
        } else if (longueur.isValid() && longueur.toLongLong() != recus) {
            cause =
                QStringLiteral("Réponse incomplète (%1 octets reçus sur %2).").arg(recus).arg(longueur.toLongLong());
        }
    }
    if (!cause.isEmpty()) {
        sortie.cancelWriting();
        echec(cause);
    }
    if (!sortie.commit())
        echec(QStringLiteral("Fichier réponse non écrit: ") + fichier + QStringLiteral(" (") + sortie.errorString() +
              QLatin1Char(')'));
}
