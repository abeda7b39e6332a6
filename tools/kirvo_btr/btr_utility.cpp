/*
 * Implements the four commands of a maintenance tool over a record manager's files: creating every
 * file the catalogue lists, listing a folder's .bt6 files with their stored definitions, dumping
 * records as text or hexadecimal, and loading such a dump back. Dump and load share one line
 * format. A blank line separates records, and "#" lines are comments. A record is either hex lines
 * "offset: bytes" or one "name=value" line per field element, and "@texte position length=text"
 * lines carry texts kept beside it. Two escape pairs keep each value on one line and read it back
 * as written. KirvoBtr dispatches the command, routes the record manager's reports and alerts to
 * err while it runs, and turns any failed write or close of the output into a nonzero result.
 */
#include "kirvo_btr/btr_utility.h"

#include "database/catalogue.h"
#include "database/record_layouts.h"
#include "platform/cp1252.h"
#include "platform/file_size_limit.h"
#include "platform/record_manager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <unistd.h>
#include <vector>

namespace {

// Size of the blank-filled key buffer passed with each Insert.
constexpr int kLongueurCle = 255;
// Bytes shown per line of a raw dump: a 70-byte record gives lines at offsets 0000, 0020 and 0040,
// the last holding 6 bytes.
constexpr int kOctetsParLigne = 32;

// ---- Values ---------------------------------------------------------------------------------

// The value of the hexadecimal digit at k (0-9, a-f, A-F), -1 for anything else or past the end.
int chiffreHex(const QString& texte, qsizetype k) {
    // The bound check lets callers probe past the end without testing first, as DeschapperValeur
    // does when a value ends in "\x4".
    if (k >= texte.size()) return -1;
    const char16_t u = texte[k].unicode();
    // Only ASCII digits and letters count; any other character, wide forms included, gives -1.
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}

// A dump's value back: a doubled backslash is one, any other backslash starts an escape that
// lire reads at its index into the value, returning the index of the escape's last character (-1: not
// an escape, the whole value is refused). One pass, each escape read in place: a text may hold
// hundreds of thousands of them (each line feed of a kept text is one).
template <class Lire>
bool deschapper(const QString& texte, QString* valeur, Lire lire) {
    // Built apart and written to *valeur only on success, so a refused text leaves the caller's
    // value as it was.
    QString v;
    v.reserve(texte.size());
    for (qsizetype i = 0; i < texte.size(); ++i) {
        if (texte[i] != QLatin1Char('\\')) {
            v += texte[i];
        } else if (i + 1 < texte.size() && texte[i + 1] == QLatin1Char('\\')) {
            // A doubled backslash yields one and skips the second, so the dump text "\\x41" reads
            // back as a backslash followed by "x41", not as an escape.
            v += QLatin1Char('\\');
            ++i;
        } else if ((i = lire(i, v)) < 0) {
            return false;
        }
    }
    *valeur = v;
    return true;
}

// Field characters the dump writes as "\x" escapes: controls below 0x20, DEL and five single code
// points. Every other character, including others above 0x7F, is written as itself.
bool aEchapper(QChar c) {
    const char16_t u = c.unicode();
    return u < 0x20 || u == 0x7F || u == 0x81 || u == 0x8D || u == 0x8F || u == 0x90 || u == 0x9D;
}

// Element name as the dump writes it: a field N repeated three times gives N[0], N[1], N[2], and a
// single field keeps its bare name. LireTexteEnreg matches lines against these same names, so both
// directions must build them alike.
QString nomElement(const ChampEnreg& c, int i) {
    QString n = QString::fromLatin1(c.Nom);
    if (c.Nombre > 1) n += QLatin1Char('[') + QString::number(i) + QLatin1Char(']');
    return n;
}

// Dump text of one field element whose bytes start at p. ecrireChamp accepts exactly the forms
// written here, so a dump loads back to the same bytes.
QString texteChamp(const ChampEnreg& c, const char* p) {
    switch (c.Type) {
        case TypeChamp::Texte:
        case TypeChamp::Octets: {
            QString v = LireTexte(p, c.Taille);
            const QChar vide = c.Type == TypeChamp::Texte ? QLatin1Char(' ') : QChar(0);
            // Trailing fill is dropped: blanks for Texte, NUL for Octets, the same fill
            // ecrireChamp pads with. A 5-byte text field holding "AB" dumps as AB, and the load
            // pads it back to the same five bytes.
            qsizetype n = v.size();
            while (n > 0 && v[n - 1] == vide) --n;
            return EchapperValeur(v.left(n));
        }
        case TypeChamp::Entier16: {
            int16_t v;
            // memcpy into an aligned local: the element may sit at any offset in the image. The
            // bytes are taken in the machine's byte order.
            std::memcpy(&v, p, 2);
            return QString::number(v);
        }
        case TypeChamp::Entier32: {
            int32_t v;
            std::memcpy(&v, p, 4);
            return QString::number(v);
        }
        case TypeChamp::Reel32: {
            float v;
            std::memcpy(&v, p, 4);
            // The shortest decimal that reads back as the same float ("12.5", "0.1", "-30", not
            // 0.100000001).
            if (std::isfinite(v)) {
                char t[32];
                // to_chars writes no terminator; the length comes from fin.ptr.
                const auto fin = std::to_chars(t, t + sizeof t, v);
                return QString::fromLatin1(t, qsizetype(fin.ptr - t));
            }
            uint32_t bits;
            std::memcpy(&bits, p, 4);  // keeps the exact bits of an infinity or a NaN
            // Padded to eight lowercase digits after "#", which is exactly what ecrireChamp's
            // bitsExacts pattern accepts.
            return QStringLiteral("#%1").arg(bits, 8, 16, QLatin1Char('0'));
        }
    }
    // Reached only for a type outside the listed ones; the value is then empty.
    return {};
}

// Inverse of texteChamp: parses texte into the element at p, or puts a reason in *erreur and
// returns false. Each case writes to p only after all its checks pass, so a refused value leaves
// the element as it was.
bool ecrireChamp(const ChampEnreg& c, char* p, const QString& texte, QString* erreur) {
    switch (c.Type) {
        case TypeChamp::Texte:
        case TypeChamp::Octets: {
            QString v;
            if (!DeschapperValeur(texte, &v)) {
                *erreur = QStringLiteral("séquence d'échappement invalide");
                return false;
            }
            // Length is counted in characters after unescaping, so "\x41" counts as one.
            if (v.size() > c.Taille) {
                *erreur = QStringLiteral("valeur trop longue (%1 caractères pour %2)").arg(v.size()).arg(c.Taille);
                return false;
            }
            // Checked before conversion, so the error names the first character outside the code
            // page by its code point.
            for (QChar ch : v)
                if (!IsCp1252(ch)) {
                    *erreur = QStringLiteral("caractère hors de la page de code (U+%1)")
                                  .arg(int(ch.unicode()), 4, 16, QLatin1Char('0'));
                    return false;
                }
            const QByteArray b = ToCp1252(v);
            std::memcpy(p, b.constData(), size_t(b.size()));
            // Pads the rest of the element with the fill texteChamp strips. The code page takes
            // one byte per character, so b.size() equals v.size() and never exceeds Taille.
            std::memset(p + b.size(), c.Type == TypeChamp::Texte ? ' ' : 0, size_t(c.Taille - b.size()));
            return true;
        }
        case TypeChamp::Entier16:
        case TypeChamp::Entier32: {
            // Only what the dump writes: a sign and digits, nothing around them.
            static const QRegularExpression entier(QStringLiteral("^-?[0-9]{1,19}$"));
            // A 19-digit text can still exceed qlonglong; toLongLong then clears ok, and it is
            // refused like a text failing the pattern. "+5" and " 5" fail the pattern, and leading
            // zeros pass it.
            bool ok = entier.match(texte).hasMatch();
            const qlonglong v = ok ? texte.toLongLong(&ok) : 0;
            // Range of the target width: 40000 passes the pattern but is refused for Entier16,
            // whose top is 32767, and stored for Entier32.
            const qlonglong bas = c.Type == TypeChamp::Entier16 ? std::numeric_limits<int16_t>::min()
                                                                : std::numeric_limits<int32_t>::min();
            const qlonglong haut = c.Type == TypeChamp::Entier16 ? std::numeric_limits<int16_t>::max()
                                                                 : std::numeric_limits<int32_t>::max();
            if (!ok || v < bas || v > haut) {
                *erreur = QStringLiteral("nombre invalide");
                return false;
            }
            if (c.Type == TypeChamp::Entier16) {
                const int16_t n = int16_t(v);
                std::memcpy(p, &n, 2);
            } else {
                const int32_t n = int32_t(v);
                std::memcpy(p, &n, 4);
            }
            return true;
        }
        case TypeChamp::Reel32: {
            // Only what the dump writes: a decimal number (exponent allowed), or "#" and the eight
            // hexadecimal digits of a value that has no decimal form.
            static const QRegularExpression decimal(QStringLiteral("^-?[0-9]+(\\.[0-9]+)?([eE][-+]?[0-9]{1,3})?$"));
            static const QRegularExpression bitsExacts(QStringLiteral("^#[0-9A-Fa-f]{8}$"));
            bool ok = false;
            // The "#" form is tried first. Eight hex digits always fit in 32 bits, so ok holds and
            // the bits are stored exactly as written.
            if (bitsExacts.match(texte).hasMatch()) {
                const uint32_t b = texte.mid(1).toUInt(&ok, 16);
                if (ok) {
                    std::memcpy(p, &b, 4);
                    return true;
                }
            } else if (decimal.match(texte).hasMatch()) {
                // A decimal too large for a float, such as 1e999, is refused whether the
                // conversion reports a failure or gives an infinity. ".5" and "12." fail the
                // pattern.
                const float v = texte.toFloat(&ok);
                if (ok && std::isfinite(v)) {
                    std::memcpy(p, &v, 4);
                    return true;
                }
            }
            *erreur = QStringLiteral("nombre invalide");
            return false;
        }
    }
    return false;
}

// ---- Texts kept beside the records ---------------------------------------------------------

// Characters a dump line could lose or a reader could not see: controls, line and paragraph
// separators, byte-order and non-characters, lone surrogates, and blanks at either end.
bool aEchapperAnnexe(const QString& t, qsizetype i) {
    const char16_t u = t[i].unicode();
    // Every C0 and C1 control is escaped here, a wider set than aEchapper's for field values.
    if (u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029 || u == 0xFEFF || u == 0xFFFE || u == 0xFFFF)
        return true;
    if (QChar::isHighSurrogate(u)) return i + 1 >= t.size() || !QChar::isLowSurrogate(t[i + 1].unicode());
    if (QChar::isLowSurrogate(u)) return i == 0 || !QChar::isHighSurrogate(t[i - 1].unicode());
    return (i == 0 || i == t.size() - 1) && QChar(u).isSpace();
}

const QRegularExpression& motifAnnexe() {
    // Position and length are 1 to 5 digits each. The text is the rest of the line as is, "="
    // signs included.
    static const QRegularExpression re(QStringLiteral("^@texte ([0-9]{1,5}) ([0-9]{1,5})=(.*)$"));
    return re;
}

// A kept text as read, with its 1-based dump line so that later errors can name it.
struct AnnexeLue {
    int ligne;
    BtrAnnexe a;
};

// ---- Files ----------------------------------------------------------------------------------

QByteArray cleChemin(const QString& chemin) { return ToCp1252(chemin); }

// Opens a file for the span of a command and closes it on destruction. pos is the position block
// every later call on the file passes, so the object must outlive those calls and cannot be
// copied.
struct FichierOuvert {
    char pos[kPosBlockSize];
    bool ouvert = false;
    int16_t status = 0;

