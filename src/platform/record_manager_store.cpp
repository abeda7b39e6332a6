// The texts' store as a whole: what the file holds beside the records, looked at when another
// connection committed (PRAGMA data_version moves), and mended at the cost of what is damaged.
//
// The store is kept by this manager's own writes, with no trigger on the records: an update drops,
// in its own transaction, the texts whose range it changes, a delete those of its record. So the
// records' writes never run a statement on the store unless it is known sound, and a store that
// refuses them (damaged, dropped, replaced by another process) is rebuilt empty rather than failing
// them. A fault of the machine is not the store's: a record's write whose texts cannot be dropped
// for a full disk, an I/O error or a lock fails as the disk would fail it, undone with its texts.
//
// The store's earlier forms keep their texts: the triggers the oldest put on the records are taken
// off, and the previous form is carried into the present one (record_manager_carry_over.cpp).
//
// Damage costs what it touches. An object that can change a text or what the store answers (a
// trigger on the records or the store, a view or a table of another shape in the store's place)
// costs the store: it is rebuilt, or where even that fails, the file goes on without texts. An
// index cannot change a row a read returns, whatever its shape: one on the store is dropped by a
// call that may write (a unique one could refuse a write of a text), the texts staying, or where
// the drop fails, left, and the text it refuses is refused (never written over another); one on the
// records is left as it is, unless it is in the way of the program's own objects (a key index's
// name under another text: made again; one that refuses the program's write: dropped, the write
// made again). A single row that cannot be a text is the reads' business (record_manager_annexes.cpp):
// it costs itself alone. The look reads the schema and whether any text is kept, never the rows:
// it costs the same however many texts the file keeps. A call through an open that only reads
// changes nothing: it ignores what it would have mended.
#include "platform/record_manager_internal.h"

#include "platform/http_client.h"

#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <tuple>
#include <unordered_set>
#include <utility>

static_assert(kBtrAnnexeMaxOctets <= TailleMaxReponse, "a kept text is no longer than an answer");

