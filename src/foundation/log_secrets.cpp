#include "foundation/log_secrets.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

QStringList& cles() {
    static QStringList l;
    return l;
}

// Where a masked form lies in the masked text: from its opening to the end of its value, or of
// its end tag. A cut inside it would leave an opening without its end.
struct Zone {
    qsizetype debut = 0;
    qsizetype fin = 0;
};

bool estBlanc(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n');
}

// A character of an element's name, prefix included.
bool carNom(QChar c) {
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('-') || c == QLatin1Char('.') ||
           c == QLatin1Char(':');
}

// A character of a query key, as the program writes them (unreserved characters).
bool carCleRequete(QChar c) {
    return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
           (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('_') || c == QLatin1Char('-') ||
           c == QLatin1Char('.') || c == QLatin1Char('~');
}

qsizetype finNom(QStringView t, qsizetype i) {
    while (i < t.size() && carNom(t[i])) ++i;
    return i;
}

// An element's name [debut, fin) without its prefix.
QStringView nomLocal(QStringView t, qsizetype debut, qsizetype fin) {
    const QStringView nom = t.sliced(debut, fin - debut);
    return nom.sliced(nom.lastIndexOf(QLatin1Char(':')) + 1);
}

// The declared key an element's name [debut, fin) stands for, whatever its prefix; null if none.
const QString* cleElement(QStringView t, qsizetype debut, qsizetype fin) {
    const QStringView local = nomLocal(t, debut, fin);
    for (const QString& c : cles())
        if (local.compare(c, Qt::CaseInsensitive) == 0) return &c;
    return nullptr;
}

// The end of a start tag whose name ends at i: just after its ">", with autoFermee set for
// "<name/>"; the text's size when it has no end (quoted attribute values may hold ">").
qsizetype finBaliseOuvrante(QStringView t, qsizetype i, bool& autoFermee) {
    QChar guillemet;
    for (; i < t.size(); ++i) {
        const QChar c = t[i];
        if (!guillemet.isNull()) {
            if (c == guillemet) guillemet = QChar();
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            guillemet = c;
        } else if (c == QLatin1Char('>')) {
            autoFermee = t[i - 1] == QLatin1Char('/');
            return i + 1;
        }
    }
    return t.size();
}

// The content of an element runs to its end tag (whatever its prefix and case), over CDATA
// sections and comments, which may hold a text like an end tag; with no end tag, to the end.
// Returns where the content ends and where the end tag ends.
std::pair<qsizetype, qsizetype> finContenu(QStringView t, qsizetype i, const QString& cle) {
    while ((i = t.indexOf(QLatin1Char('<'), i)) >= 0) {
        const QStringView reste = t.sliced(i);
        QStringView fermeture;
        if (reste.startsWith(u"<![CDATA["))
            fermeture = u"]]>";
        else if (reste.startsWith(u"<!--"))
            fermeture = u"-->";
        if (!fermeture.isEmpty()) {
            const qsizetype f = t.indexOf(fermeture, i + 4);
            if (f < 0) break;
            i = f + fermeture.size();
            continue;
        }
        if (reste.startsWith(u"</")) {
            const qsizetype f = finNom(t, i + 2);
            if (nomLocal(t, i + 2, f).compare(cle, Qt::CaseInsensitive) == 0 &&
                (f == t.size() || t[f] == QLatin1Char('>') || estBlanc(t[f]))) {
                qsizetype g = f;
                while (g < t.size() && estBlanc(t[g])) ++g;
                return {i, g < t.size() && t[g] == QLatin1Char('>') ? g + 1 : g};
            }
        }
        ++i;
    }
    return {t.size(), t.size()};
}

// A secret form found at an opening: the value masked [debut, fin), and the end of the form (an
// element's end tag). debut < 0: nothing to mask, the text goes on at fin.
struct Forme {
    qsizetype debut = -1;
    qsizetype fin = 0;
    qsizetype finForme = 0;
};

// The key of the element whose start tag opens at i, when it is a declared one; finNomElement is
// set to the end of its name.
const QString* ouvertureElement(QStringView t, qsizetype i, qsizetype& finNomElement) {
    if (t[i] != QLatin1Char('<')) return nullptr;
    finNomElement = finNom(t, i + 1);
    if (finNomElement == t.size()) return nullptr;
    const QChar apres = t[finNomElement];
    if (apres != QLatin1Char('>') && apres != QLatin1Char('/') && !estBlanc(apres)) return nullptr;
    return cleElement(t, i + 1, finNomElement);
}

bool contientCle(QStringView t) {
    for (const QString& c : cles())
        if (t.contains(c, Qt::CaseInsensitive)) return true;
    return false;
}

// An element is masked from its start tag's end to its end tag; its attributes too when they name
// a key, or when the start tag has no end.
Forme element(QStringView t, qsizetype finNomElement, const QString& cle) {
    bool autoFermee = false;
    const qsizetype contenu = finBaliseOuvrante(t, finNomElement, autoFermee);
    if (contenu == t.size()) return {finNomElement, t.size(), t.size()};
    const bool attributs = contientCle(t.sliced(finNomElement, contenu - finNomElement));
    if (autoFermee) return {attributs ? finNomElement : -1, contenu, contenu};
    const auto [fin, finBalise] = finContenu(t, contenu, cle);
    return {attributs ? finNomElement : contenu, fin, finBalise};
}

// The value of a query key runs to the next pair ("&", a key, "="), or to the end: in a query the
// program writes, every value is percent-encoded and "&" only parts the pairs; in a decoded one a
// blank, a quote, a tag or a line may be part of the value. A secret element inside it is masked
// with it, to that element's end.
Forme requete(QStringView t, qsizetype debut) {
    qsizetype i = debut;
    while (i < t.size()) {
        const QChar c = t[i];
        if (c == QLatin1Char('&')) {
            qsizetype j = i + 1;
            while (j < t.size() && carCleRequete(t[j])) ++j;
            // The form ends with the next pair's key: a cut inside that key would make the
            // value run on when the text is masked again.
            if (j > i + 1 && j < t.size() && t[j] == QLatin1Char('=')) return {debut, i, j + 1};
            i = j;
            continue;
        }
        qsizetype f = 0;
        if (const QString* cle = ouvertureElement(t, i, f)) {
            i = std::max(element(t, f, *cle).finForme, i + 1);
            continue;
        }
        ++i;
    }
    return {debut, t.size(), t.size()};
}

// One pass: the text is copied up to each secret value, "***" goes in its place, and the copy
// resumes at the value's end.
QString masquer(const QString& texte, std::vector<Zone>* zones) {
    if (!contientCle(texte)) return texte;
    const QStringView t(texte);
    QString r;
    r.reserve(texte.size());
    qsizetype copie = 0;
    qsizetype i = 0;
    while (i < t.size()) {
        Forme forme;
        qsizetype f = 0;
        if (const QString* cle = ouvertureElement(t, i, f)) {
            forme = element(t, f, *cle);
            if (forme.debut < 0) {
                // Nothing to mask, but a cut inside its tag would leave a start tag without its end.
                if (zones) zones->push_back({r.size() + (i - copie), r.size() + (forme.fin - copie)});
                i = forme.fin;
                continue;
            }
        } else {
            for (const QString& c : cles()) {
                const qsizetype egal = i + c.size();
                if (egal < t.size() && t[egal] == QLatin1Char('=') &&
                    t.sliced(i, c.size()).compare(c, Qt::CaseInsensitive) == 0) {
                    forme = requete(t, egal + 1);
                    break;
                }
            }
            if (forme.debut < 0) {
                ++i;
                continue;
            }
        }
        r += t.sliced(copie, forme.debut - copie);
        const qsizetype z = r.size() - (forme.debut - i);
        r += QLatin1String("***");
        if (zones) zones->push_back({z, r.size() + (forme.finForme - forme.fin)});
        copie = i = forme.fin;
    }
    r += t.sliced(copie);
    return r;
}

}  // namespace

void DeclarerCleSecrete(const QString& cle) {
    if (!cle.isEmpty() && !cles().contains(cle, Qt::CaseInsensitive)) cles() << cle;
}

QStringList ClesSecretes() { return cles(); }

QString MasquerSecrets(const QString& texte) { return masquer(texte, nullptr); }

QString MasquerEtCouper(const QString& texte, qsizetype longueur) {
    std::vector<Zone> zones;
    const QString t = masquer(texte, &zones);
    if (t.size() <= longueur) return t;
    qsizetype n = longueur;
    // Cut before a masked form rather than inside it: the line the text goes into is masked again
    // when it is written, and an opening left without its end would mask the rest of that line.
    // (Last to first: a form may end inside the next one's opening.)
    for (auto z = zones.rbegin(); z != zones.rend(); ++z)
        if (z->debut < n && n < z->fin) n = z->debut;
    if (n > 0 && t.at(n - 1).isHighSurrogate()) --n;
    return t.left(n) + QStringLiteral("... [") + QString::number(t.size()) + QStringLiteral(" characters]");
}