    FichierOuvert(const QString& chemin, int16_t mode) {
        std::memset(pos, ' ', sizeof pos);
        QByteArray cle = cleChemin(chemin);
        std::vector<char> donnees(8, 0);
        uint32_t lng = 0;
        status = BTRCALL(BtrOp::Open, pos, donnees.data(), &lng, cle.data(), uint16_t(cle.size()), mode);
        // status is kept so callers can report why the open failed; only an open that succeeded is
        // closed.
        ouvert = status == BtrStat::Ok;
    }
    ~FichierOuvert() {
        if (!ouvert) return;
        char cle[1] = {0};
        uint32_t lng = 0;
        BTRCALL(BtrOp::Close, pos, nullptr, &lng, cle, 0, 0);
    }
    FichierOuvert(const FichierOuvert&) = delete;
    FichierOuvert& operator=(const FichierOuvert&) = delete;

    // Open and described, or the reason written to err.
    bool decrire(const QString& chemin, BtrFileDescription& desc, QTextStream& err) const {
        if (!ouvert) {
            err << "Impossible d'ouvrir " << chemin << " (statut " << status << ")\n";
            return false;
        }
        // The status reported is the open's when the open failed, else the description's.
        if (const int16_t st = BtrDescribeFile(pos, &desc); st != BtrStat::Ok) {
            err << "Impossible de lire la définition de " << chemin << " (statut " << st << ")\n";
            return false;
        }
        return true;
    }
};

// Header label from the catalogue entry, giving the number and description of file no.
QString libelleFichier(int no) {
    const FileInfoEntry& e = CatalogueFichier(no);
    return QStringLiteral("fichier %1 « %2 »").arg(no).arg(e.Description);
}

// Two lowercase hex digits per byte with no separators; lireBrut reads these back and also accepts
// blanks between digits.
QString hexLigne(const uint8_t* p, int n) {
    QString s;
    s.reserve(n * 2);
    static const char chiffres[] = "0123456789abcdef";
    for (int i = 0; i < n; ++i) {
        s += QLatin1Char(chiffres[p[i] >> 4]);
        s += QLatin1Char(chiffres[p[i] & 15]);
    }
    return s;
}

const QRegularExpression& motifBrut() {
    // Offset of at least four hex digits, a colon, then only hex digits and blanks. A field line
    // holds "=", so it never matches, which lets commandeLoad tell a raw block by its first line.
    static const QRegularExpression re(QStringLiteral("^([0-9A-Fa-f]{4,}):\\s*([0-9A-Fa-f\\s]*)$"));
    return re;
}

// Rebuilds a record's bytes from its raw lines. Each line's offset must equal the byte count
// gathered so far, so lines must come in order, none missing or repeated. After a 32-byte first
// line the next must start at 0020; 0040 there is refused.
bool lireBrut(const QStringList& lignes, int premiereLigne, QByteArray* octets, QString* erreur) {
    octets->clear();
    for (int i = 0; i < lignes.size(); ++i) {
        const auto m = motifBrut().match(lignes[i]);
        if (!m.hasMatch()) {
            *erreur = QStringLiteral("ligne %1 : ligne hexadécimale attendue").arg(premiereLigne + i);
            return false;
        }
        // An offset too large for a number is not offset 0.
        bool ok = false;
        const qlonglong position = m.captured(1).toLongLong(&ok, 16);
        if (!ok || position != octets->size()) {
            *erreur = QStringLiteral("ligne %1 : position %2 inattendue").arg(premiereLigne + i).arg(m.captured(1));
            return false;
        }
        QString h = m.captured(2);
        // Blanks between digits are removed before decoding, so "ab cd" gives two bytes. An odd
        // digit count is refused rather than decoded.
        h.remove(QRegularExpression(QStringLiteral("\\s")));
        if (h.size() % 2) {
            *erreur = QStringLiteral("ligne %1 : nombre impair de chiffres").arg(premiereLigne + i);
            return false;
        }
        *octets += QByteArray::fromHex(h.toLatin1());
    }
    return true;
}

// ---- Commands -------------------------------------------------------------------------------

void usage(QTextStream& err) {
    // Written to err, with the result 2 that KirvoBtr keeps for a command it does not recognise.
    err << "Utilisation :\n"
           "  kirvo_btr create <dossier> <stations>   crée les fichiers d'une base (1 à 10 stations)\n"
           "  kirvo_btr list <dossier>                fichiers, longueur d'enregistrement, clés, enregistrements\n"
           "  kirvo_btr dump <fichier> [--raw]        enregistrements en texte (ou en hexadécimal)\n"
           "  kirvo_btr load <fichier> <vidage>       insère les enregistrements d'un vidage\n";
}

// Creates in dossier every file the catalogue lists, one per station for a per-station entry,
// otherwise one. Returns 2 for a bad station count, and 1 if the folder cannot be made or any
// create fails. Files already there are counted apart and do not fail the command.
int commandeCreate(const QString& dossier, const QString& stationsTexte, QTextStream& out, QTextStream& err) {
    bool ok = false;
    const int stations = stationsTexte.toInt(&ok);
    if (!ok || stations < 1 || stations > NbStationsMax) {
        err << "Nombre de stations invalide : " << stationsTexte << " (1 à 10)\n";
        return 2;
    }
    if (!QDir().mkpath(dossier)) {
        err << "Impossible de créer le dossier " << dossier << "\n";
        return 1;
    }
    InitGeneralData();
    int crees = 0, existants = 0, echecs = 0;
    for (int no = 0; no < NbFichiersBTR; ++no) {
        const FileInfoEntry& e = FileInfo[size_t(no)];
        // An empty catalogue entry is a number with no file; it is skipped.
        if (e.vide()) continue;
        InitStructureFichierBTR(int16_t(no), true);
        // With 3 stations a per-station entry gives three files, stations 0 to 2.
        const int nb = e.parStation() ? stations : 1;
        for (int i = 0; i < nb; ++i) {
            const QString nom = NomFichierBTR(int16_t(no), int16_t(i));
            const QString chemin = QDir(dossier).filePath(nom);
            char pos[kPosBlockSize];
            std::memset(pos, ' ', sizeof pos);
            QByteArray cle = cleChemin(chemin);
            // lng is the size of the spec passed as data.
            uint32_t lng = sizeof BtrFileSpec;
            // Key number -1: an existing file is kept, never overwritten.
            const int16_t st = BTRCALL(BtrOp::Create, pos, &BtrFileSpec, &lng, cle.data(), uint16_t(cle.size()), -1);
            if (st == BtrStat::Ok) {
                ++crees;
                out << "Créé : " << nom << "\n";
            } else if (st == BtrStat::FileAlreadyExists) {
                ++existants;
                out << "Existe déjà : " << nom << "\n";
            } else {
                ++echecs;
                err << "Échec de la création de " << nom << " (statut " << st << ")\n";
            }
        }
    }
    out << crees << " fichier(s) créé(s), " << existants << " existant(s), " << echecs << " échec(s)\n";
    return echecs ? 1 : 0;
}

// Lists the folder's .bt6 files, sorted by name without regard to case, with the stored record
// length, key count and record count. A file that cannot be opened or described gets an
// "illisible" row and makes the result 1.
int commandeList(const QString& dossier, QTextStream& out, QTextStream& err) {
    const QDir d(dossier);
    if (!d.exists()) {
        err << "Dossier introuvable : " << dossier << "\n";
        return 1;
    }
    QStringList noms;
    for (const QFileInfo& fi : d.entryInfoList(QDir::Files, QDir::Name | QDir::IgnoreCase))
        if (fi.suffix().compare(QLatin1String("bt6"), Qt::CaseInsensitive) == 0) noms << fi.fileName();
    int echecs = 0;
    out << QStringLiteral("%1 %2 %3 %4 %5\n")
               .arg(QStringLiteral("Fichier"), -14)
               .arg(QStringLiteral("No"), 3)
               .arg(QStringLiteral("Longueur"), 9)
               .arg(QStringLiteral("Clés"), 5)
               .arg(QStringLiteral("Enregistrements"), 16);
    for (const QString& nom : noms) {
        FichierOuvert f(d.filePath(nom), BtrOpenMode::ReadOnly);
        // The number comes from the name alone; "-" is shown when the name does not follow the
        // catalogue's naming.
        const int no = NoFichierDepuisNom(nom);
        const QString noTexte = no >= 0 ? QString::number(no) : QStringLiteral("-");
        BtrFileDescription desc;
        // Status of whichever step failed: the open's when the file is not open, else the
        // description's.
        const int16_t st = f.ouvert ? BtrDescribeFile(f.pos, &desc) : f.status;
        if (st != BtrStat::Ok) {
            ++echecs;
            out << QStringLiteral("%1 %2 illisible (statut %3)\n").arg(nom, -14).arg(noTexte, 3).arg(st);
            continue;
        }
        QString ligne = QStringLiteral("%1 %2 %3 %4 %5")
                            .arg(nom, -14)
                            .arg(noTexte, 3)
                            .arg(desc.recordLength, 9)
                            .arg(desc.keyCount, 5)
                            .arg(desc.recordCount, 16);
        if (no >= 0) {
            const FileInfoEntry& e = CatalogueFichier(no);
            // When the stored length or key count differs from the catalogue entry for no, the
            // catalogue's figures are appended. This does not count as a failure.
            if (int(desc.recordLength) != e.RecordLength || desc.keyCount != e.KeyCount)
                ligne += QStringLiteral("  (catalogue : longueur %1, %2 clé(s))").arg(e.RecordLength).arg(e.KeyCount);
        }
        out << ligne << "\n";
    }
    // An empty folder, or one with no .bt6 file, still returns 0.
    if (noms.isEmpty()) out << "Aucun fichier .bt6\n";
    return echecs ? 1 : 0;
}

// Writes a "#" header, then each record after a blank line: field lines when the name maps to a
// known layout, otherwise, or with --raw, hex lines. The record's kept texts follow it as @texte
// lines. commandeLoad reads this form back.
int commandeDump(const QString& chemin, bool brut, QTextStream& out, QTextStream& err) {
    FichierOuvert f(chemin, BtrOpenMode::ReadOnly);
    BtrFileDescription desc;
    if (!f.decrire(chemin, desc, err)) return 1;
    const int no = NoFichierDepuisNom(chemin);
    const TamponEnreg* t = no >= 0 ? EnregFichier(no) : nullptr;
    const QString nom = QFileInfo(chemin).fileName();
    // With no known layout the dump falls back to hex and says so on err; it still succeeds.
    if (!brut && !t) {
        err << nom << " : pas de disposition d'enregistrement connue, vidage en hexadécimal\n";
        brut = true;
    }
    if (brut)
        out << "# " << nom << " : enregistrements bruts de " << desc.recordLength << " octets\n";
    else
        out << "# " << t->Nom << " : " << libelleFichier(no) << "\n";

    // The image takes the layout's size, not the stored length: a stored record may be shorter or
    // longer than the layout.
    std::vector<char> image(t ? size_t(t->Taille) : 0);
    const int16_t st =
        BtrForEachRecordAnnexes(f.pos, [&](const uint8_t* data, uint32_t lng, const std::vector<BtrAnnexe>& annexes) {
            out << "\n";
            if (brut) {
                for (uint32_t o = 0; o < lng; o += kOctetsParLigne) {
                    const int n = int(std::min<uint32_t>(kOctetsParLigne, lng - o));
                    // The offset is padded to four hex digits and grows past them for records over
                    // 0xFFFF bytes, which the "{4,}" of motifBrut accepts.
                    out << QStringLiteral("%1: ").arg(o, 4, 16, QLatin1Char('0')) << hexLigne(data + o, n) << "\n";
                }
            } else {
                // The tail of a layout longer than the record is never stored: it reads as new.
                ViderEnreg(*t, image.data());
                // Only min(lng, layout size) bytes are copied: for a 120-byte record under a
                // 100-byte layout, bytes 100 to 119 do not appear in the field text.
                std::memcpy(image.data(), data, std::min<size_t>(lng, image.size()));
                out << TexteEnreg(*t, image.data());
            }
            for (const BtrAnnexe& a : annexes)
                out << "@texte " << a.position << ' ' << a.longueur << '=' << EchapperAnnexe(a.texte) << "\n";
            // An output that failed takes nothing more: the dump ends there, told as cut.
            return out.status() == QTextStream::Ok;
        });
    // Any status other than Ok fails the dump with 1; the records already written stay in the
    // output.
    if (st != BtrStat::Ok) {
        err << "Lecture interrompue (statut " << st << ")\n";
        return 1;
    }
    return 0;
}

// A size for the user, rounded up.
QString kio(int64_t octets) { return QString::number((octets + 1023) / 1024) + QStringLiteral(" Kio"); }

// The record manager's figures in the units a French reader knows.
QString enFrancais(QString taille) {
    // Changes the binary unit abbreviations in BtrTaille's text to the French ones.
    return taille.replace(QStringLiteral("MiB"), QStringLiteral("Mio"))
        .replace(QStringLiteral("KiB"), QStringLiteral("Kio"));
}

// Loads a dump in three passes. First, every block is parsed and checked into enregs, debuts and
// textes, which run parallel by index. Then the room the load needs is measured. Last, each record
// and its kept texts are inserted. A mistake in either of the first two passes writes nothing and
// returns 1. Failures during the inserts are counted and reported, and any one of them makes the
// result 1.
int commandeLoad(const QString& chemin, const QString& vidage, QTextStream& out, QTextStream& err) {
    QFile source(vidage);
    if (!source.open(QIODevice::ReadOnly)) {
        err << "Impossible de lire " << vidage << "\n";
        return 1;
    }
    // Line by line, so that a line whose bytes are not UTF-8 (a dump edited in an 8-bit editor)
    // is known: the decoder would put U+FFFD in their place, which a kept text may hold.
    QStringList lignes;
    std::vector<bool> horsUtf8;
    {
        const QByteArray octets = source.readAll();
        for (qsizetype debut = 0;;) {
            qsizetype fin = octets.indexOf('\n', debut);
            // The last line runs to the end of the file; a file ending in a line feed gives a
            // final empty line, which counts as a blank one.
            if (fin < 0) fin = octets.size();
            const QByteArrayView ligne = QByteArrayView(octets).sliced(debut, fin - debut);
            lignes << QString::fromUtf8(ligne);
            // One flag per line, looked up by lireAnnexe at its line number minus one.
            horsUtf8.push_back(!ligne.isValidUtf8());
            if (fin == octets.size()) break;
            debut = fin + 1;
        }
    }

    FichierOuvert f(chemin, BtrOpenMode::Normal);
    BtrFileDescription desc;
    if (!f.decrire(chemin, desc, err)) return 1;
    const int no = NoFichierDepuisNom(chemin);
    // t may be null: raw blocks still load, while a field block is refused.
    const TamponEnreg* t = no >= 0 ? EnregFichier(no) : nullptr;

    // Every record is read before the first insert: a mistake in the dump writes nothing.
    std::vector<QByteArray> enregs;
    std::vector<int> debuts;
    std::vector<std::vector<BtrAnnexe>> textes;
    QStringList bloc;
    std::vector<AnnexeLue> annexesBloc;
    int debutBloc = 0;
    QString erreur;
    // Closes the block gathered since the last blank line. It turns the block's lines into one
    // record of the stored length and attaches the @texte lines read with it. A block of @texte
    // lines alone is refused.
    auto finBloc = [&]() -> bool {
        if (bloc.isEmpty() && annexesBloc.empty()) return true;
        if (bloc.isEmpty()) {
            erreur = QStringLiteral("ligne %1 : texte gardé sans enregistrement").arg(annexesBloc.front().ligne);
            return false;
        }
        // rec has the stored length and starts zero-filled: a shorter raw record is padded with
        // zeros, a longer one refused.
        QByteArray rec(int(desc.recordLength), '\0');
        // The first line decides the form of the whole block; a field line after raw lines is then
        // refused by lireBrut.
        if (motifBrut().match(bloc.first()).hasMatch()) {
            QByteArray octets;
            if (!lireBrut(bloc, debutBloc, &octets, &erreur)) return false;
            if (octets.size() > rec.size()) {
                erreur = QStringLiteral("ligne %1 : enregistrement de %2 octets pour %3")
                             .arg(debutBloc)
                             .arg(octets.size())
                             .arg(rec.size());
                return false;
            }
            std::memcpy(rec.data(), octets.constData(), size_t(octets.size()));
        } else {
            if (!t) {
                erreur = QStringLiteral("ligne %1 : pas de disposition d'enregistrement connue pour ce fichier")
                             .arg(debutBloc);
                return false;
            }
            std::vector<char> image(size_t(t->Taille));
            // Given the stored length, LireTexteEnreg refuses a value lying past it, so the min
            // copy below never drops a value given in the dump.
            if (!LireTexteEnreg(*t, bloc, debutBloc, image.data(), &erreur, int(desc.recordLength))) return false;
            std::memcpy(rec.data(), image.data(), std::min<size_t>(image.size(), size_t(rec.size())));
        }
        std::vector<BtrAnnexe> v;
        for (AnnexeLue& a : annexesBloc) v.push_back(std::move(a.a));
        enregs.push_back(rec);
        debuts.push_back(debutBloc);
        textes.push_back(std::move(v));
        bloc.clear();
        annexesBloc.clear();
        return true;
    };
    // A text kept beside the record: refused, naming its line, when it cannot be one of its texts
    // (a range past the record, a text no field can hold, a second text at one position), as any
    // other mistake of the dump.
    auto lireAnnexe = [&](const QString& l, int ligne) -> bool {
        // The same byte in a field line is refused: a text is never loaded with it replaced.
        if (horsUtf8[size_t(ligne - 1)]) {
            erreur = QStringLiteral("ligne %1 : texte gardé : octet hors UTF-8").arg(ligne);
            return false;
        }
        const auto m = motifAnnexe().match(l);
        if (!m.hasMatch()) {
            erreur = QStringLiteral("ligne %1 : « @texte position longueur=texte » attendu").arg(ligne);
            return false;
        }
        // Each number has at most five digits, so toInt cannot overflow and the sum fits an int.
        // Position 90 with length 20 in a 100-byte record covers bytes 90 to 109 and is refused.
        const int position = m.captured(1).toInt();
        const int longueur = m.captured(2).toInt();
        if (longueur < 1 || position + longueur > int(desc.recordLength)) {
            erreur = QStringLiteral("ligne %1 : texte gardé hors de l'enregistrement (octets %2 à %3 pour %4)")
                         .arg(ligne)
                         .arg(position)
                         .arg(position + longueur - 1)
                         .arg(desc.recordLength);
            return false;
        }
        BtrAnnexe a;
        a.position = uint16_t(position);
        a.longueur = uint16_t(longueur);
        if (!DeschapperAnnexe(m.captured(3), &a.texte)) {
            erreur = QStringLiteral("ligne %1 : séquence d'échappement invalide").arg(ligne);
            return false;
        }
        // Checked at parse time, so a text the record manager would refuse stops the load before
        // any write.
        if (!BtrAnnexeAdmise(a.texte)) {
            erreur =
                QStringLiteral("ligne %1 : texte gardé impossible (caractère de contrôle ou trop long)").arg(ligne);
            return false;
        }
        // Compared only with the texts of the same block; two records may each hold a text at the
        // same position.
        for (const AnnexeLue& autre : annexesBloc)
            if (autre.a.position == a.position) {
                erreur = QStringLiteral("ligne %1 : deuxième texte gardé à l'octet %2").arg(ligne).arg(position);
                return false;
            }
        annexesBloc.push_back({ligne, std::move(a)});
        return true;
    };
    for (int i = 0; i < lignes.size(); ++i) {
        QString l = lignes[i];
        // A carriage return before the line feed is dropped, so a dump saved with CRLF endings
        // loads the same.
        if (l.endsWith(QLatin1Char('\r'))) l.chop(1);
        // "#" lines are skipped anywhere, even inside a block, and do not end it.
        if (l.startsWith(QLatin1Char('#'))) continue;
        // A blank or whitespace-only line closes the current block; an error there stops the
        // reading.
        if (l.trimmed().isEmpty()) {
            if (!finBloc()) break;
            continue;
        }
        // "@" lines join the current block wherever they stand in it, before or after its record
        // lines.
        if (l.startsWith(QLatin1Char('@'))) {
            if (!lireAnnexe(l, i + 1)) break;
            continue;
        }
        // debutBloc is the 1-based line of the block's first record line, named in every error
        // about that block.
        if (bloc.isEmpty()) debutBloc = i + 1;
        bloc << l;
    }
    // The last block needs no blank line after it; this closes it, unless an error already stopped
    // the reading.
    if (erreur.isEmpty()) finBloc();
    if (!erreur.isEmpty()) {
        err << vidage << " : " << erreur << "\n"
            << "Aucun enregistrement inséré\n";
        return 1;
    }

    // The room the whole load takes, checked before its first write: a load that began would fill
    // the disk, or leave its log unfolded beside the file for want of room.
    std::vector<int64_t> octetsTextes;
    // Kept texts are measured by their UTF-8 byte counts.
    for (const std::vector<BtrAnnexe>& v : textes)
        for (const BtrAnnexe& a : v) octetsTextes.push_back(a.texte.toUtf8().size());
    BtrPlace place;  // a load of nothing takes no room
    if (const int16_t st = enregs.empty() ? int16_t(BtrStat::Ok)
                                          : BtrPlaceChargement(f.pos, int64_t(enregs.size()), octetsTextes, &place);
        st != BtrStat::Ok) {
        err << "Impossible de mesurer la place du chargement (statut " << st << "), aucun enregistrement inséré\n";
        return 1;
    }
    if (!place.suffit()) {
        err << "Chargement refusé : ";
        // The disk is named as the cause when its free room is known and short of the need;
        // otherwise the file size limit is.
        if (place.disque >= 0 && place.disque < place.besoin)
            err << "il demande " << enFrancais(BtrTaille(place.besoin, true)) << " libres, le disque en a "
                << enFrancais(BtrTaille(place.disque, false)) << " : libérez au moins "
                << enFrancais(BtrTaille(place.besoin - place.disque, true)) << " de plus (statut 18, disque plein)";
        else
            err << "il écrit des fichiers jusqu'à " << enFrancais(BtrTaille(place.fichier, true))
                << ", la limite de taille de fichier est " << enFrancais(BtrTaille(place.limite, false))
                << " (statut 18, disque plein)";
        err << "\nAucun enregistrement inséré\n";
        return 1;
    }

    int inseres = 0, echecs = 0;
    // One transaction: a load of many records is not one synced write per record.
    char rien[1] = {0};
    uint32_t zero = 0;
    // When the transaction cannot begin, the records are still inserted, each outside any
    // transaction.
    const bool transaction = BTRCALL(BtrOp::BeginTransaction, nullptr, nullptr, &zero, rien, 0, 0) == BtrStat::Ok;
    for (size_t i = 0; i < enregs.size(); ++i) {
        // The key buffer is blank-filled and passed whole with each insert.
        char cle[kLongueurCle];
        std::memset(cle, ' ', sizeof cle);
        uint32_t lng = uint32_t(enregs[i].size());
        const int16_t st = BTRCALL(BtrOp::Insert, f.pos, enregs[i].data(), &lng, cle, kLongueurCle, 0);
        int16_t stTexte = BtrStat::Ok;
        // A record's texts are written only after its insert succeeded, in order, stopping at the
        // first one refused.
        for (size_t k = 0; st == BtrStat::Ok && k < textes[i].size() && stTexte == BtrStat::Ok; ++k) {
            const BtrAnnexe& a = textes[i][k];
            stTexte = BtrEcrireAnnexe(f.pos, a.position, a.longueur, &a.texte);
        }
        // A record whose insert succeeded but whose text was refused counts as refused, not
        // inserted.
        if (st == BtrStat::Ok && stTexte != BtrStat::Ok) {
            ++echecs;
            err << "Texte gardé de l'enregistrement de la ligne " << debuts[i] << " refusé (statut " << stTexte
                << (stTexte == BtrStat::DiskFull ? ", disque plein" : "") << ")\n";
        } else if (st == BtrStat::Ok) {
            ++inseres;
        } else {
            ++echecs;
            err << "Enregistrement de la ligne " << debuts[i] << " refusé (statut " << st
                << (st == BtrStat::DuplicateKey ? ", clé en double"
                    : st == BtrStat::DiskFull   ? ", disque plein"
                                                : "")
                << ")\n";
        }
        // A full disk fails the whole transaction: the records after it would be refused the same.
        if (transaction && (st == BtrStat::DiskFull || stTexte == BtrStat::DiskFull)) break;
    }
    if (transaction) {
        // Only a transaction that began is ended here.
        const int16_t st = BTRCALL(BtrOp::EndTransaction, nullptr, nullptr, &zero, rien, 0, 0);
        if (st != BtrStat::Ok) {
            const char* plein = st == BtrStat::DiskFull ? ", disque plein" : "";
            // No record met it: the commit did.
            if (!echecs)
                err << "Validation de la transaction refusée (statut " << st << plein << ") après " << inseres
                    << " enregistrement(s) accepté(s)\n";
            // On a failed commit the result is 1 and the message says no record was inserted,
            // whatever the counts were.
            err << "Échec de l'écriture (statut " << st << plein << "), aucun enregistrement inséré\n";
            return 1;
        }
    }
    // Printed after a commit that succeeded, or after one-by-one inserts.
    out << inseres << " enregistrement(s) inséré(s), " << echecs << " refusé(s)\n";
    // In the file, but its log could not be folded into it: the disk stays full until room is freed.
    bool plein = false;
    for (const BtrJournalNonReplie& j : BtrJournauxNonReplies()) {
        // Only the journals of this load's file are reported.
        if (j.path != desc.path) continue;
        plein = true;
        const QString nom = QFileInfo(j.path).fileName();
        // A nonzero limite names the file size limit as the block. A nonzero aLiberer, or no limit
        // at all, names disk room. Both lines may be printed for one journal.
        if (j.limite)
            err << "Taille de fichier limitée : " << nom << " doit atteindre " << kio(j.tailleFichier)
                << " pour que son journal (" << kio(j.journal) << ") y soit replié, la limite est de " << kio(j.limite)
                << "\n";
        if (j.aLiberer || !j.limite)
            err << "Disque plein : le journal de " << nom << " (" << kio(j.journal)
                << ") n'a pas pu être replié dans le fichier et garde sa place ; libérez au moins " << kio(j.aLiberer)
                << " sur son disque\n";
    }
    // Any refused record or unfolded journal makes the result 1.
    return echecs || plein ? 1 : 0;
}

}  // namespace

