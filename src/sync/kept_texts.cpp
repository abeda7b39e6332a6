#include "sync/kept_texts.h"

#include "database/btrieve.h"
#include "database/record_layouts.h"
#include "foundation/conversions.h"
#include "foundation/trace_log.h"
#include "sync/query_text.h"
#include "sync/record_buffer.h"

#include <algorithm>
#include <cstring>

namespace {

QString source(const char* cle) { return QString::fromLatin1(cle); }

// The bytes a field of that width holds for a text, as an import writes it.
QByteArray imageChamp(int taille, const QString& texte) {
    QByteArray image(taille, ' ');
    EcrireTexte(image.data(), taille, texte);
    return image;
}

// The field keeps the text whole, blanks around aside (as the queries send it).
bool tientEntier(const ChampImporte& c, const QString& texte) {
    return TrimBlancs(LireTexte(imageChamp(c.champ.taille, texte).constData(), c.champ.taille)) == TrimBlancs(texte);
}

int nbCaracteres(const QString& s) { return int(TrimBlancs(s).toUcs4().size()); }

bool memePlage(const BtrAnnexe& a, uint16_t position, int taille) {
    return a.position == position && a.longueur == taille;
}

// A field among those a worked-out text comes from.
bool dansPlage(const char* champ, const TexteEnreg& plage) {
    return champ >= plage.donnees && champ < plage.donnees + plage.taille;
}

// The imported field a kept text belongs to; nullptr for a worked-out text or none.
const ChampImporte* champDe(const FamilleSynchro& f, const BtrAnnexe& a) {
    for (const ChampImporte& c : f.champsImportes)
        if (memePlage(a, PositionDansEnreg(f, c.champ.donnees), c.champ.taille)) return &c;
    return nullptr;
}
const FamilleSynchro::TexteDeduit* deduitDe(const FamilleSynchro& f, const BtrAnnexe& a) {
    for (const FamilleSynchro::TexteDeduit& d : f.textesDeduits)
        if (memePlage(a, PositionDansEnreg(f, d.plage.donnees), d.plage.taille)) return &d;
    return nullptr;
}

// Kept texts that belong to no field of the family (left by another program, or by a record of
// another layout) are never sent: they leave the record through the block that read them, with one
// log line (never their value), and the fields go as they stand.
void ecarterHorsChamp(const FamilleSynchro& f, const void* bloc, const QString& code, std::vector<BtrAnnexe>& annexes) {
    const auto horsChamp = std::stable_partition(annexes.begin(), annexes.end(), [&](const BtrAnnexe& a) {
        return champDe(f, a) != nullptr || deduitDe(f, a) != nullptr;
    });
    if (horsChamp == annexes.end()) return;
    const int n = int(annexes.end() - horsChamp);
    bool retires = true;
    for (auto it = horsChamp; it != annexes.end(); ++it)
        if (BtrEcrireAnnexe(bloc, it->position, it->longueur, nullptr) != 0) retires = false;
    annexes.erase(horsChamp, annexes.end());
    Log(QString::fromLatin1(f.entite) + QStringLiteral(": [") + TrimBlancs(code) + QStringLiteral("]: ") +
        QString::number(n) + QStringLiteral(" text(s) kept beside the record for no field of it: not sent, ") +
        (retires ? QStringLiteral("removed") : QStringLiteral("left (the record could not be written)")) +
        QStringLiteral(", the fields go as they stand"));
}

// The texts of the record in the buffer, read by its code through a copy of the file's position
// (whatever ran in a pump may have moved it). Nullopt when they cannot be read (reported).
std::optional<TextesEnreg> lireTextesParCode(const FamilleSynchro& f, int16_t base, int16_t station, const char* cle) {
    TextesEnreg t;
    if (f.champsImportes.empty() && f.textesDeduits.empty()) return t;
    PositionBlock copie = PosBlk(base, station - 1, f.noFichier);
    const int32_t lng = LongueurEnregistrement(f.noFichier);
    t.stocke = QByteArray(qsizetype(std::max<int32_t>(lng, EnregFichier(f.noFichier)->Taille)), '\0');
    uint32_t longueur = uint32_t(lng);
    std::array<char, 255> tamponCle = TamponCleDe(CleCode(f, f.code()));
    int16_t st = AppelGestionnaire(BtrOp::GetEqual, copie.data(), t.stocke.data(), &longueur, tamponCle.data(),
                                   uint16_t(tamponCle.size()), 0);
    // A record not stored has nothing beside it.
    if (st == BtrStat::KeyNotFound) return TextesEnreg{};
    if (st == 0) st = BtrLireAnnexes(copie.data(), t.annexes);
    if (st == 0) {
        ecarterHorsChamp(f, copie.data(), f.code(), t.annexes);
        return t;
    }
    BtrStatus = st;
    QString k = CleCode(f, f.code());
    ErreurBTrieve(base, f.noFichier, k, source(cle));
    return std::nullopt;
}

// The query with the value of key cle replaced by the web's text where it is the local one (any
// value when local is null).
QString remplacerValeur(const QString& requete, const char* cle, const QString* local, const QString& web) {
    const QString nom = QString::fromLatin1(cle) + QLatin1Char('=');
    const QString attendu = local ? nom + UTF8_Encode_System(*local) : nom;
    // Every value is percent-encoded: "&" and "=" only part the keys.
    QStringList parties = requete.split(QLatin1Char('&'));
    for (QString& partie : parties) {
        const bool premiere = partie.startsWith(QLatin1Char('?'));
        const QStringView paire = QStringView(partie).mid(premiere ? 1 : 0);
        if (local ? paire == attendu : paire.startsWith(attendu))
            partie = (premiere ? QStringLiteral("?") : QString()) + nom + UTF8_Encode_System(web);
    }
    return parties.join(QLatin1Char('&'));
}

// The record in the buffer as the import of the row writes it (empty when the import passes the row
// over); the buffer is put back as it was.
QByteArray imageImportee(const FamilleSynchro& f, const LigneListeWeb& ligne) {
    const QByteArray avant = ImageTampon(f);
    for (const ChampImporte& c : f.champsImportes)
        EcrireTexte(c.champ.donnees, c.champ.taille, CelluleListe(ligne, c.colonne));
    QString raison;
    const QByteArray apres = !f.importer || f.importer(ligne, raison) ? ImageTampon(f) : QByteArray();
    RemettreTampon(f, avant);
    return apres;
}

}  // namespace

