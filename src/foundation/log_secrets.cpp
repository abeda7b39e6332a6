#include "foundation/log_secrets.h"

#include "platform/http_client.h"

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
// sections and comments, which may hold a text like an end tag, and over elements of the same
// name nested in it; with no end tag, to the end. Returns where the content ends and where the
// end tag ends.
std::pair<qsizetype, qsizetype> finContenu(QStringView t, qsizetype i, const QString& cle) {
    qsizetype profondeur = 0;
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
                const qsizetype finBalise = g < t.size() && t[g] == QLatin1Char('>') ? g + 1 : g;
                if (profondeur == 0) return {i, finBalise};
                --profondeur;
                i = finBalise;
                continue;
            }
        } else {
            const qsizetype f = finNom(t, i + 1);
            if (f < t.size() && f > i + 1 && nomLocal(t, i + 1, f).compare(cle, Qt::CaseInsensitive) == 0 &&
                (t[f] == QLatin1Char('>') || t[f] == QLatin1Char('/') || estBlanc(t[f]))) {
                bool autoFermee = false;
                const qsizetype g = finBaliseOuvrante(t, f, autoFermee);
                if (g == t.size()) break;
                if (!autoFermee) ++profondeur;
                i = g;
                continue;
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

// Whether the key c begins at i. Its first character is looked at first, cheaply when both are
// ASCII: the pass asks this at every character.
bool cleA(QStringView t, qsizetype i, const QString& c) {
    if (i + c.size() > t.size()) return false;
    const char16_t a = t[i].unicode(), b = c[0].unicode();
    const auto minuscule = [](char16_t x) { return x >= u'A' && x <= u'Z' ? char16_t(x + 32) : x; };
    if (a < 0x80 && b < 0x80 && minuscule(a) != minuscule(b)) return false;
    return t.sliced(i, c.size()).compare(c, Qt::CaseInsensitive) == 0;
}

bool contientCle(QStringView t) {
    for (const QString& c : cles())
        if (t.contains(c, Qt::CaseInsensitive)) return true;
    return false;
}

// Whether a declared key begins at i and what follows it opens a query, an encoded query or a
// "key: value" (by that opening alone, not reading the value). A value read up to a terminator
// stops before such a key: the form it opens may run further, and is masked on its own. (A JSON
// member's opening is its quote before the key, which the value would already hold.)
bool ouvreForme(QStringView t, qsizetype i) {
    auto espace = [&](qsizetype j) { return j < t.size() && (t[j] == QLatin1Char(' ') || t[j] == QLatin1Char('\t')); };
    for (const QString& c : cles()) {
        if (!cleA(t, i, c)) continue;
        qsizetype j = i + c.size();
        if (j == t.size()) continue;
        if (t[j] == QLatin1Char('=')) return true;
        if (t[j] == QLatin1Char('%')) {
            ++j;
            while (t.sliced(j).startsWith(u"25")) j += 2;
            if (t.sliced(j).startsWith(u"3D", Qt::CaseInsensitive)) return true;
            continue;
        }
        while (espace(j)) ++j;
        if (j < t.size() && (t[j] == QLatin1Char(':') || (t[j] == QLatin1Char('=') && j > i + c.size()))) return true;
    }
    return false;
}

// A start tag's attributes that may hold a password: they name a key, or they are no attributes
// but a value given to the key ("<CmlUserPassword = abc>", "<CmlUserPassword: abc").
bool attributsSecrets(QStringView attributs) {
    const QStringView a = attributs.trimmed();
    return contientCle(a) || a.startsWith(QLatin1Char('=')) || a.startsWith(QLatin1Char(':'));
}

// An element is masked from its start tag's end to its end tag; its attributes too when they name
// a key, or when the start tag has no end.
Forme element(QStringView t, qsizetype finNomElement, const QString& cle) {
    bool autoFermee = false;
    const qsizetype contenu = finBaliseOuvrante(t, finNomElement, autoFermee);
    if (contenu == t.size()) return {finNomElement, t.size(), t.size()};
    const bool attributs = attributsSecrets(t.sliced(finNomElement, contenu - finNomElement));
    if (autoFermee) return {attributs ? finNomElement : -1, contenu, contenu};
    const auto [fin, finBalise] = finContenu(t, contenu, cle);
    return {attributs ? finNomElement : contenu, fin, finBalise};
}

// How many "amp;" follow the "&" at i: the times an entity was escaped again ("&amp;lt;" is 1).
qsizetype niveauAmp(QStringView t, qsizetype i) {
    qsizetype n = 0;
    while (i + 5 + 4 * n <= t.size() && t.sliced(i + 1 + 4 * n, 4).compare(u"amp;", Qt::CaseInsensitive) == 0) ++n;
    return n;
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
            // In a page the query is quoted with its "&" written "&amp;" (or "&amp;amp;"...).
            qsizetype j = i + 1 + 4 * niveauAmp(t, i);
            const qsizetype cle = j;
            while (j < t.size() && carCleRequete(t[j])) ++j;
            // The form ends with the next pair's key: a cut inside that key would make the
            // value run on when the text is masked again.
            if (j > cle && j < t.size() && t[j] == QLatin1Char('=')) return {debut, i, j + 1};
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

// An entity at i escaped `niveau` times ("&lt;", "&amp;lt;"...): its length, or 0.
qsizetype entite(QStringView t, qsizetype i, qsizetype niveau, QStringView nom) {
    if (i >= t.size() || t[i] != QLatin1Char('&')) return 0;
    qsizetype j = i + 1;
    for (qsizetype n = 0; n < niveau; ++n, j += 4)
        if (!t.sliced(j).startsWith(u"amp;", Qt::CaseInsensitive)) return 0;
    return t.sliced(j).startsWith(nom, Qt::CaseInsensitive) ? j + nom.size() - i : 0;
}

// The next entity `nom` of that level from i, and its length; -1 when there is none. An entity of
// another level is the text of the one around, not a tag.
qsizetype entiteSuivante(QStringView t, qsizetype i, qsizetype niveau, QStringView nom, qsizetype& longueur) {
    while ((i = t.indexOf(QLatin1Char('&'), i)) >= 0) {
        const qsizetype m = niveauAmp(t, i);
        if (m == niveau && t.sliced(i + 1 + 4 * m).startsWith(nom, Qt::CaseInsensitive)) {
            longueur = 1 + 4 * m + nom.size();
            return i;
        }
        i += 1 + 4 * m;
    }
    return -1;
}

// An element quoted escaped in a page ("&lt;CmlUserPassword&gt;...&lt;/CmlUserPassword&gt;", or
// escaped again): masked as an element is, its tags found at the level of its start tag's. When
// the "&" at i opens nothing of the kind, suite is where the search goes on.
Forme elementEchappe(QStringView t, qsizetype i, qsizetype& suite) {
    const qsizetype niveau = niveauAmp(t, i);
    suite = i + 1 + 4 * niveau;
    const qsizetype ouvrant = entite(t, i, niveau, u"lt;");
    if (ouvrant == 0) return {};
    const qsizetype f = finNom(t, i + ouvrant);
    if (f == t.size() || (t[f] != QLatin1Char('&') && t[f] != QLatin1Char('/') && !estBlanc(t[f]))) return {};
    const QString* cle = cleElement(t, i + ouvrant, f);
    if (!cle) return {};
    qsizetype n = 0;
    const qsizetype gt = entiteSuivante(t, f, niveau, u"gt;", n);
    if (gt < 0) return {f, t.size(), t.size()};
    const qsizetype contenu = gt + n;
    const bool attributs = attributsSecrets(t.sliced(f, gt - f));
    if (t[gt - 1] == QLatin1Char('/')) return {attributs ? f : -1, contenu, contenu};
    qsizetype profondeur = 0;
    for (qsizetype j = contenu; (j = entiteSuivante(t, j, niveau, u"lt;", n)) >= 0;) {
        const qsizetype nom = j + n + (t.sliced(j + n).startsWith(QLatin1Char('/')) ? 1 : 0);
        const qsizetype g = finNom(t, nom);
        j += n;
        if (nomLocal(t, nom, g).compare(*cle, Qt::CaseInsensitive) != 0) continue;
        if (nom > j) {
            qsizetype h = g;
            while (h < t.size() && estBlanc(t[h])) ++h;
            const qsizetype m = entite(t, h, niveau, u"gt;");
            if (m == 0 && h < t.size()) continue;
            if (profondeur-- == 0) return {attributs ? f : contenu, j - n, h + m};
            j = h + m;
        } else if (g < t.size() && (t[g] == QLatin1Char('&') || t[g] == QLatin1Char('/') || estBlanc(t[g]))) {
            const qsizetype e = entiteSuivante(t, g, niveau, u"gt;", n);
            if (e < 0) break;
            if (t[e - 1] != QLatin1Char('/')) ++profondeur;
            j = e + n;
        }
    }
    return {attributs ? f : contenu, t.size(), t.size()};
}

// A field of a form named by a key (name="CmlUserPassword", or "ctl00$CmlUserPassword"): its
// value attributes (one, unless the tag is malformed), whatever their order and the attributes
// between, in the order they come. The start tag opens at i; finBalise is set to its end (the
// text's size when it has none).
std::vector<Forme> champFormulaire(QStringView t, qsizetype i, qsizetype& finBalise) {
    std::vector<Forme> valeurs;
    bool nomme = false;
    qsizetype j = finNom(t, i + 1);
    finBalise = t.size();
    while (j < t.size()) {
        const QChar c = t[j];
        if (c == QLatin1Char('>')) {
            finBalise = j + 1;
            break;
        }
        if (!carNom(c)) {
            ++j;
            continue;
        }
        const qsizetype nom = j;
        j = finNom(t, j);
        const QStringView attribut = t.sliced(nom, j - nom);
        while (j < t.size() && estBlanc(t[j])) ++j;
        if (j == t.size() || t[j] != QLatin1Char('=')) continue;
        ++j;
        while (j < t.size() && estBlanc(t[j])) ++j;
        qsizetype debut = j, fin = j, finForme = j;
        if (j < t.size() && (t[j] == QLatin1Char('"') || t[j] == QLatin1Char('\''))) {
            debut = j + 1;
            const qsizetype q = t.indexOf(t[j], debut);
            fin = q < 0 ? t.size() : q;
            finForme = j = q < 0 ? t.size() : q + 1;
        } else {
            while (j < t.size() && !estBlanc(t[j]) && t[j] != QLatin1Char('>') && !ouvreForme(t, j)) ++j;
            fin = finForme = j;
        }
        const QStringView v = t.sliced(debut, fin - debut);
        if (attribut.compare(u"value", Qt::CaseInsensitive) == 0) {
            valeurs.push_back({debut, fin, finForme});
        } else {
            for (const QString& cle : cles()) {
                if (v.size() < cle.size() || !v.endsWith(cle, Qt::CaseInsensitive)) continue;
                const qsizetype avant = v.size() - cle.size() - 1;
                nomme = nomme || avant < 0 || v[avant] == QLatin1Char('$') || v[avant] == QLatin1Char(':');
            }
        }
    }
    if (!nomme) valeurs.clear();
    return valeurs;
}

// A query percent-encoded inside another value: "%3FCmlUserPassword%3Dabc%26CmlTel1%3D2", or
// encoded again ("%253D"). What follows the key is its "=" at some level; the value runs to the
// "&" of that level or of a level around it ("%26", "%2526"...), or to the first character an
// encoded value does not hold (the end of the value around, a quote, a blank, a tag), which ends
// the form with it.
Forme requeteEncodee(QStringView t, qsizetype i) {
    auto niveau25 = [&](qsizetype j) {
        qsizetype n = 0;
        while (j + 2 * n + 1 < t.size() && t[j + 2 * n] == QLatin1Char('2') && t[j + 2 * n + 1] == QLatin1Char('5'))
            ++n;
        return n;
    };
    if (i >= t.size() || t[i] != QLatin1Char('%')) return {};
    const qsizetype niveau = niveau25(i + 1);
    qsizetype j = i + 1 + 2 * niveau;
    if (j + 1 >= t.size() || t[j] != QLatin1Char('3') || (t[j + 1] != QLatin1Char('D') && t[j + 1] != QLatin1Char('d')))
        return {};
    const qsizetype debut = j += 2;
    for (; j < t.size(); ++j) {
        const QChar c = t[j];
        if (c == QLatin1Char('%')) {
            const qsizetype n = niveau25(j + 1);
            const qsizetype k = j + 1 + 2 * n;
            if (n <= niveau && k + 1 < t.size() && t[k] == QLatin1Char('2') && t[k + 1] == QLatin1Char('6'))
                return {debut, j, k + 2};
        } else if (!carCleRequete(c) && c != QLatin1Char('+') && c != QLatin1Char('!') && c != QLatin1Char('*') &&
                   c != QLatin1Char('(') && c != QLatin1Char(')')) {
            return {debut, j, j + 1};
        } else if (ouvreForme(t, j)) {
            return {debut, j, j + 1};
        }
    }
    return {debut, t.size(), t.size()};
}

// The end of a quoted value opened just before debut: its closing quote q preceded by a number of
// backslashes n with n % (2 * (b + 1)) == b, b being the backslashes the quotes carry (0 in JSON,
// 1 in JSON quoted in a JSON string...). Returns the value [debut, fin) and the form's end.
Forme valeurGuillemets(QStringView t, qsizetype debut, QChar q, qsizetype b) {
    qsizetype n = 0;
    for (qsizetype k = debut; k < t.size(); ++k) {
        if (t[k] == QLatin1Char('\\')) {
            ++n;
            continue;
        }
        if (t[k] == q && n >= b && n % (2 * (b + 1)) == b) return {debut, k - b, k + 1};
        n = 0;
    }
    return {debut, t.size(), t.size()};
}

bool barresPuisGuillemet(QStringView t, qsizetype j, qsizetype b, QChar q) {
    for (qsizetype n = 0; n < b; ++n)
        if (j + n >= t.size() || t[j + n] != QLatin1Char('\\')) return false;
    return j + b < t.size() && t[j + b] == q;
}

// A key quoted as a JSON (or script) member name: "CmlUserPassword" : "..." (its quotes escaped
// when the JSON is itself inside a JSON string). A string value runs to its closing quote, over
// the escaped quotes in it; another value to the next ",", "}", "]" or blank. ouverture is set to
// the key's opening quote.
Forme membreJson(QStringView t, qsizetype i, qsizetype longueur, qsizetype& ouverture) {
    if (i == 0 || (t[i - 1] != QLatin1Char('"') && t[i - 1] != QLatin1Char('\''))) return {};
    const QChar q = t[i - 1];
    qsizetype barres = 0;
    while (i - 2 - barres >= 0 && t[i - 2 - barres] == QLatin1Char('\\')) ++barres;
    for (const qsizetype b : {barres, qsizetype(0)}) {
        qsizetype j = i + longueur;
        if (!barresPuisGuillemet(t, j, b, q)) continue;
        j += b + 1;
        while (j < t.size() && estBlanc(t[j])) ++j;
        if (j == t.size() || t[j] != QLatin1Char(':')) continue;
        ++j;
        while (j < t.size() && estBlanc(t[j])) ++j;
        ouverture = i - 1 - b;
        if (barresPuisGuillemet(t, j, b, QLatin1Char('"')) || barresPuisGuillemet(t, j, b, QLatin1Char('\'')))
            return valeurGuillemets(t, j + b + 1, t[j + b], b);
        qsizetype k = j;
        // A number or a literal: a bracket, a quote, "<" or "&" is no part of it, but may open a
        // form of its own.
        while (k < t.size() && !estBlanc(t[k]) && !QStringView(u",}]{[\"'<&").contains(t[k]) && !ouvreForme(t, k)) ++k;
        return {j, k, std::min(k + 1, t.size())};
    }
    return {};
}

// "CmlUserPassword: ..." or "CmlUserPassword = ..." in a text (a header, a message, a settings
// line). A quoted value runs to its closing quote; another to the end of its line, to an end tag
// ("</"), or to the next field ("&", "," or ";", then a name and "=" or ":"), where the form ends.
Forme champTexte(QStringView t, qsizetype i) {
    auto espace = [&](qsizetype j) { return j < t.size() && (t[j] == QLatin1Char(' ') || t[j] == QLatin1Char('\t')); };
    qsizetype j = i;
    while (espace(j)) ++j;
    if (j == t.size() || !(t[j] == QLatin1Char(':') || (t[j] == QLatin1Char('=') && j > i))) return {};
    ++j;
    while (espace(j)) ++j;
    if (j < t.size() && (t[j] == QLatin1Char('"') || t[j] == QLatin1Char('\'')))
        return valeurGuillemets(t, j + 1, t[j], 0);
    // The blanks before where the value ends are the text's, not the value's.
    auto valeur = [&](qsizetype fin, qsizetype finForme) {
        qsizetype f = fin;
        while (f > j && (t[f - 1] == QLatin1Char(' ') || t[f - 1] == QLatin1Char('\t'))) --f;
        return Forme{j, f, finForme};
    };
    for (qsizetype k = j; k < t.size(); ++k) {
        const QChar c = t[k];
        // A secret element begun in the value is masked with it, to that element's end.
        qsizetype f = 0, suite = 0;
        if (const QString* cle = ouvertureElement(t, k, f)) {
            k = std::max(element(t, f, *cle).finForme, k + 1) - 1;
            continue;
        }
        if (c == QLatin1Char('&')) {
            const Forme e = elementEchappe(t, k, suite);
            if (e.debut >= 0) {
                k = std::max(e.finForme, k + 1) - 1;
                continue;
            }
        }
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) return valeur(k, k + 1);
        if (ouvreForme(t, k)) return valeur(k, k + 1);
        if (c == QLatin1Char('<') && k + 1 < t.size() && t[k + 1] == QLatin1Char('/')) return valeur(k, k + 2);
        if (c == QLatin1Char('&') || c == QLatin1Char(',') || c == QLatin1Char(';')) {
            qsizetype m = k + 1;
            while (espace(m)) ++m;
            const qsizetype nom = m;
            while (m < t.size() && carCleRequete(t[m])) ++m;
            if (m == nom) continue;
            while (espace(m)) ++m;
            if (m < t.size() && (t[m] == QLatin1Char('=') || t[m] == QLatin1Char(':'))) return valeur(k, m + 1);
        }
    }
    return valeur(t.size(), t.size());
}

// The form a key found at i opens, by what follows it; ouverture is set to where the form opens.
Forme apresCle(QStringView t, qsizetype i, qsizetype longueur, qsizetype& ouverture) {
    const qsizetype apres = i + longueur;
    ouverture = i;
    if (apres < t.size() && t[apres] == QLatin1Char('=')) return requete(t, apres + 1);
    Forme f = membreJson(t, i, longueur, ouverture);
    if (f.debut >= 0) return f;
    ouverture = i;
    f = requeteEncodee(t, apres);
    if (f.debut >= 0) return f;
    return champTexte(t, apres);
}

// One pass: the text is copied up to each secret value, "***" goes in its place, and the copy
// resumes at the value's end. The user info of an address goes first, whatever keys are declared.
QString masquer(const QString& brut, std::vector<Zone>* zones) {
    const QString texte = AdresseAffichable(brut);
    if (!contientCle(texte)) return texte;
    const QStringView t(texte);
    QString r;
    r.reserve(texte.size());
    qsizetype copie = 0;
    qsizetype i = 0;
    // A start tag is read for a form's field once: a "<" inside one read already is no tag.
    qsizetype finBaliseLue = 0;
    // A form field's values, each masked once the pass reaches it: what lies before it in its tag
    // (an address with a query) is masked on its own.
    std::vector<Forme> champs;
    size_t champ = 0;
    qsizetype ouvertureChamp = 0;
    // The ASCII characters a form may open at: "<", "&" and the first letter of a key, in either
    // case. The pass runs over the others without a look (and looks at every other character).
    bool ouvre[128] = {};
    ouvre[u'<'] = ouvre[u'&'] = true;
    for (const QString& c : cles()) {
        const char16_t u = c[0].unicode();
        if (u < 128) ouvre[u] = ouvre[QChar::toLower(u)] = ouvre[QChar::toUpper(u)] = true;
    }
    while (i < t.size()) {
        const qsizetype limite = champ < champs.size() ? std::min(champs[champ].debut, t.size()) : t.size();
        while (i < limite && t[i].unicode() < 128 && !ouvre[t[i].unicode()]) ++i;
        if (i == t.size()) break;
        Forme forme;
        qsizetype ouverture = i;
        qsizetype f = 0;
        while (champ < champs.size() && i >= champs[champ].debut) {
            const Forme& c = champs[champ++];
            if (i < c.fin || i == c.debut) {
                forme = {i, c.fin, finBaliseLue};
                ouverture = ouvertureChamp;
                break;
            }
        }
        if (forme.debut >= 0) {
            // The field's value, reached.
        } else if (const QString* cle = ouvertureElement(t, i, f)) {
            forme = element(t, f, *cle);
            if (forme.debut < 0) {
                // Nothing to mask, but a cut inside its tag would leave a start tag without its end.
                if (zones) zones->push_back({r.size() + (i - copie), r.size() + (forme.fin - copie)});
                i = forme.fin;
                continue;
            }
        } else if (t[i] == QLatin1Char('<')) {
            if (i >= finBaliseLue && i + 1 < t.size() && t[i + 1].isLetter()) {
                champs = champFormulaire(t, i, finBaliseLue);
                champ = 0;
                ouvertureChamp = i;
            }
            ++i;
            continue;
        } else if (t[i] == QLatin1Char('&')) {
            qsizetype suite = i + 1;
            forme = elementEchappe(t, i, suite);
            if (forme.debut < 0) {
                if (forme.fin > 0 && zones) zones->push_back({r.size() + (i - copie), r.size() + (forme.fin - copie)});
                i = std::max(forme.fin, suite);
                continue;
            }
        } else {
            for (const QString& c : cles()) {
                if (cleA(t, i, c)) {
                    forme = apresCle(t, i, c.size(), ouverture);
                    if (forme.debut >= 0) break;
                }
            }
            if (forme.debut < 0) {
                ++i;
                continue;
            }
        }
        ouverture = std::max(ouverture, copie);
        r += t.sliced(copie, forme.debut - copie);
        const qsizetype z = r.size() - (forme.debut - ouverture);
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