// Field value to dump text: each backslash is doubled, and each character aEchapper picks becomes
// "\x" with two lowercase hex digits of its code-page byte, so a tab becomes "\x09".
// DeschapperValeur reverses it.
QString EchapperValeur(const QString& valeur) {
    QString s;
    s.reserve(valeur.size());
    for (QChar c : valeur) {
        if (c == QLatin1Char('\\'))
            s += QStringLiteral("\\\\");
        else if (aEchapper(c))
            s += QStringLiteral("\\x%1").arg(int(CharToCp1252(c)), 2, 16, QLatin1Char('0'));
        else
            s += c;
    }
    return s;
}

bool DeschapperValeur(const QString& texte, QString* valeur) {
    // "\x" and exactly two hexadecimal digits: no sign, no blank.
    return deschapper(texte, valeur, [&](qsizetype i, QString& v) -> qsizetype {
        // Both digits are read before the bounds test. chiffreHex gives -1 past the end, so "\x4"
        // at the end of a value is refused.
        const int fort = chiffreHex(texte, i + 2), faible = chiffreHex(texte, i + 3);
        // Only a lowercase x is accepted: "\X41" is refused.
        if (i + 1 >= texte.size() || texte[i + 1] != QLatin1Char('x') || fort < 0 || faible < 0) return -1;
        v += Cp1252ToChar(uint8_t(fort * 16 + faible));
        // i + 3 is the second digit, the escape's last character.
        return i + 3;
    });
}