std::vector<BtrAnnexe> TextesCoupes(const FamilleSynchro& f, const LigneListeWeb& ligne) {
    std::vector<BtrAnnexe> t;
    std::vector<const char*> coupes;
    for (const ChampImporte& c : f.champsImportes) {
        const QString texte = CelluleListe(ligne, c.colonne);
        if (tientEntier(c, texte)) continue;
        coupes.push_back(c.champ.donnees);
        t.push_back({PositionDansEnreg(f, c.champ.donnees), uint16_t(c.champ.taille), texte});
    }
    for (const FamilleSynchro::TexteDeduit& d : f.textesDeduits) {
        if (std::none_of(coupes.begin(), coupes.end(), [&](const char* champ) { return dansPlage(champ, d.plage); }))
            continue;
        t.push_back({PositionDansEnreg(f, d.plage.donnees), uint16_t(d.plage.taille), CelluleListe(ligne, d.colonne)});
    }
    return t;
}

std::vector<BtrAnnexe> TextesARetirer(const FamilleSynchro& f, const std::vector<BtrAnnexe>& gardes,
                                      const std::vector<BtrAnnexe>& annexes) {
    std::vector<BtrAnnexe> retirer;
    for (const BtrAnnexe& g : gardes)
        if ((champDe(f, g) || deduitDe(f, g)) && std::none_of(annexes.begin(), annexes.end(), [&](const BtrAnnexe& a) {
                return memePlage(a, g.position, g.longueur);
            }))
            retirer.push_back(g);
    return retirer;
}

void LoggerCoupes(const FamilleSynchro& f, const std::vector<BtrAnnexe>& textes, const QString& code,
                  const LigneListeWeb& ligne, const QString& quoi) {
    const QString entite = QString::fromLatin1(f.entite);
    for (const BtrAnnexe& a : textes) {
        const ChampImporte* c = champDe(f, a);
        if (!c) continue;
        const int n = nbCaracteres(a.texte);
        const QString comment = n > c->champ.taille
                                    ? QStringLiteral("value longer than its field")
                                    : QStringLiteral("value with characters outside the record's code page");
        Log(entite + QStringLiteral(": ") + comment + QStringLiteral(", ") + quoi + QStringLiteral(" (IdQD: [") +
            TrimBlancs(code) + QStringLiteral("] IdWeb: [") + TexteCourtPourLog(CelluleListe(ligne, f.colonneIdWeb)) +
            QStringLiteral("]): ") + QString::fromLatin1(c->balise) + QStringLiteral(", ") + QString::number(n) +
            QStringLiteral(" character(s), field of ") + QString::number(c->champ.taille));
    }
}

