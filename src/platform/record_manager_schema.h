#pragma once
// Private to the record manager: a file's definition (decoded from the create block it
// was made with) and the SQL it is kept with.
#include <QByteArray>
#include <cstdint>
#include <string>
#include <vector>

namespace rm {

struct Segment {
    uint16_t position = 0;  // from 1, as given
    uint16_t length = 0;
    uint16_t flags = 0;
};

struct KeyPart {
    uint16_t offset = 0;  // in the record, from 0
    uint16_t length = 0;
    bool foldCase = false;
};

struct KeyDef {
    std::vector<KeyPart> parts;
    uint16_t length = 0;  // sum of the parts: the key buffer's size for this key
    bool duplicates = false;
    bool modifiable = true;
};

struct FileDef {
    uint16_t recordLength = 0;
    uint16_t pageSize = 0;
    uint16_t fileFlags = 0;
    std::vector<Segment> segments;
    std::vector<KeyDef> keys;
    QByteArray layout;  // the create block as kept: header and key entries in use
};

// Decodes a create block: 16-byte header, then 16 bytes per key segment. Returns 0 or
// the status that refuses it.
int16_t ParseLayout(const uint8_t* buf, uint32_t len, FileDef& out);

// The key's bytes as the caller sees them (taken from the record) and in comparison order
// (case-insensitive parts folded).
void KeyFromRecord(const KeyDef& k, const uint8_t* record, uint8_t* out);
void FoldKey(const KeyDef& k, const uint8_t* key, uint8_t* out);

// One object of a file as SQLite keeps it in its schema: type, name and creating text.
struct ObjetSchema {
    std::string type, nom, sql;
};

// The objects a file with these keys is created with: kr_file (the definition), records, and key
// i in column k<i> (BLOB, memcmp order) with its index key<i>; a key with duplicates also has
// s<i>, its place among records of equal key (insertion order).
std::vector<ObjetSchema> ObjetsDuSchema(const FileDef& def);
// Their SQL, in one script.
std::string SchemaSql(const FileDef& def);

// The texts' store, as the record manager makes it and SQLite keeps its text. A row is keyed by
// its record's id and the range's position in one integer (AnnexeCle), the table's rowid: every
// seek compares integers alone, so a text of any size, or a hostile value in any column, is read
// only by the read of its own row.
constexpr const char* kAnnexeTableSql =
    "CREATE TABLE kr_annexe(cle INTEGER PRIMARY KEY, longueur INTEGER NOT NULL, texte BLOB NOT NULL)";
// Its previous form, keyed by the record's id and the position in the tree's cells, text and all:
// one large text made every seek that compared with it read it whole. Still read by an open that
// only reads; carried into the form above by the first call that may write.
constexpr const char* kAnnexeAncienneTableSql =
    "CREATE TABLE kr_annexe(id INTEGER NOT NULL, position INTEGER NOT NULL, longueur INTEGER NOT NULL, "
    "texte BLOB NOT NULL, PRIMARY KEY(id, position)) WITHOUT ROWID";

// A row's key: the record's id times 65536 plus the range's position (a record is at most 65535
// bytes). Records whose id does not fit (none the program makes: ids count up from 1) keep no text.
constexpr int64_t kAnnexeIdMax = int64_t(1) << 47;
inline bool AnnexeIdAdmis(int64_t id) { return id >= 1 && id < kAnnexeIdMax; }
inline int64_t AnnexeCle(int64_t id, int64_t position) { return id * 65536 + position; }

// Every object this program may have made in a file of these keys, exactly as SQLite keeps it:
// ObjetsDuSchema, SQLite's own sqlite_sequence and the texts' store in either form. Any other
// trigger, view or table in the store's place is foreign: the store is rebuilt. An index on the
// records or the store cannot change a text: one on the records is left as it is, one on the store
// dropped, a key index of another text made again (record_manager_store.cpp).
std::vector<ObjetSchema> ObjetsConnus(const FileDef& def);

constexpr uint32_t kApplicationId = 0x4B52564F;  // marks a file as ours
constexpr int kFormat = 1;

}  // namespace rm