QString EchapperAnnexe(const QString& texte) {
    QString s;
    s.reserve(texte.size());
    for (qsizetype i = 0; i < texte.size(); ++i) {
        if (texte[i] == QLatin1Char('\\'))
            s += QStringLiteral("\\\\");
        else if (aEchapperAnnexe(texte, i))
            s += QStringLiteral("\\u{%1}").arg(int(texte[i].unicode()), 0, 16);
        else
            s += texte[i];
    }
    return s;
}

bool DeschapperAnnexe(const QString& texte, QString* valeur) {
    // "\u{" one to four hexadecimal digits "}": one UTF-16 unit.
    return deschapper(texte, valeur, [&](qsizetype i, QString& v) -> qsizetype {
        if (i + 2 >= texte.size() || texte[i + 1] != QLatin1Char('u') || texte[i + 2] != QLatin1Char('{')) return -1;
        const qsizetype premier = i + 3;
        qsizetype k = premier;
        char16_t unite = 0;
        for (; k < premier + 4; ++k) {
            const int chiffre = chiffreHex(texte, k);
            if (chiffre < 0) break;
            unite = char16_t(unite * 16 + chiffre);
        }
        if (k == premier || k >= texte.size() || texte[k] != QLatin1Char('}')) return -1;
        // A lone surrogate unit is accepted, which is how EchapperAnnexe writes one.
        v += QChar(unite);
        return k;
    });
}

