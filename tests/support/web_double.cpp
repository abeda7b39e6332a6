#include "support/web_double.h"
#include "platform/file_size_limit.h"

// Answers go out at once: without it each small answer waits on the client's delayed
// acknowledgement (about 40 ms a request).
#define CPPHTTPLIB_TCP_NODELAY true
#include <httplib.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QMessageAuthenticationCode>
#include <QStringEncoder>
#include <QTextStream>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <limits>
#include <map>
#include <mutex>
#include <poll.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <tuple>
#include <unistd.h>

namespace double_web {

namespace {

struct Famille {
    QString entite;
    QString prefixe;         // of the query keys
    QString prefixeReponse;  // of the answer's field elements
    QString item;            // item element of the answers
};

const std::vector<Famille>& Familles() {
    static const std::vector<Famille> f = {
        {Client, QStringLiteral("Clt"), QStringLiteral("Clt"), QStringLiteral("ClientBO")},
        {Produit, QStringLiteral("Pdt"), QStringLiteral("Pdt"), QStringLiteral("ProduitBO")},
        {Secteur, QStringLiteral("Sec"), QStringLiteral("Sec"), QStringLiteral("SecteurActiviteBO")},
        {Commercial, QStringLiteral("Cml"), QStringLiteral("Cml"), QStringLiteral("CommercialBO")},
        {Template, QStringLiteral("Tmp"), QStringLiteral("Sec"), QStringLiteral("SecteurActiviteBO")},
    };
    return f;
}

const Famille* famille(const QString& entite) {
    for (const Famille& f : Familles())
        if (f.entite == entite) return &f;
    return nullptr;
}

int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// As the service decodes a query value: %XX is a byte, "+" is a blank, the bytes are UTF-8.
QString decoder(const QByteArray& s) {
    QByteArray out;
    out.reserve(s.size());
    for (int i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
            out += char(hex(s[i + 1]) * 16 + hex(s[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return QString::fromUtf8(out);
}

QString xml(const QString& s) { return s.toHtmlEscaped(); }

// The first character of s that XML 1.0 cannot carry, not even as a reference (controls but tab,
// line feed and carriage return; U+FFFE, U+FFFF; a lone surrogate), or -1 when there is none.
qint64 caractereInterdit(const QString& s) {
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < s.size() && QChar::isLowSurrogate(s[i + 1].unicode())) {
            ++i;
            continue;
        }
        const bool permis =
            c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD);
        if (!permis) return c;
    }
    return -1;
}

// An element name of the answers: an XML name without a colon, which a reader that resolves
// namespaces would take for an undeclared prefix.
bool nomXml(const QString& s) {
    const QList<uint> u = s.toUcs4();
    if (u.isEmpty()) return false;
    auto debut = [](uint c) {
        return (c >= 'A' && c <= 'Z') || c == '_' || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c <= 0xD6) ||
               (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
               (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
               (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
               (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
    };
    auto suite = [&](uint c) {
        return debut(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 || (c >= 0x300 && c <= 0x36F) ||
               (c >= 0x203F && c <= 0x2040);
    };
    if (!debut(u[0])) return false;
    return std::all_of(u.begin() + 1, u.end(), suite);
}

QString codePoint(qint64 c) {
    return QStringLiteral("U+") + QString::number(c, 16).toUpper().rightJustified(4, QLatin1Char('0'));
}

// What the answers could not carry among a field's name and value: "" when both are fine.
QString champInservable(const QString& nom, const QString& valeur) {
    if (!nomXml(nom)) return QStringLiteral("le nom de champ « %1 » n'est pas un nom XML").arg(nom);
    const qint64 c = caractereInterdit(valeur);
    if (c >= 0)
        return QStringLiteral("la valeur du champ « %1 » contient un caractère que XML ne peut porter (%2)")
            .arg(nom, codePoint(c));
    return QString();
}

const char* kCheminIdentite = "/kirvo_web_double/etat";
const char* kEnteteIdentite = "X-Kirvo-Web-Double";
// Set by traiter on the answer of a request whose connection is to be cut once it is carried out;
// never sent.
const char* kEnteteCoupure = "X-Kirvo-Coupure";
const char* kEntetePreuve = "X-Kirvo-Web-Double-Preuve";
// Beside the state file, for its user alone: what the double proves it holds.
const QString kSuffixeJeton = QStringLiteral(".jeton");
constexpr int kOctetsJeton = 32;

// Random bytes good enough for a secret.
QByteArray aleatoire(int n) {
    QByteArray b(n, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(b.data()), n) != 1) return QByteArray();
    return b;
}

// The proof of a double that keeps `fichier` and holds its token, for the challenge `defi` asked on
// `port`: a server that relays the question to a double listening elsewhere gets a proof for the
// other port, one that only names the file has nothing to make it with.
QByteArray preuve(const QByteArray& jeton, quint16 port, const QByteArray& defi, const QString& fichier) {
    const QByteArray message =
        "kirvo_web_double etat\n" + QByteArray::number(port) + '\n' + defi + '\n' + fichier.toUtf8();
    return QMessageAuthenticationCode::hash(message, jeton, QCryptographicHash::Sha256).toHex();
}

bool hexadecimal(const QByteArray& s, qsizetype taille) {
    return s.size() == taille && std::all_of(s.begin(), s.end(), [](char c) { return hex(c) >= 0; });
}

const char* kEntete = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n";

QByteArray reponseOk(const QString& corps) {
    return (QString::fromLatin1(kEntete) + QStringLiteral("<Reponse><Code>0</Code>") + corps +
            QStringLiteral("</Reponse>\r\n"))
        .toUtf8();
}

QByteArray reponseErreur(int code, const QString& message, const QString& errorCode) {
    return (QString::fromLatin1(kEntete) +
            QStringLiteral("<Reponse><Code>%1</Code><Error><Type>Erreur</Type>"
                           "<Message>%2</Message><ErrorCode>%3</ErrorCode></Error></Reponse>\r\n")
                .arg(code)
                .arg(xml(message), xml(errorCode)))
        .toUtf8();
}

const char* kPage500 =
    "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/html4/strict.dtd\">\r\n"
    "<html><head><title>500 - Internal Server Error</title></head>\r\n"
    "<body><h1>Server Error</h1><p>An error occurred on the server.</p></body></html>\r\n";
const char* kPageXhtml =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
    "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
    "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">\r\n"
    "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>Connexion</title></head>\r\n"
    "<body><form action=\"/login\"><p>Identifiez-vous</p></form></body></html>\r\n";
const char* kPage401 =
    "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/html4/strict.dtd\">\r\n"
    "<html><head><title>401 - Unauthorized</title></head><body><h1>Access denied</h1></body></html>\r\n";

}  // namespace

QByteArray EncoderValeur(const QString& valeur) { return valeur.toUtf8().toPercentEncoding(); }

QString Requete::valeur(const QString& cle) const {
    for (const auto& p : parametres)
        if (p.first == cle) return p.second;
    return QString();
}

bool Requete::contient(const QString& cle) const {
    for (const auto& p : parametres)
        if (p.first == cle) return true;
    return false;
}

struct WebDouble::Etat {
    Options options;
    mutable std::mutex m;
    std::condition_variable cv;
    bool arret = false;
    int generation = 0;  // raised by annulerPannes: delayed answers go out at once

    std::unique_ptr<httplib::Server> serveur;
    std::thread fil;
    quint16 port = 0;
    bool refus = false;

    std::map<QString, std::vector<Element>> listes;
    int prochainId = 1000;
    QMap<QString, QList<QPair<QString, QString>>> taux;
    QMap<QString, QString> positions;  // day and hour ("0107") -> the value received
    std::vector<PanneProgrammee> pannes;
    std::deque<Requete> recues;
    int nombreRecues = 0;  // since effacerRequetes(), whether kept in recues or not

    std::vector<Element>& liste(const QString& entite) { return listes[entite]; }
    Element* trouver(const QString& entite, int id) {
        for (Element& e : liste(entite))
            if (e.idWeb == id) return &e;
        return nullptr;
    }

    bool lancer(quint16 p, QString* erreur);
    void stopper();
    void traiter(const httplib::Request& req, httplib::Response& res);
    QByteArray repondre(const Requete& r, int& statusHttp);
    std::optional<QByteArray> repondreTauxRemplissage(const Requete& r);
    std::optional<QByteArray> repondreGrillePosition(const Requete& r);
    QString itemXml(const Famille& f, const Element& e) const;

    // Kept between starts (conserverDans): the file, and the state last written there.
    QString fichierEtat;
    QString fichierEtatAbsolu;  // what the identification request answers
    QByteArray jeton;           // written beside it; the identification proves it is held
    QByteArray etatEcrit;
    // Locks, always taken in this order: tour, ecriture, m.
    std::mutex ecriture;  // one writer at a time, each with the state as it was when it took its turn
    // While a file is kept, one request at a time from its change to its write: a change that was
    // not written is taken back before another request can see it.
    std::mutex tour;
    std::unique_ptr<QLockFile> verrouEtat;
    QByteArray etatJson() const;
    bool lireEtat(const QByteArray& json, QString& erreur);
    bool conserver(QString* erreur = nullptr);
    void servir(const httplib::Request& req, httplib::Response& res);
    void servirPuisCouper(const httplib::Request& req, httplib::Response& res);
    void identifier(const httplib::Request& req, httplib::Response& res);
};

QString WebDouble::Etat::itemXml(const Famille& f, const Element& e) const {
    QString s = QStringLiteral("<%1>").arg(f.item);
    auto champ = [&](const QString& nom, const QString& v) { s += QStringLiteral("<%1>%2</%1>").arg(nom, xml(v)); };
    champ(f.prefixeReponse + QStringLiteral("IdWeb"), QString::number(e.idWeb));
    champ(f.prefixeReponse + QStringLiteral("IdQD"), e.idQD);
    for (auto it = e.champs.cbegin(); it != e.champs.cend(); ++it) {
        QString nom = it.key();
        if (nom.startsWith(f.prefixe)) nom = f.prefixeReponse + nom.mid(f.prefixe.size());
        champ(nom, it.value());
    }
    champ(f.prefixeReponse + QStringLiteral("SynchroWeb"), QString::number(e.statut));
    s += QStringLiteral("</%1>").arg(f.item);
    return s;
}

// A change whose names or values the answers could not carry is refused whole: served back, it
// would make them XML that is not well formed.
std::optional<QByteArray> refusInservable(const Requete& r) {
    for (const auto& p : r.parametres) {
        const QString defaut = champInservable(p.first, p.second);
        if (!defaut.isEmpty()) return reponseErreur(1001, QStringLiteral("Paramètre invalide : ") + defaut, p.first);
    }
    return std::nullopt;
}

// The fill rates: one set of rows per day and station, one row per kind; DeleteXML clears a day
// of a station, UpdateXML replaces its row of that kind, GetXML serves the day's rows back.
std::optional<QByteArray> WebDouble::Etat::repondreTauxRemplissage(const Requete& r) {
    if (!r.contient(QStringLiteral("TrpDate")) || !r.contient(QStringLiteral("TrpStation")))
        return reponseErreur(1001, QStringLiteral("Paramètres manquants"), QStringLiteral("TrpDate"));
    const QString jour =
        r.valeur(QStringLiteral("TrpDate")) + QLatin1Char('|') + r.valeur(QStringLiteral("TrpStation"));
    if (r.operation == QStringLiteral("DeleteXML")) {
        for (auto it = taux.begin(); it != taux.end();)
            it = it.key().startsWith(jour + QLatin1Char('|')) ? taux.erase(it) : std::next(it);
        return reponseOk(QStringLiteral("<Result>True</Result>"));
    }
    if (r.operation == QStringLiteral("UpdateXML")) {
        if (!r.contient(QStringLiteral("TrpNature")))
            return reponseErreur(1001, QStringLiteral("Paramètres manquants"), QStringLiteral("TrpNature"));
        if (std::optional<QByteArray> refus = refusInservable(r)) return refus;
        taux[jour + QLatin1Char('|') + r.valeur(QStringLiteral("TrpNature"))] = r.parametres;
        return reponseOk(QStringLiteral("<Result>True</Result>"));
    }
    if (r.operation == QStringLiteral("GetXML")) {
        QString items;
        for (auto it = taux.cbegin(); it != taux.cend(); ++it) {
            if (!it.key().startsWith(jour + QLatin1Char('|'))) continue;
            items += QStringLiteral("<TauxRemplissageBO>");
            for (const auto& p : it.value()) items += QStringLiteral("<%1>%2</%1>").arg(p.first, xml(p.second));
            items += QStringLiteral("</TauxRemplissageBO>");
        }
        return reponseOk(QStringLiteral("<Items>") + items + QStringLiteral("</Items>"));
    }
    return std::nullopt;
}

// The break grid: one value per day and hour (its first four digits), replaced by each export;
// GetXML serves the week back in day and hour order.
std::optional<QByteArray> WebDouble::Etat::repondreGrillePosition(const Requete& r) {
    if (r.operation == QStringLiteral("UpdateXML")) {
        const QString v = r.valeur(QStringLiteral("position"));
        if (!r.contient(QStringLiteral("position")) || v.size() < 4)
            return reponseErreur(1001, QStringLiteral("Paramètres manquants"), QStringLiteral("position"));
        if (std::optional<QByteArray> refus = refusInservable(r)) return refus;
        positions[v.left(4)] = v;
        return reponseOk(QStringLiteral("<Result>True</Result>"));
    }
    if (r.operation == QStringLiteral("GetXML")) {
        QString items;
        for (const QString& v : positions)
            items += QStringLiteral("<GrillePositionBO><position>%1</position></GrillePositionBO>").arg(xml(v));
        return reponseOk(QStringLiteral("<Items>") + items + QStringLiteral("</Items>"));
    }
    return std::nullopt;
}

QByteArray WebDouble::Etat::repondre(const Requete& r, int& statusHttp) {
    statusHttp = 200;
    auto id = [&](const QString& cle, bool* ok) { return r.valeur(cle).trimmed().toInt(ok); };
    const QString op = r.operation;

    if (r.entite == QStringLiteral("TauxRemplissage")) {
        if (std::optional<QByteArray> a = repondreTauxRemplissage(r)) return *a;
    } else if (r.entite == QStringLiteral("GrillePosition")) {
        if (std::optional<QByteArray> a = repondreGrillePosition(r)) return *a;
    } else if (const Famille* f = famille(r.entite)) {
        const QString cleId = f->prefixe + QStringLiteral("IdWeb");
        if (op == QStringLiteral("GetBySynchroWeb")) {
            bool ok = false;
            const int s = r.valeur(QStringLiteral("_synchroWeb")).toInt(&ok);
            if (!ok || s < 0 || s > 3)
                return reponseErreur(1001, QStringLiteral("Statut invalide"), QStringLiteral("_synchroWeb"));
            QString items;
            for (const Element& e : liste(r.entite))
                if (e.statut == s) items += itemXml(*f, e);
            return reponseOk(QStringLiteral("<Items>") + items + QStringLiteral("</Items>"));
        }
        if (op == QStringLiteral("GetByIdWeb")) {
            bool ok = false;
            const int n = id(cleId, &ok);
            if (!ok) return reponseErreur(1001, QStringLiteral("Identifiant invalide"), cleId);
            const Element* e = trouver(r.entite, n);
            return reponseOk(QStringLiteral("<Items>") + (e ? itemXml(*f, *e) : QString()) +
                             QStringLiteral("</Items>"));
        }
        if (op == QStringLiteral("CreateXML") || op == QStringLiteral("UpdateXML")) {
            const QString cleQD = f->prefixe + QStringLiteral("IdQD");
            if (!r.contient(cleQD)) return reponseErreur(1001, QStringLiteral("Paramètres manquants"), cleQD);
            if (std::optional<QByteArray> refus = refusInservable(r)) return *refus;
            Element* e = nullptr;
            if (op == QStringLiteral("UpdateXML")) {
                bool ok = false;
                const int n = id(cleId, &ok);
                if (!ok) return reponseErreur(1001, QStringLiteral("Identifiant invalide"), cleId);
                e = trouver(r.entite, n);
                if (!e) return reponseErreur(501, QStringLiteral("Elément inconnu"), QString::number(n));
                e->champs.clear();
            } else {
                // The largest int is never given: a file holding it could have no id after it.
                if (prochainId >= std::numeric_limits<int>::max() - 1)
                    return reponseErreur(1001, QStringLiteral("Plus d'identifiant libre"), cleId);
                Element neuf;
                neuf.idWeb = ++prochainId;
                liste(r.entite).push_back(neuf);
                e = &liste(r.entite).back();
            }
            for (const auto& p : r.parametres) {
                if (p.first == cleQD)
                    e->idQD = p.second;
                else if (p.first != cleId && p.first != f->prefixe + QStringLiteral("SynchroWeb"))
                    e->champs[p.first] = p.second;
            }
            e->statut = Synchronise;
            QString corps = QStringLiteral("<Result>True</Result>");
            if (op == QStringLiteral("CreateXML")) corps += QStringLiteral("<Id>%1</Id>").arg(e->idWeb);
            return reponseOk(corps);
        }
        if (op == QStringLiteral("DeleteXML") || op == QStringLiteral("EmptyXML") ||
            op == QStringLiteral("CreateDetailXML")) {
            if (op != QStringLiteral("DeleteXML") && r.entite != Template) {
                statusHttp = 404;
                return QByteArray(kPage500);
            }
            bool ok = false;
            const int n = id(cleId, &ok);
            if (!ok) return reponseErreur(1001, QStringLiteral("Identifiant invalide"), cleId);
            Element* e = trouver(r.entite, n);
            if (!e) return reponseErreur(501, QStringLiteral("Elément inconnu"), QString::number(n));
            if (op == QStringLiteral("DeleteXML")) {
                auto& l = liste(r.entite);
                l.erase(std::remove_if(l.begin(), l.end(), [n](const Element& x) { return x.idWeb == n; }), l.end());
            } else if (op == QStringLiteral("EmptyXML")) {
                e->details.clear();
            } else {
                e->details << r.valeur(QStringLiteral("TmpDetail"));
            }
            return reponseOk(QStringLiteral("<Result>True</Result>"));
        }
    }
    statusHttp = 404;
    return QByteArray(
        "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\">\r\n<html><body>404 - Not Found</body></html>\r\n");
}

void WebDouble::Etat::traiter(const httplib::Request& req, httplib::Response& res) {
    Requete r;
    r.methode = QString::fromStdString(req.method);
    const std::string& cible = req.target;
    const auto q = cible.find('?');
    const QByteArray chemin = QByteArray::fromStdString(cible.substr(0, q));
    r.chemin = decoder(chemin);
    if (q != std::string::npos) r.requeteBrute = QByteArray::fromStdString(cible.substr(q + 1));
    const QStringList segments = r.chemin.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (segments.size() >= 2) {
        r.entite = segments[segments.size() - 2];
        r.operation = segments.last();
    }
    for (const QByteArray& paire : r.requeteBrute.split('&')) {
        if (paire.isEmpty()) continue;
        const int eg = paire.indexOf('=');
        if (eg < 0)
            r.parametres.append({decoder(paire), QString()});
        else
            r.parametres.append({decoder(paire.left(eg)), decoder(paire.mid(eg + 1))});
    }
    const std::string auth = req.get_header_value("Authorization");
    if (auth.rfind("Basic ", 0) == 0) {
        const QByteArray dec = QByteArray::fromBase64(QByteArray::fromStdString(auth.substr(6)));
        const int c = dec.indexOf(':');
        r.utilisateur = QString::fromUtf8(c < 0 ? dec : dec.left(c));
        r.motDePasse = c < 0 ? QString() : QString::fromUtf8(dec.mid(c + 1));
    }
    r.userAgent = QByteArray::fromStdString(req.get_header_value("User-Agent"));
    r.portClient = req.remote_port;

    std::unique_lock<std::mutex> verrou(m);
    recues.push_back(r);
    ++nombreRecues;
    if (options.requetesGardees >= 0)
        while (recues.size() > size_t(options.requetesGardees)) recues.pop_front();

    std::optional<PanneProgrammee> panne;
    for (PanneProgrammee& p : pannes) {
        if (p.fois == 0) continue;
        if (!p.entite.isEmpty() && p.entite != r.entite) continue;
        if (!p.operation.isEmpty() && p.operation != r.operation) continue;
        if (!p.cle.isEmpty() && (!r.contient(p.cle) || r.valeur(p.cle) != p.valeur)) continue;
        if (p.apres > 0) {
            --p.apres;
            continue;
        }
        if (p.fois > 0) --p.fois;
        panne = p;
        break;
    }
    if (panne && panne->type == Panne::Delai) {
        const int g0 = generation;
        cv.wait_for(verrou, std::chrono::milliseconds(panne->delaiMs),
                    [this, g0] { return arret || generation != g0; });
        if (arret) return;
        panne.reset();
    }

    const bool identifie =
        options.utilisateur.isEmpty() || (r.utilisateur == options.utilisateur && r.motDePasse == options.motDePasse);
    if (!identifie || (panne && panne->type == Panne::Http401)) {
        res.status = 401;
        res.set_header("WWW-Authenticate", "Basic realm=\"WebService\"");
        res.set_content(kPage401, "text/html");
        return;
    }
    // With its charset the type is not one the server library compresses: the service's own
    // cost stays out of what the program's benchmarks measure.
    const char* xmlType = "application/xml; charset=utf-8";
    if (panne) {
        switch (panne->type) {
            case Panne::Http500Html:
                res.status = 500;
                res.set_content(kPage500, "text/html");
                return;
            case Panne::StatutHtml:
                res.status = panne->code;
                res.set_content(kPage500, "text/html");
                return;
            case Panne::Xhtml200:
                res.set_content(kPageXhtml, "text/html");
                return;
            case Panne::CorpsVide:
                res.set_content("", xmlType);
                return;
            case Panne::CorpsMalForme:
                res.set_content("Service temporarily overloaded, try again later\r\n", "text/plain");
                return;
            case Panne::ResultatFaux:
                res.set_content(reponseOk(QStringLiteral("<Result>False</Result>")).toStdString(), xmlType);
                return;
            case Panne::IdZero:
                res.set_content(
                    reponseOk(QStringLiteral("<Result>True</Result><Id>0</Id><Items></Items>")).toStdString(), xmlType);
                return;
            case Panne::CodeErreur:
                res.set_content(
                    reponseErreur(panne->code, QStringLiteral("Erreur du service"), QString()).toStdString(), xmlType);
                return;
            case Panne::Cp1252DitUtf8:
            case Panne::Latin1DitUsAscii: {
                int s = 200;
                QByteArray corps = repondre(r, s);
                res.status = s;
                const bool latin1 = panne->type == Panne::Latin1DitUsAscii;
                if (latin1) corps.replace(kEntete, "<?xml version=\"1.0\" encoding=\"US-ASCII\"?>\r\n");
                QStringEncoder encodeur(latin1 ? "ISO-8859-1" : "windows-1252");
                const QByteArray octets = encodeur(QString::fromUtf8(corps));
                res.set_content(octets.toStdString(), xmlType);
                return;
            }
            case Panne::CorpsTronque:
            case Panne::Coupure: {
                int s = 200;
                const QByteArray corps = repondre(r, s);
                const std::string moitie = corps.left(std::max<qsizetype>(1, corps.size() / 2)).toStdString();
                if (panne->type == Panne::CorpsTronque) {
                    res.set_content(moitie, xmlType);
                    return;
                }
                // The header announces the whole body; half of it goes out, then the connection is
                // closed.
                const size_t total = size_t(corps.size());
                res.set_content_provider(total, xmlType,
                                         [moitie, envoye = false](size_t, size_t, httplib::DataSink& sink) mutable {
                                             if (envoye) return false;
                                             envoye = true;
                                             sink.write(moitie.data(), moitie.size());
                                             return true;
                                         });
                return;
            }
            case Panne::ExecuteeSansReponse:
            case Panne::ExecuteeReset:
                // Carried out and answered as usual; the connection is cut before the answer
                // leaves (servirPuisCouper).
                res.set_header(kEnteteCoupure, panne->type == Panne::ExecuteeReset ? "reset" : "fin");
                break;
            default:
                break;
        }
    }
    int status = 200;
    const QByteArray corps = repondre(r, status);
    res.status = status;
    res.set_content(corps.toStdString(), status == 200 ? xmlType : "text/html");
}

// What a request changed is kept (conserverDans) before its answer leaves; a change that could not
// be written is taken back and refused, so that nothing is answered that a restart would lose.
void WebDouble::Etat::servir(const httplib::Request& req, httplib::Response& res) {
    // The turn before the lists' lock, as everywhere: a request waiting for its turn must not hold
    // the lock that the request whose turn it is needs to end it. Without a file the turn is
    // given back at once.
    std::unique_lock<std::mutex> monTour(tour);
    // A read (the Get operations) changes nothing: it waits for its turn, as it must not see a
    // change not yet kept, but neither copies the lists nor writes the state, each as large as the
    // lists: at each request, that made a run of n requests cost as n squared.
    const size_t barre = req.path.rfind('/');
    const bool lecture = barre != std::string::npos && req.path.compare(barre + 1, 3, "Get") == 0;
    std::optional<std::tuple<std::map<QString, std::vector<Element>>, int, decltype(taux), decltype(positions)>> avant;
    bool garde = false;
    {
        std::lock_guard<std::mutex> l(m);
        garde = !fichierEtat.isEmpty();
        if (garde && !lecture) avant.emplace(listes, prochainId, taux, positions);
    }
    if (!garde) monTour.unlock();
    traiter(req, res);
    if (!avant) return;
    QString cause;
    if (conserver(&cause)) return;
    {
        std::lock_guard<std::mutex> l(m);
        std::tie(listes, prochainId, taux, positions) = std::move(*avant);
    }
    std::fprintf(stderr, "kirvo_web_double: %s ; modification refusée\n", qPrintable(cause));
    res.status = 500;
    res.set_header("Content-Type", "text/html");
    res.body = QStringLiteral(
                   "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\">\r\n"
                   "<html><head><title>500 - Etat non écrit</title></head>\r\n"
                   "<body><h1>Etat non écrit</h1><p>%1 ; la modification n'est pas gardée.</p>"
                   "</body></html>\r\n")
                   .arg(xml(cause))
                   .toStdString();
}

// The socket of a request's connection, found by its two ends (the server library does not hand it
// to the handlers): this double's port on its side, the client's port on the other; -1 when none.
int socketDeLaConnexion(quint16 portDouble, int portClient) {
    DIR* d = ::opendir("/proc/self/fd");
    if (!d) return -1;
    int trouve = -1;
    while (const dirent* e = ::readdir(d)) {
        char* fin = nullptr;
        const long fd = std::strtol(e->d_name, &fin, 10);
        if (fin == e->d_name || *fin != '\0' || fd == ::dirfd(d)) continue;
        sockaddr_in local{}, distant{};
        socklen_t n = sizeof(local);
        if (::getsockname(int(fd), reinterpret_cast<sockaddr*>(&local), &n) != 0 || local.sin_family != AF_INET)
            continue;
        n = sizeof(distant);
        if (::getpeername(int(fd), reinterpret_cast<sockaddr*>(&distant), &n) != 0) continue;
        if (ntohs(local.sin_port) == portDouble && ntohs(distant.sin_port) == portClient) {
            trouve = int(fd);
            break;
        }
    }
    ::closedir(d);
    return trouve;
}

// A request served, then, when a fault says so, its connection cut once its work is carried out and
// kept, before its answer leaves: closed (FIN) or reset (RST). The socket stays the server
// library's to close: a reset is a disconnect of the socket (connect to AF_UNSPEC sends the RST of a
// close with SO_LINGER 0), and the answer written after either goes nowhere.
void WebDouble::Etat::servirPuisCouper(const httplib::Request& req, httplib::Response& res) {
    servir(req, res);
    if (!res.has_header(kEnteteCoupure)) return;
    const bool reset = res.get_header_value(kEnteteCoupure) == "reset";
    res.headers.erase(kEnteteCoupure);
    const int fd = socketDeLaConnexion(port, req.remote_port);
    if (fd < 0) {
        std::fprintf(stderr, "kirvo_web_double: connexion à couper introuvable\n");
        return;
    }
    if (reset) {
        sockaddr a{};
        a.sa_family = AF_UNSPEC;
        ::connect(fd, &a, sizeof(a));
    } else {
        ::shutdown(fd, SHUT_RDWR);
    }
}

// Which file this double keeps its state in, for scripts/run to tell its own site's double from
// any other server: the file's absolute path, and the proof that it holds the token written beside
// that file for the challenge it was asked (the path alone is easy to guess).
void WebDouble::Etat::identifier(const httplib::Request& req, httplib::Response& res) {
    QString fichier;
    QByteArray secret;
    {
        std::lock_guard<std::mutex> l(m);
        fichier = fichierEtatAbsolu;
        secret = jeton;
    }
    res.set_header(kEnteteIdentite, "etat");
    if (fichier.isEmpty()) {
        res.status = 404;
        res.set_content("aucun état conservé\n", "text/plain; charset=utf-8");
        return;
    }
    const QByteArray defi = QByteArray::fromStdString(req.get_param_value("defi"));
    if (hexadecimal(defi, 2 * kOctetsJeton))
        res.set_header(kEntetePreuve, preuve(secret, port, defi, fichier).toStdString());
    res.set_content((fichier + QLatin1Char('\n')).toStdString(), "text/plain; charset=utf-8");
}

bool WebDouble::Etat::lancer(quint16 p, QString* erreur) {
    if (options.tls) {
        auto s = std::make_unique<httplib::SSLServer>(QFile::encodeName(options.certificat).constData(),
                                                      QFile::encodeName(options.cle).constData());
        if (!s->is_valid()) {
            if (erreur) *erreur = QStringLiteral("certificat ou clé illisible");
            return false;
        }
        serveur = std::move(s);
    } else {
        serveur = std::make_unique<httplib::Server>();
    }
    serveur->set_tcp_nodelay(true);
    // The library's own option on Linux is SO_REUSEPORT, which lets a second server of the same
    // user listen on a port already taken (connections then go to either) and still refuses a
    // port that an ended server's connections keep in TIME_WAIT: the reverse of what is wanted.
    serveur->set_socket_options([](socket_t s) {
        int oui = 1;
        ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &oui, sizeof(oui));
    });
    serveur->set_keep_alive_max_count(100000);
    // As common servers: well beyond the client's own idle limit, so that a busy machine cannot make
    // a request cross the double's idle close.
    serveur->set_keep_alive_timeout(5);
    serveur->Get(kCheminIdentite,
                 [this](const httplib::Request& req, httplib::Response& res) { identifier(req, res); });
    serveur->Get(".*", [this](const httplib::Request& req, httplib::Response& res) { servirPuisCouper(req, res); });
    serveur->Post(".*", [this](const httplib::Request& req, httplib::Response& res) { servirPuisCouper(req, res); });
    if (p == 0) {
        const int lie = serveur->bind_to_any_port("127.0.0.1");
        if (lie <= 0) {
            if (erreur) *erreur = QStringLiteral("aucun port libre");
            serveur.reset();
            return false;
        }
        port = quint16(lie);
    } else {
        if (!serveur->bind_to_port("127.0.0.1", p)) {
            if (erreur) *erreur = QStringLiteral("port %1 occupé").arg(p);
            serveur.reset();
            return false;
        }
        port = p;
    }
    httplib::Server* s = serveur.get();
    fil = std::thread([s] { s->listen_after_bind(); });
    // A stop that came before the accept loop runs would be lost: wait for the loop.
    for (int i = 0; i < 5000 && !s->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

namespace {

// The connections this process accepted on the port, shut down: the server's stop waits for each
// idle one to reach its idle close otherwise.
void CouperConnexionsAcceptees(quint16 port) {
    DIR* d = ::opendir("/proc/self/fd");
    if (!d) return;
    while (const dirent* e = ::readdir(d)) {
        char* fin = nullptr;
        const long fd = std::strtol(e->d_name, &fin, 10);
        if (fin == e->d_name || *fin != '\0' || fd == ::dirfd(d)) continue;
        struct stat st {};
        if (::fstat(int(fd), &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
        int ecoute = 0;
        socklen_t n = sizeof ecoute;
        if (::getsockopt(int(fd), SOL_SOCKET, SO_ACCEPTCONN, &ecoute, &n) != 0 || ecoute) continue;
        sockaddr_in a{};
        socklen_t l = sizeof a;
        if (::getsockname(int(fd), reinterpret_cast<sockaddr*>(&a), &l) != 0 || a.sin_family != AF_INET ||
            ntohs(a.sin_port) != port)
            continue;
        ::shutdown(int(fd), SHUT_RDWR);
    }
    ::closedir(d);
}

}  // namespace

void WebDouble::Etat::stopper() {
    if (!serveur) return;
    {
        std::lock_guard<std::mutex> l(m);
        arret = true;
    }
    cv.notify_all();
    serveur->stop();
    CouperConnexionsAcceptees(port);
    if (fil.joinable()) fil.join();
    serveur.reset();
    std::lock_guard<std::mutex> l(m);
    arret = false;
}

WebDouble::WebDouble() : WebDouble(Options()) {}

WebDouble::WebDouble(Options options) : d_(std::make_unique<Etat>()) { d_->options = std::move(options); }

WebDouble::~WebDouble() { arreter(); }

bool WebDouble::demarrer(quint16 port, QString* erreur) {
    arreter();
    d_->refus = false;
    return d_->lancer(port, erreur);
}

void WebDouble::arreter() {
    d_->refus = false;
    d_->stopper();
}

bool WebDouble::actif() const { return d_->serveur != nullptr; }
quint16 WebDouble::port() const { return d_->port; }

QString WebDouble::adresseBase() const {
    return QStringLiteral("%1://127.0.0.1:%2%3")
        .arg(d_->options.tls ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(d_->port)
        .arg(d_->options.prefixe);
}

const WebDouble::Options& WebDouble::options() const { return d_->options; }

void WebDouble::setIdentifiants(const QString& utilisateur, const QString& motDePasse) {
    std::lock_guard<std::mutex> l(d_->m);
    d_->options.utilisateur = utilisateur;
    d_->options.motDePasse = motDePasse;
}

int WebDouble::ajouter(const QString& entite, Element e) {
    std::lock_guard<std::mutex> l(d_->m);
    if (e.idWeb <= 0) e.idWeb = ++d_->prochainId;
    d_->prochainId = std::max(d_->prochainId, e.idWeb);
    d_->liste(entite).push_back(e);
    return e.idWeb;
}

int WebDouble::creerSurLeWeb(const QString& entite, const QMap<QString, QString>& champs) {
    Element e;
    e.champs = champs;
    e.statut = Cree;
    return ajouter(entite, e);
}

bool WebDouble::modifierSurLeWeb(const QString& entite, int idWeb, const QMap<QString, QString>& champs) {
    std::lock_guard<std::mutex> l(d_->m);
    Element* e = d_->trouver(entite, idWeb);
    if (!e) return false;
    for (auto it = champs.cbegin(); it != champs.cend(); ++it) e->champs[it.key()] = it.value();
    e->statut = Modifie;
    return true;
}

bool WebDouble::supprimerSurLeWeb(const QString& entite, int idWeb) {
    std::lock_guard<std::mutex> l(d_->m);
    Element* e = d_->trouver(entite, idWeb);
    if (!e) return false;
    e->statut = Supprime;
    return true;
}

std::optional<Element> WebDouble::element(const QString& entite, int idWeb) const {
    std::lock_guard<std::mutex> l(d_->m);
    const Element* e = d_->trouver(entite, idWeb);
    return e ? std::optional<Element>(*e) : std::nullopt;
}

std::vector<Element> WebDouble::elements(const QString& entite) const {
    std::lock_guard<std::mutex> l(d_->m);
    return d_->liste(entite);
}

void WebDouble::vider() {
    std::lock_guard<std::mutex> l(d_->m);
    d_->listes.clear();
    d_->taux.clear();
    d_->positions.clear();
}

QMap<QString, QList<QPair<QString, QString>>> WebDouble::tauxRemplissage() const {
    std::lock_guard<std::mutex> l(d_->m);
    return d_->taux;
}

QStringList WebDouble::grillePositions() const {
    std::lock_guard<std::mutex> l(d_->m);
    return d_->positions.values();
}

void WebDouble::graineExemple() {
    auto el = [](int id, int statut, const char* qd,
                 std::initializer_list<std::pair<const char*, const char*>> champs) {
        Element e;
        e.idWeb = id;
        e.statut = statut;
        e.idQD = QString::fromUtf8(qd);
        for (const auto& c : champs) e.champs[QString::fromUtf8(c.first)] = QString::fromUtf8(c.second);
        return e;
    };
    ajouter(Client, el(101, Synchronise, "CLT00001",
                       {{"CltNom", "Boulangerie Martin"},
                        {"CltAdresse", "12 rue des Lilas"},
                        {"CltCodePostal", "59000"},
                        {"CltVille", "Lille"},
                        {"CltContact", "Jeanne Martin"},
                        {"CltContactTel1", "0320123456"},
                        {"CltContactEmail", "contact@boulangerie-martin.fr"}}));
    ajouter(
        Client,
        el(102, Cree, "",
           {{"CltNom", "Garage du Port & Fils"}, {"CltVille", "Dunkerque"}, {"CltContactTel1", "+33 3 28 00 00 00"}}));
    // Values as people write them, some longer than the station's fields: the web keeps them whole.
    ajouter(Client, el(103, Cree, "",
                       {{"CltNom", "Café de la Gare"},
                        {"CltVille", "Arras"},
                        {"CltContact", "Marie-Thérèse Lefebvre-Dumoulin"},
                        {"CltContactEmail", "reservations.brasserie@cafe-de-la-gare-arras-centre.fr"}}));
    ajouter(Client, el(104, Modifie, "CLT00002",
                       {{"CltNom", "Optique Lefèvre"},
                        {"CltAdresse", "Centre commercial des Épis, 145 avenue de la République"},
                        {"CltVille", "Douai"}}));
    ajouter(Client, el(105, Supprime, "CLT00003", {{"CltNom", "Meubles Durand"}, {"CltVille", "Lens"}}));
    ajouter(Client, el(106, Synchronise, "00000004", {{"CltNom", "Pressing Moderne"}, {"CltVille", "Morlaix"}}));
    ajouter(Produit,
            el(201, Synchronise, "PRD0000001",
               {{"PdtLibelle", "Pain de campagne"}, {"PdtNature", "0"}, {"PdtFamille", "01"}, {"PdtClasse", "02"}}));
    ajouter(Produit,
            el(202, Cree, "", {{"PdtLibelle", "Révision 20 000 km, vidange et contrôle inclus"}, {"PdtNature", "0"}}));
    ajouter(Produit, el(203, Modifie, "PRD0000002", {{"PdtLibelle", "Lunettes de soleil"}, {"PdtNature", "0"}}));
    // Products in every web state, against the sample site's local products: a deletion, a product
    // of another nature (never imported), an orphan, a copy of a product flagged off the web, a
    // deletion listed without its code.
    ajouter(Produit, el(204, Supprime, "PRD0000003", {{"PdtLibelle", "Parapluies"}, {"PdtNature", "0"}}));
    ajouter(Produit, el(205, Cree, "", {{"PdtLibelle", "Régie + partenaires"}, {"PdtNature", "1"}}));
    ajouter(Produit, el(206, Synchronise, "PRD0000009", {{"PdtLibelle", "Ancienne gamme"}, {"PdtNature", "0"}}));
    ajouter(Produit, el(207, Synchronise, "PRD0000004",
                        {{"PdtLibelle", "Glaces artisanales"},
                         {"PdtNature", "0"},
                         {"PdtFamille", "01"},
                         {"PdtClasse", "02"},
                         {"PdtSecteur", "01"},
                         {"PdtVariete", "00"}}));
    ajouter(Produit, el(208, Supprime, "", {{"PdtLibelle", "Vélos & trottinettes"}, {"PdtNature", "0"}}));
    ajouter(Secteur, el(301, Synchronise, "SEC0000001", {{"SecLibelle", "Alimentation"}}));
    ajouter(Secteur, el(302, Cree, "", {{"SecLibelle", "Automobile"}}));
    ajouter(Secteur, el(303, Supprime, "SEC0000002", {{"SecLibelle", "Habillement"}}));
    ajouter(Commercial, el(401, Synchronise, "COM00001",
                           {{"CmlNom", "Bernard"},
                            {"CmlPrenom", "Luc"},
                            {"CmlUserId", "lbernard"},
                            {"CmlTel1", "0612345678"},
                            {"CmlEmail", "l.bernard@example.org"}}));
    ajouter(Commercial, el(402, Cree, "",
                           {{"CmlNom", "Petit"},
                            {"CmlPrenom", "Sophie"},
                            {"CmlUserId", "spetit"},
                            {"CmlUserPassword", "Trottoir-Lumineux-Septembre-2026-Quimper"},
                            {"CmlEmail", "sophie.petit-delacroix@regie-publicitaire-cornouaille.fr"}}));
    // Business sectors and salespeople in every web state, beside the sample site's records of
    // the same codes (linked, changed or deleted on the web, still listed on the web for a record
    // the station takes off it).
    ajouter(Secteur, el(304, Modifie, "SEC0000003", {{"SecLibelle", "Loisirs, culture et événements de la région"}}));
    ajouter(Secteur, el(305, Synchronise, "SEC0000004", {{"SecLibelle", "Immobilier"}}));
    ajouter(Commercial, el(403, Modifie, "COM00002",
                           {{"CmlNom", "Morvan"},
                            {"CmlPrenom", "Yann"},
                            {"CmlUserId", "ymorvan"},
                            {"CmlUserPassword", "port+29"},
                            {"CmlTel1", "+33 6 98 76 54 32"},
                            {"CmlTel2", "0298000002"},
                            {"CmlEmail", "y.morvan@example.org"}}));
    ajouter(Commercial, el(404, Supprime, "COM00003", {{"CmlNom", "Tanguy"}, {"CmlPrenom", "Sophie"}}));
    ajouter(Commercial, el(405, Synchronise, "COM00004", {{"CmlNom", "Le Goff"}, {"CmlPrenom", "Anne"}}));
    // Templates, for the sample site's canvases of station 1: copies linked to its templates (one
    // with an older label and detail, one whose new detail the site holds back, one the site takes
    // off the web, one up to date), a copy of a new canvas whose id never reached the site (a
    // duplicate once the site creates its own), one of a canvas that no longer exists.
    const auto gabarit = [&](int id, const char* qd, const char* libelle, QStringList details) {
        Element e = el(id, Synchronise, qd, {{"TmpLibelle", libelle}});
        e.details = std::move(details);
        ajouter(Template, e);
    };
    gabarit(113, "CNV00102", "Matinale 8 h", {QStringLiteral("110800059907")});
    gabarit(114, "CNV00103", "Matinale 9h", {});
    gabarit(115, "CNV00202", "Dimanche soir", {QStringLiteral("718300059907")});
    gabarit(116, "CNV00203", "Dimanche matin", {QStringLiteral("710900000099"), QStringLiteral("710905001099")});
    gabarit(501, "CNV00101", "Matinale 7h", {});
    gabarit(502, "CNV00901", "Ancien canevas", {QStringLiteral("311200059907")});
    // Changed on the web site: shown by the web search, never taken by the site.
    ajouter(Template, el(503, Modifie, "CNV00301", {{"TmpLibelle", "Week-end"}}));
}

bool WebDouble::chargerGraine(const QString& fichier, QString* erreur) {
    QFile f(fichier);
    if (!f.open(QIODevice::ReadOnly)) {
        if (erreur) *erreur = QStringLiteral("%1: illisible").arg(fichier);
        return false;
    }
    QTextStream in(&f);
    in.setEncoding(QStringConverter::Utf8);
    std::vector<std::pair<QString, Element>> lus;
    int no = 0;
    while (!in.atEnd()) {
        const QString ligne = in.readLine();
        ++no;
        if (ligne.trimmed().isEmpty() || ligne.trimmed().startsWith(QLatin1Char('#'))) continue;
        // Split on "|" not preceded by "\".
        QStringList parts;
        QString cur;
        for (int i = 0; i < ligne.size(); ++i) {
            if (ligne[i] == QLatin1Char('\\') && i + 1 < ligne.size() && ligne[i + 1] == QLatin1Char('|')) {
                cur += QLatin1Char('|');
                ++i;
            } else if (ligne[i] == QLatin1Char('|')) {
                parts << cur;
                cur.clear();
            } else {
                cur += ligne[i];
            }
        }
        parts << cur;
        bool okId = false, okStatut = false;
        if (parts.size() < 4 || !famille(parts[0].trimmed())) {
            if (erreur) *erreur = QStringLiteral("%1:%2: entité ou forme de ligne inconnue").arg(fichier).arg(no);
            return false;
        }
        Element e;
        e.idWeb = parts[1].trimmed().toInt(&okId);
        e.statut = parts[2].trimmed().toInt(&okStatut);
        e.idQD = parts[3];
        if (!okId || !okStatut || e.statut < 0 || e.statut > 3) {
            if (erreur) *erreur = QStringLiteral("%1:%2: identifiant ou statut invalide").arg(fichier).arg(no);
            return false;
        }
        if (e.idWeb == std::numeric_limits<int>::max()) {
            if (erreur)
                *erreur = QStringLiteral("%1:%2: identifiant à la limite, aucun ne peut suivre").arg(fichier).arg(no);
            return false;
        }
        QString defaut = champInservable(QStringLiteral("IdQD"), e.idQD);
        for (int i = 4; i < parts.size(); ++i) {
            const int eg = parts[i].indexOf(QLatin1Char('='));
            if (eg <= 0) {
                if (erreur) *erreur = QStringLiteral("%1:%2: champ sans \"=\"").arg(fichier).arg(no);
                return false;
            }
            const QString nom = parts[i].left(eg).trimmed();
            if (defaut.isEmpty()) defaut = champInservable(nom, parts[i].mid(eg + 1));
            e.champs[nom] = parts[i].mid(eg + 1);
        }
        if (!defaut.isEmpty()) {
            if (erreur) *erreur = QStringLiteral("%1:%2: %3").arg(fichier).arg(no).arg(defaut);
            return false;
        }
        lus.emplace_back(parts[0].trimmed(), std::move(e));
    }
    // All or nothing: a file refused at a line adds none of the lines before it.
    for (auto& [entite, e] : lus) ajouter(entite, std::move(e));
    return true;
}

void WebDouble::programmerPanne(const PanneProgrammee& p) {
    if (p.type == Panne::Refus) {
        d_->stopper();
        d_->refus = true;
        return;
    }
    std::lock_guard<std::mutex> l(d_->m);
    d_->pannes.push_back(p);
}

void WebDouble::annulerPannes() {
    {
        std::lock_guard<std::mutex> l(d_->m);
        d_->pannes.clear();
        ++d_->generation;
    }
    d_->cv.notify_all();
    if (d_->refus) {
        d_->refus = false;
        d_->lancer(d_->port, nullptr);
    }
}

std::vector<Requete> WebDouble::requetes() const {
    std::lock_guard<std::mutex> l(d_->m);
    return std::vector<Requete>(d_->recues.begin(), d_->recues.end());
}

int WebDouble::nombreRequetes() const {
    std::lock_guard<std::mutex> l(d_->m);
    return d_->nombreRecues;
}

void WebDouble::effacerRequetes() {
    std::lock_guard<std::mutex> l(d_->m);
    d_->recues.clear();
    d_->nombreRecues = 0;
}

bool WebDouble::creerCertificatAutoSigne(const QString& fichierCertificat, const QString& fichierCle,
                                         const QString& commonName, QString* erreur) {
    auto echec = [&](const char* quoi) {
        if (erreur) *erreur = QString::fromLatin1(quoi);
        return false;
    };
    EVP_PKEY* cle = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    if (!cle) return echec("clé non générée");
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> gardeCle(cle, EVP_PKEY_free);
    X509* x = X509_new();
    if (!x) return echec("certificat non créé");
    std::unique_ptr<X509, decltype(&X509_free)> gardeX(x, X509_free);
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x),
                     long(std::chrono::system_clock::now().time_since_epoch().count() & 0x7fffffff));
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 365L * 24 * 3600);
    X509_set_pubkey(x, cle);
    X509_NAME* nom = X509_get_subject_name(x);
    const QByteArray cn = commonName.toUtf8();
    X509_NAME_add_entry_by_txt(nom, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(cn.constData()), -1, -1,
                               0);
    X509_NAME_add_entry_by_txt(nom, "O", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("Service de test"), -1,
                               -1, 0);
    X509_set_issuer_name(x, nom);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
    if (X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost")) {
        X509_add_ext(x, ext, -1);
        X509_EXTENSION_free(ext);
    }
    if (!X509_sign(x, cle, EVP_sha256())) return echec("signature impossible");

    FILE* fc = std::fopen(QFile::encodeName(fichierCertificat).constData(), "wb");
    if (!fc) return echec("fichier du certificat non écrit");
    const bool okC = PEM_write_X509(fc, x) == 1;
    std::fclose(fc);
    FILE* fk = std::fopen(QFile::encodeName(fichierCle).constData(), "wb");
    if (!fk) return echec("fichier de la clé non écrit");
    const bool okK = PEM_write_PrivateKey(fk, cle, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    std::fclose(fk);
    if (!okC || !okK) return echec("écriture PEM impossible");
    return true;
}

// ---- kept between starts ----

namespace {

const QString kFormatEtat = QStringLiteral("kirvo_web_double");

bool tousTextes(const QJsonArray& a) {
    return std::all_of(a.begin(), a.end(), [](const QJsonValue& v) { return v.isString(); });
}

}  // namespace

QByteArray WebDouble::Etat::etatJson() const {
    QJsonObject l;
    for (const auto& [entite, elements] : listes) {
        QJsonArray a;
        for (const Element& e : elements) {
            QJsonObject champs;
            for (auto it = e.champs.cbegin(); it != e.champs.cend(); ++it) champs.insert(it.key(), it.value());
            a.append(QJsonObject{{QStringLiteral("idWeb"), e.idWeb},
                                 {QStringLiteral("idQD"), e.idQD},
                                 {QStringLiteral("statut"), e.statut},
                                 {QStringLiteral("champs"), champs},
                                 {QStringLiteral("details"), QJsonArray::fromStringList(e.details)}});
        }
        l.insert(entite, a);
    }
    QJsonObject t;
    for (auto it = taux.cbegin(); it != taux.cend(); ++it) {
        QJsonArray paires;
        for (const auto& p : it.value()) paires.append(QJsonArray{p.first, p.second});
        t.insert(it.key(), paires);
    }
    QJsonObject p;
    for (auto it = positions.cbegin(); it != positions.cend(); ++it) p.insert(it.key(), it.value());
    return QJsonDocument(QJsonObject{{QStringLiteral("format"), kFormatEtat},
                                     {QStringLiteral("prochainId"), prochainId},
                                     {QStringLiteral("listes"), l},
                                     {QStringLiteral("tauxRemplissage"), t},
                                     {QStringLiteral("grillePositions"), p}})
        .toJson();
}

// All or nothing: a file that does not read whole leaves the double as it was. What the answers
// could not carry (an element name that is not one, a character XML cannot hold) and an id past
// which no new one can be given are refused here rather than served or overflowed later.
bool WebDouble::Etat::lireEtat(const QByteArray& json, QString& erreur) {
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &pe);
    const QJsonObject racine = doc.object();
    if (pe.error != QJsonParseError::NoError || racine.value(QStringLiteral("format")).toString() != kFormatEtat) {
        erreur = QStringLiteral("n'est pas un état du double");
        return false;
    }
    constexpr int kLimite = std::numeric_limits<int>::max();
    const QJsonValue prochain = racine.value(QStringLiteral("prochainId"));
    if (prochain.isDouble() && prochain.toDouble() >= kLimite) {
        erreur = QStringLiteral("« prochainId » %1 : plus aucun identifiant ne peut suivre")
                     .arg(QString::number(prochain.toDouble(), 'f', 0));
        return false;
    }
    std::map<QString, std::vector<Element>> l;
    int id = std::max(0, prochain.toInt());
    const QJsonValue listesJson = racine.value(QStringLiteral("listes"));
    if (!listesJson.isObject()) {
        erreur = QStringLiteral("« listes » n'est pas un objet");
        return false;
    }
    const QJsonObject lo = listesJson.toObject();
    for (auto it = lo.begin(); it != lo.end(); ++it) {
        if (!famille(it.key()) || !it.value().isArray()) {
            erreur = QStringLiteral("liste « %1 » inconnue").arg(it.key());
            return false;
        }
        for (const QJsonValue& v : it.value().toArray()) {
            const QJsonObject o = v.toObject();
            Element e;
            e.idWeb = o.value(QStringLiteral("idWeb")).toInt();
            e.statut = o.value(QStringLiteral("statut")).toInt(-1);
            e.idQD = o.value(QStringLiteral("idQD")).toString();
            const QJsonObject champs = o.value(QStringLiteral("champs")).toObject();
            const QJsonArray details = o.value(QStringLiteral("details")).toArray();
            const bool textes =
                std::all_of(champs.begin(), champs.end(), [](const QJsonValue& c) { return c.isString(); });
            if (e.idWeb <= 0 || e.statut < Supprime || e.statut > Modifie || !textes || !tousTextes(details)) {
                erreur = QStringLiteral("élément illisible dans la liste « %1 »").arg(it.key());
                return false;
            }
            const QString quel = QStringLiteral("élément %1 de la liste « %2 »").arg(e.idWeb).arg(it.key());
            if (e.idWeb == kLimite) {
                erreur = quel + QStringLiteral(" : identifiant à la limite, aucun ne peut suivre");
                return false;
            }
            QString defaut = champInservable(QStringLiteral("IdQD"), e.idQD);
            for (auto c = champs.begin(); defaut.isEmpty() && c != champs.end(); ++c)
                defaut = champInservable(c.key(), c.value().toString());
            if (!defaut.isEmpty()) {
                erreur = quel + QStringLiteral(" : ") + defaut;
                return false;
            }
            for (auto c = champs.begin(); c != champs.end(); ++c) e.champs.insert(c.key(), c.value().toString());
            for (const QJsonValue& d : details) e.details << d.toString();
            id = std::max(id, e.idWeb);
            l[it.key()].push_back(std::move(e));
        }
    }
    // Written by every double that keeps a file; one that is there in another shape is not its.
    auto objet = [&](const QString& cle, QJsonObject& o) {
        const QJsonValue v = racine.value(cle);
        if (!v.isUndefined() && !v.isObject()) {
            erreur = QStringLiteral("« %1 » n'est pas un objet").arg(cle);
            return false;
        }
        o = v.toObject();
        return true;
    };
    QMap<QString, QList<QPair<QString, QString>>> t;
    QJsonObject to;
    if (!objet(QStringLiteral("tauxRemplissage"), to)) return false;
    for (auto it = to.begin(); it != to.end(); ++it) {
        QList<QPair<QString, QString>>& paires = t[it.key()];
        if (!it.value().isArray()) {
            erreur = QStringLiteral("taux de remplissage « %1 » illisible").arg(it.key());
            return false;
        }
        for (const QJsonValue& v : it.value().toArray()) {
            const QJsonArray p = v.toArray();
            if (p.size() != 2 || !tousTextes(p)) {
                erreur = QStringLiteral("taux de remplissage « %1 » illisible").arg(it.key());
                return false;
            }
            const QString defaut = champInservable(p[0].toString(), p[1].toString());
            if (!defaut.isEmpty()) {
                erreur = QStringLiteral("taux de remplissage « %1 » : %2").arg(it.key(), defaut);
                return false;
            }
            paires.append({p[0].toString(), p[1].toString()});
        }
    }
    QMap<QString, QString> g;
    QJsonObject go;
    if (!objet(QStringLiteral("grillePositions"), go)) return false;
    for (auto it = go.begin(); it != go.end(); ++it) {
        const qint64 c = caractereInterdit(it.value().toString());
        if (!it.value().isString() || c >= 0) {
            erreur =
                QStringLiteral("grille « %1 » : %2")
                    .arg(it.key(), c >= 0 ? QStringLiteral("un caractère que XML ne peut porter (%1)").arg(codePoint(c))
                                          : QStringLiteral("valeur illisible"));
            return false;
        }
        g.insert(it.key(), it.value().toString());
    }
    listes = std::move(l);
    prochainId = id;
    taux = std::move(t);
    positions = std::move(g);
    return true;
}

namespace {

// octets put in place of chemin only once written whole: under a name of its own drawn beside it
// (created, never opened through a link), with that mode from the start, each write, the sync and
// the close checked, then renamed over it. Otherwise chemin keeps what it held, the name drawn is
// removed, and cause says why (a lack of room as a full disk).
bool remplacerFichier(const QString& chemin, const QByteArray& octets, mode_t mode, QString& cause) {
    const QByteArray fichier = QFile::encodeName(chemin);
    QByteArray temporaire = fichier + ".XXXXXX";
    const int fd = ::mkostemp(temporaire.data(), O_CLOEXEC);
    if (fd < 0) {
        cause = QString::fromLocal8Bit(CauseEcriture(errno));
        return false;
    }
    int erreur = ::fchmod(fd, mode) == 0 ? 0 : errno;
    for (qsizetype ecrit = 0; erreur == 0 && ecrit < octets.size();) {
        const ssize_t n = ::write(fd, octets.constData() + ecrit, size_t(octets.size() - ecrit));
        if (n > 0)
            ecrit += n;
        else if (n == 0 || errno != EINTR)
            erreur = n == 0 ? EIO : errno;
    }
    if (erreur == 0 && ::fsync(fd) != 0) erreur = errno;
    if (::close(fd) != 0 && erreur == 0 && errno != EINTR) erreur = errno;
    if (erreur == 0 && ::rename(temporaire.constData(), fichier.constData()) != 0) erreur = errno;
    if (erreur != 0) {
        ::unlink(temporaire.constData());
        cause = QString::fromLocal8Bit(CauseEcriture(erreur));
        return false;
    }
    return true;
}

// The state keeps the mode its file has; a new one is readable by all, written by its user.
mode_t modeEtat(const QString& fichier) {
    struct stat st {};
    return ::stat(QFile::encodeName(fichier).constData(), &st) == 0 ? mode_t(st.st_mode & 07777) : mode_t(0644);
}

}  // namespace

bool WebDouble::Etat::conserver(QString* erreur) {
    std::lock_guard<std::mutex> tour(ecriture);
    QString fichier;
    QByteArray etat;
    {
        std::lock_guard<std::mutex> l(m);
        if (fichierEtat.isEmpty()) return true;
        fichier = fichierEtat;
        etat = etatJson();
    }
    if (etat == etatEcrit) return true;
    // Written whole beside the file before it replaces it: a double killed on the way, or a write
    // cut short (a full disk, the file-size limit), leaves the last whole state in place.
    QString cause;
    // A state kept through a link is written where the link leads, the link kept.
    const QFileInfo lien(fichier);
    const QString cible = lien.isSymLink() && lien.exists() ? lien.canonicalFilePath() : fichier;
    if (!remplacerFichier(cible, etat, modeEtat(cible), cause)) {
        cause = QStringLiteral("%1: non écrit (%2)").arg(fichier, cause);
        if (erreur)
            *erreur = cause;
        else
            std::fprintf(stderr, "kirvo_web_double: %s\n", qPrintable(cause));
        return false;
    }
    etatEcrit = etat;
    return true;
}

namespace {

// The token, readable by its user alone from the start (never a moment with the umask's mode),
// replacing whatever was there (remplacerFichier): whatever a killed double left at any fixed name,
// a directory or a link, is left alone and stands in no start's way.
bool ecrireJeton(const QString& chemin, const QByteArray& jeton, QString& cause) {
    return remplacerFichier(chemin, jeton.toHex() + '\n', 0600, cause);
}

// The token the double of `fichier` wrote beside it, or nothing when there is none that this user
// alone can read: one that others may read, or that another user made, proves nothing.
QByteArray lireJeton(const QString& fichier) {
    const int fd =
        ::open(QFile::encodeName(fichier + kSuffixeJeton).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return QByteArray();
    struct stat st {};
    char texte[2 * kOctetsJeton + 2];
    ssize_t n = -1;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0)
        n = ::read(fd, texte, sizeof(texte));
    ::close(fd);
    const QByteArray lu = n > 0 ? QByteArray(texte, n).trimmed() : QByteArray();
    return hexadecimal(lu, 2 * kOctetsJeton) ? QByteArray::fromHex(lu) : QByteArray();
}

}  // namespace

bool WebDouble::conserverDans(const QString& fichier, QString* erreur) {
    QString cause;
    QFile f(fichier);
    // One double to a file: two would each write their own lists over the other's.
    auto verrou = std::make_unique<QLockFile>(fichier + QStringLiteral(".lock"));
    verrou->setStaleLockTime(0);  // only a lock whose process is gone is stale
    qint64 pid = 0;
    QString hote, appli;
    if (!QDir().mkpath(QFileInfo(fichier).absolutePath())) {
        cause = QStringLiteral("dossier non créé");
    } else if (!verrou->tryLock(0)) {
        if (verrou->error() == QLockFile::LockFailedError && verrou->getLockInfo(&pid, &hote, &appli))
            cause = QStringLiteral("déjà servi par un autre double (processus %1)").arg(pid);
        else
            cause = QStringLiteral("verrou %1.lock non posé").arg(fichier);
    } else if (f.exists()) {
        if (!f.open(QIODevice::ReadOnly)) {
            cause = QStringLiteral("illisible (%1)").arg(f.errorString());
        } else {
            const QByteArray json = f.readAll();
            std::lock_guard<std::mutex> l(d_->m);
            d_->lireEtat(json, cause);
        }
    }
    if (!cause.isEmpty()) {
        if (erreur) *erreur = QStringLiteral("%1: %2").arg(fichier, cause);
        return false;
    }
    {
        std::lock_guard<std::mutex> l(d_->m);
        d_->fichierEtat = fichier;
        d_->etatEcrit.clear();
    }
    if (d_->conserver(erreur)) {
        const QString absolu = QFileInfo(fichier).canonicalFilePath();
        const QByteArray jeton = aleatoire(kOctetsJeton);
        if (!jeton.isEmpty() && ecrireJeton(absolu + kSuffixeJeton, jeton, cause)) {
            std::lock_guard<std::mutex> l(d_->m);
            d_->fichierEtatAbsolu = absolu;
            d_->jeton = jeton;
            d_->verrouEtat = std::move(verrou);
            return true;
        }
        if (erreur)
            *erreur = QStringLiteral("%1%2: %3")
                          .arg(absolu, kSuffixeJeton, jeton.isEmpty() ? QStringLiteral("aucun jeton tiré") : cause);
    }
    std::lock_guard<std::mutex> l(d_->m);
    d_->fichierEtat.clear();
    return false;
}

namespace {

// The whole identification is bounded, whatever answers: a server that answers a byte at a time or
// never ends its header costs this much at most.
constexpr int kDelaiIdentiteMs = 3000;
constexpr qsizetype kTailleIdentite = 4096;

struct Echange {
    enum Issue { Refuse, Muet, TropLong, PasHttp, Reponse } issue = Muet;
    int statut = 0;
    std::map<QByteArray, QByteArray> entetes;  // names in lower case
    QByteArray corps;
};

// Reads the answer in `recu` when it is whole (`fin`: the other side has closed); nothing while
// more is to come.
std::optional<Echange> lireEchange(const QByteArray& recu, bool fin) {
    Echange e;
    const qsizetype finEntete = recu.indexOf("\r\n\r\n");
    if (finEntete < 0) {
        if (!fin) return std::nullopt;
        e.issue = Echange::PasHttp;
        return e;
    }
    const QList<QByteArray> lignes = recu.left(finEntete).split('\n');
    const QByteArray premiere = lignes.first().trimmed();
    bool ok = premiere.size() >= 12 && (premiere.startsWith("HTTP/1.1 ") || premiere.startsWith("HTTP/1.0 ")) &&
              (premiere.size() == 12 || premiere[12] == ' ');
    e.statut = ok ? premiere.mid(9, 3).toInt(&ok) : 0;
    for (qsizetype i = 1; ok && i < lignes.size(); ++i) {
        const qsizetype deuxPoints = lignes[i].indexOf(':');
        ok = deuxPoints > 0;
        if (ok) e.entetes[lignes[i].left(deuxPoints).trimmed().toLower()] = lignes[i].mid(deuxPoints + 1).trimmed();
    }
    // The double sends its length; an answer in pieces is not one of its.
    if (!ok || e.entetes.count("transfer-encoding")) {
        e.issue = Echange::PasHttp;
        return e;
    }
    const QByteArray corps = recu.mid(finEntete + 4);
    const auto longueur = e.entetes.find("content-length");
    if (longueur == e.entetes.end()) {
        if (!fin) return std::nullopt;
        e.corps = corps;
    } else {
        const qint64 n = longueur->second.toLongLong(&ok);
        if (!ok || n < 0) {
            e.issue = Echange::PasHttp;
            return e;
        }
        if (n > kTailleIdentite) {
            e.issue = Echange::TropLong;
            return e;
        }
        if (corps.size() < n) {
            if (!fin) return std::nullopt;
            e.issue = Echange::PasHttp;
            return e;
        }
        e.corps = corps.left(n);
    }
    e.issue = Echange::Reponse;
    return e;
}

// One request to 127.0.0.1:port and its answer, within kDelaiIdentiteMs and kTailleIdentite.
Echange echangerBorne(quint16 port, const QByteArray& cible) {
    using Horloge = std::chrono::steady_clock;
    const Horloge::time_point limite = Horloge::now() + std::chrono::milliseconds(kDelaiIdentiteMs);
    auto attendre = [&](int fd, short quoi) {
        const auto reste = std::chrono::duration_cast<std::chrono::milliseconds>(limite - Horloge::now()).count();
        pollfd p{fd, quoi, 0};
        return reste > 0 && ::poll(&p, 1, int(reste)) > 0;
    };
    Echange e;
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (s < 0) return e;
    std::unique_ptr<int, void (*)(int*)> garde(new int(s), [](int* fd) {
        ::close(*fd);
        delete fd;
    });
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
        int erreur = errno;
        if (erreur == EINPROGRESS) {
            if (!attendre(s, POLLOUT)) return e;
            socklen_t l = sizeof(erreur);
            if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &erreur, &l) != 0) return e;
        }
        if (erreur == ECONNREFUSED) e.issue = Echange::Refuse;
        if (erreur != 0) return e;
    }
    const QByteArray requete =
        "GET " + cible + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) + "\r\nConnection: close\r\n\r\n";
    for (qsizetype envoye = 0; envoye < requete.size();) {
        if (!attendre(s, POLLOUT)) return e;
        const ssize_t n = ::send(s, requete.constData() + envoye, size_t(requete.size() - envoye), MSG_NOSIGNAL);
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            e.issue = Echange::PasHttp;
            return e;
        }
        envoye += std::max<ssize_t>(n, 0);
    }
    // The header's own room beside the body's.
    constexpr qsizetype kTotal = 2 * kTailleIdentite;
    QByteArray recu;
    for (bool fin = false;;) {
        if (std::optional<Echange> lu = lireEchange(recu, fin)) return *lu;
        if (recu.size() >= kTotal) {
            e.issue = Echange::TropLong;
            return e;
        }
        if (!attendre(s, POLLIN)) return e;
        char tampon[1024];
        const ssize_t n = ::recv(s, tampon, size_t(std::min<qsizetype>(sizeof(tampon), kTotal - recu.size())), 0);
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            e.issue = Echange::PasHttp;
            return e;
        }
        if (n == 0) fin = true;
        if (n > 0) recu.append(tampon, n);
    }
}

}  // namespace