namespace rm {

namespace {

// The triggers of the store's previous form: with the table as made, its texts are sound.
constexpr const char* kAncienDeclencheurMaj =
    "CREATE TRIGGER kr_annexe_maj AFTER UPDATE OF data ON records BEGIN DELETE FROM kr_annexe WHERE id = old.id "
    "AND substr(new.data, position + 1, longueur) IS NOT substr(old.data, position + 1, longueur); END";
constexpr const char* kAncienDeclencheurSup =
    "CREATE TRIGGER kr_annexe_sup AFTER DELETE ON records BEGIN DELETE FROM kr_annexe WHERE id = old.id; END";

// PRAGMA quick_check on the file: SQLITE_OK when it finds nothing wrong, SQLITE_CORRUPT with its
// first finding in *constat, else SQLite's code (and words) for why it could not look.
int VerifierFichier(File& f, QString* constat = nullptr) {
    int rc;
    sqlite3_stmt* s = Prepare(f.db, "PRAGMA quick_check(1)", &rc);
    if (s) {
        rc = sqlite3_step(s);
        if (rc == SQLITE_ROW) {
            const auto* r = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
            const std::string dit = r ? r : "";
            if (dit == "ok") {
                rc = sqlite3_step(s) == SQLITE_DONE ? SQLITE_OK : SQLITE_CORRUPT;
            } else {
                rc = SQLITE_CORRUPT;
                if (constat)
                    *constat = QStringLiteral("the file is damaged: ") +
                               QString::fromUtf8(dit.c_str()).simplified();  // its findings span lines
            }
        }
    }
    if (rc != SQLITE_OK && constat && constat->isEmpty()) *constat = QString::fromUtf8(sqlite3_errmsg(f.db));
    sqlite3_finalize(s);
    return rc;
}

bool FichierSain(File& f) { return VerifierFichier(f) == SQLITE_OK; }

void DireDommage(File& f, const QString& pourquoi, const QString& suite) {
    const std::string dit = (pourquoi + suite).toStdString();
    if (f.dommageSignale == dit) return;
    f.dommageSignale = dit;
    Rapporter(QStringLiteral("Texts kept beside the records of ") + NomFichier(f) +
              QStringLiteral(": store damaged (") + pourquoi + QStringLiteral(")") + suite);
}

bool ObjetConnu(const std::vector<ObjetSchema>& connus, const std::string& type, const std::string& nom,
                const std::string& sql) {
    return std::any_of(connus.begin(), connus.end(),
                       [&](const ObjetSchema& o) { return o.type == type && o.nom == nom && o.sql == sql; });
}

// Trees dropped (an index or a table frees every page its tree reaches): only in a file SQLite finds
// sound, where no tree reaches another's pages.
int16_t DropArbres(File& f, const std::string& sql) {
    if (sql.empty()) return BtrStat::Ok;
    if (!FichierSain(f)) return BtrStat::IoError;
    return ExecApart(f, sql);
}

// Key indexes found under another text, made again as the file's keys define them; the texts stay.
// One that cannot be made (its keys no longer unique) is said once and not tried again by this
// connection.
void RefaireCles(File& f, const std::vector<std::pair<std::string, std::string>>& cles) {
    if (cles.empty() || f.clesEssayees) return;
    std::string sql, noms;
    for (const auto& [nom, creer] : cles) {
        sql += SqlSupprimer("index", nom) + creer + ";";
        noms += (noms.empty() ? "" : ", ") + nom;
    }
    const int16_t st = DropArbres(f, sql);
    if (st == BtrStat::FileLocked) return;  // another program writing: tried at the next look
    const QString quoi = QStringLiteral("Records of ") + NomFichier(f) + QStringLiteral(": key index ") +
                         QString::fromStdString(noms) + QStringLiteral(" of another text ");
    // No room: the file is sound, tried again at the next look (said once).
    if (st == BtrStat::DiskFull) {
        if (!std::exchange(f.clesSansPlace, true))
            Rapporter(quoi + QStringLiteral("left for now: the disk is full (status 18)"));
        return;
    }
    const bool fait = st == BtrStat::Ok;
    f.clesEssayees = !fait;
    if (fait)
        RapporterQuandTenu(f, quoi + QStringLiteral("made again"));
    else
        Rapporter(quoi + QStringLiteral("left, it cannot be made again"));
}

// The store made this build's own, its texts kept: the indexes of another program on it dropped,
// in one transaction (one line), and the previous form carried over (Reporter). Only in a file
// SQLite finds sound: an index's or the previous form's tree is dropped. What fails for any other
// reason than a lock (a full disk, an I/O error, a damaged file) changes nothing and costs no text:
// said once, with its cause, the store used as it stands (the previous form read and written in that
// form), and not tried again by this process: a carrying over may copy hundreds of megabytes.
// *fait: something was dropped or carried over. A status only when the lock was refused, or
// kARevoir when the store changed since it was looked at.
int16_t Mender(File& f, const std::vector<std::string>& surMagasin, bool* fait) {
    const bool index = !surMagasin.empty() && !f.indexLaisses;
    const bool report = PeutReporter(f);
    if (!index && !report) return BtrStat::Ok;
    // Another connection writing (its own carrying over, which may hold the lock for seconds): the
    // store is used as it stands for now, the previous form read in that form, without a look at
    // the file or a wait for the lock, and a later call tries again.
    if (sqlite3_get_autocommit(f.db)) {
        sqlite3_busy_timeout(f.db, 0);
        const int verrou = Exec(f.db, "BEGIN IMMEDIATE");
        sqlite3_busy_timeout(f.db, kBusyWaitMs);
        if (Occupe(verrou)) return BtrStat::Ok;
        if (verrou == SQLITE_OK) Exec(f.db, "ROLLBACK");
    }
    // A walk's snapshot would hold the trees the drops free.
    f.dropCursors();
    const QString fichier = QStringLiteral("Texts kept beside the records of ") + NomFichier(f);
    QString pourquoi;
    const int sain = VerifierFichier(f, &pourquoi);
    if (Occupe(sain)) return StatusOf(sain);
    if (index) {
        std::string sql, noms;
        for (const std::string& nom : surMagasin) {
            sql += SqlSupprimer("index", nom);
            noms += (noms.empty() ? "" : ", ") + nom;
        }
        int rc = sain;
        if (rc == SQLITE_OK) {
            EnApart t(f);
            if (t.debut() != BtrStat::Ok) {
                rc = t.echec();
                pourquoi = QString::fromStdString(t.mots());
            } else if ((rc = Exec(f.db, sql.c_str())) != SQLITE_OK) {
                pourquoi = QString::fromUtf8(sqlite3_errmsg(f.db));
            } else if (t.valider() != BtrStat::Ok) {
                rc = t.echec();
                pourquoi = QString::fromStdString(t.mots());
            }
        }
        if (Occupe(rc)) return StatusOf(rc);
        const QString quoi = (surMagasin.size() == 1 ? QStringLiteral(": index ") : QStringLiteral(": indexes ")) +
                             QString::fromStdString(noms) + QStringLiteral(" of another program on the store ");
        if (rc == SQLITE_OK) {
            f.aMender = false;
            if (fait) *fait = true;
            Rapporter(fichier + quoi + QStringLiteral("dropped, its texts kept"));
        } else {
            f.indexLaisses = true;
            Rapporter(fichier + quoi + QStringLiteral("left (") + pourquoi + QStringLiteral("), its texts kept"));
        }
    }
    if (!report) return BtrStat::Ok;
    return ReporterMagasin(f, sain, pourquoi, fait);
}

// Looks at every object on the records or the store, whatever the letter case of its name or of
// the table it is on: sound (no store, or the table as made in either form, with any index beside
// it: when the call may write, those on the store dropped and the previous form carried over, or
// left as they are where that fails: Mender), the oldest form (its triggers taken off, its texts
// kept), or damaged: rebuilt (every foreign object of the store and trigger on the records dropped,
// the texts lost, one line); where even that fails, or when the call may not write, ignored (one
// line). force: the store is damaged whatever its objects look like (why); illisible: SQLite itself
// calls it damaged, its tree is not dropped. reconstruit: something was dropped or carried over.
// Returns a status only when the look itself was refused (busy; the state stays unknown), or
// kARevoir when what it saw changed before it could mend it.
int16_t ControlerUneFois(File& f, bool ecrire, const char* force, bool illisible, bool* reconstruit) {
    if (reconstruit) *reconstruit = false;
    f.magasinAncien = false;
    f.aMender = false;
    int rc;
    sqlite3_stmt* s = Prepare(f.db, "SELECT type, name, tbl_name, sql, rootpage FROM sqlite_master", &rc);
    if (!s) {
        if (Occupe(rc)) return StatusOf(rc);
        f.magasin = kMagasinHorsService;
        DireDommage(f, QStringLiteral("schema unreadable"), QStringLiteral(", its texts ignored"));
        return BtrStat::Ok;
    }
    const std::vector<ObjetSchema> connus = ObjetsConnus(f.def);
    bool table = false;                   // the store's table as made
    bool ancienne = false;                // in its previous form
    std::string typeMagasin;              // of the object named kr_annexe, whatever its case
    std::vector<std::string> surMagasin;  // indexes of another program on the store
    // The trees of the schema's objects, the store's own apart: a store on another object's tree
    // (a schema edited behind SQLite's back) would read that object's rows and write into them.
    int64_t racineMagasin = 0;
    std::vector<int64_t> racines{1};  // the schema's own
    std::vector<std::string> anciens;
    std::vector<std::pair<std::string, std::string>> etrangers;  // type, name
    std::vector<std::pair<std::string, std::string>> cles;       // key indexes of another text: name, SQL as made
    const auto texte = [&](int i) {
        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
        return std::string(t ? t : "");
    };
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        const std::string type = texte(0), nom = texte(1), sur = Minuscules(texte(2)), sql = texte(3);
        const bool estMagasin = Minuscules(nom) == "kr_annexe";
        if (const int64_t r = sqlite3_column_int64(s, 4); r > 0) {
            if (estMagasin && type == "table")
                racineMagasin = r;
            else
                racines.push_back(r);
        }
        if (!estMagasin && sur != "records" && sur != "kr_annexe") continue;
        if (estMagasin) typeMagasin = type;
        if (type == "table" && Minuscules(nom) == "records") continue;              // the records themselves
        if (type == "index" && sqlite3_column_type(s, 3) == SQLITE_NULL) continue;  // part of its table
        if (ObjetConnu(connus, type, nom, sql)) {
            if (estMagasin) {
                table = true;
                ancienne = sql == kAnnexeAncienneTableSql;
            }
            continue;
        }
        if (type == "index" && sur == "kr_annexe" && !estMagasin) {
            // An index cannot change a row a read returns (a unique one could refuse or replace a
            // write, and only a write): it goes alone, the texts stay. Under a key index's name,
            // that key index is made again in its place.
            surMagasin.push_back(nom);
            for (const ObjetSchema& o : connus)
                if (o.type == "index" && o.nom == Minuscules(nom)) cles.emplace_back(nom, o.sql);
            continue;
        }
        if (type == "index" && sur == "records" && !estMagasin) {
            // Another build's look-up index, a report tool's: no text depends on it.
            for (const ObjetSchema& o : connus)
                if (o.type == "index" && o.nom == Minuscules(nom)) cles.emplace_back(nom, o.sql);
            continue;
        }
        if (type == "trigger" && ((nom == "kr_annexe_maj" && sql == kAncienDeclencheurMaj) ||
                                  (nom == "kr_annexe_sup" && sql == kAncienDeclencheurSup))) {
            anciens.push_back(nom);
            continue;
        }
        etrangers.emplace_back(type, nom);
        // An index on the store under a key index's name: the key index made again in its place.
        if (type == "index")
            for (const ObjetSchema& o : connus)
                if (o.type == "index" && o.nom == Minuscules(nom)) cles.emplace_back(nom, o.sql);
    }
    sqlite3_finalize(s);
    if (rc != SQLITE_DONE) {
        if (Occupe(rc)) return StatusOf(rc);
        f.magasin = kMagasinHorsService;
        DireDommage(f, QStringLiteral("schema unreadable"), QStringLiteral(", its texts ignored"));
        return BtrStat::Ok;
    }

