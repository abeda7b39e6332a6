// The texts kept beside the records: table kr_annexe of the record's file, one row per record and
// range. The store is kept by this manager's own writes, with no trigger on the records: an update
// drops, in its own transaction, the texts whose range it changes, a delete those of its record.
// So the records' writes never run a statement on the store unless it is known sound, and a store
// that fails (damaged, dropped, replaced by another process) is rebuilt empty rather than failing
// them. Triggers the previous form of the store put on the records are taken off at open.
//
// Nothing stored is trusted: a row whose range is not inside the record, whose text is not valid
// UTF-8 or could not come in an XML answer, or is longer than any answer, is never returned.
//
// Whether a file keeps any text is known without reading a record: learnt once, kept up to date by
// this connection's own writes, learnt again when another connection commits (PRAGMA
// data_version moves) or a transaction is undone.
#include "platform/record_manager_internal.h"

#include "platform/http_client.h"

#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <cstring>
#include <utility>

static_assert(kBtrAnnexeMaxOctets <= TailleMaxReponse, "a kept text is no longer than an answer");

namespace rm {

namespace {

std::function<void(const QString&)>& crochetRapport() {
    static std::function<void(const QString&)> f;
    return f;
}
std::vector<QString>& rapportsEnAttente() {
    static std::vector<QString> v;
    return v;
}
int g_profondeur = 0;

// The store as this manager makes it, and as SQLite keeps its text.
constexpr const char* kTableSql =
    "CREATE TABLE kr_annexe(id INTEGER NOT NULL, position INTEGER NOT NULL, longueur INTEGER NOT NULL, "
    "texte BLOB NOT NULL, PRIMARY KEY(id, position)) WITHOUT ROWID";
// The triggers of the store's previous form: with the table as above, its texts are sound.
constexpr const char* kAncienDeclencheurMaj =
    "CREATE TRIGGER kr_annexe_maj AFTER UPDATE OF data ON records BEGIN DELETE FROM kr_annexe WHERE id = old.id "
    "AND substr(new.data, position + 1, longueur) IS NOT substr(old.data, position + 1, longueur); END";
constexpr const char* kAncienDeclencheurSup =
    "CREATE TRIGGER kr_annexe_sup AFTER DELETE ON records BEGIN DELETE FROM kr_annexe WHERE id = old.id; END";

QString nomFichier(const File& f) { return QFileInfo(f.path).fileName(); }

// The store can be mended now: a writable file, and no transaction of this process holding it
// apart (a transaction that has not taken the file leaves it be).
bool modifiable(const File& f) { return !f.readOnly && !f.immutable && (!reg().txn || f.inTxn); }

// Runs sql in a transaction of its own, or a savepoint of the one the file is in.
int16_t ExecApart(File& f, const std::string& sql) {
    const bool dedans = f.inTxn;
    int rc = Exec(f.db, dedans ? "SAVEPOINT kr_magasin" : "BEGIN IMMEDIATE");
    if (rc != SQLITE_OK) return StatusOf(rc);
    rc = Exec(f.db, sql.c_str());
    if (rc == SQLITE_OK) rc = Exec(f.db, dedans ? "RELEASE kr_magasin" : "COMMIT");
    if (rc != SQLITE_OK) {
        if (dedans) {
            Exec(f.db, "ROLLBACK TO kr_magasin");
            Exec(f.db, "RELEASE kr_magasin");
        } else {
            Exec(f.db, "ROLLBACK");
        }
        return StatusOf(rc);
    }
    return BtrStat::Ok;
}

std::string Quote(const std::string& nom) {
    std::string q = "\"";
    for (char c : nom) q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
}

// Looks at the store's objects: sound (absent, or the table as made), the previous form (its
// triggers taken off, its texts kept), or anything else (rebuilt: every object dropped, the texts
// lost, one line). Read-only, a store that is not sound is ignored (one line). Returns a status
// only when the look itself failed (the state stays unknown).
int16_t Controler(File& f, bool* reconstruit = nullptr) {
    if (reconstruit) *reconstruit = false;
    int rc;
    sqlite3_stmt* s = Prepare(f.db,
                              "SELECT type, name, coalesce(sql, '') FROM sqlite_master WHERE name = 'kr_annexe' "
                              "OR (type = 'trigger' AND tbl_name IN ('records', 'kr_annexe'))",
                              &rc);
    if (!s) return StatusOf(rc);
    std::string typeTable, sqlTable;
    std::vector<std::pair<std::string, std::string>> declencheurs;  // name, sql
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        const std::string type = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        const std::string nom = reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
        const std::string sql = reinterpret_cast<const char*>(sqlite3_column_text(s, 2));
        if (type == "trigger")
            declencheurs.emplace_back(nom, sql);
        else {
            typeTable = type;
            sqlTable = sql;
        }
    }
    sqlite3_finalize(s);
    if (rc != SQLITE_DONE) return StatusOf(rc);

