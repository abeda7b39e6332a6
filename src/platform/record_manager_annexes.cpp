// The texts kept beside the records: table kr_annexe of the record's file, one row per record and
// range, read and written here; what the store as a whole is and how it is mended is in
// record_manager_store.cpp.
//
// Nothing stored is trusted: a row whose range is not inside the record, whose text is not valid
// UTF-8 or could not come in an XML answer, or is longer than any answer (alone or with the
// record's other texts), is never returned; what it holds is judged from its type and size before
// a byte of it is read. Such a row costs itself alone: dropped by a call that may write (one
// transaction for the rows a read met, one line per record), set aside in memory by one that only
// reads.
#include "platform/record_manager_internal.h"

#include <QStringDecoder>

#include <algorithm>
#include <cstring>
#include <utility>

namespace rm {

namespace {

bool IsUtf8(const char* p, qsizetype n, QString* out) {
    QStringDecoder d(QStringConverter::Utf8,
                     QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    *out = d.decode(QByteArrayView(p, n));
    return !d.hasError();
}

// Rows that cannot be texts, removed together once read (a transaction per read, not per row).
struct Rejets {
    struct Ligne {
        int64_t id;
        sqlite3_value* position;  // the row's key (its position in the store's previous form)
        bool ancien;              // read in the store's previous form
    };
    struct Enreg {
        int64_t id;
        int64_t n;
        QString premier;  // the first one's range and reason
    };
    std::vector<Ligne> lignes;
    std::vector<Enreg> enregs;
    Rejets() = default;
    Rejets(const Rejets&) = delete;
    Rejets& operator=(const Rejets&) = delete;
    ~Rejets() {
        for (Ligne& l : lignes) sqlite3_value_free(l.position);
    }
};

// The row of a record and position, in the store's form: its key at ?1 (the previous form's id
// and position at ?1 and ?2).
void LierCle(sqlite3_stmt* s, bool ancien, int64_t id, int64_t position) {
    if (ancien) {
        sqlite3_bind_int64(s, 1, id);
        sqlite3_bind_int64(s, 2, position);
    } else {
        sqlite3_bind_int64(s, 1, AnnexeCle(id, position));
    }
}

// The rows of a record: the sound ones handed over, the others gathered in rejets.
int16_t LireTextes(File& f, int64_t id, bool ecrire, std::vector<BtrAnnexe>& annexes, Rejets& rejets) {
    annexes.clear();
    const bool ancien = f.magasinAncien;
    // No text is kept for a record whose id cannot key one, in either form: the carrying over
    // leaves such rows out.
    if (!AnnexeIdAdmis(id)) return BtrStat::Ok;
    int rc;
    File::RequetesAnnexes& q = f.annexes[ancien];
    // The text's type and size come from the row's header, and the range's length is read only
    // when it is a number: a text is read only once its row is known sound, and the record's texts
    // together are known to fit an answer. Column 0 places the row (the position, or the key).
    sqlite3_stmt* s = Lazy(
        f, q.lire,
        [ancien] {
            return std::string(
                ancien ? "SELECT position, longueur, typeof(position) = 'integer' AND typeof(longueur) = "
                         "'integer', typeof(texte) = 'blob', CASE WHEN typeof(texte) = 'blob' THEN "
                         "length(texte) END FROM kr_annexe WHERE id = ?1 ORDER BY position"
                       : "SELECT cle, CASE WHEN typeof(longueur) = 'integer' THEN longueur END, "
                         "typeof(longueur) = 'integer', typeof(texte) = 'blob', CASE WHEN typeof(texte) = "
                         "'blob' THEN length(texte) END FROM kr_annexe WHERE cle BETWEEN ?1 AND ?2 ORDER BY cle");
        },
        &rc);
    sqlite3_stmt* t =
        !s ? nullptr
           : Lazy(
                 f, q.texte,
                 [ancien] {
                     return std::string(ancien ? "SELECT texte FROM kr_annexe WHERE id = ?1 AND position = ?2"
                                               : "SELECT texte FROM kr_annexe WHERE cle = ?1");
                 },
                 &rc);
    if (!s || !t) {
        if (Occupe(rc)) return StatusOf(rc);
        Remettre(f, ecrire, rc);
        return BtrStat::Ok;  // a store that cannot be read has nothing to give
    }
    const size_t avant = rejets.lignes.size();
    Rejets::Enreg signal{id, 0, {}};
    int64_t total = 0;
    {
        Done done{s};
        if (ancien) {
            sqlite3_bind_int64(s, 1, id);
        } else {
            sqlite3_bind_int64(s, 1, AnnexeCle(id, 0));
            sqlite3_bind_int64(s, 2, AnnexeCle(id, 65535));
        }
        // The text is read while the rows' statement holds its snapshot: the same row.
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            const int64_t pos = sqlite3_column_int64(s, 0) - (ancien ? 0 : AnnexeCle(id, 0));
            const int64_t lng = sqlite3_column_int64(s, 1);
            const int64_t taille = sqlite3_column_int64(s, 4);
            const int64_t longueurEnreg = f.def.recordLength;
            QString pourquoi;
            QString texte;
            if (!sqlite3_column_int(s, 2))
                pourquoi = QStringLiteral("range not stored as numbers");
            else if (pos < 0 || lng < 1 || pos >= longueurEnreg || lng > longueurEnreg - pos)
                pourquoi = QStringLiteral("range outside the record of ") + QString::number(longueurEnreg) +
                           QStringLiteral(" bytes");
            else if (!sqlite3_column_int(s, 3))
                pourquoi = QStringLiteral("text not stored as bytes");
            else if (taille >= kBtrAnnexeMaxOctets)
                pourquoi = QStringLiteral("text of ") + QString::number(taille) +
                           QStringLiteral(" bytes, longer than any answer");
            else if (taille >= kBtrAnnexeMaxOctets - total)
                pourquoi = QStringLiteral("texts of the record together longer than any answer");
            else {
                Done lu{t};
                LierCle(t, ancien, id, pos);
                rc = sqlite3_step(t);
                if (rc != SQLITE_ROW) {
                    if (rc == SQLITE_DONE) rc = SQLITE_CORRUPT;  // the same snapshot lost the row
                    break;
                }
                if (sqlite3_column_type(t, 0) != SQLITE_BLOB || sqlite3_column_bytes(t, 0) != taille)
                    pourquoi = QStringLiteral("text not stored as bytes");
                else if (!IsUtf8(static_cast<const char*>(sqlite3_column_blob(t, 0)), qsizetype(taille), &texte))
                    pourquoi = QStringLiteral("text not valid UTF-8");
                else if (!BtrAnnexeAdmise(texte))
                    pourquoi = QStringLiteral("text holding a character no answer can carry");
            }
            if (pourquoi.isEmpty()) {
                total += taille;
                annexes.push_back({uint16_t(pos), uint16_t(lng), std::move(texte)});
                continue;
            }
            if (signal.n++ == 0)
                signal.premier = QStringLiteral("bytes ") + QString::number(pos) + QLatin1Char('+') +
                                 QString::number(lng) + QStringLiteral(": ") + pourquoi;
            rejets.lignes.push_back({id, sqlite3_value_dup(sqlite3_column_value(s, 0)), ancien});
        }
    }
    if (rc != SQLITE_DONE) {
        for (size_t i = avant; i < rejets.lignes.size(); ++i) sqlite3_value_free(rejets.lignes[i].position);
        rejets.lignes.resize(avant);
        annexes.clear();
        if (Occupe(rc)) return StatusOf(rc);
        Remettre(f, ecrire, rc);
        return BtrStat::Ok;
    }
    if (signal.n) rejets.enregs.push_back(std::move(signal));
    return BtrStat::Ok;
}

// One row, in the store's form (LierCle).
sqlite3_stmt* Retirer(File& f, int* rc) {
    const bool ancien = f.magasinAncien;
    return Lazy(
        f, f.annexes[ancien].retirer,
        [ancien] {
            return std::string(ancien ? "DELETE FROM kr_annexe WHERE id = ?1 AND position = ?2"
                                      : "DELETE FROM kr_annexe WHERE cle = ?1");
        },
        rc);
}

// The rows gathered removed in one transaction when the call may write (else left where they
// are); one line per record, once.
void Ecarter(File& f, bool ecrire, Rejets& rejets) {
    if (rejets.enregs.empty()) return;
    bool retires = false;
    const bool ancien = f.magasinAncien;
    // Rows read in a form the store no longer has (carried over by a call made meanwhile) are left.
    const bool memeForme = std::all_of(rejets.lignes.begin(), rejets.lignes.end(),
                                       [&](const Rejets::Ligne& l) { return l.ancien == ancien; });
    if (Modifiable(f, ecrire) && memeForme) {
        int rc;
        sqlite3_stmt* d = Retirer(f, &rc);
        EnApart t(f);
        if (d && t.debut() == BtrStat::Ok) {
            retires = true;
            for (const Rejets::Ligne& l : rejets.lignes) {
                Done done{d};
                // The row's key as it was read: in the previous form, a position of any type.
                if (ancien) sqlite3_bind_int64(d, 1, l.id);
                sqlite3_bind_value(d, ancien ? 2 : 1, l.position);
                if (sqlite3_step(d) != SQLITE_DONE) {
                    retires = false;
                    break;
                }
            }
            retires = retires && t.valider() == BtrStat::Ok;
        }
    }
    for (const Rejets::Enreg& e : rejets.enregs) {
        if (!retires && !f.rejetsSignales.insert(e.id).second) continue;
        Rapporter(QStringLiteral("Texts kept beside record ") + QString::number(e.id) + QStringLiteral(" of ") +
                  NomFichier(f) + QStringLiteral(": ") + QString::number(e.n) +
                  (e.n == 1 ? QStringLiteral(" row that cannot be a text (")
                            : QStringLiteral(" rows that cannot be texts (first ")) +
                  e.premier + (retires ? QStringLiteral("), dropped") : QStringLiteral("), ignored")));
    }
}

}  // namespace

}  // namespace rm

