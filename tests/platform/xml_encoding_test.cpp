// The strict decoder, along each way through the decoding libraries: Qt's own codecs, and the
// converters of ICU (one byte a character, several, with shift states), fed whole or a byte at a time.
#include "platform/xml_encoding.h"

#include <QBuffer>
#include <QStringEncoder>
#include <QSysInfo>
#include <QXmlStreamReader>
#include <QtEndian>
#include <gtest/gtest.h>

namespace {

// Feeds the bytes to a new DecodeurStrict in slices of taille bytes and returns the text decoded
// so far. entier says whether every slice was accepted and finir accepted the end. For example, 10
// bytes with taille 3 go in as 3, 3, 3 and 1.
QString DecoderParMorceaux(const QByteArray& nom, const QByteArray& octets, qsizetype taille, bool& entier) {
    DecodeurStrict d;
    // entier is false on every early return, so a name that opens nothing or a refused slice reads
    // as failure.
    entier = false;
    if (!d.ouvrir(nom)) {
        ADD_FAILURE() << "no decoder for " << nom.constData();
        return {};
    }
    QString tout, morceau;
    for (qsizetype i = 0; i < octets.size(); i += taille) {
        // std::min keeps the last slice inside the array. When a slice is refused, the text from
        // the earlier slices is returned, the refused slice's morceau is not added, and finir
        // never runs.
        if (!d.decoder(QByteArrayView(octets).sliced(i, std::min(taille, octets.size() - i)), morceau)) return tout;
        tout += morceau;
    }
    // Only finir can report a character left incomplete at the very end, because each slice on its
    // own may be a valid prefix.
    entier = d.finir();
    return tout;
}

// Each text is encoded by Qt and then decoded whole, one byte at a time and in 3-byte slices.
// Every way must give back the same text and end cleanly. With the last byte dropped, the end must
// be refused whenever the last character takes several bytes.
TEST(DecodeurStrictTest, ValidTextReadsWholeHoweverCutAndACharacterCutShortIsSeen) {
    struct Cas {
        const char* nom;
        QString texte;
        int octetsDuDernier;  // bytes of the last character: dropping one leaves it cut short
    };
    const Cas cas[] = {
        {"UTF-8", QStringLiteral("Café €\U0001F600"), 4},
        {"UTF-16LE", QStringLiteral("Café \U0001F600"), 4},
        {"UTF-32BE", QStringLiteral("Café \U0001F600"), 4},
        {"ISO-8859-1", QStringLiteral("Crêperie"), 1},
        {"windows-1252", QStringLiteral("Marée \u20AC\u0081"), 1},
        {"US-ASCII", QStringLiteral("Creperie"), 1},
        {"cp1208", QStringLiteral("Café \U0001F600"), 4},
        {"Shift_JIS", QStringLiteral("日本語"), 2},
        {"GB18030", QStringLiteral("中文\U0001F600"), 4},
        {"ISO-2022-JP", QStringLiteral("a日本b"), 1},
        {"UnicodeBigUnmarked", QStringLiteral("Café \U0001F600"), 4},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        // Qt's encoder makes the input, so each case needs only text. hasError stops a case whose
        // name Qt cannot encode in.
        QStringEncoder e(c.nom);
        const QByteArray octets = e(c.texte);
        ASSERT_FALSE(e.hasError());
        // Three-byte slices cut the multi-byte characters at different offsets across slice
        // borders, unlike whole or single-byte feeding.
        for (const qsizetype taille : {octets.size(), qsizetype(1), qsizetype(3)}) {
            bool entier = false;
            EXPECT_EQ(DecoderParMorceaux(c.nom, octets, taille, entier), c.texte) << taille;
            EXPECT_TRUE(entier) << taille;
            // When the last character is one byte, dropping a byte leaves shorter but complete
            // text, so there is nothing cut short to detect.
            if (c.octetsDuDernier > 1) {
                // Only entier is checked here; the returned text is ignored.
                DecoderParMorceaux(c.nom, octets.chopped(1), taille, entier);
                EXPECT_FALSE(entier) << taille;
            }
        }
    }
}

// Each input holds a byte sequence that is invalid in its encoding and is fed as a single slice.
// Either decoder or finir may refuse it, and both ways leave entier false. A name that no library
// knows must not open.
TEST(DecodeurStrictTest, ABadByteStopsEveryDecoder) {
    struct Cas {
        const char* nom;
        QByteArray octets;
    };
    const Cas cas[] = {
        {"UTF-8", "Caf\xE9!"},       {"UTF-16LE", QByteArray("a\0\x00\xD8!\0", 6)},  // a first half, then no second
        {"US-ASCII", "Cr\xEAperie"}, {"cp1208", "a\xC0\xAF"},
        {"ISO-8859-3", "\xA5"},      {"Big5", "\xA4\x20"},
        {"Shift_JIS", "\x82<"},      {"CESU-8", "\xED\xA0\x80!"},  // a lone surrogate ICU hands on
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        // entier starts true so that only DecoderParMorceaux can turn it false.
        bool entier = true;
        DecoderParMorceaux(c.nom, c.octets, c.octets.size(), entier);
        EXPECT_FALSE(entier);
    }
    DecodeurStrict inconnu;
    EXPECT_FALSE(inconnu.ouvrir("x-kirvo"));
}

// For each form of UTF-32, marked or not, a unit that is no character must be refused wherever the
// stream is cut and when it is fed one byte at a time. Valid units must give the same text either
// way.
TEST(DecodeurStrictTest, AUtf32CodeUnitThatIsNoCharacterStopsItWhereverThePiecesCutIt) {
    // Qt's decoder reads 0x04010000 as U+10000 and two surrogates as the character they pair to.
    const auto unites = [](std::initializer_list<char32_t> u, QSysInfo::Endian ordre, bool marque) {
        // Builds the stream as four bytes per unit in the given order: an optional mark, then
        // "<a>", then the units under test, then "!".
        QByteArray b;
        const auto ajouter = [&](char32_t c) {
            char o[4];
            if (ordre == QSysInfo::LittleEndian)
                qToLittleEndian<quint32>(c, o);
            else
                qToBigEndian<quint32>(c, o);
            b.append(o, 4);
        };
        // The mark is written in the chosen order, so a marked "UTF-32" stream carries its own
        // byte order.
        if (marque) ajouter(0xFEFF);
        for (const char32_t c : {char32_t('<'), char32_t('a'), char32_t('>')}) ajouter(c);
        for (const char32_t c : u) ajouter(c);
        // The trailing "!" means a bad unit is always followed by more input, so refusing it
        // cannot rely on reaching the end.
        ajouter('!');
        return b;
    };
    // The host's byte order is used for the unmarked "UTF-32" case.
    const auto machine = QSysInfo::ByteOrder;
    struct Codage {
        const char* nom;
        QSysInfo::Endian ordre;
        bool marque;
    };
    const Codage codages[] = {
        {"UTF-32", QSysInfo::LittleEndian, true},
        {"UTF-32", QSysInfo::BigEndian, true},
        {"UTF-32", machine, false},  // no mark: Qt reads the machine's order
        {"UTF-32LE", QSysInfo::LittleEndian, false},
        {"UTF-32BE", QSysInfo::BigEndian, false},
        {"UTF-32BE", QSysInfo::BigEndian, true},
        {"ISO-10646-UCS-4", QSysInfo::BigEndian, false},  // decoded by ICU
    };
    struct Cas {
        const char* nom;
        std::initializer_list<char32_t> unites;
        bool valide;
    };
    const Cas cas[] = {
        {"characters beside every bound", {0xD7FF, 0xE000, 0xFFFD, 0x10000, 0x10FFFF}, true},
        {"above U+10FFFF", {0x04010000}, false},
        {"just above U+10FFFF", {0x110000}, false},
        {"every bit set", {0xFFFFFFFF}, false},
        {"a pair of surrogates as two units", {0xD83D, 0xDE00}, false},
        {"a lone second half", {0xDFFF}, false},
    };
    for (const Codage& k : codages) {
        SCOPED_TRACE(std::string(k.nom) + (k.marque ? " with a mark" : "") +
                     (k.ordre == QSysInfo::LittleEndian ? " LE" : " BE"));
        for (const Cas& c : cas) {
            SCOPED_TRACE(c.nom);
            const QByteArray octets = unites(c.unites, k.ordre, k.marque);
            QString attendu = QStringLiteral("<a>");
            // The expected text is built with fromUcs4 but compared only for valid cases, where
            // every unit is a real character.
            for (const char32_t u : c.unites) attendu += QString::fromUcs4(&u, 1);
            attendu += u'!';
            // In two pieces cut at every byte, and a byte at a time.
            for (qsizetype coupe = 0; coupe <= octets.size(); ++coupe) {
                DecodeurStrict d;
                ASSERT_TRUE(d.ouvrir(k.nom));
                QString lu, morceau;
                // first(coupe) and sliced(coupe) together cover the stream exactly once, whatever
                // the cut.
                bool ok = d.decoder(QByteArrayView(octets).first(coupe), morceau);
                lu += morceau;
                // && stops at the first refusal, so neither the second slice nor finir runs and ok
                // stays false.
                ok = ok && d.decoder(QByteArrayView(octets).sliced(coupe), morceau);
                lu += morceau;
                ok = ok && d.finir();
                EXPECT_EQ(ok, c.valide) << coupe;
                if (c.valide) {
                    EXPECT_EQ(lu, attendu) << coupe;
                }
            }
            // Fed one byte at a time, each unit is spread over four calls, so the decoder must
            // carry partial units between calls.
            bool entier = false;
            const QString lu = DecoderParMorceaux(k.nom, octets, 1, entier);
            EXPECT_EQ(entier, c.valide);
            if (c.valide) {
                EXPECT_EQ(lu, attendu);
            }
        }
    }
}

// Whether two names open the same decoder.
bool MemeCodage(const QByteArray& a, const QByteArray& b) {
    const auto qa = QStringConverter::encodingForName(a.constData());
    // Two names match when Qt maps both to the same encoding. If Qt knows neither name, both
    // lookups are empty, and the names then match only when they are spelled the same, ignoring
    // case.
    return qa == QStringConverter::encodingForName(b.constData()) && (qa || a.compare(b, Qt::CaseInsensitive) == 0);
}

// CodageDuLecteurXml gets the first 64 bytes already read and the device they came from. It must
// name the encoding QXmlStreamReader would read in, or nothing when the declaration is refused or
// unreadable, and leave the device where the caller left it. The reader itself is then run on the
// same bytes to check that the two agree.
TEST(DecodeurStrictTest, TheReadersEncodingAndWhereTheSourceIsLeft) {
    // 70 KiB of blanks push the declaration, or a reference, far past the 64 bytes handed over, so
    // the function has to read more from the source.
    const QByteArray blancs(70 * 1024, ' ');
    const auto declare = [](const QByteArray& attributs) {
        return "<?xml version='1.0' " + attributs + "?><R>\xC3\xA9</R>";
    };
    // A thousand leading zeros make references longer than any fixed-width number could hold.
    const QByteArray zeros(1000, '0');
    struct Cas {
        const char* nom;
        QByteArray octets;
        std::optional<QByteArray> codage;
    };
    const Cas cas[] = {
        {"no declaration", "<R/>", QByteArray("UTF-8")},
        {"a UTF-16 mark", QByteArray("\xFF\xFE<\0R\0/\0>\0", 10), QByteArray("UTF-16LE")},
        {"a declaration", "<?xml version='1.0' encoding='US-ASCII'?><R/>", QByteArray("US-ASCII")},
        {"a declaration past the first bytes", "<?xml version='1.0'" + blancs + "encoding='Big5'?><R/>",
         QByteArray("Big5")},
        {"the last of two", "<?xml version='1.0' encoding='UTF-8' encoding=\"GBK\"?><R/>", QByteArray("GBK")},
        {"a reference", "<?xml version='1.0' encoding='&#x53;hift_JIS'?><R/>", QByteArray("Shift_JIS")},
        {"a declaration with no encoding", "<?xml version='1.0'?><R/>", QByteArray("UTF-8")},
        {"a declaration after blanks is none", " <?xml version='1.0' encoding='Big5'?><R/>", QByteArray("UTF-8")},
        {"no encoding name", "<?xml version='1.0' encoding='&amp;'?><R/>", std::nullopt},
        {"a long name of Qt's own", "<?xml version='1.0' encoding='UTF" + QByteArray(80, '-') + "16LE'?><R/>",
         QByteArray("UTF-16LE")},
        {"a long name of nobody's", "<?xml version='1.0' encoding='Big" + QByteArray(80, '-') + "5'?><R/>",
         std::nullopt},
        // A reference is a number however long: the reader reads every one of these as "U" or "y".
        {"a reference of 17 characters", declare("encoding='&#x000000000000055;S-ASCII'"), QByteArray("US-ASCII")},
        {"a reference of a thousand zeros", declare("encoding='&#x" + zeros + "55;S-ASCII'"), QByteArray("US-ASCII")},
        {"a decimal one", declare("encoding='&#" + zeros + "85;S-ASCII'"), QByteArray("US-ASCII")},
        {"one with 0x", declare("encoding='&#x0x0000000000000055;S-ASCII'"), QByteArray("US-ASCII")},
        {"one past the first bytes", declare("encoding='&#x" + QByteArray(70 * 1024, '0') + "55;S-ASCII'"),
         QByteArray("US-ASCII")},
        {"a long reference in standalone", declare("encoding='windows-1252' standalone='&#x0000000000000079;es'"),
         QByteArray("windows-1252")},
        {"a long reference in standalone, no encoding", declare("standalone='&#x0000000000000079;es'"),
         QByteArray("UTF-8")},
        // References the reader refuses, and declarations it does not read: nothing is read.
        {"a capital X", declare("encoding='&#X55;S-ASCII'"), std::nullopt},
        {"two zeros before x", declare("encoding='&#x00x55;S-ASCII'"), std::nullopt},
        {"0x in base 10", declare("encoding='&#0x55;S-ASCII'"), std::nullopt},
        {"beyond every number", declare("encoding='&#x" + zeros + "100000055;S-ASCII'"), std::nullopt},
        {"beyond every character", declare("encoding='&#x110000;S-ASCII'"), std::nullopt},
        {"a surrogate", declare("encoding='&#xD800;S-ASCII'"), std::nullopt},
        {"a blank in a reference", declare("encoding='&#x 55;S-ASCII'"), std::nullopt},
        {"a named reference in standalone", declare("encoding='UTF-8' standalone='&amp;'"), std::nullopt},
        {"a long bad reference in standalone", declare("encoding='UTF-8' standalone='&#" + zeros + "0;'"),
         std::nullopt},
        {"an empty encoding", declare("encoding=''"), std::nullopt},
        {"no equal sign", declare("encoding 'US-ASCII'"), std::nullopt},
        {"a declaration with no end", "<?xml version='1.0' encoding='US-ASCII'", std::nullopt},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        QByteArray octets = c.octets;
        QBuffer source(&octets);
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        // Short documents give fewer than 64 bytes here; the function must cope with a start that
        // is already the whole input.
        const QByteArray debut = source.read(64);
        const auto codage = CodageDuLecteurXml(debut, source);
        EXPECT_EQ(codage, c.codage);
        // Whatever extra the function read must be given back: the device must sit just after
        // debut.
        EXPECT_EQ(source.pos(), debut.size());
        // The reader itself: it reads in the encoding named, or not at all.
        QXmlStreamReader lecteur(c.octets);
        lecteur.readNext();
        // When the reader accepts the start, a readable declaration is required, so a missing
        // result fails here. When the reader errors, the result is not compared.
        if (!lecteur.hasError()) {
            ASSERT_TRUE(codage.has_value());
            QByteArray sien = lecteur.documentEncoding().toLatin1();
            // An empty documentEncoding means nothing was declared. The reader then goes by the
            // first bytes, so encodingForData is asked with '<' as the expected first character,
            // and UTF-8 is used when it finds nothing.
            if (sien.isEmpty()) {
                const auto premier = QStringConverter::encodingForData(c.octets, u'<');
                sien = QStringConverter::nameForEncoding(premier.value_or(QStringConverter::Utf8));
            }
            EXPECT_TRUE(MemeCodage(sien, *codage)) << sien.constData();
        }
    }
}

}  // namespace