    const bool tableSaine = typeTable == "table" && sqlTable == kTableSql;
    std::sort(declencheurs.begin(), declencheurs.end());
    const bool ancienneForme = declencheurs.size() == 2 && declencheurs[0].second == kAncienDeclencheurMaj &&
                               declencheurs[1].second == kAncienDeclencheurSup;
    QString pourquoi;
    if (typeTable.empty() && !declencheurs.empty())
        pourquoi = QStringLiteral("table missing, triggers left");
    else if (typeTable == "view")
        pourquoi = QStringLiteral("a view in place of the table");
    else if (!typeTable.empty() && !tableSaine)
        pourquoi = QStringLiteral("table of another shape");
    else if (!declencheurs.empty() && !ancienneForme)
        pourquoi = QStringLiteral("triggers of another text");

    if (pourquoi.isEmpty()) {
        f.magasin = tableSaine ? kMagasinPresent : kMagasinAbsent;
        // The previous form's triggers kept its texts sound; this manager's writes keep them now.
        if (ancienneForme && modifiable(f))
            ExecApart(f, "DROP TRIGGER IF EXISTS kr_annexe_maj; DROP TRIGGER IF EXISTS kr_annexe_sup;");
        return BtrStat::Ok;
    }
    if (!modifiable(f)) {
        if (f.magasin != kMagasinDouteux)
            Rapporter(QStringLiteral("Texts kept beside the records of ") + nomFichier(f) +
                      QStringLiteral(": store damaged (") + pourquoi + QStringLiteral("), its texts ignored"));
        f.magasin = kMagasinDouteux;
        return BtrStat::Ok;
    }
    std::string sql;
    for (const auto& [nom, texte] : declencheurs) sql += "DROP TRIGGER IF EXISTS " + Quote(nom) + ";";
    if (typeTable == "table")
        sql += "DROP TABLE kr_annexe;";
    else if (typeTable == "view")
        sql += "DROP VIEW kr_annexe;";
    else if (typeTable == "index")
        sql += "DROP INDEX kr_annexe;";
    if (const int16_t st = ExecApart(f, sql)) return st;
    f.magasin = kMagasinAbsent;
    f.textes = false;
    f.rejetsSignales.clear();
    if (reconstruit) *reconstruit = true;
    Rapporter(QStringLiteral("Texts kept beside the records of ") + nomFichier(f) +
              QStringLiteral(": store rebuilt (") + pourquoi + QStringLiteral("), its texts lost"));
    return BtrStat::Ok;
}

template <typename MakeSql>
sqlite3_stmt* Prepare1(File& f, sqlite3_stmt*& slot, MakeSql sql, int* rc) {
    *rc = SQLITE_OK;
    if (!slot) slot = Prepare(f.db, sql, rc);
    return slot;
}

// A store that failed under a statement (dropped or changed by another process since it was
// looked at): looked at again, so rebuilt when it is not sound.
void Remettre(File& f) {
    f.magasin = kMagasinInconnu;
    f.versionVue = -1;
    Controler(f);
}

bool IsUtf8(const char* p, qsizetype n, QString* out) {
    QStringDecoder d(QStringConverter::Utf8,
                     QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    *out = d.decode(QByteArrayView(p, n));
    return !d.hasError();
}

// The rows of a record, the sound ones handed over, the others reported once and removed when the
// file can be written.
int16_t LireTextes(File& f, int64_t id, std::vector<BtrAnnexe>& annexes) {
    annexes.clear();
    int rc;
    sqlite3_stmt* s = Prepare1(
        f, f.annexesLire,
        "SELECT position, longueur, typeof(position) = 'integer' AND typeof(longueur) = 'integer', "
        "typeof(texte) = 'blob', length(texte), CASE WHEN typeof(texte) = 'blob' AND length(texte) < ?2 THEN texte END "
        "FROM kr_annexe WHERE id = ?1 ORDER BY position",
        &rc);
    if (!s) {
        Remettre(f);
        return BtrStat::Ok;  // a store that cannot be read has nothing to give
    }
    struct Rejet {
        sqlite3_value* position;
        QString pourquoi;
        QString plage;
    };
    std::vector<Rejet> rejets;
    {
        Done done{s};
        sqlite3_bind_int64(s, 1, id);
        sqlite3_bind_int64(s, 2, kBtrAnnexeMaxOctets);
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            const int64_t pos = sqlite3_column_int64(s, 0);
            const int64_t lng = sqlite3_column_int64(s, 1);
            const QString plage = QString::number(pos) + QLatin1Char('+') + QString::number(lng);
            QString pourquoi;
            QString texte;
            if (!sqlite3_column_int(s, 2))
                pourquoi = QStringLiteral("range not stored as numbers");
            else if (pos < 0 || lng < 1 || pos + lng > f.def.recordLength)
                pourquoi = QStringLiteral("range outside the record of ") + QString::number(f.def.recordLength) +
                           QStringLiteral(" bytes");
            else if (!sqlite3_column_int(s, 3))
                pourquoi = QStringLiteral("text not stored as bytes");
            else if (sqlite3_column_int64(s, 4) >= kBtrAnnexeMaxOctets)
                pourquoi = QStringLiteral("text of ") + QString::number(sqlite3_column_int64(s, 4)) +
                           QStringLiteral(" bytes, longer than any answer");
            else if (!IsUtf8(static_cast<const char*>(sqlite3_column_blob(s, 5)), sqlite3_column_bytes(s, 5), &texte))
                pourquoi = QStringLiteral("text not valid UTF-8");
            else if (!BtrAnnexeAdmise(texte))
                pourquoi = QStringLiteral("text holding a character no answer can carry");
            if (pourquoi.isEmpty()) {
                annexes.push_back({uint16_t(pos), uint16_t(lng), std::move(texte)});
                continue;
            }
            rejets.push_back({sqlite3_value_dup(sqlite3_column_value(s, 0)), pourquoi, plage});
        }
    }
    if (rc != SQLITE_DONE) {
        for (Rejet& r : rejets) sqlite3_value_free(r.position);
        annexes.clear();
        if ((rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_LOCKED) return BtrStat::FileLocked;
        Remettre(f);
        return BtrStat::Ok;
    }
    for (Rejet& r : rejets) {
        bool retire = false;
        if (modifiable(f)) {
            sqlite3_stmt* d =
                Prepare1(f, f.annexeRetirer, "DELETE FROM kr_annexe WHERE id = ?1 AND position IS ?2", &rc);
            if (d) {
                Done done{d};
                sqlite3_bind_int64(d, 1, id);
                sqlite3_bind_value(d, 2, r.position);
                retire = sqlite3_step(d) == SQLITE_DONE;
            }
        }
        const auto cle = std::make_pair(id, int(sqlite3_value_int64(r.position)));
        const bool dejaDit = std::find(f.rejetsSignales.begin(), f.rejetsSignales.end(), cle) != f.rejetsSignales.end();
        if (!retire && !dejaDit) f.rejetsSignales.push_back(cle);
        if (!dejaDit)
            Rapporter(QStringLiteral("Text kept beside record ") + QString::number(id) + QStringLiteral(" of ") +
                      nomFichier(f) + QStringLiteral(", bytes ") + r.plage + QStringLiteral(": ") + r.pourquoi +
                      (retire ? QStringLiteral(", dropped") : QStringLiteral(", ignored")));
        sqlite3_value_free(r.position);
    }
    return BtrStat::Ok;
}

}  // namespace

// How many commits other connections have made to the file (SQLite's data_version): it never
// moves for this process's own writes, all its opens of a path sharing one connection.
int16_t VersionDonnees(File& f, int64_t* v) {
    int rc = SQLITE_OK;
    if (!f.versionDonnees) f.versionDonnees = Prepare(f.db, "PRAGMA data_version", &rc);
    if (!f.versionDonnees) return StatusOf(rc);
    Done done{f.versionDonnees};
    rc = sqlite3_step(f.versionDonnees);
    if (rc != SQLITE_ROW) return StatusOf(rc);
    *v = sqlite3_column_int64(f.versionDonnees, 0);
    return BtrStat::Ok;
}

void Rapporter(const QString& ligne) { rapportsEnAttente().push_back(ligne); }

RapportsEnAttente::RapportsEnAttente() { ++g_profondeur; }
RapportsEnAttente::~RapportsEnAttente() {
    if (--g_profondeur > 0 || rapportsEnAttente().empty()) return;
    const std::vector<QString> lignes = std::exchange(rapportsEnAttente(), {});
    if (const auto& f = crochetRapport())
        for (const QString& l : lignes) f(l);
}

// Whether the store, sound and present, holds a text (f.textes); a status when the look failed.
int16_t AuMoinsUnTexte(File& f) {
    int rc;
    sqlite3_stmt* s = Prepare1(f, f.annexeExiste2, "SELECT EXISTS(SELECT 1 FROM kr_annexe)", &rc);
    if (s) {
        Done done{s};
        rc = sqlite3_step(s);
        if (rc == SQLITE_ROW) {
            f.textes = sqlite3_column_int(s, 0) != 0;
            return BtrStat::Ok;
        }
    }
    return StatusOf(rc);
}

int16_t ActualiserMagasin(File& f) {
    int64_t v = -1;
    if (const int16_t st = VersionDonnees(f, &v)) return st;
    if (f.magasin != kMagasinInconnu && v == f.versionVue) return BtrStat::Ok;
    if (const int16_t st = Controler(f)) {
        f.magasin = kMagasinInconnu;
        return st;
    }
    f.textes = false;
    if (f.magasin == kMagasinPresent)
        if (const int16_t st = AuMoinsUnTexte(f)) {
            f.magasin = kMagasinInconnu;
            return st;
        }
    f.versionVue = v;
    return BtrStat::Ok;
}

void VerifierMagasin(File& f) { ActualiserMagasin(f); }

void OublierTextes(File& f, int64_t id, const uint8_t* record) {
    if (f.magasin != kMagasinPresent && f.magasin != kMagasinAbsent) Remettre(f);
    if (f.magasin != kMagasinPresent) return;
    int rc;
    sqlite3_stmt* s =
        record ? Prepare1(f, f.annexesChangees,
                          "DELETE FROM kr_annexe WHERE id = ?1 AND substr(?2, position + 1, longueur) IS NOT "
                          "substr((SELECT data FROM records WHERE id = ?1), position + 1, longueur)",
                          &rc)
               : Prepare1(f, f.annexesEnreg, "DELETE FROM kr_annexe WHERE id = ?1", &rc);
    if (s) {
        Done done{s};
        sqlite3_bind_int64(s, 1, id);
        if (record) sqlite3_bind_blob(s, 2, record, f.def.recordLength, SQLITE_STATIC);
        rc = sqlite3_step(s);
        if (rc == SQLITE_DONE) return;
    }
    // The store failed under the write: it goes, the write goes on.
    Remettre(f);
}

bool ReparerApresEchec(File& f) {
    const int ext = sqlite3_extended_errcode(f.db);
    if (ext != SQLITE_ERROR && ext != SQLITE_CONSTRAINT_TRIGGER) return false;
    f.magasin = kMagasinInconnu;
    f.versionVue = -1;
    bool reconstruit = false;
    return Controler(f, &reconstruit) == BtrStat::Ok && reconstruit;
}

}  // namespace rm