using namespace rm;

bool BtrAnnexeAdmise(const QString& texte) {
    if (texte.size() * 3 >= kBtrAnnexeMaxOctets && texte.toUtf8().size() >= kBtrAnnexeMaxOctets) return false;
    const qsizetype n = texte.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = texte[i].unicode();
        if (u < 0x20 && u != '\t' && u != '\n' && u != '\r') return false;
        if (u == 0xFFFE || u == 0xFFFF) return false;
        if (QChar::isHighSurrogate(u)) {
            if (i + 1 >= n || !QChar::isLowSurrogate(texte[i + 1].unicode())) return false;
            ++i;
        } else if (QChar::isLowSurrogate(u)) {
            return false;
        }
    }
    return true;
}

namespace {
int16_t EcrireAnnexe(File* f, Pos& p, uint16_t position, uint16_t longueur, const QString* texte);
}  // namespace

int16_t BtrEcrireAnnexe(const void* posBlock, uint16_t position, uint16_t longueur, const QString* texte) {
    RapportsEnAttente rapports;
    Pos p;
    File* f = LiveFile(posBlock, p);
    if (!f) return BtrStat::FileNotOpen;
    const int16_t st = EcrireAnnexe(f, p, position, longueur, texte);
    if (st != BtrStat::Ok) TransactionDefaite(*f, st);
    return st;
}