// Catalogue number from a file name, or -1. After the fixed prefix, a digit marks a shared file,
// numbered by that digit and the next two (1 then 05 gives 105). A letter A to J marks a
// per-station file, numbered by the two digits, its station being the letter's rank (C05 gives
// file 5, station 2). The name is refused if the number is past the catalogue, its entry is empty,
// or the entry's per-station kind differs from the name's.
int NoFichierDepuisNom(const QString& chemin, int* station) {
    if (station) *station = -1;
    static const QRegularExpression re(QStringLiteral("^FRAD([0-9A-J])([0-9]{2})\\.BT6$"),
                                       QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(QFileInfo(chemin).fileName());
    if (!m.hasMatch()) return -1;
    const QChar c = m.captured(1).at(0).toUpper();
    const bool parStation = c.isLetter();
    const int no = parStation ? m.captured(2).toInt() : (QString(c) + m.captured(2)).toInt();
    if (no >= NbFichiersBTR) return -1;
    const FileInfoEntry& e = CatalogueFichier(no);
    if (e.vide() || e.parStation() != parStation) return -1;
    // The station is set only for a per-station name; any other case leaves the -1 set on entry.
    if (station && parStation) *station = c.unicode() - 'A';
    return no;
}

// One "name=value" line per element, in layout order and by index within a repeated field; each
// value is read at Offset plus index times Taille.
QString TexteEnreg(const TamponEnreg& t, const char* image) {
    QString s;
    for (int i = 0; i < t.NbChamps; ++i) {
        const ChampEnreg& c = t.Champs[i];
        for (int k = 0; k < c.Nombre; ++k)
            s += nomElement(c, k) + QLatin1Char('=') + texteChamp(c, image + c.Offset + k * c.Taille) +
                 QLatin1Char('\n');
    }
    return s;
}

// Fills image from a block of field lines, in any order. It starts from the empty record, so
// fields not given keep their empty value. Each name must be one of the layout's element names and
// may appear once. longueurStockee is how many of the layout's bytes the file stores; a negative
// or larger one stands for the whole layout.
bool LireTexteEnreg(const TamponEnreg& t, const QStringList& lignes, int premiereLigne, char* image, QString* erreur,
                    int longueurStockee) {
    ViderEnreg(t, image);
    if (longueurStockee < 0 || longueurStockee > t.Taille) longueurStockee = t.Taille;
    // What the layout's tail past the stored record holds: a value that needs more is refused,
    // never cut without a word.
    std::vector<char> vide(size_t(t.Taille));
    // A second empty record, the reference for which of a value's bytes differ from what an unset
    // field holds.
    ViderEnreg(t, vide.data());
    std::vector<bool> vu;
    struct Element {
        const ChampEnreg* c;
        int k;
    };
    std::vector<Element> elements;
    QStringList noms;
    for (int i = 0; i < t.NbChamps; ++i)
        for (int k = 0; k < t.Champs[i].Nombre; ++k) {
            elements.push_back({&t.Champs[i], k});
            noms << nomElement(t.Champs[i], k);
        }
    vu.assign(elements.size(), false);
    for (int i = 0; i < lignes.size(); ++i) {
        const QString& l = lignes[i];
        const int ligne = premiereLigne + i;
        // The first "=" splits the line, so a value may itself contain "=".
        const qsizetype egal = l.indexOf(QLatin1Char('='));
        if (egal < 0) {
            *erreur = QStringLiteral("ligne %1 : « champ=valeur » attendu").arg(ligne);
            return false;
        }
        // Only the name is trimmed: blanks after "=" belong to the value, kept in a text field and
        // refused in a number.
        const QString nom = l.left(egal).trimmed();
        const qsizetype idx = noms.indexOf(nom);
        if (idx < 0) {
            *erreur = QStringLiteral("ligne %1 : champ inconnu « %2 » dans %3")
                          .arg(ligne)
                          .arg(nom, QString::fromLatin1(t.Nom));
            return false;
        }
        if (vu[size_t(idx)]) {
            *erreur = QStringLiteral("ligne %1 : champ « %2 » donné deux fois").arg(ligne).arg(nom);
            return false;
        }
        vu[size_t(idx)] = true;
        const Element& e = elements[size_t(idx)];
        QString raison;
        const int debut = e.c->Offset + e.k * e.c->Taille;
        if (!ecrireChamp(*e.c, image + debut, l.mid(egal + 1), &raison)) {
            *erreur = QStringLiteral("ligne %1 : %2 : %3").arg(ligne).arg(nom, raison);
            return false;
        }
        int utile = e.c->Taille;  // bytes up to the last one that differs from the empty value
        while (utile > 0 && image[debut + utile - 1] == vide[size_t(debut + utile - 1)]) --utile;
        // utile counts bytes up to the last one differing from the empty record; stockes is how
        // much of this element lies within the stored length. For an element at offset 90, 20
        // bytes long, with 100 bytes stored, stockes is 10: a value filling 12 bytes is refused,
        // one of 10 passes.
        const int stockes = std::clamp(longueurStockee - debut, 0, e.c->Taille);
        if (utile > stockes) {
            const bool texte = e.c->Type == TypeChamp::Texte || e.c->Type == TypeChamp::Octets;
            *erreur = texte ? QStringLiteral("ligne %1 : %2 : valeur trop longue (%3 caractères pour %4 stockés)")
                                  .arg(ligne)
                                  .arg(nom)
                                  .arg(utile)
                                  .arg(stockes)
                            : QStringLiteral("ligne %1 : %2 : champ au-delà des %3 octets stockés")
                                  .arg(ligne)
                                  .arg(nom)
                                  .arg(longueurStockee);
            return false;
        }
    }
    return true;
}

// Runs one command and returns 0, 1 on a failure, or 2 for a bad command line. The record
// manager's report and alert callbacks write to err while the command runs. On every way out,
// Fin's destructor clears the report callback and puts back the alert value SetBtrAlerte returned
// when it was set.
int KirvoBtr(const QStringList& args, QTextStream& out, QTextStream& err) {
    // What the record manager mends or sets aside on its own, and what the user must act on, is told
    // with the command's errors.
    SetBtrRapport([&err](const QString& ligne) { err << ligne << "\n"; });
    struct Fin {
        std::function<void(const QString&)> alerte;
        ~Fin() {
            SetBtrRapport({});
            SetBtrAlerte(std::move(alerte));
        }
    } fin{SetBtrAlerte([&err](const QString& ligne) { err << ligne << "\n"; })};
    // With no arguments the command is empty and falls through to usage.
    const QString cmd = args.value(0);
    int rc = 2;
    if (cmd == QLatin1String("create") && args.size() == 3)
        rc = commandeCreate(args[1], args[2], out, err);
    else if (cmd == QLatin1String("list") && args.size() == 2)
        rc = commandeList(args[1], out, err);
    else if (cmd == QLatin1String("dump") && args.size() == 2)
        rc = commandeDump(args[1], false, out, err);
    else if (cmd == QLatin1String("dump") && args.size() == 3 && args[2] == QLatin1String("--raw"))
        rc = commandeDump(args[1], true, out, err);
    else if (cmd == QLatin1String("load") && args.size() == 3)
        rc = commandeLoad(args[1], args[2], out, err);
    else
        usage(err);
    // What was written is told as cut unless all of it went out, its close included: a dump cut
    // short would otherwise be kept as whole.
    out.flush();
    // Only a SortieDescripteur is closed here; any other device counts as closed.
    auto* sortie = dynamic_cast<SortieDescripteur*>(out.device());
    const bool fermee = !sortie || sortie->fermer();
    if (out.status() != QTextStream::Ok || !fermee) {
        err << "Sortie incomplète : "
            << (sortie && sortie->erreur() ? QString::fromLocal8Bit(CauseEcriture(sortie->erreur()))
                                           : QStringLiteral("écriture refusée"))
            << "\n";
        // An output failure turns success into 1 but keeps a command's own failure code.
        return rc == 0 ? 1 : rc;
    }
    return rc;
}

// Opened unbuffered, so each QTextStream flush reaches write at once and its failure shows in the
// stream's status at that flush.
SortieDescripteur::SortieDescripteur(int fd) : fd_(fd) { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }

// Writes all of len or fails: a partial write is continued and EINTR retried, and a zero-byte
// write is taken as EIO. After the first error every later call fails at once, so erreur_ keeps
// the first cause.
qint64 SortieDescripteur::writeData(const char* data, qint64 len) {
    if (erreur_) return -1;
    for (qint64 ecrit = 0; ecrit < len;) {
        const ssize_t n = ::write(fd_, data + ecrit, size_t(len - ecrit));
        if (n > 0) {
            ecrit += n;
        } else if (n == 0 || errno != EINTR) {
            erreur_ = n == 0 ? EIO : errno;
            return -1;
        }
    }
    return len;
}

// Closes the descriptor at most once. A close error is kept only when no write error came before
// it, and EINTR on close is not counted. Returns true only when no error was seen at all.
bool SortieDescripteur::fermer() {
    if (fd_ >= 0) {
        if (::close(fd_) != 0 && errno != EINTR && !erreur_) erreur_ = errno;
        fd_ = -1;
    }
    // Closes the QIODevice side too, so nothing more can be written through it.
    close();
    return erreur_ == 0;
}
