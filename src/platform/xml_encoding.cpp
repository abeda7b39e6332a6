#include "platform/xml_encoding.h"

#include <QSysInfo>
#include <QtEndian>

#include <algorithm>

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

namespace {

bool EstBlanc(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// Longest encoding name kept as it is written. ICU knows no name this long; Qt matches its own
// names leaving out every '-' and '_', so a longer one is kept without them.
constexpr qsizetype kNomMax = 64;
// Most characters a character reference's number keeps once its leading zeros are cut to two: the
// longest of any character is "0x0010FFFF", and the reader refuses a longer one.
constexpr qsizetype kChiffresMax = 16;

// Follows the XML declaration at the head of a document, a character at a time, to its end, and
// keeps the value of its last "encoding" as the reader takes it: references to characters
// replaced, a character outside an encoding name making it no name. Where the reader would refuse
// the declaration, or where this cannot tell what the reader makes of it, the declaration is
// malformed: the document is not read, never read in some other encoding.
class LecteurDeclaration {
public:
    enum class Issue { EnCours, Aucune, Terminee, Malformee };

    Issue lire(char16_t c) {
        switch (etat_) {
            case Etat::Prefixe:
                if (lus_ < 5 ? c != u"<?xml"[lus_] : !EstBlanc(c)) return issue_ = Issue::Aucune;
                if (++lus_ == 6) etat_ = Etat::Entre;
                break;
            case Etat::Entre:
                if (c == u'?')
                    etat_ = Etat::Point;
                else if (!EstBlanc(c))
                    return commencerNom(c);
                break;
            case Etat::Nom:
                if (EstBlanc(c))
                    etat_ = Etat::ApresNom;
                else if (c == u'=')
                    etat_ = Etat::AvantValeur;
                else if (!DansUnNom(c))
                    return issue_ = Issue::Malformee;
                else if (nom_.size() <= 8)  // only "encoding" matters: past 9 characters, no name is
                    nom_ += QChar(c);
                break;
            case Etat::ApresNom:
                if (c == u'=')
                    etat_ = Etat::AvantValeur;
                else if (!EstBlanc(c))
                    return issue_ = Issue::Malformee;
                break;
            case Etat::AvantValeur:
                if (c == u'"' || c == u'\'') {
                    guillemet_ = c;
                    etat_ = Etat::Valeur;
                    codage_ = nom_ == QLatin1String("encoding");
                    if (codage_) {
                        valeur_.clear();
                        sansTirets_.clear();
                        nomValide_ = true;
                    }
                } else if (!EstBlanc(c)) {
                    return issue_ = Issue::Malformee;
                }
                break;
            case Etat::Valeur:
                if (c == guillemet_) {
                    etat_ = Etat::Entre;
                    if (codage_) vu_ = true;
                } else if (c == u'&') {
                    etat_ = Etat::Reference;
                } else if (c == u'<') {
                    return issue_ = Issue::Malformee;
                } else if (codage_) {
                    ajouter(c);
                }
                break;
            case Etat::Reference:
                // A named reference stands for "&", "<", ">", "'" or '"' (no other entity exists
                // yet): in no encoding name, and neither "yes" nor "no".
                if (c != u'#') return issue_ = Issue::Malformee;
                chiffres_.clear();
                hexa_ = false;
                etat_ = Etat::Numero;
                break;
            case Etat::Numero:
                if (c == u';') {
                    const auto point = caractere();
                    if (!point) return issue_ = Issue::Malformee;  // the reader refuses it
                    etat_ = Etat::Valeur;
                    if (codage_) ajouter(*point);
                } else if (!EstAlphanumerique(c) || !chiffre(c)) {
                    return issue_ = Issue::Malformee;
                }
                break;
            case Etat::Point:
                return issue_ = c == u'>' ? Issue::Terminee : Issue::Malformee;
        }
        return issue_;
    }

    // Once the declaration has ended: the name of its last encoding; empty when it names none.
    // No name when the last one is not a name of an encoding.
    std::optional<QByteArray> codage() const {
        if (!vu_) return QByteArray();
        if (!nomValide_ || valeur_.isEmpty()) return std::nullopt;
        if (valeur_.size() <= kNomMax) return valeur_.toLatin1();
        if (sansTirets_.size() > kNomMax) return std::nullopt;
        // Only one of Qt's own names can be this long: that name, or none.
        const auto propre = QStringConverter::encodingForName(sansTirets_.toLatin1().constData());
        if (!propre) return std::nullopt;
        return QByteArray(QStringConverter::nameForEncoding(*propre));
    }

private:
    enum class Etat { Prefixe, Entre, Nom, ApresNom, AvantValeur, Valeur, Reference, Numero, Point };

    static bool EstAlphanumerique(char16_t c) {
        return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
    }

    // The reader reads a character reference as a number however long, leading zeros and all
    // ("&#x000000000000055;" is "U"): its digits are kept with at most two leading zeros, which
    // the number reads the same with. False once they are more than any character's.
    bool chiffre(char16_t c) {
        if (chiffres_.isEmpty() && !hexa_ && c == u'x') {
            hexa_ = true;  // the first character only, in lower case only
            return true;
        }
        // In base 16 the number may begin with "0x" or "0X", its leading zeros after it.
        const qsizetype debut =
            hexa_ && chiffres_.size() >= 2 && chiffres_[0] == u'0' && (chiffres_[1] == u'x' || chiffres_[1] == u'X')
                ? 2
                : 0;
        const bool zeros = std::all_of(chiffres_.cbegin() + debut, chiffres_.cend(), [](QChar z) { return z == u'0'; });
        if (c == u'0' && zeros && chiffres_.size() - debut >= 2) return true;
        if (chiffres_.size() >= kChiffresMax) return false;
        chiffres_ += QChar(c);
        return true;
    }

    // The character the reference stands for, read as the reader reads it; none where it refuses it.
    std::optional<char32_t> caractere() const {
        bool ok = false;
        const uint s = QStringView(chiffres_).toUInt(&ok, hexa_ ? 16 : 10);
        ok = ok && (s == 0x9 || s == 0xA || s == 0xD || (s >= 0x20 && s <= 0xD7FF) || (s >= 0xE000 && s <= 0xFFFD) ||
                    (s >= 0x10000 && s <= 0x10FFFF));
        if (!ok) return std::nullopt;
        return char32_t(s);
    }

    static bool DansUnNom(char16_t c) {
        return !EstBlanc(c) && c != u'=' && c != u'"' && c != u'\'' && c != u'<' && c != u'>' && c != u'&' && c != u'?';
    }

    Issue commencerNom(char16_t c) {
        if (!DansUnNom(c)) return issue_ = Issue::Malformee;
        nom_ = QChar(c);
        etat_ = Etat::Nom;
        return issue_;
    }

    // [A-Za-z] ([A-Za-z0-9._] | '-')*: any other character makes the value no encoding name.
    void ajouter(char32_t c) {
        const bool lettre = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
        const bool suite = (c >= u'0' && c <= u'9') || c == u'.' || c == u'_' || c == u'-';
        if (!(lettre || (!valeur_.isEmpty() && suite))) nomValide_ = false;
        if (!nomValide_) return;
        if (valeur_.size() <= kNomMax) valeur_ += QChar(char16_t(c));
        if (c != u'-' && c != u'_' && sansTirets_.size() <= kNomMax) sansTirets_ += QChar(char16_t(c));
    }

    Etat etat_ = Etat::Prefixe;
    Issue issue_ = Issue::EnCours;
    int lus_ = 0;
    QString nom_;
    char16_t guillemet_ = 0;
    bool codage_ = false;  // the value being read is an encoding's
    QString chiffres_;     // of the reference being read
    bool hexa_ = false;
    bool vu_ = false;  // an encoding was named
    QString valeur_;
    QString sansTirets_;
    bool nomValide_ = true;
};

}  // namespace

std::optional<QByteArray> CodageDuLecteurXml(QByteArrayView debut, QIODevice& source) {
    const auto premier = QStringConverter::encodingForData(debut, u'<');
    const QByteArray nomPremier(QStringConverter::nameForEncoding(premier.value_or(QStringConverter::Utf8)));
    QStringDecoder decodeur(nomPremier.constData());
    LecteurDeclaration declaration;
    // A slice at a time: most answers tell within their first characters.
    const auto suivre = [&](QByteArrayView octets) {
        constexpr qsizetype kTranche = 4096;
        for (qsizetype i = 0; i < octets.size(); i += kTranche) {
            const QString texte = decodeur(octets.sliced(i, std::min(kTranche, octets.size() - i)));
            for (const QChar c : texte) {
                const auto issue = declaration.lire(c.unicode());
                if (issue != LecteurDeclaration::Issue::EnCours) return issue;
            }
        }
        return LecteurDeclaration::Issue::EnCours;
    };
    auto issue = suivre(debut);
    if (issue == LecteurDeclaration::Issue::EnCours) {
        // The declaration goes on past the first bytes: the rest of it, then back to where they ended.
        const qint64 position = source.pos();
        QByteArray morceau(64 * 1024, Qt::Uninitialized);
        while (issue == LecteurDeclaration::Issue::EnCours) {
            const qint64 n = source.read(morceau.data(), morceau.size());
            if (n < 0) return std::nullopt;
            if (n == 0) break;  // no end: the reader refuses the document
            issue = suivre(QByteArrayView(morceau).first(n));
        }
        if (!source.seek(position)) return std::nullopt;
    }
    // No declaration: the first guess. One that is malformed, or has no end, is never read past.
    if (issue == LecteurDeclaration::Issue::Aucune) return nomPremier;
    if (issue != LecteurDeclaration::Issue::Terminee) return std::nullopt;
    const auto nom = declaration.codage();
    if (nom && nom->isEmpty()) return nomPremier;
    return nom;
}

DecodeurStrict::~DecodeurStrict() {
    if (icu_) ucnv_close(icu_);
}

bool DecodeurStrict::ouvrir(const QByteArray& nom) {
    // The reader's decoder of this name, asked whether there is one: never used to decode.
    if (ouvert() || !QStringDecoder(nom.constData()).isValid()) return false;
    if (const auto propre = QStringConverter::encodingForName(nom.constData())) {
        qt_.emplace(nom.constData());
        ordre_ = *propre == QStringConverter::Utf32LE   ? Ordre::Petit
                 : *propre == QStringConverter::Utf32BE ? Ordre::Grand
                 : *propre == QStringConverter::Utf32   ? Ordre::AuPremier
                                                        : Ordre::Aucun;
        return qt_->isValid();
    }
    // Opened as Qt opens it, its faults told rather than replaced.
    UErrorCode e = U_ZERO_ERROR;
    icu_ = ucnv_open(nom.constData(), &e);
    if (e != U_ZERO_ERROR && e != U_AMBIGUOUS_ALIAS_WARNING) {
        ucnv_close(icu_);
        icu_ = nullptr;
        return false;
    }
    ucnv_setToUCallBack(icu_, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &e);
    return U_SUCCESS(e);
}

bool DecodeurStrict::decoder(QByteArrayView octets, QString& texte) {
    if (faute_ || !ouvert()) {
        faute_ = true;
        return false;
    }
    if (qt_) {
        texte.resize(qt_->requiredSpace(octets.size()));
        const QChar* fin = qt_->appendToBuffer(texte.data(), octets);
        texte.resize(fin - texte.constData());
        faute_ = qt_->hasError() || !unites(octets);
    } else {
        const char* source = octets.data();
        const char* const limite = source + octets.size();
        texte.resize(2 * octets.size() + 16);
        qsizetype ecrits = 0;
        for (;;) {
            char16_t* const debut = reinterpret_cast<char16_t*>(texte.data());
            char16_t* cible = debut + ecrits;
            UErrorCode e = U_ZERO_ERROR;
            ucnv_toUnicode(icu_, &cible, debut + texte.size(), &source, limite, nullptr, false, &e);
            ecrits = cible - debut;
            if (e == U_BUFFER_OVERFLOW_ERROR) {
                texte.resize(texte.size() * 2);
                continue;
            }
            faute_ = U_FAILURE(e);
            break;
        }
        texte.resize(ecrits);
    }
    if (!faute_ && !paires(texte)) faute_ = true;
    return !faute_;
}

bool DecodeurStrict::finir() {
    if (faute_ || !ouvert()) return false;
    if (qt_) {
        faute_ = qt_->enSuspens();
    } else {
        // The bytes still held make no whole character: ICU says so when told that no more come.
        char16_t tampon[64];
        char16_t* cible = tampon;
        const char* source = "";
        UErrorCode e = U_ZERO_ERROR;
        ucnv_toUnicode(icu_, &cible, tampon + 64, &source, source, nullptr, true, &e);
        faute_ = U_FAILURE(e) || !paires(QStringView(tampon, cible - tampon));
    }
    if (moitie_) faute_ = true;
    return !faute_;
}

// False at a surrogate that is not half of a pair; a first half may wait for the next piece.
bool DecodeurStrict::paires(QStringView texte) {
    for (const char16_t *p = texte.utf16(), *fin = p + texte.size(); p < fin; ++p) {
        const bool demi = (*p & 0xF800) == 0xD800;
        if (!demi && !moitie_) continue;
        const bool second = (*p & 0xFC00) == 0xDC00;
        if (moitie_ != second) return false;
        moitie_ = demi && !second;
    }
    return true;
}

// False at a UTF-32 code unit that is no character; a unit may be cut by the pieces.
bool DecodeurStrict::unites(QByteArrayView octets) {
    if (ordre_ == Ordre::Aucun) return true;
    const auto caractere = [this](const uchar* p) {
        if (ordre_ == Ordre::AuPremier) {
            // As Qt's decoder: a byte order mark, or else the machine's own order.
            if (p[0] == 0xFF && p[1] == 0xFE && p[2] == 0 && p[3] == 0)
                ordre_ = Ordre::Petit;
            else if (p[0] == 0 && p[1] == 0 && p[2] == 0xFE && p[3] == 0xFF)
                ordre_ = Ordre::Grand;
            else
                ordre_ = QSysInfo::ByteOrder == QSysInfo::BigEndian ? Ordre::Grand : Ordre::Petit;
        }
        const quint32 u = ordre_ == Ordre::Petit ? qFromLittleEndian<quint32>(p) : qFromBigEndian<quint32>(p);
        return u <= 0x10FFFF && (u < 0xD800 || u > 0xDFFF);
    };
    const auto* p = reinterpret_cast<const uchar*>(octets.data());
    const uchar* const fin = p + octets.size();
    if (dansUnite_ > 0) {
        while (dansUnite_ < 4 && p < fin) unite_[dansUnite_++] = *p++;
        if (dansUnite_ < 4) return true;
        dansUnite_ = 0;
        if (!caractere(unite_.data())) return false;
    }
    for (; fin - p >= 4; p += 4)
        if (!caractere(p)) return false;
    while (p < fin) unite_[dansUnite_++] = *p++;
    return true;
}