    const bool ancienneForme = anciens.size() == 2 && anciens[0] != anciens[1];
    // Its tree is another's: SQLite would not call it damaged, but it cannot be dropped either.
    const bool arbreEmprunte =
        racineMagasin > 0 && std::find(racines.begin(), racines.end(), racineMagasin) != racines.end();
    illisible = illisible || arbreEmprunte;
    QString pourquoi;
    if (force)
        pourquoi = QString::fromLatin1(force);
    else if (arbreEmprunte)
        pourquoi = QStringLiteral("a store SQLite cannot read");
    else if (typeMagasin == "view")
        pourquoi = QStringLiteral("a view in place of the table");
    else if (!typeMagasin.empty() && !table)
        pourquoi = QStringLiteral("table of another shape");
    else if (std::any_of(etrangers.begin(), etrangers.end(), [](const auto& e) { return e.first == "trigger"; }))
        pourquoi = QStringLiteral("triggers of another text");
    else if (!anciens.empty() && typeMagasin.empty())
        pourquoi = QStringLiteral("table missing, triggers left");
    else if (!anciens.empty() && !ancienneForme)
        pourquoi = QStringLiteral("triggers of another text");

    if (pourquoi.isEmpty()) {
        f.magasin = table ? kMagasinPresent : kMagasinAbsent;
        f.magasinAncien = table && ancienne;
        f.aMender = !surMagasin.empty();
        f.dommageSignale.clear();
        if (Modifiable(f, ecrire)) {
            // The previous form's triggers kept its texts sound; this manager's writes keep them now.
            if (ancienneForme)
                ExecApart(f, SqlSupprimer("trigger", "kr_annexe_maj") + SqlSupprimer("trigger", "kr_annexe_sup"));
            if (const int16_t st = Mender(f, surMagasin, reconstruit); st != BtrStat::Ok) return st;
            RefaireCles(f, cles);
        }
        return BtrStat::Ok;
    }
    if (!Modifiable(f, ecrire)) {
        f.magasin = kMagasinDouteux;
        DireDommage(f, pourquoi, QStringLiteral(", its texts ignored"));
        return BtrStat::Ok;
    }
    // Triggers first: one left on the records would run under the drops that follow. They and
    // views have no pages of their own; a table or an index does (DropArbres).
    std::string sansArbre, arbres;
    for (const std::string& nom : anciens) sansArbre += SqlSupprimer("trigger", nom);
    for (const char* type : {"trigger", "view", "index", "table"})
        for (const auto& [t, nom] : etrangers)
            if (t == type) (t == "trigger" || t == "view" ? sansArbre : arbres) += SqlSupprimer(t, nom);
    if (typeMagasin == "table" && table) arbres += "DROP TABLE IF EXISTS kr_annexe;";
    for (const auto& [nom, creer] : cles) arbres += SqlSupprimer("index", nom) + creer + ";";
    // Apart: a key index that cannot be made again (its keys no longer unique) leaves the foreign
    // triggers dropped all the same.
    if (!sansArbre.empty())
        if (const int16_t st = ExecApart(f, sansArbre); st == BtrStat::FileLocked) return st;
    const int16_t st = illisible ? int16_t(BtrStat::IoError) : DropArbres(f, arbres);
    if (st == BtrStat::FileLocked) return st;
    if (st == BtrStat::Ok) {
        f.magasin = kMagasinAbsent;
        f.textes = false;
        f.rejetsSignales.clear();
        f.dommageSignale.clear();
        if (reconstruit) *reconstruit = true;
        Rapporter(QStringLiteral("Texts kept beside the records of ") + NomFichier(f) +
                  QStringLiteral(": store rebuilt (") + pourquoi + QStringLiteral("), its texts lost"));
        return BtrStat::Ok;
    }
    // Not dropped (a table of a module SQLite does not have, a tree SQLite cannot walk): the file
    // goes on without texts; the records' writes meet nothing of the store.
    f.magasin = kMagasinHorsService;
    if (reconstruit) *reconstruit = !sansArbre.empty();
    DireDommage(f, pourquoi, QStringLiteral(" and cannot be rebuilt, its texts ignored"));
    return BtrStat::Ok;
}

// The look, made again when the store changed under it (another connection carried it over
// meanwhile), a few times at most: past them, as if the file were locked.
int16_t Controler(File& f, bool ecrire, const char* force = nullptr, bool illisible = false,
                  bool* reconstruit = nullptr) {
    for (int essai = 0; essai < 3; ++essai)
        if (const int16_t st = ControlerUneFois(f, ecrire, force, illisible, reconstruit); st != kARevoir) return st;
    return BtrStat::FileLocked;
}

// The indexes on the records this program did not make that can refuse one of its writes: unique
// ones after a refused key (unless the refusal names one of the file's own keys), those with an
// expression or a condition (which can fail on a record) after an error.
std::string IndexGenants(File& f, int primaire, const std::string& message) {
    const bool cle = primaire == SQLITE_CONSTRAINT;
    if (cle)
        for (size_t i = 0; i < f.def.keys.size(); ++i)
            if (!f.def.keys[i].duplicates && message == "UNIQUE constraint failed: records.k" + N(i)) return {};
    int rc;
    sqlite3_stmt* s = Prepare(f.db,
                              "SELECT m.name, m.sql, l.\"unique\", l.partial OR EXISTS(SELECT 1 FROM "
                              "pragma_index_xinfo(m.name) WHERE cid = -2) FROM sqlite_master m "
                              "JOIN pragma_index_list('records') l ON l.name = m.name WHERE m.type = 'index' AND "
                              "m.sql IS NOT NULL",
                              &rc);
    if (!s) return {};
    const std::vector<ObjetSchema> connus = ObjetsConnus(f.def);
    std::string sql;
    while (sqlite3_step(s) == SQLITE_ROW) {
        const auto* n = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        const auto* q = reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
        const std::string nom = n ? n : "";
        if (ObjetConnu(connus, "index", nom, q ? q : "") || EstIndexDePlage(nom, q ? q : "")) continue;
        if (sqlite3_column_int(s, cle ? 2 : 3)) sql += SqlSupprimer("index", nom);
    }
    sqlite3_finalize(s);
    return sql;
}

// The indexes this manager made that lost the entry of the record a write was refused on: made
// again from the records, one line. One that cannot be (its keys no longer unique, a file SQLite
// finds damaged) is said once and not tried again by this connection: the write fails as SQLite
// refused it.
bool RefaireIndexSansEntree(File& f, int64_t id) {
    if (!Modifiable(f, true)) return false;
    std::vector<std::pair<std::string, std::string>> index = IndexSansEntree(f, id);
    index.erase(std::remove_if(index.begin(), index.end(),
                               [&](const auto& i) { return f.plage.nonRefaits.count(i.first) != 0; }),
                index.end());
    if (index.empty()) return false;
    const std::vector<int16_t> st = RefaireIndex(f, index);
    std::string refaits, nonRefaits, sansPlace;
    for (size_t i = 0; i < index.size(); ++i) {
        const std::string& nom = index[i].first;
        if (st[i] == BtrStat::Ok) {
            IndexRefait(f, nom);
            refaits += (refaits.empty() ? "" : ", ") + nom;
        } else if (st[i] == BtrStat::DiskFull) {
            // No room to make it: the write is refused as the full disk it met, and the index made
            // again at a later refusal, once there is room. The file is sound.
            f.refus = SQLITE_FULL;
            sansPlace += (sansPlace.empty() ? "" : ", ") + nom;
        } else if (st[i] != BtrStat::FileLocked) {  // another program writing: tried at the next refusal
            f.plage.nonRefaits.insert(nom);
            nonRefaits += (nonRefaits.empty() ? "" : ", ") + nom;
        }
    }
    // What was made is said once it holds (inside the caller's transaction, at its commit).
    for (const auto& [noms, suite, fait] : {std::tuple{refaits, ", made again", true},
                                            {sansPlace, ", not made again: the disk is full (status 18)", false},
                                            {nonRefaits, ", it cannot be made again", false}})
        if (!noms.empty()) {
            const QString ligne = QStringLiteral("Records of ") + NomFichier(f) + QStringLiteral(": index ") +
                                  QString::fromStdString(noms) + QStringLiteral(" lost the entry of a record") +
                                  QString::fromLatin1(suite);
            if (fait)
                RapporterQuandTenu(f, ligne);
            else
                Rapporter(ligne);
        }
    return std::all_of(st.begin(), st.end(), [](int16_t s) { return s == BtrStat::Ok; });
}

}  // namespace

