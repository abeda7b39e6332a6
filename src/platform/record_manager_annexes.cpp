// The texts kept beside the records: table kr_annexe of the record's file, one row per record and
// range. The store is kept by this manager's own writes, with no trigger on the records: an update
// drops, in its own transaction, the texts whose range it changes, a delete those of its record.
// So the records' writes never run a statement on the store unless it is known sound, and a store
// that fails (damaged, dropped, replaced by another process) is rebuilt empty rather than failing
// them. Triggers the previous form of the store put on the records are taken off at open.
//
// Nothing stored is trusted: a row whose range is not inside the record, whose text is not valid
// UTF-8 or could not come in an XML answer, or is longer than any answer (alone or with the
// record's other texts), is never returned; what it holds is judged from its type and size before
// a byte of it is read. Any object on the records or the store that this program did not make
// exactly so (ObjetsConnus) is damage: the store is rebuilt, or where even that fails, the file
// goes on without texts. A call through an open that only reads changes nothing: it ignores what
// it would have mended.
//
// Whether a file keeps any text is known without reading a record: learnt once, kept up to date by
// this connection's own writes, learnt again when another connection commits (PRAGMA
// data_version moves) or a transaction is undone.
#include "platform/record_manager_internal.h"

#include "platform/http_client.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <cstring>
#include <sys/stat.h>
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

// The triggers of the store's previous form: with the table as made, its texts are sound.
constexpr const char* kAncienDeclencheurMaj =
    "CREATE TRIGGER kr_annexe_maj AFTER UPDATE OF data ON records BEGIN DELETE FROM kr_annexe WHERE id = old.id "
    "AND substr(new.data, position + 1, longueur) IS NOT substr(old.data, position + 1, longueur); END";
constexpr const char* kAncienDeclencheurSup =
    "CREATE TRIGGER kr_annexe_sup AFTER DELETE ON records BEGIN DELETE FROM kr_annexe WHERE id = old.id; END";

QString nomFichier(const File& f) { return QFileInfo(f.path).fileName(); }

// The store can be mended now: a call that may write, a writable file, and no transaction of this
// process holding it apart (a transaction that has not taken the file leaves it be).
bool modifiable(const File& f, bool ecrire) {
    return ecrire && f.pourEcrire && !f.readOnly && !f.immutable && (!reg().txn || f.inTxn);
}