namespace {
int16_t EcrireAnnexe(File* f, Pos& p, uint16_t position, uint16_t longueur, const QString* texte) {
    if (p.readOnly || f->readOnly) return BtrStat::AccessDenied;
    if (p.state != kOnRecord) return BtrStat::InvalidPositioning;
    if (longueur == 0 || uint32_t(position) + longueur > f->def.recordLength) return BtrStat::DataBufferTooShort;
    if (texte && !BtrAnnexeAdmise(*texte)) return BtrStat::DataBufferTooShort;
    // A record whose id cannot key a text has none: it is taken and not kept, as where the store
    // cannot be rebuilt.
    if (!AnnexeIdAdmis(p.id)) return BtrStat::Ok;
    int rc;
    if (!texte) {
        // Nothing to remove writes nothing (no lock, no commit).
        if (int16_t st = ActualiserMagasin(*f, true)) return st;
        if (f->magasin != kMagasinPresent || !f->textes) return BtrStat::Ok;
        const bool ancien = f->magasinAncien;
        sqlite3_stmt* s = Lazy(
            *f, f->annexes[ancien].existe,
            [ancien] {
                return std::string(ancien ? "SELECT 1 FROM kr_annexe WHERE id = ?1 AND position = ?2"
                                          : "SELECT 1 FROM kr_annexe WHERE cle = ?1");
            },
            &rc);
        if (!s) return StatusOf(rc);
        Done done{s};
        LierCle(s, ancien, p.id, position);
        rc = sqlite3_step(s);
        if (rc == SQLITE_DONE) return BtrStat::Ok;
        if (rc != SQLITE_ROW) return StatusOf(rc);
    }
    Call c{*f, p, nullptr, nullptr, nullptr, 0, 0};
    if (int16_t st = StartWrite(c)) return st;
    if (int16_t st = Touch(*f)) return st;
    const QByteArray utf8 = texte ? texte->toUtf8() : QByteArray();
    for (int essai = 0;; ++essai) {
        // The record's version, the store and the text under one lock: no other write lands
        // between the look and the text.
        EnApart t(*f);
        if (int16_t st = t.debut()) return st;
        // The record as this block read it: a text for a newer version could stand for other bytes.
        if (int16_t st = CheckUnchanged(c, nullptr)) return st;
        if (int16_t st = ActualiserMagasin(*f, true)) return st;
        if (!texte && f->magasin != kMagasinPresent) return t.valider();
        // A store that cannot even be rebuilt keeps no text: the file goes on without (said once).
        if (f->magasin == kMagasinHorsService) return t.valider();
        if (texte && f->magasin == kMagasinAbsent) {
            if (int16_t st = ExecApart(*f, kAnnexeTableSql)) return st;
            f->magasin = kMagasinPresent;
        }
        if (f->magasin != kMagasinPresent) return BtrStat::IoError;
        // A store left in its previous form (its carrying over failed, or waits for a call outside
        // a transaction) takes the text in that form: the carrying over takes it with the others.
        const bool ancien = f->magasinAncien;
        File::RequetesAnnexes& q = f->annexes[ancien];
        // The row of the same key is replaced, and only it: a unique index of another program that
        // the look has not seen or could not drop refuses the write rather than take another text
        // with it.
        sqlite3_stmt* s =
            texte ? Lazy(
                        *f, q.ecrire,
                        [ancien] {
                            return std::string(
                                ancien ? "INSERT INTO kr_annexe(id, position, longueur, texte) VALUES(?1, ?2, ?3, "
                                         "?4) ON CONFLICT(id, position) DO UPDATE SET longueur = excluded.longueur, "
                                         "texte = excluded.texte"
                                       : "INSERT INTO kr_annexe(cle, longueur, texte) VALUES(?1, ?3, ?4) ON "
                                         "CONFLICT(cle) DO UPDATE SET longueur = excluded.longueur, texte = "
                                         "excluded.texte");
                        },
                        &rc)
                  : Retirer(*f, &rc);
        if (s) {
            Done done{s};
            LierCle(s, ancien, p.id, position);
            if (texte) {
                sqlite3_bind_int(s, 3, longueur);
                sqlite3_bind_blob(s, 4, utf8.constData(), int(utf8.size()), SQLITE_STATIC);
            }
            rc = sqlite3_step(s);
        }
        if (rc == SQLITE_DONE) {
            if (texte)
                f->textes = true;
            else if (AuMoinsUnTexte(*f) != SQLITE_OK)
                f->versionVue = -1;
            return t.valider();
        }
        // Why is kept: SQLite may have undone the caller's transaction under it.
        if (Panne(rc) || essai > 0) return Refus(*f, rc);
        // Dropped, changed or damaged since it was looked at: rebuilt, and once more.
        t.annuler();
        Remettre(*f, true, rc);
    }
}
}  // namespace

