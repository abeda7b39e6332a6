// The user info of the addresses a text quotes, masked (AdresseAffichable, declared with the
// client's rules). Read from the text, not parsed, in one pass: every position is looked at a
// bounded number of times, whatever the text holds (a web value may be of any length and shape).
#include "platform/http_client.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

bool barre(QChar c) { return c == QLatin1Char('/') || c == QLatin1Char('\\'); }

bool finLigne(QChar c) { return c == QLatin1Char('\r') || c == QLatin1Char('\n'); }

// An authority ends where its path, query or fragment begins ("\" is a "/" to a browser), or with
// its line.
bool finAutorite(QChar c) { return barre(c) || c == QLatin1Char('?') || c == QLatin1Char('#') || finLigne(c); }

bool chiffre(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

bool carSchema(QChar c) {
    return (c.unicode() < 128 && c.isLetterOrNumber()) || c == QLatin1Char('+') || c == QLatin1Char('-') ||
           c == QLatin1Char('.');
}

// A character of a word or of a path segment: a "//" after it is inside a path ("a//b"), not
// the opening of an address.
bool carChemin(QChar c) {
    return c.isLetterOrNumber() || c == QLatin1Char('.') || c == QLatin1Char('-') || c == QLatin1Char('_') ||
           c == QLatin1Char('~') || c == QLatin1Char('%') || c == QLatin1Char('+');
}

// The schemes a browser reads with any number of slashes after the ":", none included
// ("http:user:pw@host" and "http:///user:pw@host" both name host with that user info).
bool schemaSpecial(QStringView t, qsizetype deuxPoints) {
    for (const QStringView s :
         {QStringView(u"http"), QStringView(u"https"), QStringView(u"ws"), QStringView(u"wss"), QStringView(u"ftp")}) {
        const qsizetype debut = deuxPoints - s.size();
        if (debut < 0 || (debut > 0 && carSchema(t[debut - 1]))) continue;
        if (t.sliced(debut, s.size()).compare(s, Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

// The first position at or after i whose character p accepts (the text's size when none). Asked
// with i growing, each stretch of the text is read once.
template <typename P>
class Prochain {
public:
    Prochain(QStringView t, P p) : t_(t), p_(p) {}
    qsizetype operator()(qsizetype i) {
        if (i < depuis_ || i > trouve_) {
            trouve_ = i;
            while (trouve_ < t_.size() && !p_(t_[trouve_])) ++trouve_;
        }
        depuis_ = i;
        return trouve_;
    }

private:
    QStringView t_;
    P p_;
    qsizetype depuis_ = 0, trouve_ = -1;
};

template <typename P>
Prochain<P> prochain(QStringView t, P p) {
    return Prochain<P>(t, p);
}

auto estCar(QChar c) {
    return [c](QChar x) { return x == c; };
}

// The last "@" before f, -1 when none. Asked with f growing.
class DernierArobase {
public:
    explicit DernierArobase(QStringView t) : t_(t) {}
    qsizetype operator()(qsizetype f) {
        if (f < lu_) {
            lu_ = 0;
            dernier_ = -1;
        }
        for (; lu_ < f; ++lu_)
            if (t_[lu_] == QLatin1Char('@')) dernier_ = lu_;
        return dernier_;
    }

private:
    QStringView t_;
    qsizetype lu_ = 0, dernier_ = -1;
};

// Whether what follows the user info, [debut, fin), cannot be a host and its port: the port is not
// a number (empty is the default one), or an IPv6 host has no "]". Asked with debut growing.
class HoteDouteux {
public:
    explicit HoteDouteux(QStringView t)
        : t_(t), deuxPoints_(t, estCar(QLatin1Char(':'))), crochet_(t, estCar(QLatin1Char(']'))) {}
    bool operator()(qsizetype debut, qsizetype fin) {
        if (debut >= fin) return false;
        qsizetype port = -1;  // the ":" before the port
        if (t_[debut] == QLatin1Char('[')) {
            const qsizetype f = crochet_(debut);
            if (f >= fin) return true;
            if (f + 1 == fin) return false;
            if (t_[f + 1] != QLatin1Char(':')) return true;
            port = f + 1;
        } else {
            port = deuxPoints_(debut);
            if (port >= fin) return false;
        }
        return dernierNonChiffre(fin) > port;
    }

private:
    // The last character before fin that is not a digit (the same fin is asked again and again
    // while addresses share an authority).
    qsizetype dernierNonChiffre(qsizetype fin) {
        if (fin != fin_) {
            fin_ = fin;
            nonChiffre_ = fin - 1;
            while (nonChiffre_ >= 0 && chiffre(t_[nonChiffre_])) --nonChiffre_;
        }
        return nonChiffre_;
    }
    QStringView t_;
    Prochain<decltype(estCar(QChar()))> deuxPoints_, crochet_;
    qsizetype fin_ = -1, nonChiffre_ = -1;
};

// The "@" that ends the user info of the authority beginning at debut, asked with debut growing.
//
// The authority runs to its first "/", "\", "?", "#" or line end; its user info to its last "@".
// A "/", "?" or "#" of the password cuts the authority short ("user:pa/ss@host"): when what
// follows cannot be a host and port, the user info runs on to the next "@" of the line, and to the
// last one before its own end, until a host and port follow (so that the text masked reads again
// as it stands). That run on, from an authority's end f, depends on f alone: it is kept, and an
// address whose authority ends at f or between the ends it went through meets the same.
class Identifiants {
public:
    explicit Identifiants(QStringView t)
        : t_(t),
          fin_(t, finAutorite),
          dernier_(t),
          hote_(t),
          arobase_(t, estCar(QLatin1Char('@'))),
          ligne_(t, finLigne),
          finSuite_(t, finAutorite),
          dernierSuite_(t),
          hoteSuite_(t) {}

    qsizetype operator()(qsizetype debut) {
        const qsizetype f = fin_(debut);
        const qsizetype d = dernier_(f);
        const qsizetype a = d >= debut ? d : -1;
        if (!hote_(a < 0 ? debut : a + 1, f)) return a;
        const qsizetype s = suite(f);
        return s >= 0 ? s : a;
    }

private:
    // Where the user info goes on to from an authority that ends at f with no host and port after
    // it: -1 when no "@" follows on the line.
    qsizetype suite(qsizetype f) {
        if (!fins_.empty() && f >= fins_.front() && (f < bord_ || (f == bord_ && bordConnu_))) {
            if (fins_[k_] > f) k_ = 0;
            while (k_ + 1 < fins_.size() && fins_[k_ + 1] <= f) ++k_;
            return suites_[k_];
        }
        // From f on, each end met once: the ends it goes through and, last to first, the "@"
        // each of them leads to.
        fins_.clear();
        suites_.clear();
        k_ = 0;
        std::vector<qsizetype> arobases;
        bordConnu_ = false;
        for (;;) {
            const qsizetype k = arobase_(f);
            if (k >= ligne_(f)) {
                bordConnu_ = true;
                fins_.push_back(f);
                arobases.push_back(-1);
                break;
            }
            fins_.push_back(f);
            f = finSuite_(k + 1);
            const qsizetype a = dernierSuite_(f);
            arobases.push_back(a);
            if (!hoteSuite_(a + 1, f)) break;
        }
        bord_ = bordConnu_ ? fins_.back() : f;
        suites_.resize(fins_.size());
        // An end's "@" is the one its run on stops at, or its own when the run on stops for want of
        // an "@" right after it.
        qsizetype apres = -1;
        for (size_t j = fins_.size(); j-- > 0;) {
            if (arobases[j] < 0) {
                suites_[j] = -1;
            } else {
                suites_[j] = apres >= 0 ? apres : arobases[j];
            }
            apres = suites_[j];
        }
        return suites_[0];
    }

    QStringView t_;
    Prochain<decltype(&finAutorite)> fin_;
    DernierArobase dernier_;
    HoteDouteux hote_;
    // For the run on, ahead of the addresses.
    Prochain<decltype(estCar(QChar()))> arobase_;
    Prochain<decltype(&finLigne)> ligne_;
    Prochain<decltype(&finAutorite)> finSuite_;
    DernierArobase dernierSuite_;
    HoteDouteux hoteSuite_;
    // The ends the last run on went through, and where each leads (-1: nowhere); bord_, the end
    // it stopped at (known when no "@" followed it).
    std::vector<qsizetype> fins_, suites_;
    size_t k_ = 0;
    qsizetype bord_ = -1;
    bool bordConnu_ = false;
};

// Whether the text holds an "@". Asked of every text the log masks, most of which hold none: the
// bytes are searched (the C library's search is the widest the processor has), each hit checked
// for the whole character.
bool contientArobase(QStringView t) {
    const char* const debut = reinterpret_cast<const char*>(t.utf16());
    const char* const fin = debut + t.size() * 2;
    for (const char* p = debut; p < fin;) {
        const char* const o = static_cast<const char*>(std::memchr(p, '@', size_t(fin - p)));
        if (!o) return false;
        if (t[(o - debut) / 2] == QLatin1Char('@')) return true;
        p = o + 1;
    }
    return false;
}

}  // namespace

QString AdresseAffichable(const QString& texte) {
    const QStringView t(texte);
    // User info always ends with an "@".
    if (!contientArobase(t)) return texte;
    Identifiants identifiants(t);
    QString r;
    qsizetype copie = 0;
    for (qsizetype i = 0; i < t.size(); ++i) {
        const QChar c = t[i];
        if (c != QLatin1Char(':') && !barre(c)) continue;
        // An authority opens after "scheme:" and two slashes or more, after any number of them for
        // a scheme a browser reads so, and after "//" that no word or path runs into.
        qsizetype j = i + (c == QLatin1Char(':'));
        while (j < t.size() && barre(t[j])) ++j;
        const qsizetype barres = j - i - (c == QLatin1Char(':'));
        const bool ouvre = c == QLatin1Char(':') ? barres >= 2 || schemaSpecial(t, i)
                                                 : barres >= 2 && (i == 0 || !carChemin(t[i - 1]));
        if (!ouvre) {
            i = std::max(i, j - 1);
            continue;
        }
        const qsizetype a = identifiants(j);
        if (a < 0) {
            i = j - 1;
            continue;
        }
        r += t.sliced(copie, j - copie);
        r += QLatin1String("***");
        copie = i = a;
    }
    if (copie == 0) return texte;
    r += t.sliced(copie);
    return r;
}
