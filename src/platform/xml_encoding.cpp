#include "platform/xml_encoding.h"

#include <algorithm>

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

namespace {

bool EstBlanc(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// Longest encoding name kept as it is written. ICU knows no name this long; Qt matches its own
// names leaving out every '-' and '_', so a longer one is kept without them.
constexpr qsizetype kNomMax = 64;

// Follows the XML declaration at the head of a document, a character at a time, to its end, and
// keeps the value of its last "encoding" as the reader takes it: references to characters
// replaced, any other reference or character outside an encoding name making it no name.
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
                    reference_.clear();
                    etat_ = Etat::Reference;
                } else if (c == u'<') {
                    return issue_ = Issue::Malformee;
                } else if (codage_) {
                    ajouter(c);
                }
                break;
            case Etat::Reference:
                if (c == u';') {
                    etat_ = Etat::Valeur;
                    if (codage_) ajouterReference();
                } else if (reference_.size() < 16) {
                    reference_ += QChar(c);
                } else {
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
        if (!nomValide_) return std::nullopt;
        if (valeur_.size() <= kNomMax) return valeur_.toLatin1();
        if (sansTirets_.size() > kNomMax) return std::nullopt;
        // Only one of Qt's own names can be this long: that name, or none.
        const auto propre = QStringConverter::encodingForName(sansTirets_.toLatin1().constData());
        if (!propre) return std::nullopt;
        return QByteArray(QStringConverter::nameForEncoding(*propre));
    }

private:
    enum class Etat { Prefixe, Entre, Nom, ApresNom, AvantValeur, Valeur, Reference, Point };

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

    void ajouterReference() {
        bool ok = false;
        uint point = 0;
        if (reference_.startsWith(QLatin1String("#x")))
            point = reference_.mid(2).toUInt(&ok, 16);
        else if (reference_.startsWith(QLatin1Char('#')))
            point = reference_.mid(1).toUInt(&ok, 10);
        if (ok && !reference_.contains(QLatin1Char('+')) && !reference_.contains(QLatin1Char('-')))
            ajouter(char32_t(point));
        else
            nomValide_ = false;  // a named reference stands for a character no name holds
    }

    Etat etat_ = Etat::Prefixe;
    Issue issue_ = Issue::EnCours;
    int lus_ = 0;
    QString nom_;
    char16_t guillemet_ = 0;
    bool codage_ = false;  // the value being read is an encoding's
    QString reference_;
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
    if (issue != LecteurDeclaration::Issue::Terminee) return nomPremier;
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
    if (QStringConverter::encodingForName(nom.constData())) {
        qt_.emplace(nom.constData());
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
        faute_ = qt_->hasError();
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