QString NomFichier(const File& f) { return QFileInfo(f.path).fileName(); }

bool Modifiable(const File& f, bool ecrire) {
    return ecrire && f.pourEcrire && !f.readOnly && !f.immutable && (!reg().txn || f.inTxn);
}

std::vector<int16_t> RefaireIndex(File& f, const std::vector<std::pair<std::string, std::string>>& index) {
    std::vector<int16_t> st(index.size(), BtrStat::IoError);
    if (index.empty() || !FichierSain(f)) return st;
    f.dropCursors();  // no statement of the connection may read while a tree is dropped
    ++f.writes;
    for (size_t i = 0; i < index.size(); ++i)
        st[i] = ExecApart(f, SqlSupprimer("index", index[i].first) + index[i].second + ";");
    return st;
}

bool Occupe(int rc) { return (rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_LOCKED; }

bool Panne(int rc) {
    switch (rc & 0xFF) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
        case SQLITE_FULL:
        case SQLITE_IOERR:
        case SQLITE_NOMEM:
        case SQLITE_READONLY:
        case SQLITE_CANTOPEN:
        case SQLITE_PERM:
        case SQLITE_AUTH:
        case SQLITE_INTERRUPT:
        case SQLITE_NOLFS:
        case SQLITE_PROTOCOL:
        case SQLITE_ABORT:
            return true;
        default:
            return false;
    }
}

