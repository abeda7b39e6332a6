/*
 * Turns a create block into a FileDef and a FileDef into the SQL objects its file is made of.
 * ParseLayout must succeed first: KeyFromRecord and FoldKey walk the KeyDef parts it builds, and
 * ObjetsDuSchema names columns and indexes by key position. ObjetsConnus adds to that list the
 * objects a file may also hold, so both forms of the texts' store are recognised.
 */
#include "platform/record_manager_schema.h"

#include "platform/cp1252.h"
#include "platform/record_manager.h"

#include <cstring>

namespace rm {

namespace {

// Little-endian: bytes 0x10 0x02 read as 0x0210, 528.
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

constexpr uint16_t kDup = 1, kModifiable = 2, kSegmented = 16, kNoCase = 1024;
// Attributes whose order we do not implement (null values, descending, non-string types):
// refused rather than kept silently wrong.
constexpr uint16_t kNullKey = 8, kDescending = 64, kExtendedType = 256, kAnyNull = 512;

}  // namespace

int16_t ParseLayout(const uint8_t* buf, uint32_t len, FileDef& out) {
    // Header fields: record length at 0, page size at 2, key count at 4, file flags at 10.
    if (!buf || len < 16) return BtrStat::DataBufferTooShort;
    FileDef d;
    d.recordLength = le16(buf);
    d.pageSize = le16(buf + 2);
    const uint16_t keyCount = le16(buf + 4);
    d.fileFlags = le16(buf + 10);
    if (d.recordLength == 0) return BtrStat::RecordLengthError;
    if (keyCount == 0 || keyCount > 119) return BtrStat::KeyCountError;

    uint32_t at = 16;
    // A key takes segment entries until one lacks kSegmented; only its first segment's flags set
    // duplicates and modifiable.
    for (int k = 0; k < keyCount; ++k) {
        KeyDef key;
        bool more = true;
        bool first = true;
        while (more) {
            // Entries ending before the key's last segment are refused as a key count error.
            if (at + 16 > len) return BtrStat::KeyCountError;
            const uint8_t* e = buf + at;
            Segment s{le16(e), le16(e + 2), le16(e + 4)};
            const uint8_t extType = e[10];
            at += 16;
            // Positions count from 1: a 4-byte segment at position 5 of an 8-byte record ends at 8
            // and passes; at position 6 it would end at 9 and be refused.
            if (s.position == 0 || s.length == 0 || uint32_t(s.position) + s.length - 1 > d.recordLength)
                return BtrStat::InvalidKeyPosition;
            if (s.flags & (kNullKey | kDescending | kAnyNull)) return BtrStat::InvalidKeyLength;
            if ((s.flags & kExtendedType) && extType != 0) return BtrStat::InvalidKeyLength;
            if (first) {
                key.duplicates = s.flags & kDup;
                key.modifiable = s.flags & kModifiable;
                first = false;
            }
            // The part's offset counts from 0, so position 5 becomes offset 4.
            key.parts.push_back({uint16_t(s.position - 1), s.length, bool(s.flags & kNoCase)});
            key.length = uint16_t(key.length + s.length);
            d.segments.push_back(s);
            more = s.flags & kSegmented;
        }
        if (key.length > kBtrMaxKeyLength) return BtrStat::InvalidKeyLength;
        d.keys.push_back(std::move(key));
    }
    // Only the bytes read are kept, so trailing unused entries of the block are dropped.
    d.layout = QByteArray(reinterpret_cast<const char*>(buf), int(at));
    // On any refusal above, out is left as it was.
    out = std::move(d);
    return BtrStat::Ok;
}

void KeyFromRecord(const KeyDef& k, const uint8_t* record, uint8_t* out) {
    for (const KeyPart& p : k.parts) {
        // out must hold k.length bytes; parts are laid end to end in key order.
        std::memcpy(out, record + p.offset, p.length);
        out += p.length;
    }
}

void FoldKey(const KeyDef& k, const uint8_t* key, uint8_t* out) {
    for (const KeyPart& p : k.parts) {
        if (p.foldCase)
            for (int i = 0; i < p.length; ++i) out[i] = FoldCp1252(key[i]);
        else
            std::memcpy(out, key, p.length);
        key += p.length;
        out += p.length;
    }
}

std::vector<ObjetSchema> ObjetsDuSchema(const FileDef& def) {
    // AUTOINCREMENT: a record id is never given twice, so a position that names a deleted
    // record can never land on a newcomer.
    std::vector<ObjetSchema> v{
        {"table", "kr_file", "CREATE TABLE kr_file(format INTEGER NOT NULL, layout BLOB NOT NULL)"}};
    std::string records =
        "CREATE TABLE records(id INTEGER PRIMARY KEY AUTOINCREMENT, ver INTEGER NOT NULL, data BLOB NOT NULL";
    for (size_t i = 0; i < def.keys.size(); ++i) {
        const std::string n = std::to_string(i);
        records += ", k" + n + " BLOB NOT NULL";
        // A key with duplicates gets s<i> beside k<i>, giving equal keys a place in the index.
        if (def.keys[i].duplicates) records += ", s" + n + " INTEGER NOT NULL";
    }
    v.push_back({"table", "records", records + ")"});
    for (size_t i = 0; i < def.keys.size(); ++i) {
        const std::string n = std::to_string(i);
        // Duplicates are indexed on (k<i>, s<i>) without uniqueness; other keys get a unique index
        // on k<i> alone.
        if (def.keys[i].duplicates)
            v.push_back({"index", "key" + n, "CREATE INDEX key" + n + " ON records(k" + n + ", s" + n + ")"});
        else
            v.push_back({"index", "key" + n, "CREATE UNIQUE INDEX key" + n + " ON records(k" + n + ")"});
    }
    return v;
}

std::string SchemaSql(const FileDef& def) {
    std::string sql;
    for (const ObjetSchema& o : ObjetsDuSchema(def)) sql += o.sql + ";";
    return sql;
}

std::vector<ObjetSchema> ObjetsConnus(const FileDef& def) {
    std::vector<ObjetSchema> v = ObjetsDuSchema(def);
    // Both store forms share the name kr_annexe, so matching needs type, name and SQL together.
    v.push_back({"table", "sqlite_sequence", "CREATE TABLE sqlite_sequence(name,seq)"});
    v.push_back({"table", "kr_annexe", kAnnexeTableSql});
    v.push_back({"table", "kr_annexe", kAnnexeAncienneTableSql});
    return v;
}

}  // namespace rm
