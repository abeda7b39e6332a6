#pragma once
// The keyed record manager: one call, as the station database has always been reached.
//   op        operation code (Open 0, Insert 2, Update 3, Delete 4, Get Equal 5, Next 6,
//             Previous 7, Greater 8, Greater or Equal 9, Less 10, Less or Equal 11, First 12,
//             Last 13, Create 14, Begin transaction 19/1019, End 20, Abort 21, Get Position 22,
//             Get Direct 23, Stop 25)
//   posBlock  128 bytes owned by the caller; self-contained (a copy can be used and thrown away)
//   dataBuf   the record (or the 160-byte file definition for Create)
//   dataLen   in: buffer/record length; out: the record length on a successful read
//   keyBuf    the key value (for Open and Create: the file's path, not necessarily terminated)
//   keyLen    length of keyBuf
//   keyNum    key number (0..)
// Returns the status: 0 success, 2 I/O error, 3 file not open, 4 key not found, 5 duplicate key,
// 6 invalid key number, 7 different key number, 8 invalid positioning, 9 end of file, 12 file not
// found, 18 disk full, 22 data buffer too short, 30 not a record-manager file, 46 access denied,
// 80 record changed since it was read, 84/85 record/file locked.
//
// How the calls behave, where a caller may wonder:
// - Open: keyNum is the open mode (0 normal, -2 read-only); a read-only file opened for writing
//   gives 46. Several opens of one path share one connection, each with its own position and
//   its own identity: a block (or a copy of it) whose open was released gives 3, even while
//   another open of the same file lives.
// - Create: keyNum -1 refuses an existing file (59); 0 replaces it, unless it is open in this
//   process (85). The file is built aside and renamed into place.
// - Stop (25): releases the open of a live position block (3 for a block already released);
//   with a blank block, the latest live open of the file named in the key buffer; with no name
//   either, every file. Close (1) releases the block's open. A released block is blank.
// - Records are fixed-length: Insert/Update with dataLen below the record length give 22 and
//   write nothing; bytes beyond it are ignored. A read into a shorter buffer gives 22 and moves
//   nothing. Get calls and Insert/Update return the key in the key buffer, which must hold it
//   (21 otherwise).
// - Get Equal and the Greater/Less family that find nothing leave no current record (an Update
//   then gives 8, never touching the record read before); Next/Previous at an end give 9 and
//   leave the position just past that end, so Previous after the end of file is the last record
//   and Next after the start of file the first (an Update or Delete there gives 8). Among
//   duplicates, Equal/Greater/First give the first, Less/Last the last.
// - Get Position hands back the current record's position (4 bytes in the data buffer, the
//   position unchanged); Get Direct, given those 4 bytes, reads that record again and makes it
//   current on the key number given (8 when it is gone).
// - Update keeps the key number the position was taken on (7 otherwise). Update and Delete give
//   80 when another block (or process) wrote the record since this block read it.
// - Transactions (19/1019, 20, 21): each file used meanwhile joins at its first call; End
//   commits them one by one, in the order of their first write, once every file's commit has the
//   room it needs: a lack of room (18) at the end undoes the whole transaction. A refused End
//   hands back in the key buffer the path of the file that refused it (NUL-terminated, as far as
//   keyLen holds it). Outside a transaction a write that returned 0 is on disk (unless made under
//   BtrSansAttente).
// - Any lock held past a short wait gives 85 (files are locked whole, never single records).
// Single-threaded, as the program is.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

constexpr int kPosBlockSize = 128;

// A struct rather than a namespace, so that the database layer's call-block variable of the
// same name can live beside it: BtrOp::Insert names the code, BtrOp alone the variable.
struct BtrOp {
    enum : uint16_t {
        Open = 0,
        Close = 1,
        Insert = 2,
        Update = 3,
        Delete = 4,
        GetEqual = 5,
        GetNext = 6,
        GetPrevious = 7,
        GetGreater = 8,
        GetGreaterOrEqual = 9,
        GetLessThan = 10,
        GetLessOrEqual = 11,
        GetFirst = 12,
        GetLast = 13,
        Create = 14,
        GetPosition = 22,
        GetDirect = 23,
        BeginTransaction = 19,
        EndTransaction = 20,
        AbortTransaction = 21,
        Stop = 25,
        BeginConcurrentTransaction = 1019,
    };
};