int16_t BtrLireAnnexes(const void* posBlock, std::vector<BtrAnnexe>& annexes) {
    RapportsEnAttente rapports;
    annexes.clear();
    Pos p;
    File* f = LiveFile(posBlock, p);
    if (!f) return BtrStat::FileNotOpen;
    if (p.state != kOnRecord) return BtrStat::InvalidPositioning;
    const bool ecrire = !p.readOnly;
    if (int16_t st = ActualiserMagasin(*f, ecrire)) return st;
    if (f->magasin != kMagasinPresent || !f->textes) return BtrStat::Ok;
    Rejets rejets;
    const int16_t st = LireTextes(*f, p.id, ecrire, annexes, rejets);
    Ecarter(*f, ecrire, rejets);
    return st;
}

int16_t BtrAnnexesPresentes(const void* posBlock, bool* presentes) {
    RapportsEnAttente rapports;
    if (presentes) *presentes = false;
    Pos p;
    File* f = LiveFile(posBlock, p);
    if (!f) return BtrStat::FileNotOpen;
    if (int16_t st = ActualiserMagasin(*f, !p.readOnly)) return st;
    if (presentes) *presentes = f->magasin == kMagasinPresent && f->textes;
    return BtrStat::Ok;
}

int16_t BtrForEachRecordAnnexes(
    const void* posBlock,
    const std::function<bool(const uint8_t* data, uint32_t length, const std::vector<BtrAnnexe>& annexes)>& visit) {
    RapportsEnAttente rapports;
    Pos p;
    File* f = LiveFile(posBlock, p);
    if (!f) return BtrStat::FileNotOpen;
    const bool ecrire = !p.readOnly;
    // A store that cannot be looked at (busy) gives the records without texts rather than none.
    const bool magasinVu = ActualiserMagasin(*f, ecrire) == BtrStat::Ok;
    int rc;
    // Its own statement: the visitor may call the record manager meanwhile.
    sqlite3_stmt* s = Prepare(f->db, "SELECT id, data FROM records ORDER BY id", &rc);
    if (!s) return StatusOf(rc);
    std::vector<BtrAnnexe> annexes;
    Rejets rejets;
    int16_t lu = BtrStat::Ok;
    const int16_t st = VisiterEnregistrements(*f, s, 1, [&](sqlite3_stmt* ligne, const uint8_t* d, uint32_t n) {
        annexes.clear();
        if (magasinVu && f->magasin == kMagasinPresent && f->textes)
            lu = LireTextes(*f, sqlite3_column_int64(ligne, 0), ecrire, annexes, rejets);
        return lu == BtrStat::Ok && visit(d, n, annexes);
    });
    sqlite3_finalize(s);
    Ecarter(*f, ecrire, rejets);
    return lu != BtrStat::Ok ? lu : st;
}