using namespace rm;

void SetBtrRapport(std::function<void(const QString& ligne)> rapport) { crochetRapport() = std::move(rapport); }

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

int16_t BtrEcrireAnnexe(const void* posBlock, uint16_t position, uint16_t longueur, const QString* texte) {
    RapportsEnAttente rapports;
    Pos p;
    File* f = LiveFile(posBlock, p);
    if (!f) return BtrStat::FileNotOpen;
    if (p.readOnly || f->readOnly) return BtrStat::AccessDenied;
    if (p.state != kOnRecord) return BtrStat::InvalidPositioning;
    if (longueur == 0 || uint32_t(position) + longueur > f->def.recordLength) return BtrStat::DataBufferTooShort;
    if (texte && !BtrAnnexeAdmise(*texte)) return BtrStat::DataBufferTooShort;
    int rc;
    if (!texte) {
        // Nothing to remove writes nothing (no lock, no commit).
        if (int16_t st = ActualiserMagasin(*f)) return st;
        if (f->magasin != kMagasinPresent || !f->textes) return BtrStat::Ok;
        sqlite3_stmt* s = Prepare1(*f, f->annexeExiste, "SELECT 1 FROM kr_annexe WHERE id = ?1 AND position = ?2", &rc);
        if (!s) return StatusOf(rc);
        Done done{s};
        sqlite3_bind_int64(s, 1, p.id);
        sqlite3_bind_int(s, 2, position);
        rc = sqlite3_step(s);
        if (rc == SQLITE_DONE) return BtrStat::Ok;
        if (rc != SQLITE_ROW) return StatusOf(rc);
    }
    Call c{*f, p, nullptr, nullptr, nullptr, 0, 0};
    if (int16_t st = StartWrite(c)) return st;
    if (int16_t st = Touch(*f)) return st;
    // The record as this block read it: a text for a newer version could stand for other bytes.
    if (int16_t st = CheckUnchanged(c, nullptr)) return st;
    for (int essai = 0;; ++essai) {
        if (int16_t st = ActualiserMagasin(*f)) return st;
        if (f->magasin == kMagasinDouteux) Remettre(*f);
        if (!texte && f->magasin != kMagasinPresent) return BtrStat::Ok;
        if (texte && f->magasin == kMagasinAbsent) {
            if (int16_t st = ExecApart(*f, kTableSql)) return st;
            f->magasin = kMagasinPresent;
        }
        if (f->magasin != kMagasinPresent) return BtrStat::IoError;
        sqlite3_stmt* s =
            texte ? Prepare1(*f, f->annexeEcrire,
                             "INSERT OR REPLACE INTO kr_annexe(id, position, longueur, texte) VALUES(?1, ?2, ?3, ?4)",
                             &rc)
                  : Prepare1(*f, f->annexeRetirer, "DELETE FROM kr_annexe WHERE id = ?1 AND position IS ?2", &rc);
        if (s) {
            Done done{s};
            const QByteArray utf8 = texte ? texte->toUtf8() : QByteArray();
            sqlite3_bind_int64(s, 1, p.id);
            sqlite3_bind_int(s, 2, position);
            if (texte) {
                sqlite3_bind_int(s, 3, longueur);
                sqlite3_bind_blob(s, 4, utf8.constData(), int(utf8.size()), SQLITE_STATIC);
            }
            rc = sqlite3_step(s);
            if (rc == SQLITE_DONE) {
                if (texte)
                    f->textes = true;
                else
                    AuMoinsUnTexte(*f);
                return BtrStat::Ok;
            }
        }
        const int primaire = rc & 0xFF;
        if (primaire != SQLITE_ERROR || essai > 0) return StatusOf(rc);
        // Dropped or changed by another process since it was looked at: rebuilt, and once more.
        Remettre(*f);
    }
}