namespace BtrStat {
enum : int16_t {
    Ok = 0,
    IoError = 2,
    FileNotOpen = 3,
    KeyNotFound = 4,
    DuplicateKey = 5,
    InvalidKeyNumber = 6,
    DifferentKeyNumber = 7,
    InvalidPositioning = 8,
    EndOfFile = 9,
    FileNotFound = 12,
    DiskFull = 18,
    DataBufferTooShort = 22,
    NotARecordManagerFile = 30,
    AccessDenied = 46,
    Conflict = 80,
    RecordLocked = 84,
    FileLocked = 85,
    // Less common answers: bad operation, key not modifiable, key buffer too short, bad file
    // definition at create, transaction misuse, create refused over an existing file.
    InvalidOperation = 1,
    KeyNotModifiable = 10,
    KeyBufferTooShort = 21,
    KeyCountError = 26,
    InvalidKeyPosition = 27,
    RecordLengthError = 28,
    InvalidKeyLength = 29,
    TransactionAlreadyActive = 37,
    TransactionError = 39,
    FileAlreadyExists = 59,
};
}

int16_t BTRCALL(uint16_t op, void* posBlock, void* dataBuf, uint32_t* dataLen, void* keyBuf, uint16_t keyLen,
                int16_t keyNum);

// Open modes (the key number of an Open).
namespace BtrOpenMode {
enum : int16_t { Normal = 0, Accelerated = -1, ReadOnly = -2, Verify = -3, Exclusive = -4 };
}

// Longest key a file may define: the current key is kept whole in the position block.
constexpr int kBtrMaxKeyLength = 91;

// What the maintenance utility reads of an open file (the position block of an Open).
struct BtrKeySegment {
    int position = 0;  // first byte in the record, from 1
    int length = 0;
    int flags = 0;  // 1 duplicates, 2 modifiable, 16 segmented (continues), 1024 case-insensitive
};
struct BtrFileDescription {
    QString path;
    uint32_t recordLength = 0;
    uint16_t pageSize = 0;
    uint16_t fileFlags = 0;
    int keyCount = 0;
    std::vector<BtrKeySegment> segments;  // key after key, as given at create
    int64_t recordCount = 0;
};
int16_t BtrDescribeFile(const void* posBlock, BtrFileDescription* out);

// Get Next/Previous walks keep their stepping statement between calls while nothing can have
// changed what it reads, and a walk by a key whose index is read around (BtrRevoirIndexPlage) the
// records in the key's order, taken once (the default); false makes every step seek again from the
// position, with the same results: the reference the tests and the benchmarks compare against.
void BtrCurseursActifs(bool oui);

// How many write transactions the record files have committed in this process with a wait for
// the disk (benchmarks: the durable commits a run makes).
uint64_t BtrNbCommits();

// Every stored record whose bytes [position, position + longueur) are one of valeurs (each
// longueur bytes long), in storage order; visit as for BtrForEachRecord (22 for a range past the
// record or a value of another length). The file keeps an index of the range for it, which every
// program's writes keep current: a call costs the same however the file was written since the last
// one. Made at the first call on an open that may write, outside a transaction; without it (an open
// that only reads, a file that cannot take it) the records are scanned, with the same answer. A
// record is handed out only when its own bytes hold the value, whatever the index says; an index
// found naming one that does not is answered by a scan (and made again by an open that may write,
// one report line). Nor is an index trusted before its entries were counted against the records
// (BtrRevoirIndexPlage). A record the index holds under a value it no longer holds, none under the
// one it holds, is missed: nothing catches that. Records SQLite holds as text are found by their
// bytes as stored.
int16_t BtrForEachRecordPlage(const void* posBlock, uint16_t position, uint16_t longueur,
                              const std::vector<QByteArray>& valeurs,
                              const std::function<bool(const uint8_t* data, uint32_t length)>& visit);