bool Occupe(int rc) { return (rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_LOCKED; }

// Runs sql apart (EnApart).
int16_t ExecApart(File& f, const std::string& sql) {
    EnApart t(f);
    if (const int16_t st = t.debut()) return st;
    if (const int rc = Exec(f.db, sql.c_str()); rc != SQLITE_OK) return StatusOf(rc);
    return t.valider();
}

std::string Quote(const std::string& nom) {
    std::string q = "\"";
    for (char c : nom) q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
}

std::string Minuscules(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// PRAGMA quick_check finds nothing wrong with the file.
bool FichierSain(File& f) {
    int rc;
    sqlite3_stmt* s = Prepare(f.db, "PRAGMA quick_check(1)", &rc);
    if (!s) return false;
    rc = sqlite3_step(s);
    const auto* r = rc == SQLITE_ROW ? reinterpret_cast<const char*>(sqlite3_column_text(s, 0)) : nullptr;
    const bool sain = r && std::strcmp(r, "ok") == 0 && sqlite3_step(s) == SQLITE_DONE;
    sqlite3_finalize(s);
    return sain;
}

void DireDommage(File& f, const QString& pourquoi, const QString& suite) {
    const std::string dit = (pourquoi + suite).toStdString();
    if (f.dommageSignale == dit) return;
    f.dommageSignale = dit;
    Rapporter(QStringLiteral("Texts kept beside the records of ") + nomFichier(f) +
              QStringLiteral(": store damaged (") + pourquoi + QStringLiteral(")") + suite);
}

// Whether an object (sqlite_master's type, name, tbl_name and sql) is one this program makes:
// those of ObjetsConnus, and the indexes of the look-up by range.
bool ObjetDuProgramme(const std::vector<ObjetSchema>& connus, const std::string& type, const std::string& nom,
                      const std::string& table, const std::string& sql) {
    return EstIndexDePlage(type, nom, table, sql) ||
           std::any_of(connus.begin(), connus.end(),
                       [&](const ObjetSchema& o) { return o.type == type && o.nom == nom && o.sql == sql; });
}

// Looks at every object on the records or the store, whatever the letter case of its name or of
// the table it is on: sound (no store, or the table as made), the previous form (its triggers
// taken off, its texts kept), or anything else: rebuilt (every foreign object dropped, a key index
// of another text made again, the texts lost, one line); where even that fails, or when the call
// may not write, ignored (one line). force: the store is damaged whatever its objects look like
// (why); illisible: SQLite itself calls it damaged, its tree is not dropped. Returns a status only
// when the look itself was refused (busy; the state stays unknown).
int16_t Controler(File& f, bool ecrire, const char* force = nullptr, bool illisible = false,
                  bool* reconstruit = nullptr) {
    if (reconstruit) *reconstruit = false;
    int rc;
    sqlite3_stmt* s = Prepare(f.db, "SELECT type, name, tbl_name, sql FROM sqlite_master", &rc);
    if (!s) {
        if (Occupe(rc)) return StatusOf(rc);
        f.magasin = kMagasinHorsService;
        DireDommage(f, QStringLiteral("schema unreadable"), QStringLiteral(", its texts ignored"));
        return BtrStat::Ok;
    }
    const std::vector<ObjetSchema> connus = ObjetsConnus(f.def);
    bool table = false;       // the store's table as made
    std::string typeMagasin;  // of the object named kr_annexe, whatever its case
    std::vector<std::string> anciens;
    std::vector<std::pair<std::string, std::string>> etrangers;  // type, name
    std::string recreer;                                         // key indexes of another text, made again
    const auto texte = [&](int i) {
        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
        return std::string(t ? t : "");
    };
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        const std::string type = texte(0), nom = texte(1), sur = Minuscules(texte(2)), sql = texte(3);
        const bool estMagasin = Minuscules(nom) == "kr_annexe";
        if (!estMagasin && sur != "records" && sur != "kr_annexe") continue;
        if (estMagasin) typeMagasin = type;
        if (type == "table" && Minuscules(nom) == "records") continue;              // the records themselves
        if (type == "index" && sqlite3_column_type(s, 3) == SQLITE_NULL) continue;  // part of its table
        if (ObjetDuProgramme(connus, type, nom, texte(2), sql)) {
            table = table || estMagasin;
            continue;
        }
        if (type == "trigger" && ((nom == "kr_annexe_maj" && sql == kAncienDeclencheurMaj) ||
                                  (nom == "kr_annexe_sup" && sql == kAncienDeclencheurSup))) {
            anciens.push_back(nom);
            continue;
        }
        etrangers.emplace_back(type, nom);
        if (type == "index")
            for (const ObjetSchema& o : connus)
                if (o.type == "index" && o.nom == nom) recreer += o.sql + ";";
    }
    sqlite3_finalize(s);
    if (rc != SQLITE_DONE) {
        if (Occupe(rc)) return StatusOf(rc);
        f.magasin = kMagasinHorsService;
        DireDommage(f, QStringLiteral("schema unreadable"), QStringLiteral(", its texts ignored"));
        return BtrStat::Ok;
    }

    const bool ancienneForme = anciens.size() == 2 && anciens[0] != anciens[1];
    QString pourquoi;
    if (force)
        pourquoi = QString::fromLatin1(force);
    else if (typeMagasin == "view")
        pourquoi = QStringLiteral("a view in place of the table");
    else if (!typeMagasin.empty() && !table)
        pourquoi = QStringLiteral("table of another shape");
    else if (std::any_of(etrangers.begin(), etrangers.end(), [](const auto& e) { return e.first == "trigger"; }))
        pourquoi = QStringLiteral("triggers of another text");
    else if (!etrangers.empty())
        pourquoi = QStringLiteral("an index of another program");
    else if (!anciens.empty() && typeMagasin.empty())
        pourquoi = QStringLiteral("table missing, triggers left");
    else if (!anciens.empty() && !ancienneForme)
        pourquoi = QStringLiteral("triggers of another text");

    if (pourquoi.isEmpty()) {
        f.magasin = table ? kMagasinPresent : kMagasinAbsent;
        f.dommageSignale.clear();
        // The previous form's triggers kept its texts sound; this manager's writes keep them now.
        if (ancienneForme && modifiable(f, ecrire))
            ExecApart(f, "DROP TRIGGER IF EXISTS kr_annexe_maj; DROP TRIGGER IF EXISTS kr_annexe_sup;");
        return BtrStat::Ok;
    }
    if (!modifiable(f, ecrire)) {
        f.magasin = kMagasinDouteux;
        DireDommage(f, pourquoi, QStringLiteral(", its texts ignored"));
        return BtrStat::Ok;
    }
    // Triggers first: one left on the records would run under the drops that follow. They and
    // views have no pages of their own; a table or an index does, and dropping it frees every page
    // its tree reaches: only in a file SQLite finds sound, where no tree reaches another's pages.
    std::string sansArbre, arbres;
    for (const std::string& nom : anciens) sansArbre += "DROP TRIGGER IF EXISTS " + Quote(nom) + ";";
    for (const char* type : {"trigger", "view", "index", "table"})
        for (const auto& [t, nom] : etrangers)
            if (t == type)
                (t == "trigger" || t == "view" ? sansArbre : arbres) +=
                    "DROP " + Minuscules(t) + " IF EXISTS " + Quote(nom) + ";";
    if (typeMagasin == "table" && table) arbres += "DROP TABLE IF EXISTS kr_annexe;";
    arbres += recreer;
    // Apart: a key index that cannot be made again (its keys no longer unique) leaves the foreign
    // triggers dropped all the same.
    if (!sansArbre.empty())
        if (const int16_t st = ExecApart(f, sansArbre); st == BtrStat::FileLocked) return st;
    const bool arbresSurs = !illisible && (arbres.empty() || FichierSain(f));
    const int16_t st = !arbresSurs      ? int16_t(BtrStat::IoError)
                       : arbres.empty() ? int16_t(BtrStat::Ok)
                                        : ExecApart(f, arbres);
    if (st) {
        if (st == BtrStat::FileLocked) return st;
    } else {
        f.magasin = kMagasinAbsent;
        f.textes = false;
        f.rejetsSignales.clear();
        f.dommageSignale.clear();
        if (reconstruit) *reconstruit = true;
        Rapporter(QStringLiteral("Texts kept beside the records of ") + nomFichier(f) +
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

// A store that failed under a statement (rc: dropped or changed by another process since it was
// looked at, or damaged): looked at again, and rebuilt when it is not sound or SQLite found it
// damaged.
void Remettre(File& f, bool ecrire, int rc) {
    f.magasin = kMagasinInconnu;
    f.versionVue = -1;
    const int p = rc & 0xFF;
    const bool illisible = p == SQLITE_CORRUPT || p == SQLITE_NOTADB || p == SQLITE_FORMAT || p == SQLITE_MISMATCH;
    Controler(f, ecrire, illisible ? "a store SQLite cannot read" : nullptr, illisible);
}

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
        sqlite3_value* position;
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

// The rows of a record: the sound ones handed over, the others gathered in rejets.
int16_t LireTextes(File& f, int64_t id, bool ecrire, std::vector<BtrAnnexe>& annexes, Rejets& rejets) {
    annexes.clear();
    int rc;
    // The text's type and size come from the row's header: a text is read only once its row is
    // known sound, and the record's texts together are known to fit an answer.
    sqlite3_stmt* s = Lazy(
        f, f.annexesLire,
        [] {
            return std::string(
                "SELECT position, longueur, typeof(position) = 'integer' AND typeof(longueur) = 'integer', "
                "typeof(texte) = 'blob', CASE WHEN typeof(texte) = 'blob' THEN length(texte) END "
                "FROM kr_annexe WHERE id = ?1 ORDER BY position");
        },
        &rc);
    sqlite3_stmt* t =
        s ? Lazy(
                f, f.annexeTexte,
                [] { return std::string("SELECT texte FROM kr_annexe WHERE id = ?1 AND position = ?2"); }, &rc)
          : nullptr;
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
        sqlite3_bind_int64(s, 1, id);
        // The text is read while the rows' statement holds its snapshot: the same row.
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            const int64_t pos = sqlite3_column_int64(s, 0);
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
                sqlite3_bind_int64(t, 1, id);
                sqlite3_bind_int64(t, 2, pos);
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
            rejets.lignes.push_back({id, sqlite3_value_dup(sqlite3_column_value(s, 0))});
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

// The rows gathered removed in one transaction when the call may write (else left where they
// are); one line per record, once.
void Ecarter(File& f, bool ecrire, Rejets& rejets) {
    if (rejets.enregs.empty()) return;
    bool retires = false;
    if (modifiable(f, ecrire)) {
        int rc;
        sqlite3_stmt* d = Lazy(
            f, f.annexeRetirer, [] { return std::string("DELETE FROM kr_annexe WHERE id = ?1 AND position IS ?2"); },
            &rc);
        EnApart t(f);
        if (d && t.debut() == BtrStat::Ok) {
            retires = true;
            for (const Rejets::Ligne& l : rejets.lignes) {
                Done done{d};
                sqlite3_bind_int64(d, 1, l.id);
                sqlite3_bind_value(d, 2, l.position);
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
                  nomFichier(f) + QStringLiteral(": ") + QString::number(e.n) +
                  (e.n == 1 ? QStringLiteral(" row that cannot be a text (")
                            : QStringLiteral(" rows that cannot be texts (first ")) +
                  e.premier + (retires ? QStringLiteral("), dropped") : QStringLiteral("), ignored")));
    }
}

}  // namespace

int16_t EnApart::debut() {
    propre_ = sqlite3_get_autocommit(f_.db) != 0;
    const int rc = Exec(f_.db, propre_ ? "BEGIN IMMEDIATE" : "SAVEPOINT kr_apart");
    if (rc != SQLITE_OK) return StatusOf(rc);
    ouvert_ = true;
    return BtrStat::Ok;
}

int16_t EnApart::valider() {
    if (!ouvert_) return BtrStat::Ok;
    const int rc = Exec(f_.db, propre_ ? "COMMIT" : "RELEASE kr_apart");
    if (rc != SQLITE_OK) {
        annuler();
        return StatusOf(rc);
    }
    ouvert_ = false;
    return BtrStat::Ok;
}

void EnApart::annuler() {
    if (!ouvert_) return;
    ouvert_ = false;
    if (propre_) {
        if (!sqlite3_get_autocommit(f_.db)) Exec(f_.db, "ROLLBACK");
    } else {
        Exec(f_.db, "ROLLBACK TO kr_apart");
        Exec(f_.db, "RELEASE kr_apart");
    }
    // What the store holds may have changed in what was undone.
    OublierEtatMagasin(f_);
}

void File::GarderJournal() {
    struct stat st {};
    const QByteArray journal = QFile::encodeName(path + QStringLiteral("-wal"));
    if (::stat(journal.constData(), &st) == 0 && st.st_size > 0)
        sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
}

std::string GardeSql(GardeTextes garde, int idParam) {
    switch (garde) {
        case kGardeSansMagasin:
            return " AND NOT EXISTS(SELECT 1 FROM sqlite_master WHERE name = 'kr_annexe' COLLATE NOCASE)";
        case kGardeSansTexte:
            return " AND NOT EXISTS(SELECT 1 FROM kr_annexe WHERE id = ?" + std::to_string(idParam) + ")";
        default:
            return {};
    }
}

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

// Whether the store, sound and present, holds a text (f.textes); the SQLite code when the look failed.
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

// Whether the store holds a row SQLite would read whole to walk past it: a text stored as
// characters (whose size it tells only by reading them) or longer than any answer. The rows are
// walked by their headers, never a text read; the SQLite code when the look failed.
int Demesure(File& f, bool* trouve) {
    int rc;
    sqlite3_stmt* s = Lazy(
        f, f.annexesDemesurees,
        [] {
            return std::string(
                "SELECT EXISTS(SELECT 1 FROM kr_annexe WHERE CASE WHEN typeof(texte) = 'blob' THEN length(texte) "
                ">= ?1 ELSE 1 END)");
        },
        &rc);
    if (!s) return rc;
    Done done{s};
    sqlite3_bind_int64(s, 1, kBtrAnnexeMaxOctets);
    rc = sqlite3_step(s);
    if (rc != SQLITE_ROW) return rc;
    *trouve = sqlite3_column_int(s, 0) != 0;
    return SQLITE_OK;
}

int16_t ActualiserMagasin(File& f, bool ecrire) {
    int64_t v = -1;
    if (const int16_t st = VersionDonnees(f, &v)) return st;
    if (f.magasin != kMagasinInconnu && v == f.versionVue && !(f.magasin == kMagasinDouteux && modifiable(f, ecrire)))
        return BtrStat::Ok;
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
    bool demesure = false;
    if (f.magasin == kMagasinPresent && f.textes)
        if (const int rc = Demesure(f, &demesure); rc != SQLITE_OK) {
            if (Occupe(rc)) {
                f.magasin = kMagasinInconnu;
                return StatusOf(rc);
            }
            Remettre(f, ecrire, rc);
            if (f.magasin == kMagasinInconnu) return BtrStat::IoError;
        }
    // Every read of the record's texts would read such a row whole to seek past it: the store is
    // damaged (rebuilt by dropping it, which reads no text).
    if (demesure) Controler(f, ecrire, "a text stored as characters or longer than any answer");
    f.versionVue = v;
    return BtrStat::Ok;
}

void VerifierMagasin(File& f) { ActualiserMagasin(f, true); }

void OublierTextes(File& f, int64_t id, const uint8_t* record) {
    if (f.magasin != kMagasinPresent && f.magasin != kMagasinAbsent && f.magasin != kMagasinHorsService)
        ActualiserMagasin(f, true);
    if (f.magasin != kMagasinPresent) return;
    int rc;
    sqlite3_stmt* s =
        record ? Lazy(
                     f, f.annexesChangees,
                     [] {
                         return std::string(
                             "DELETE FROM kr_annexe WHERE id = ?1 AND substr(?2, position + 1, "
                             "longueur) IS NOT substr((SELECT data FROM records WHERE id = ?1), "
                             "position + 1, longueur)");
                     },
                     &rc)
               : Lazy(
                     f, f.annexesEnreg, [] { return std::string("DELETE FROM kr_annexe WHERE id = ?1"); }, &rc);
    if (s) {
        Done done{s};
        sqlite3_bind_int64(s, 1, id);
        if (record) sqlite3_bind_blob(s, 2, record, f.def.recordLength, SQLITE_STATIC);
        rc = sqlite3_step(s);
        if (rc == SQLITE_DONE) return;
    }
    // The store failed under the write: it goes, the write goes on.
    Remettre(f, true, rc);
}

bool ReparerApresEchec(File& f) {
    const int ext = sqlite3_extended_errcode(f.db);
    const int p = ext & 0xFF;
    if (p != SQLITE_ERROR && p != SQLITE_CONSTRAINT && p != SQLITE_CORRUPT) return false;
    // A key refused as a duplicate is the common case: the look costs the schema, and what was
    // known of the store stays known unless something was dropped.
    bool reconstruit = false;
    const int16_t st = Controler(f, true, nullptr, false, &reconstruit);
    if (st != BtrStat::Ok || reconstruit) f.versionVue = -1;
    return st == BtrStat::Ok && reconstruit;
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
        if (int16_t st = ActualiserMagasin(*f, true)) return st;
        if (f->magasin != kMagasinPresent || !f->textes) return BtrStat::Ok;
        sqlite3_stmt* s = Lazy(
            *f, f->annexeExiste, [] { return std::string("SELECT 1 FROM kr_annexe WHERE id = ?1 AND position = ?2"); },
            &rc);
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
        sqlite3_stmt* s =
            texte
                ? Lazy(
                      *f, f->annexeEcrire,
                      [] {
                          return std::string(
                              "INSERT OR REPLACE INTO kr_annexe(id, position, longueur, texte) VALUES(?1, ?2, ?3, ?4)");
                      },
                      &rc)
                : Lazy(
                      *f, f->annexeRetirer,
                      [] { return std::string("DELETE FROM kr_annexe WHERE id = ?1 AND position IS ?2"); }, &rc);
        if (s) {
            Done done{s};
            sqlite3_bind_int64(s, 1, p.id);
            sqlite3_bind_int(s, 2, position);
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
        if (Occupe(rc) || essai > 0) return StatusOf(rc);
        // Dropped, changed or damaged since it was looked at: rebuilt, and once more.
        t.annuler();
        Remettre(*f, true, rc);
    }
}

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
    std::vector<uint8_t> rec(f->def.recordLength);
    std::vector<BtrAnnexe> annexes;
    Rejets rejets;
    int16_t st = BtrStat::Ok;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        const uint32_t have = uint32_t(sqlite3_column_bytes(s, 1));
        const uint32_t n = have < rec.size() ? have : uint32_t(rec.size());
        std::fill(rec.begin(), rec.end(), uint8_t(0));
        if (n) std::memcpy(rec.data(), sqlite3_column_blob(s, 1), n);
        annexes.clear();
        if (magasinVu && f->magasin == kMagasinPresent && f->textes)
            st = LireTextes(*f, sqlite3_column_int64(s, 0), ecrire, annexes, rejets);
        if (st != BtrStat::Ok || !visit(rec.data(), uint32_t(rec.size()), annexes)) {
            rc = SQLITE_DONE;
            break;
        }
    }
    sqlite3_finalize(s);
    Ecarter(*f, ecrire, rejets);
    if (st != BtrStat::Ok) return st;
    return rc == SQLITE_DONE ? int16_t(BtrStat::Ok) : StatusOf(rc);
}