int16_t BtrLireAnnexes(const void* posBlock, std::vector<BtrAnnexe>& annexes) {
    RapportsEnAttente rapports;
    annexes.clear();
    Pos p;
    File* f = LiveFile(posBlock, p);
    if (!f) return BtrStat::FileNotOpen;
    if (p.state != kOnRecord) return BtrStat::InvalidPositioning;
    if (int16_t st = ActualiserMagasin(*f)) return st;
    if (f->magasin != kMagasinPresent || !f->textes) return BtrStat::Ok;
    return LireTextes(*f, p.id, annexes);
}

int16_t BtrAnnexesPresentes(const void* posBlock, bool* presentes) {
    RapportsEnAttente rapports;
    if (presentes) *presentes = false;
    Pos p;
    File* f = LiveFile(posBlock, p);
    if (!f) return BtrStat::FileNotOpen;
    if (int16_t st = ActualiserMagasin(*f)) return st;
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
    if (int16_t st = ActualiserMagasin(*f)) return st;
    int rc;
    // Its own statement: the visitor may call the record manager meanwhile.
    sqlite3_stmt* s = Prepare(f->db, "SELECT id, data FROM records ORDER BY id", &rc);
    if (!s) return StatusOf(rc);
    std::vector<uint8_t> rec(f->def.recordLength);
    std::vector<BtrAnnexe> annexes;
    int16_t st = BtrStat::Ok;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        const uint32_t have = uint32_t(sqlite3_column_bytes(s, 1));
        const uint32_t n = have < rec.size() ? have : uint32_t(rec.size());
        std::fill(rec.begin(), rec.end(), uint8_t(0));
        if (n) std::memcpy(rec.data(), sqlite3_column_blob(s, 1), n);
        annexes.clear();
        if (f->magasin == kMagasinPresent && f->textes) st = LireTextes(*f, sqlite3_column_int64(s, 0), annexes);
        if (st != BtrStat::Ok || !visit(rec.data(), uint32_t(rec.size()), annexes)) {
            rc = SQLITE_DONE;
            break;
        }
    }
    sqlite3_finalize(s);
    if (st != BtrStat::Ok) return st;
    return rc == SQLITE_DONE ? int16_t(BtrStat::Ok) : StatusOf(rc);
}