// A new series (a run) begins: every index the record manager made in a file, its keys' and its
// look-ups', is counted against the records again before the file's next call trusts it (otherwise
// once per connection). One that lost entries (or holds more) is made again by an open that may
// write, before the file joins a transaction of this process; otherwise, or where it cannot be made
// (two records came to hold one unique key), the records are scanned instead of it: a key's reads,
// a range's look-ups, one report line. A unique key's index read around vouches for no write: the
// code is looked for among the records (5 when another holds it); a write it refuses for an entry no
// record holds goes through once it is made again where the write stands (inside a transaction,
// undone with it).
void BtrRevoirIndexPlage();

// While one lives, writes outside a transaction commit without waiting for the disk: they survive
// a killed process but a power cut may take them, until the file's next durable commit. Only for
// a write whose loss on a power cut loses nothing (refreshing what is already stored durably). A
// transaction's commit always waits.
class BtrSansAttente {
public:
    BtrSansAttente();
    ~BtrSansAttente();
    BtrSansAttente(const BtrSansAttente&) = delete;
    BtrSansAttente& operator=(const BtrSansAttente&) = delete;

private:
    bool avant_;
};

// A commit that returned 0 is in its file's log, durably, and the log is then folded into the file
// (kept within its bound). A fold that meets a lack of room (a full disk, a quota, the file-size
// limit) leaves the log beside the file, holding its room, until a later commit or the file's last
// close folds it: the commit is done, the disk stays full. One report line as it is met, and the
// file listed here, while it is open, until a fold goes through. What the fold needs: the file
// grows to the pages its last commit left it (page count * page size), so
//   growth   = that size - the file's size now
//   aLiberer = growth - the disk's free room, when that is less than the growth; else the growth
//              (a quota, or room the disk shows but refuses): at least a block of the disk;
//              plus 64 KiB, what the commit that folds it next writes into the log first (a record
//              and its indexes)
// once the log is folded, its own room comes back.
struct BtrJournalNonReplie {
    QString path;
    int64_t journal = 0;        // the log's size, in bytes
    int64_t tailleFichier = 0;  // the file's size once the log is folded
    int64_t aLiberer = 0;       // bytes to free on the file's disk; 0 when only the limit stands in the way
    int64_t limite = 0;         // the file-size limit, when the folded file would pass it (else 0)
};
std::vector<BtrJournalNonReplie> BtrJournauxNonReplies();

// Every stored record in storage order, whatever the keys; visit returns false to stop.
// Leaves the position block unchanged; the visitor must not release the file.
int16_t BtrForEachRecord(const void* posBlock, const std::function<bool(const uint8_t* data, uint32_t length)>& visit);