int16_t ExecApart(File& f, const std::string& sql) {
    EnApart t(f);
    if (const int16_t st = t.debut()) return st;
    if (const int rc = Exec(f.db, sql.c_str()); rc != SQLITE_OK) return StatusOf(rc);
    return t.valider();
}

std::string SqlSupprimer(const std::string& type, const std::string& nom) {
    const std::string t = Minuscules(type);
    const char* genre = t == "table" ? "TABLE" : t == "view" ? "VIEW" : t == "trigger" ? "TRIGGER" : "INDEX";
    std::string q = "\"";
    for (char c : nom) q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return std::string("DROP ") + genre + " IF EXISTS " + q + "\";";
}

void Remettre(File& f, bool ecrire, int rc) {
    f.magasin = kMagasinInconnu;
    f.versionVue = -1;
    const int p = rc & 0xFF;
    const bool illisible = p == SQLITE_CORRUPT || p == SQLITE_NOTADB || p == SQLITE_FORMAT || p == SQLITE_MISMATCH;
    Controler(f, ecrire, illisible ? "a store SQLite cannot read" : nullptr, illisible);
}

int AuMoinsUnTexte(File& f) {
    int rc;
    sqlite3_stmt* s = Lazy(
        f, f.annexesPresentes, [] { return std::string("SELECT EXISTS(SELECT 1 FROM kr_annexe)"); }, &rc);
    if (!s) return rc;
    Done done{s};
    rc = sqlite3_step(s);
    if (rc != SQLITE_ROW) return rc;
    f.textes = sqlite3_column_int(s, 0) != 0;
    return SQLITE_OK;
}