IdentiteDouble IdentifierDouble(quint16 port) {
    IdentiteDouble r;
    r.reponse = IdentiteDouble::Autre;
    const QByteArray defi = aleatoire(kOctetsJeton).toHex();
    if (defi.isEmpty()) {
        r.quoi = QStringLiteral("something this machine could not challenge (no random bytes)");
        return r;
    }
    // Only what was checked goes into what is said: nothing of the answer as it came.
    const Echange e = echangerBorne(port, QByteArray(kCheminIdentite) + "?defi=" + defi);
    switch (e.issue) {
        case Echange::Refuse:
            r.reponse = IdentiteDouble::Rien;
            r.quoi = QStringLiteral("nothing");
            return r;
        case Echange::Muet:
            r.quoi = QStringLiteral("a server that gave no whole answer within %1 s").arg(kDelaiIdentiteMs / 1000);
            return r;
        case Echange::TropLong:
            r.quoi = QStringLiteral("a server whose answer is longer than a web double's (over %1 KiB)")
                         .arg(kTailleIdentite / 1024);
            return r;
        case Echange::PasHttp:
            r.quoi = QStringLiteral("a server that gives no HTTP answer a web double gives");
            return r;
        case Echange::Reponse:
            break;
    }
    const auto entete = [&](const char* nom) {
        const auto it = e.entetes.find(QByteArray(nom).toLower());
        return it == e.entetes.end() ? QByteArray() : it->second;
    };
    const QByteArray corps = e.corps.endsWith('\n') ? e.corps.chopped(1) : e.corps;
    const QString fichier = QString::fromUtf8(corps);
    if (entete(kEnteteIdentite) != "etat") {
        r.quoi = QStringLiteral("a server that is no web double (HTTP %1 to the identification request)").arg(e.statut);
    } else if (e.statut != 200 || corps.isEmpty()) {
        r.quoi = QStringLiteral("a web double that keeps its lists in no file");
    } else {
        // The file named must be an absolute path whose token this user alone can read, and the
        // proof the one made with that token for this challenge on this port.
        const QByteArray jeton =
            fichier.toUtf8() == corps && QFileInfo(fichier).isAbsolute() ? lireJeton(fichier) : QByteArray();
        const QByteArray attendue = jeton.isEmpty() ? QByteArray() : preuve(jeton, port, defi, fichier);
        const QByteArray donnee = entete(kEntetePreuve);
        if (attendue.isEmpty() || donnee.size() != attendue.size() ||
            CRYPTO_memcmp(donnee.constData(), attendue.constData(), size_t(attendue.size())) != 0) {
            r.quoi = QStringLiteral("a server that names a state file without the proof its web double gives");
        } else {
            r.reponse = IdentiteDouble::Double;
            r.fichierEtat = fichier;
            r.quoi = QStringLiteral("the web double of %1").arg(fichier);
        }
    }
    return r;
}

}  // namespace double_web