// Texts kept beside a record, for what its fixed-width fields cannot hold whole. Each belongs to
// one record and one byte range of it (from 0), and is kept in the record's own file, inside the
// transaction when one is open, so a record and its texts are written together. The record
// manager forgets a text with its record, and as soon as one of its writes changes the bytes of
// the text's range: a text found is one the range still stands for. The texts are not record
// data: reads, keys and walks never see them, and the records' writes never depend on them.
// Damage costs what it touches: a stored row that cannot be a text goes alone (BtrLireAnnexes); an
// index on the records or the store, of any shape, costs no text; a store whose objects could
// change a text (a trigger, a view or table in its place) is rebuilt empty, with one report line,
// or where even that fails keeps no text, and the file goes on without. A failure is not damage:
// a full disk, a lock or an I/O error fails the call and leaves the texts as they were. An open
// that only reads never changes the file: through it what would be mended is ignored, one report
// line.
struct BtrAnnexe {
    uint16_t position = 0;  // first byte of the range, from 0
    uint16_t longueur = 0;
    QString texte;
};
// Longest text kept, in UTF-8 bytes: no answer of the web service is as long (the HTTP client's
// cap), so a longer one cannot be a field's text.
constexpr int64_t kBtrAnnexeMaxOctets = 64ll * 1024 * 1024;
// Whether a text could be a field's text: no character an XML answer cannot carry (controls other
// than tab and line ends, U+FFFE, U+FFFF, a lone surrogate), shorter than kBtrAnnexeMaxOctets.
bool BtrAnnexeAdmise(const QString& texte);
// Sets (texte given) or removes (nullptr) the text of a range of the block's current record. 8
// without a current record, 80 when the record was written since the block read it, 46 on a
// read-only open, 22 for a range past the record or a text BtrAnnexeAdmise refuses. Removing a
// text the record does not have writes nothing; on a file whose store cannot be rebuilt, a text
// is taken (0) and not kept.
int16_t BtrEcrireAnnexe(const void* posBlock, uint16_t position, uint16_t longueur, const QString* texte);
// The texts of the block's current record, in range order (none for a file that keeps none). A
// stored row that cannot be a text of the record (range outside it, text stored as characters or
// not valid UTF-8, refused by BtrAnnexeAdmise, beyond what an answer holds with the record's other
// texts) is never returned, and judged from its type and size before a byte of it is read: it is
// reported once per record and, through an open that may write, removed, the other texts kept.
int16_t BtrLireAnnexes(const void* posBlock, std::vector<BtrAnnexe>& annexes);
// Whether the block's file keeps any text at all, without reading a record: a caller that finds
// none can skip BtrLireAnnexes and BtrEcrireAnnexe(nullptr) for every record of it.
int16_t BtrAnnexesPresentes(const void* posBlock, bool* presentes);
// Every stored record in storage order with its texts (as BtrLireAnnexes gives them).
int16_t BtrForEachRecordAnnexes(
    const void* posBlock,
    const std::function<bool(const uint8_t* data, uint32_t length, const std::vector<BtrAnnexe>& annexes)>& visit);

// The room a write of many pages needs and what the system gives it: the disk its files lie on
// (bytes free to an ordinary user, -1 unknown) and the file-size limit (-1 none), against what it
// takes there and the largest file it makes.
struct BtrPlace {
    int64_t besoin = 0;
    int64_t disque = -1;
    int64_t fichier = 0;
    int64_t limite = -1;
    bool suffit() const;
};
// The disk and the limit of the folder of fichier (a file in it), for that need.
BtrPlace BtrPlaceDisque(const QString& fichier, int64_t besoin, int64_t plusGrandFichier);
// What a load of nbEnregs records, with texts of those sizes (UTF-8 bytes), into the block's file
// takes in one transaction, its log folded at the end (its formula beside it), and what there is.
int16_t BtrPlaceChargement(const void* posBlock, int64_t nbEnregs, const std::vector<int64_t>& octetsTextes,
                           BtrPlace* place);
// A size in MiB with one decimal, rounded up (what is needed, what is missing) or down (what there
// is), in KiB below a mebibyte so that a small figure never reads 0.0.
QString BtrTaille(int64_t octets, bool haut);

// Where the record manager reports what it mended or refused on its own (a texts' store rebuilt,
// a stored text dropped): one line each, never a text's value. Without one, nothing is reported.
void SetBtrRapport(std::function<void(const QString& ligne)> rapport);
// Where it tells what the user must act on (a commit done whose log the disk has no room to fold:
// room to free), one line each; without one, those lines go to the report hook. Returns the one it
// replaces.
std::function<void(const QString& ligne)> SetBtrAlerte(std::function<void(const QString& ligne)> alerte);
// For tests: faute is asked before each read ('r'), write ('w'), sync ('s'), growth of the shared
// memory ('m'), open ('o') and room taken ahead in a log ('p') of the record manager's files (the file's name, the
// call, its offset) and returns the system's error that call meets (EIO, ENOSPC...), 0 for none. Empty: no fault.
void BtrFautesDisque(std::function<int(const char* fichier, char quoi, int64_t position)> faute);