int16_t ActualiserMagasin(File& f, bool ecrire) {
    int64_t v = -1;
    if (const int16_t st = VersionDonnees(f, &v)) return st;
    // Looked at again when another connection committed, or when this call may mend what an
    // earlier one could not (a carrying over given up by this connection is not tried again).
    const bool aMender = f.magasin == kMagasinDouteux || (f.aMender && !f.indexLaisses) || PeutReporter(f);
    if (f.magasin != kMagasinInconnu && v == f.versionVue && !(aMender && Modifiable(f, ecrire))) return BtrStat::Ok;
    if (const int16_t st = Controler(f, ecrire)) {
        f.magasin = kMagasinInconnu;
        return st;
    }
    f.textes = false;
    if (f.magasin == kMagasinPresent)
        if (const int rc = AuMoinsUnTexte(f); rc != SQLITE_OK) {
            if (Occupe(rc)) {
                f.magasin = kMagasinInconnu;
                return StatusOf(rc);
            }
            Remettre(f, ecrire, rc);
            if (f.magasin == kMagasinInconnu) return BtrStat::IoError;
        }
    f.versionVue = v;
    return BtrStat::Ok;
}

int16_t OublierTextes(File& f, int64_t id, const uint8_t* record) {
    if (f.magasin != kMagasinPresent && f.magasin != kMagasinAbsent && f.magasin != kMagasinHorsService)
        ActualiserMagasin(f, true);
    int rc = SQLITE_OK;
    for (int essai = 0; essai < 2; ++essai) {
        if (f.magasin != kMagasinPresent || !AnnexeIdAdmis(id)) return BtrStat::Ok;
        // In the form the store has: one left in its previous form is kept sound in that form.
        const bool ancien = f.magasinAncien;
        File::RequetesAnnexes& q = f.annexes[ancien];
        // The stored bytes as bytes, whatever type SQLite holds them as (a hand edit can leave them
        // text). ?2: the new bytes. ?1 and ?3: the record's keys, first and last, and ?4 its id (in
        // the previous form, ?1 its id).
        sqlite3_stmt* s =
            record ? Lazy(
                         f, q.changees,
                         [ancien] {
                             return std::string(
                                 ancien ? "DELETE FROM kr_annexe WHERE id = ?1 AND substr(?2, position + 1, longueur) "
                                          "IS NOT substr(CAST((SELECT data FROM records WHERE id = ?1) AS BLOB), "
                                          "position + 1, longueur)"
                                        : "DELETE FROM kr_annexe WHERE cle BETWEEN ?1 AND ?3 AND substr(?2, cle - ?1 + "
                                          "1, longueur) IS NOT substr(CAST((SELECT data FROM records WHERE id = ?4) "
                                          "AS BLOB), cle - ?1 + 1, longueur)");
                         },
                         &rc)
                   : Lazy(
                         f, q.enreg,
                         [ancien] {
                             return std::string(ancien ? "DELETE FROM kr_annexe WHERE id = ?1"
                                                       : "DELETE FROM kr_annexe WHERE cle BETWEEN ?1 AND ?3");
                         },
                         &rc);
        if (s) {
            Done done{s};
            if (ancien) {
                sqlite3_bind_int64(s, 1, id);
            } else {
                sqlite3_bind_int64(s, 1, AnnexeCle(id, 0));
                sqlite3_bind_int64(s, 3, AnnexeCle(id, 65535));
                if (record) sqlite3_bind_int64(s, 4, id);
            }
            if (record) sqlite3_bind_blob(s, 2, record, f.def.recordLength, SQLITE_STATIC);
            rc = sqlite3_step(s);
            if (rc == SQLITE_DONE) return BtrStat::Ok;
        }
        // A fault of the machine is none of the store's: the record's write fails, undone with its
        // texts as they were.
        if (Panne(rc)) return Refus(f, rc);
        // The store failed under the write: looked at again (an index of another program that
        // refused goes alone) and tried once more; a store that fails still goes, the write goes on.
        Remettre(f, true, rc);
    }
    Controler(f, true, "it refused the write of a record");
    return BtrStat::Ok;
}