bool LireTextesIci(const FamilleSynchro& f, int16_t base, int16_t station, const QString& code, const char* cle,
                   std::vector<BtrAnnexe>& annexes) {
    annexes.clear();
    if (f.champsImportes.empty() && f.textesDeduits.empty()) return true;
    const PositionBlock& bloc = PosBlk(base, station - 1, f.noFichier);
    const int16_t st = BtrLireAnnexes(bloc.data(), annexes);
    if (st == 0) {
        ecarterHorsChamp(f, bloc.data(), code, annexes);
        return true;
    }
    BtrStatus = st;
    QString k = CleCode(f, code);
    ErreurBTrieve(base, f.noFichier, k, source(cle));
    return false;
}

bool EcrireTextes(const FamilleSynchro& f, int16_t base, int16_t station, const QString& code, const char* cle,
                  const std::vector<BtrAnnexe>& ecrire, const std::vector<BtrAnnexe>& retirer) {
    PositionBlock& bloc = PosBlk(base, station - 1, f.noFichier);
    const auto un = [&](const BtrAnnexe& a, const QString* texte) {
        OublierStatutSignale();
        const int16_t st = BtrEcrireAnnexe(bloc.data(), a.position, a.longueur, texte);
        if (st == 0) return true;
        BtrStatus = st;
        EcritureSynchroRefusee(base, station, f.noFichier, CleCode(f, code), cle);
        return false;
    };
    for (const BtrAnnexe& a : retirer)
        if (!un(a, nullptr)) return false;
    for (const BtrAnnexe& a : ecrire)
        if (!un(a, &a.texte)) return false;
    return true;
}

std::optional<TextesEnreg> LireTextesLus(const FamilleSynchro& f, int16_t base, int16_t station, const char* cle) {
    TextesEnreg t;
    if (!LireTextesIci(f, base, station, f.code(), cle, t.annexes)) return std::nullopt;
    if (!t.annexes.empty()) t.stocke = ImageTampon(f);
    return t;
}

QString RequeteEntiere(const FamilleSynchro& f, QString requete, const TextesEnreg& t) {
    // The buffer's field still holds the cut of its kept text.
    const auto tientSaCoupe = [](const ChampImporte& c, const BtrAnnexe& a) {
        return imageChamp(c.champ.taille, a.texte) == QByteArray(c.champ.donnees, c.champ.taille);
    };
    for (const BtrAnnexe& a : t.annexes) {
        if (const ChampImporte* c = champDe(f, a); c && c->balise) {
            if (!tientSaCoupe(*c, a)) continue;
            const QString local = TrimBlancs(LireTexte(c->champ.donnees, c->champ.taille));
            requete = remplacerValeur(requete, c->balise, local.isEmpty() ? nullptr : &local, a.texte);
        } else if (const FamilleSynchro::TexteDeduit* d = deduitDe(f, a)) {
            // Only while the buffer's fields hold what the import wrote: the stored record does,
            // and the fields it comes from whose web text is kept (one at least: the text is kept
            // for a cut field) still hold their cut. A text that outlived a change of its fields
            // would otherwise go over the local change.
            if (t.stocke.size() < a.position + a.longueur ||
                std::memcmp(d->plage.donnees, t.stocke.constData() + a.position, size_t(a.longueur)) != 0)
                continue;
            int coupesTenues = 0;
            bool changee = false;
            for (const BtrAnnexe& g : t.annexes) {
                const ChampImporte* c = champDe(f, g);
                if (!c || !dansPlage(c->champ.donnees, d->plage)) continue;
                if (tientSaCoupe(*c, g))
                    ++coupesTenues;
                else
                    changee = true;
            }
            if (changee || coupesTenues == 0) continue;
            requete = remplacerValeur(requete, d->balise, nullptr, a.texte);
        }
    }
    return requete;
}

