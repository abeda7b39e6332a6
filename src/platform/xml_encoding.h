#pragma once
// The encoding the XML reader decodes a document in, and a decoder of that encoding that sees
// every fault of the bytes.
//
// The XML reader takes its first encoding from the first bytes (a byte order mark, or a "<" in
// UTF-16 or UTF-32; UTF-8 otherwise). When the document begins with an XML declaration, the last
// "encoding" of it replaces that one, however far the declaration goes. Qt decodes its own
// encodings itself (UTF-8, UTF-16, UTF-32, ISO-8859-1 and their names) and hands every other name
// to ICU. The reader's own decoder does not tell the faults of ICU's encodings (a bad byte reads
// as U+FFFD), nor a character cut short at the end (it is dropped), nor a UTF-32 code unit that is
// no character (Qt makes one of it): DecodeurStrict tells them all.
#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>
#include <QString>
#include <QStringDecoder>
#include <array>
#include <optional>

struct UConverter;

// The name of the encoding the XML reader reads a document in, given its first bytes (already
// read from source) and the source, positioned just after them: when the declaration goes on past
// them, the rest of it is read from source, and source is put back where it was. No name when the
// reader cannot decode the document, or when it cannot be told in what: its declaration is
// malformed or has no end, holds a reference the reader refuses, names no encoding the reader may
// name, or could not be read to its end. Never another encoding than the reader's.
std::optional<QByteArray> CodageDuLecteurXml(QByteArrayView debut, QIODevice& source);

// Decodes bytes piece by piece in the encoding of a name, as the XML reader decodes them, and
// fails at the first fault: a byte or sequence that is not valid in the encoding (or has no
// character in it), a surrogate that is not half of a pair, a UTF-32 code unit that is no
// character (above U+10FFFF, or a surrogate), a character cut short at the end.
// Neither copied nor moved: an encoding of ICU's keeps its converter to itself.
class DecodeurStrict {
public:
    DecodeurStrict() = default;
    ~DecodeurStrict();
    DecodeurStrict(const DecodeurStrict&) = delete;
    DecodeurStrict& operator=(const DecodeurStrict&) = delete;

    // Opens the decoder the XML reader opens for this name; false when there is none.
    bool ouvrir(const QByteArray& nom);
    bool ouvert() const { return qt_.has_value() || icu_ != nullptr; }
    // Decodes the next piece into texte (its content replaced, its buffer kept); false once a
    // fault was met, in this piece or an earlier one.
    bool decoder(QByteArrayView octets, QString& texte);
    // After the last piece: false when the bytes ended inside a character (or on a fault).
    bool finir();

private:
    bool paires(QStringView texte);
    bool unites(QByteArrayView octets);

    // Qt's own encodings: Qt's decoder, built in place.
    class DecodeurQt : public QStringDecoder {
    public:
        explicit DecodeurQt(const char* nom) : QStringDecoder(nom) {}
        bool enSuspens() const { return state.remainingChars != 0; }
    };
    std::optional<DecodeurQt> qt_;
    UConverter* icu_ = nullptr;  // the others: ICU's converter of the same name
    // Qt's UTF-32 decoder takes any four bytes for a character: its code units are checked here,
    // in the byte order it reads them in (its first four bytes tell it, when the name does not).
    enum class Ordre : quint8 { Aucun, Petit, Grand, AuPremier };
    Ordre ordre_ = Ordre::Aucun;
    std::array<uchar, 4> unite_{};  // a code unit begun in an earlier piece
    int dansUnite_ = 0;
    bool faute_ = false;
    bool moitie_ = false;  // the last piece ended on the first half of a pair
};