bool ReparerApresEchec(File& f, int64_t id) {
    // The write's statement's refusal as it came (an undone savepoint since would hide it), else the
    // connection's last error.
    const bool garde = f.refus != SQLITE_OK;
    const int p = (garde ? f.refus : sqlite3_extended_errcode(f.db)) & 0xFF;
    if (p != SQLITE_ERROR && p != SQLITE_CONSTRAINT && p != SQLITE_CORRUPT) return false;
    const std::string message = garde ? f.refusMessage : sqlite3_errmsg(f.db);
    // A key refused as a duplicate is the common case: the look costs the schema, and what was
    // known of the store stays known unless something was dropped.
    bool reconstruit = false;
    const int16_t st = Controler(f, true, nullptr, false, &reconstruit);
    if (st != BtrStat::Ok || reconstruit) f.versionVue = -1;
    if (st != BtrStat::Ok || reconstruit) return st == BtrStat::Ok && reconstruit;
    if (p == SQLITE_CORRUPT) return RefaireIndexSansEntree(f, id);
    // An index of another program in the way of the write: it goes alone, the texts stay.
    // Tried until a drop fails (a file SQLite finds damaged): not at every refused write after.
    if (f.genantsEchec) return false;
    const std::string genants = IndexGenants(f, p, message);
    if (genants.empty()) return false;
    if (DropArbres(f, genants) != BtrStat::Ok) {
        f.genantsEchec = true;
        return false;
    }
    Rapporter(QStringLiteral("Records of ") + NomFichier(f) +
              QStringLiteral(": an index of another program refused a write and was dropped"));
    return true;
}

}  // namespace rm