std::optional<QString> RequeteEntiereParCode(const FamilleSynchro& f, int16_t base, int16_t station,
                                             const QString& requete, const char* cle) {
    const std::optional<TextesEnreg> t = lireTextesParCode(f, base, station, cle);
    if (!t) return std::nullopt;
    return RequeteEntiere(f, requete, *t);
}

void ApprendreTextesWeb(const FamilleSynchro& f, int16_t base, int16_t station, const LigneListeWeb& ligne,
                        const char* cle) {
    std::vector<BtrAnnexe> candidats = TextesCoupes(f, ligne);
    const QByteArray image = ImageTampon(f);
    const auto tient = [&](const BtrAnnexe& a) {
        return a.position + a.longueur <= image.size() &&
               imageChamp(a.longueur, a.texte) == image.mid(a.position, a.longueur);
    };
    std::vector<const BtrAnnexe*> champs;
    for (const BtrAnnexe& a : candidats)
        if (champDe(f, a) && tient(a)) champs.push_back(&a);
    if (champs.empty()) return;
    // A worked-out text goes with the fields it comes from, when one of them holds the web's cut and
    // its whole range holds what the import of the row writes there: the web's text is worked out
    // from every field of the range, and one changed here (not cut, so with no text of its own)
    // would otherwise get the web's text sent over its change.
    const QByteArray importee = f.textesDeduits.empty() ? QByteArray() : imageImportee(f, ligne);
    const auto plageImportee = [&](const BtrAnnexe& a) {
        return a.position + a.longueur <= importee.size() &&
               importee.mid(a.position, a.longueur) == image.mid(a.position, a.longueur);
    };
    std::vector<BtrAnnexe> aGarder;
    for (const BtrAnnexe& a : candidats) {
        if (champDe(f, a) ? !tient(a)
                          : !plageImportee(a) || std::none_of(champs.begin(), champs.end(), [&](const BtrAnnexe* c) {
                                return c->position >= a.position && c->position < a.position + a.longueur;
                            }))
            continue;
        aGarder.push_back(a);
    }
    const QString code = f.code();
    // Written on the stored record as it is in the buffer; one changed meanwhile is left to the next run.
    QString k = CleCode(f, code);
    BTRieve(base, BtrOp::GetEqual, k, 0, f.noFichier, station, source(cle));
    const bool meme = BtrStatus == 0 && ImageTampon(f) == image;
    RemettreTampon(f, image);
    if (!meme) return;
    std::vector<BtrAnnexe> gardes;
    if (!LireTextesIci(f, base, station, code, cle, gardes)) return;
    aGarder.erase(std::remove_if(aGarder.begin(), aGarder.end(),
                                 [&](const BtrAnnexe& a) {
                                     return std::any_of(gardes.begin(), gardes.end(), [&](const BtrAnnexe& g) {
                                         return memePlage(g, a.position, a.longueur);
                                     });
                                 }),
                  aGarder.end());
    if (aGarder.empty()) return;
    TransactionEnregistrements transaction;
    if (!EcrireTextes(f, base, station, code, cle, aGarder, {})) return;
    if (const int16_t st = transaction.valider(); st != 0) {
        BtrStatus = st;
        EcritureSynchroRefusee(base, station, f.noFichier, k, cle);
        return;
    }
    LoggerCoupes(f, aGarder, code, ligne, QStringLiteral("kept whole on the web again from its list"));
}

std::function<bool(const LigneListeWeb&)> LibelleWebDiffere(int colonne, QString (*libelleEnvoye)(), TexteEnreg champ) {
    return [colonne, libelleEnvoye, champ](const LigneListeWeb& l) {
        const QString cellule = CelluleListe(l, colonne);
        const QString web = TrimBlancs(cellule);
        const QString envoye = libelleEnvoye();
        if (web == envoye) return false;
        if (!champ.donnees) return true;
        // A field holding the web's text as far as it can holds the same value, blanks the web's
        // text starts with included (the queries send the web's text for it, not the stand-in of
        // a blank field).
        const QByteArray local(champ.donnees, champ.taille);
        if (imageChamp(champ.taille, cellule) == local) return false;
        return TrimBlancs(LireTexte(imageChamp(champ.taille, web).constData(), champ.taille)) != envoye;
    };
}
