/*
 * Exercises the kirvo_btr command-line utility in-process through KirvoBtr, which takes an
 * argument list and writes its report and errors to two streams that Resultat captures. Each test
 * builds bases of .bt6 files in the fixture's temporary folder with create, fills files with load
 * from text or raw dumps, and reads them back with dump and list. The tests check exit codes (0
 * done, 1 failed, 2 wrong usage), exact message text and record counts. Record counts are taken
 * independently through the record manager calls in nbEnregs. Some tests edit the SQLite file
 * behind the tool's back, inject write failures through BtrFautesDisque, or run the built binary
 * in a child process under a file-size limit or on a small disk.
 */
#include "kirvo_btr/btr_utility.h"
#include "database/catalogue.h"
#include "platform/cp1252.h"
#include "platform/file_size_limit.h"
#include "platform/record_manager.h"
#include "platform/record_manager_fixture.h"
#include "support/fixture.h"
#include "support/other_user.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTextStream>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>

namespace {

// Outcome of one in-process run of the tool: its exit status and the whole text it wrote to
// standard output and to standard error.
struct Resultat {
    // Status returned by KirvoBtr; the tests expect 0 on success, 1 when a command fails on its
    // data or files, and 2 on wrong usage.
    int rc;
    QString out, err;
};

// Fixture on KirvoTest, whose tmp folder holds every base, dump and source that a test writes; the
// helpers wrap the tool's commands and an independent count of records.
class BtrUtilityTest : public KirvoTest {
protected:
    // Runs the tool as if from the command line with args. Both streams are flushed before r is
    // returned, so the strings hold all the text the run wrote.
    Resultat lance(const QStringList& args) {
        Resultat r;
        QTextStream out(&r.out), err(&r.err);
        r.rc = KirvoBtr(args, out, err);
        out.flush();
        err.flush();
        return r;
    }
    // Absolute path of a relative name inside the temporary folder; every file the tests touch
    // goes through it, so a run leaves nothing outside that folder.
    QString chemin(const QString& relatif) const { return tmp.filePath(relatif); }
    // Writes text as UTF-8 bytes, the encoding that load expects; kept texts with bytes outside
    // UTF-8 are refused further down.
    QString ecrit(const QString& nom, const QString& texte) { return ecrit(nom, texte.toUtf8()); }
    // Writes bytes as given and returns the full path to hand to load. Opening for writing
    // replaces an earlier file of the same name, which the loops rely on when they reuse one
    // source name on each pass.
    QString ecrit(const QString& nom, const QByteArray& octets) {
        QFile f(chemin(nom));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(octets);
        return f.fileName();
    }
    // Runs create for a sub-folder and a number of stations; if the status is not 0, the tool's
    // errors are printed with the failure.
    void creeBase(const QString& dossier, int stations) {
        const Resultat r = lance({QStringLiteral("create"), chemin(dossier), QString::number(stations)});
        ASSERT_EQ(r.rc, 0) << r.err.toStdString();
    }
    // Records of a file, counted by the record manager.
    int64_t nbEnregs(const QString& fichier) {
        // The position block is blanked before Open; Describe and Close are then given the same
        // block for the file this Open opened.
        char pos[kPosBlockSize];
        std::memset(pos, ' ', sizeof pos);
        // The file name in the local 8-bit encoding goes in the key buffer of Open, with its byte
        // length as the key length.
        QByteArray cle = fichier.toLocal8Bit();
        uint32_t lng = 0;
        // -1 marks a file that cannot be opened, so a caller can tell it from an empty file, which
        // gives 0.
        if (BTRCALL(BtrOp::Open, pos, nullptr, &lng, cle.data(), uint16_t(cle.size()), 0) != 0) return -1;
        BtrFileDescription d;
        // The status is kept, and the file is closed before the count is returned; a failed
        // description also gives -1.
        const int16_t st = BtrDescribeFile(pos, &d);
        BTRCALL(BtrOp::Close, pos, nullptr, &lng, cle.data(), 0, 0);
        return st == 0 ? d.recordCount : -1;
    }
    // Names only, sorted by name, of the plain .bt6 files directly in a base folder; sub-folders
    // are not searched.
    QStringList fichiersBt6(const QString& dossier) const {
        return QDir(chemin(dossier)).entryList({QStringLiteral("*.bt6")}, QDir::Files, QDir::Name);
    }
};

// A base gets a fixed set of files: plain three-digit names for the base, and for each station the
// same kind of name with a letter in place of the first digit. A second create over the same
// folder keeps files that already exist, with their records.
TEST_F(BtrUtilityTest, CreatesEveryFileOfABaseOnceAndKeepsExistingOnes) {
    // With two stations only the letters A and B are used, so the C file checked below must be
    // absent.
    creeBase(QStringLiteral("base"), 2);
    const QStringList f = fichiersBt6(QStringLiteral("base"));
    // 21 files kept per base and 28 per station.
    EXPECT_EQ(f.size(), 21 + 2 * 28);
    // Sample of expected names: base files with a leading 0, and station files for both A and B.
    for (const char* nom : {"FRAD000.bt6", "FRAD003.bt6", "FRAD008.bt6", "FRADA05.bt6", "FRADB05.bt6", "FRADA27.bt6",
                            "FRADB49.bt6", "FRAD036.bt6", "FRAD009.bt6"})
        EXPECT_TRUE(f.contains(QString::fromLatin1(nom))) << nom;
    // Names that must not exist: a third station's file, numbers outside the base and station
    // sets, and an empty stem.
    for (const char* nom : {"FRADC05.bt6", "FRAD005.bt6", "FRADA03.bt6", "FRAD018.bt6", "FRAD050.bt6", ".bt6"})
        EXPECT_FALSE(f.contains(QString::fromLatin1(nom))) << nom;

    // One record is loaded before the second create, so that create can be shown to keep the file
    // and its contents.
    const QString dump = ecrit(QStringLiteral("c.txt"), QStringLiteral("Code=00000001\nNom=A\n"));
    ASSERT_EQ(lance({QStringLiteral("load"), chemin(QStringLiteral("base/FRAD003.bt6")), dump}).rc, 0);
    // Second create over the same folder: all 77 files (21 + 2 * 28) are counted as existing and
    // none are made or fail.
    const Resultat r = lance({QStringLiteral("create"), chemin(QStringLiteral("base")), QStringLiteral("2")});
    EXPECT_EQ(r.rc, 0);
    EXPECT_TRUE(r.out.contains(QStringLiteral("0 fichier(s) créé(s), 77 existant(s), 0 échec(s)")));
    // The record loaded before is still there, so the existing file was not replaced.
    EXPECT_EQ(nbEnregs(chemin(QStringLiteral("base/FRAD003.bt6"))), 1);

    // Station counts 0 and 11 and a non-number are usage errors (status 2), refused for a fresh
    // folder.
    for (const char* n : {"0", "11", "x"})
        EXPECT_EQ(lance({QStringLiteral("create"), chemin(QStringLiteral("autre")), QString::fromLatin1(n)}).rc, 2)
            << n;
}

// list prints one line per file. On each line the second column is the number from the name and
// the last is the record count: 3 after the load, 0 in files never loaded.
TEST_F(BtrUtilityTest, ListShowsDefinitionAndRecordCount) {
    creeBase(QStringLiteral("base"), 1);
    // Three records, separated by blank lines, each giving only its Code; the fields left out
    // still take a place in each record.
    const QString dump = ecrit(QStringLiteral("c.txt"), QStringLiteral("Code=1\n\nCode=2\n\nCode=3\n"));
    ASSERT_EQ(lance({QStringLiteral("load"), chemin(QStringLiteral("base/FRAD004.bt6")), dump}).rc, 0);
    const Resultat r = lance({QStringLiteral("list"), chemin(QStringLiteral("base"))});
    EXPECT_EQ(r.rc, 0);
    const QStringList lignes = r.out.split(QLatin1Char('\n'));
    // Finds the first output line that starts with the name. simplified() squeezes runs of blanks
    // to one, so the column widths don't matter; an empty string comes back if no line matches.
    auto ligne = [&](const QString& nom) {
        for (const QString& l : lignes)
            if (l.startsWith(nom)) return l.simplified();
        return QString();
    };
    EXPECT_EQ(ligne(QStringLiteral("FRAD004.bt6")), QStringLiteral("FRAD004.bt6 4 100 2 3"));
    EXPECT_EQ(ligne(QStringLiteral("FRADA47.bt6")), QStringLiteral("FRADA47.bt6 47 4082 1 0"));
    EXPECT_EQ(ligne(QStringLiteral("FRADA34.bt6")), QStringLiteral("FRADA34.bt6 34 200 6 0"));
}

// A dump loaded into a new base dumps back to the same text, and the stored bytes are the
// layout's: Windows-1252 texts padded with blanks, little-endian numbers.
TEST_F(BtrUtilityTest, TextDumpRoundTrips) {
    // One file's case: the source to load, whole lines its text dump must contain, and the hex
    // that must begin the first raw line of a record.
    struct Cas {
        const char* fichier;
        QString source;
        QStringList lignesAttendues;
        QString octetsAttendus;
    };
    const Cas cas[] = {
        {"FRAD003.bt6",
         QStringLiteral("# clients\nCode=00000001\nNom=Société Générale\nVille=Orléans\nIdWeb=\\x01\\x01\n"
                        "Etat=O\nFlagWeb=O\nTelephones[2]=0102030405\nChamp34=-5\n\n\n"
                        "Code=00000002\nNom=Back\\\\slash €\nContact4=  x\n"),
         {QStringLiteral("Nom=Société Générale"), QStringLiteral("IdWeb=\\x01\\x01"),
          QStringLiteral("Telephones[2]=0102030405"), QStringLiteral("Champ34=-5"),
          QStringLiteral("Nom=Back\\\\slash €"), QStringLiteral("Contact4=  x"), QStringLiteral("Adresse="),
          QStringLiteral("IdWeb=")},
         QStringLiteral("0000: 3030303030303031536f6369e974e92047e96ee972616c6520")},
        {"FRADA07.bt6",
         QStringLiteral("Code=CANV01\nSequence=01\nDate=20240131\nNiveau=4\nDuree=12.5\nValeur56=-3\nNational=y\n"
                        "Champ23=0123456789abcdef\n\nCode=CANV02\nDuree=0.1\n\nCode=CANV03\nDuree=-30\n"),
         {QStringLiteral("Duree=12.5"), QStringLiteral("Valeur56=-3"), QStringLiteral("National=y"),
          QStringLiteral("Champ17=0"), QStringLiteral("Champ23=0123456789abcdef"), QStringLiteral("Duree=0.1"),
          QStringLiteral("Duree=-30")},
         QStringLiteral("0000: 43414e5630313031323032343031333134")},
        {"FRAD008.bt6",
         QStringLiteral("Type=S\nNoFichier=03\nNoStation=01\nCode=AB\nIdWeb=256\nSequence=01\n"),
         {QStringLiteral("IdWeb=256"), QStringLiteral("Code=AB"), QStringLiteral("Reserve=")},
         QStringLiteral("0000: 53303330314142202020202020202020")},
        {"FRADB47.bt6",
         QStringLiteral("Image=AB\\x00\\x1fC\n"),
         {QStringLiteral("Image=AB\\x00\\x1fC")},
         QStringLiteral("0000: 4142001f430000")},
        {"FRAD036.bt6",
         QStringLiteral("Image=Titre\n\nImage=Autre\n"),
         {QStringLiteral("Image=Autre")},
         QStringLiteral("0000: 546974726500")},
    };
    // Two bases alike: b1 is loaded from the hand-written source and b2 from b1's dump, so the
    // match below shows that a dump alone rebuilds a file.
    creeBase(QStringLiteral("b1"), 2);
    creeBase(QStringLiteral("b2"), 2);
    for (const Cas& c : cas) {
        const QString nom = QString::fromLatin1(c.fichier);
        const QString source = ecrit(nom + QStringLiteral(".src"), c.source);
        // Each case loads into its own file of b1; a failed load stops the test and shows the
        // tool's errors.
        Resultat r = lance({QStringLiteral("load"), chemin(QStringLiteral("b1/") + nom), source});
        ASSERT_EQ(r.rc, 0) << c.fichier << ": " << r.err.toStdString();
        // Text dump of the first load; each expected line must appear as a whole line, not only as
        // part of one.
        const Resultat d1 = lance({QStringLiteral("dump"), chemin(QStringLiteral("b1/") + nom)});
        ASSERT_EQ(d1.rc, 0) << d1.err.toStdString();
        const QStringList lignes = d1.out.split(QLatin1Char('\n'));
        for (const QString& l : c.lignesAttendues)
            EXPECT_TRUE(lignes.contains(l)) << c.fichier << ": " << l.toStdString();

        // The dump's text is saved and loaded into b2; dumping b2 must give back exactly the first
        // dump, headers and blank lines included.
        const QString copie = ecrit(nom + QStringLiteral(".dump"), d1.out);
        r = lance({QStringLiteral("load"), chemin(QStringLiteral("b2/") + nom), copie});
        ASSERT_EQ(r.rc, 0) << r.err.toStdString();
        const Resultat d2 = lance({QStringLiteral("dump"), chemin(QStringLiteral("b2/") + nom)});
        EXPECT_EQ(d2.out, d1.out) << c.fichier;

        // Raw dump of the rebuilt file. The expected hex is searched for after a newline, so it
        // must open a line at offset 0000 and cannot match in the middle of one.
        const Resultat brut =
            lance({QStringLiteral("dump"), chemin(QStringLiteral("b2/") + nom), QStringLiteral("--raw")});
        EXPECT_TRUE(brut.out.contains(QLatin1Char('\n') + c.octetsAttendus)) << c.fichier << "\n"
                                                                             << brut.out.left(300).toStdString();
    }
    // The passage duration is a single-precision float at byte 60: 12.5 is 00 00 48 41.
    const Resultat brut =
        lance({QStringLiteral("dump"), chemin(QStringLiteral("b1/FRADA07.bt6")), QStringLiteral("--raw")});
    const QStringList lignes = brut.out.split(QLatin1Char('\n'));
    EXPECT_TRUE(std::any_of(lignes.begin(), lignes.end(), [](const QString& l) {
        return l.startsWith(QStringLiteral("0020: ")) && l.mid(6 + 2 * 28, 8) == QStringLiteral("00004841");
    })) << brut.out.left(400).toStdString();
}

// A raw dump loads back byte for byte, and the file it makes gives the same text dump as the
// original; a file with no field layout is dumped raw even without --raw.
TEST_F(BtrUtilityTest, RawDumpRoundTrips) {
    creeBase(QStringLiteral("b1"), 1);
    creeBase(QStringLiteral("b2"), 1);
    // Two records, one with a Windows-1252 letter and one with \x escapes for bytes above 0x7F, so
    // the raw form has to carry any byte value.
    const QString source =
        ecrit(QStringLiteral("s.txt"), QStringLiteral("Code=AAA\nNom=Élan\n\nCode=BBB\nIdWeb=\\xff\\x9d\n"));
    ASSERT_EQ(lance({QStringLiteral("load"), chemin(QStringLiteral("b1/FRAD001.bt6")), source}).rc, 0);
    const Resultat d1 =
        lance({QStringLiteral("dump"), chemin(QStringLiteral("b1/FRAD001.bt6")), QStringLiteral("--raw")});
    // The raw form opens with a # header naming the file and its record length, then a blank line,
    // then hex lines for each record starting at offset 0000.
    EXPECT_TRUE(
        d1.out.startsWith(QStringLiteral("# FRAD001.bt6 : enregistrements bruts de 300 octets\n\n0000: 414141")));
    // load takes the raw form as it comes out of dump, with no option, and a second raw dump of
    // the copy must equal the first exactly.
    const QString copie = ecrit(QStringLiteral("brut.txt"), d1.out);
    ASSERT_EQ(lance({QStringLiteral("load"), chemin(QStringLiteral("b2/FRAD001.bt6")), copie}).rc, 0);
    EXPECT_EQ(lance({QStringLiteral("dump"), chemin(QStringLiteral("b2/FRAD001.bt6")), QStringLiteral("--raw")}).out,
              d1.out);
    // The text dumps of copy and original match too, so nothing is lost on the way through the raw
    // form.
    EXPECT_EQ(lance({QStringLiteral("dump"), chemin(QStringLiteral("b2/FRAD001.bt6"))}).out,
              lance({QStringLiteral("dump"), chemin(QStringLiteral("b1/FRAD001.bt6"))}).out);
    // A file without a layout is dumped raw.
    const Resultat sans = lance({QStringLiteral("dump"), chemin(QStringLiteral("b1/FRAD011.bt6"))});
    EXPECT_EQ(sans.rc, 0);
    // Even with no layout, the header gives the record length the file was created with, here 350
    // bytes.
    EXPECT_TRUE(sans.out.startsWith(QStringLiteral("# FRAD011.bt6 : enregistrements bruts de 350 octets")));
}

// The texts kept beside the records go through a dump and a load whatever characters they hold,
// in the text and in the raw form; a text that cannot be one of its record's is refused.
TEST_F(BtrUtilityTest, KeptTextsGoThroughDumpAndLoad) {
    // Three bases: b1 from the hand-written source, b2 from b1's text dump, and b3 from b2's raw
    // dump, so every form is checked against b1.
    creeBase(QStringLiteral("b1"), 1);
    creeBase(QStringLiteral("b2"), 1);
    creeBase(QStringLiteral("b3"), 1);
    const QString fichier = QStringLiteral("/FRAD003.bt6");
    const QString nom = QStringLiteral("  Łukasz \\\\ Nowak\\u{9}\\u{2028}€\uFFFD ");
    const QString source =
        ecrit(QStringLiteral("t.txt"), QStringLiteral("Code=00000001\nNom=?ukasz \\\\ Nowak\n@texte 8 56=") + nom +
                                           QStringLiteral("\n@texte 200 17=+33 2 98 69 00 00 00\n\nCode=00000002\n"));
    Resultat r = lance({QStringLiteral("load"), chemin(QStringLiteral("b1") + fichier), source});
    ASSERT_EQ(r.rc, 0) << r.err.toStdString();
    const Resultat d1 = lance({QStringLiteral("dump"), chemin(QStringLiteral("b1") + fichier)});
    EXPECT_TRUE(
        d1.out.contains(QStringLiteral("\n@texte 8 56=\\u{20} Łukasz \\\\ Nowak\\u{9}\\u{2028}€\uFFFD\\u{20}\n")))
        << d1.out.toStdString();
    // The second text keeps its inner blanks as they are, and is followed at once by the blank
    // line and record 2.
    EXPECT_TRUE(d1.out.contains(QStringLiteral("\n@texte 200 17=+33 2 98 69 00 00 00\n\nCode=00000002\n")));

    // Dumped, loaded and dumped again: the same; the raw form too, and it loads as the text form.
    r = lance(
        {QStringLiteral("load"), chemin(QStringLiteral("b2") + fichier), ecrit(QStringLiteral("d1.txt"), d1.out)});
    ASSERT_EQ(r.rc, 0) << r.err.toStdString();
    EXPECT_EQ(lance({QStringLiteral("dump"), chemin(QStringLiteral("b2") + fichier)}).out, d1.out);
    // The raw form still carries the kept texts as @texte lines beside the hex records.
    const Resultat brut =
        lance({QStringLiteral("dump"), chemin(QStringLiteral("b2") + fichier), QStringLiteral("--raw")});
    EXPECT_TRUE(brut.out.contains(QStringLiteral("\n@texte 200 17=")));
    // The raw dump, loaded into b3, must give the same text dump as b1.
    r = lance(
        {QStringLiteral("load"), chemin(QStringLiteral("b3") + fichier), ecrit(QStringLiteral("b.txt"), brut.out)});
    ASSERT_EQ(r.rc, 0) << r.err.toStdString();
    EXPECT_EQ(lance({QStringLiteral("dump"), chemin(QStringLiteral("b3") + fichier)}).out, d1.out);

    // The record manager gives the texts back as they were.
    char pos[kPosBlockSize];
    // b3's file is opened through the record manager, with a data buffer large enough for a whole
    // record.
    std::memset(pos, ' ', sizeof pos);
    QByteArray cle = chemin(QStringLiteral("b3") + fichier).toLocal8Bit();
    std::vector<char> donnees(4096);
    uint32_t lng = uint32_t(donnees.size());
    // lng holds the buffer size going in and is set again before GetFirst, since each call is
    // passed its address and may change it.
    ASSERT_EQ(BTRCALL(BtrOp::Open, pos, donnees.data(), &lng, cle.data(), uint16_t(cle.size()), 0), 0);
    char k[255] = {};
    lng = uint32_t(donnees.size());
    // GetFirst positions on the first record, the one with code 00000001, whose kept texts
    // BtrLireAnnexes then reads from the position block.
    ASSERT_EQ(BTRCALL(BtrOp::GetFirst, pos, donnees.data(), &lng, k, 255, 0), 0);
    std::vector<BtrAnnexe> v;
    // The texts are read back in their decoded form: the stored text holds one backslash, a real
    // tab and U+2028, with the blanks at both ends. v[0] is the text at byte 8 and v[1] the one at
    // byte 200.
    ASSERT_EQ(BtrLireAnnexes(pos, v), 0);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0].texte, QStringLiteral("  Łukasz \\ Nowak\t\u2028€\uFFFD "));
    EXPECT_EQ(v[1].texte, QStringLiteral("+33 2 98 69 00 00 00"));
    BTRCALL(BtrOp::Close, pos, nullptr, &lng, k, 0, 0);

    struct Cas {
        const char* texte;
        const char* message;
    };
    const Cas cas[] = {
        {"Code=1\n@texte 1000 10=x\n", "ligne 2 : texte gardé hors de l'enregistrement"},
        {"Code=1\n@texte 8 0=x\n", "ligne 2 : texte gardé hors de l'enregistrement"},
        {"Code=1\n@texte 70000 1=x\n", "ligne 2 : texte gardé hors de l'enregistrement"},
        {"Code=1\n@texte 8 10 x\n", "ligne 2 : « @texte position longueur=texte » attendu"},
        {"Code=1\n@texte 8 10=a\\q\n", "ligne 2 : séquence d'échappement invalide"},
        {"Code=1\n@texte 8 10=a\\u{0}b\n", "ligne 2 : texte gardé impossible"},
        {"Code=1\n@texte 8 10=a\n@texte 8 12=b\n", "ligne 3 : deuxième texte gardé à l'octet 8"},
        {"Code=1\n\n@texte 8 10=a\n", "ligne 3 : texte gardé sans enregistrement"},
        // A byte that is not UTF-8 (a dump edited in a Latin-1 editor) is refused as in a field
        // line, never loaded as U+FFFD; a well-formed U+FFFD is a text like any other (above).
        {"Code=1\n@texte 8 10=Caf\xe9\n", "ligne 2 : texte gardé : octet hors UTF-8"},
        {"Code=1\n@texte 8 10=ok\n\nCode=2\n@texte 8 10=\xe9t\xe9\r\n@texte 20 5=x\n",
         "ligne 5 : texte gardé : octet hors UTF-8"},
        {"Code=1\n@texte 8 10=\xed\xa0\x80\n", "ligne 2 : texte gardé : octet hors UTF-8"},
    };
    for (const Cas& c : cas) {
        const Resultat e = lance({QStringLiteral("load"), chemin(QStringLiteral("b3/FRAD004.bt6")),
                                  ecrit(QStringLiteral("e.txt"), QByteArray(c.texte))});
        // Every refusal is status 1 with the line-numbered message, and the count stays 0: nothing
        // goes in, even the records before the bad line.
        EXPECT_EQ(e.rc, 1) << c.texte;
        EXPECT_TRUE(e.err.contains(QString::fromUtf8(c.message))) << c.texte << " -> " << e.err.toStdString();
        EXPECT_EQ(nbEnregs(chemin(QStringLiteral("b3/FRAD004.bt6"))), 0) << c.texte;
    }
}

// A mistake anywhere in a dump inserts nothing.
TEST_F(BtrUtilityTest, BadDumpsInsertNothing) {
    creeBase(QStringLiteral("base"), 1);
    struct Cas {
        QString texte;
        QString message;
        // Most cases load into FRAD003.bt6; the float and stored-length cases name FRADA07.bt6,
        // whose layout has the Duree and Champ23 fields.
        const char* fichier = "FRAD003.bt6";
    };
    // 17 characters, one more than the 16 bytes the record stores for Champ23.
    const QString longue(17, QLatin1Char('x'));
    const Cas cas[] = {
        {QStringLiteral("Code=1\n\nInconnu=2\n"), QStringLiteral("ligne 3 : champ inconnu « Inconnu »")},
        {QStringLiteral("Code=123456789\n"),
         QStringLiteral("ligne 1 : Code : valeur trop longue (9 caractères pour 8)")},
        {QStringLiteral("Code=1\nChamp34=x\n"), QStringLiteral("ligne 2 : Champ34 : nombre invalide")},
        {QStringLiteral("Code=1\nChamp34=2147483648\n"), QStringLiteral("ligne 2 : Champ34 : nombre invalide")},
        {QStringLiteral("Nom=Ωmega\n"), QStringLiteral("ligne 1 : Nom : caractère hors de la page de code")},
        {QStringLiteral("Nom=a\\qb\n"), QStringLiteral("ligne 1 : Nom : séquence d'échappement invalide")},
        {QStringLiteral("Code=1\nCode=2\n"), QStringLiteral("ligne 2 : champ « Code » donné deux fois")},
        {QStringLiteral("Code 1\n"), QStringLiteral("ligne 1 : « champ=valeur » attendu")},
        {QStringLiteral("0000: 4142\n0004: 43\n"), QStringLiteral("ligne 2 : position 0004 inattendue")},
        {QStringLiteral("Telephones[4]=1\n"), QStringLiteral("champ inconnu « Telephones[4] »")},
        // Escapes are "\x" and two hexadecimal digits, nothing else.
        {QStringLiteral("Code=1\n\nNom=a\\x-1b\n"), QStringLiteral("ligne 3 : Nom : séquence d'échappement invalide")},
        {QStringLiteral("Nom=a\\x f\n"), QStringLiteral("ligne 1 : Nom : séquence d'échappement invalide")},
        {QStringLiteral("Nom=a\\x+f\n"), QStringLiteral("ligne 1 : Nom : séquence d'échappement invalide")},
        {QStringLiteral("Nom=ab\\x4\n"), QStringLiteral("ligne 1 : Nom : séquence d'échappement invalide")},
        // Numbers are written as the dump writes them.
        {QStringLiteral("Champ34= 5\n"), QStringLiteral("ligne 1 : Champ34 : nombre invalide")},
        {QStringLiteral("Champ34=+5\n"), QStringLiteral("ligne 1 : Champ34 : nombre invalide")},
        {QStringLiteral("Champ34=5 \n"), QStringLiteral("ligne 1 : Champ34 : nombre invalide")},
        // An offset too large for a number is not offset 0.
        {QStringLiteral("10000000000000000000: 41\n"),
         QStringLiteral("ligne 1 : position 10000000000000000000 inattendue")},
        {QStringLiteral("Code=A\nDuree=12,5\n"), QStringLiteral("ligne 2 : Duree : nombre invalide"), "FRADA07.bt6"},
        {QStringLiteral("Duree=1e40\n"), QStringLiteral("ligne 1 : Duree : nombre invalide"), "FRADA07.bt6"},
        {QStringLiteral("Duree=#7fc0000\n"), QStringLiteral("ligne 1 : Duree : nombre invalide"), "FRADA07.bt6"},
        {QStringLiteral("Duree=12.\n"), QStringLiteral("ligne 1 : Duree : nombre invalide"), "FRADA07.bt6"},
        // The record stores 16 of the field's 21 bytes: more is refused, not cut.
        {QStringLiteral("Code=A\n\nCode=B\nChamp23=") + longue + QLatin1Char('\n'),
         QStringLiteral("ligne 4 : Champ23 : valeur trop longue (17 caractères pour 16 stockés)"), "FRADA07.bt6"},
    };
    // The same source name is overwritten on each pass; each case loads into a file still empty,
    // so a record inserted by mistake shows in its count.
    for (const Cas& c : cas) {
        const QString fichier = chemin(QStringLiteral("base/") + QString::fromLatin1(c.fichier));
        const QString source = ecrit(QStringLiteral("mauvais.txt"), c.texte);
        const Resultat r = lance({QStringLiteral("load"), fichier, source});
        EXPECT_EQ(r.rc, 1) << c.message.toStdString();
        EXPECT_TRUE(r.err.contains(c.message)) << r.err.toStdString();
        // Every refusal ends with the same note that nothing was inserted, and nbEnregs checks
        // this against the file itself.
        EXPECT_TRUE(r.err.contains(QStringLiteral("Aucun enregistrement inséré")));
        EXPECT_EQ(nbEnregs(fichier), 0) << c.message.toStdString();
    }
}

// A base copied into a folder no one may write still lists and dumps.
// A text hand-corrected with the sqlite3 shell (stored as characters) and a report tool's index
// on the records: a dump, which only reads, leaves that one text out, gives every other, says so
// once, and changes no byte of the file.
TEST_F(BtrUtilityTest, ADumpLeavesOutOnlyTheTextThatCannotBeOne) {
    // One record per code, each with a kept text at byte 8, before the file is edited with SQLite
    // directly.
    creeBase(QStringLiteral("base"), 1);
    const QString fichier = chemin(QStringLiteral("base/FRAD003.bt6"));
    const QString source =
        ecrit(QStringLiteral("c.txt"), QStringLiteral("Code=00000001\n@texte 8 56=Dupont Frères\n\n"
                                                      "Code=00000002\n@texte 8 56=Martin et Fils\n"));
    ASSERT_EQ(lance({QStringLiteral("load"), fichier, source}).rc, 0);
    // The .bt6 file is opened as a SQLite database. The UPDATE stores the text of the row it
    // matches, Martin's, as an SQL text value rather than bytes, and a second statement adds an
    // index of its own on the records table.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(fichier).constData(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db,
                           "UPDATE kr_annexe SET texte = 'Martin & Fils' WHERE cle >> 16 = 2;"
                           "CREATE INDEX rapport ON records(ver);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    // Whole bytes of the file, or empty if it cannot be opened; taken before and after the dump to
    // show the dump writes nothing.
    const auto octets = [&] {
        QFile f(fichier);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray avant = octets();
    const Resultat d = lance({QStringLiteral("dump"), fichier});
    EXPECT_EQ(d.rc, 0) << d.err.toStdString();
    // Dupont's text is dumped as usual, while every trace of Martin's text is left out, even its
    // @texte line.
    EXPECT_TRUE(d.out.contains(QStringLiteral("\n@texte 8 56=Dupont Frères\n"))) << d.out.toStdString();
    EXPECT_FALSE(d.out.contains(QStringLiteral("Martin"))) << d.out.toStdString();
    // Exactly one line on standard error: one warning for the one text, with no line for each
    // record or for the extra index.
    EXPECT_EQ(d.err.count(QLatin1Char('\n')), 1) << d.err.toStdString();
    EXPECT_TRUE(d.err.contains(QStringLiteral("text not stored as bytes"))) << d.err.toStdString();
    EXPECT_EQ(octets(), avant);
}

TEST_F(BtrUtilityTest, ABaseInAReadOnlyFolderListsAndDumps) {
    creeBase(QStringLiteral("base"), 1);
    const QString source = ecrit(QStringLiteral("c.txt"), QStringLiteral("Code=00000001\nNom=Élan\n\nCode=00000002\n"));
    ASSERT_EQ(lance({QStringLiteral("load"), chemin(QStringLiteral("base/FRAD003.bt6")), source}).rc, 0);
    const QString attendu = lance({QStringLiteral("dump"), chemin(QStringLiteral("base/FRAD003.bt6"))}).out;
    // Read and traverse bits only, for owner and others, so no one may create files or write in
    // the temporary folder or the base folder.
    const auto lecture = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther;
    QFile::setPermissions(tmp.path(), lecture);
    QFile::setPermissions(chemin(QStringLiteral("base")), lecture);
    // The checks run through CommeUtilisateurOrdinaire, which runs the lambda with the permissions
    // set above. Each failing step returns its own number, so r tells which one failed; 0 means
    // all passed.
    const int r = CommeUtilisateurOrdinaire([&] {
        const Resultat liste = lance({QStringLiteral("list"), chemin(QStringLiteral("base"))});
        if (liste.rc != 0 || !liste.out.contains(QStringLiteral("FRAD003.bt6"))) return 1;
        // list must read every file of the folder and mark none as unreadable.
        if (liste.out.contains(QStringLiteral("illisible"))) return 2;
        const Resultat d = lance({QStringLiteral("dump"), chemin(QStringLiteral("base/FRAD003.bt6"))});
        // The dump must equal the one taken before the permissions changed.
        if (d.rc != 0 || d.out != attendu) return 3;
        // Loading is writing: refused.
        if (lance({QStringLiteral("load"), chemin(QStringLiteral("base/FRAD003.bt6")), source}).rc != 1) return 4;
        return 0;
    });
    // The write bit goes back before any EXPECT, so the fixture can clear the folder whatever the
    // outcome.
    const auto tout = lecture | QFile::WriteOwner;
    QFile::setPermissions(chemin(QStringLiteral("base")), tout);
    QFile::setPermissions(tmp.path(), tout);
    EXPECT_EQ(r, 0);
    // The refused load added nothing: the 2 records loaded first are all there.
    EXPECT_EQ(nbEnregs(chemin(QStringLiteral("base/FRAD003.bt6"))), 2);
}

TEST_F(BtrUtilityTest, DuplicateKeysAreRefusedOneByOne) {
    creeBase(QStringLiteral("base"), 1);
    const QString source = ecrit(QStringLiteral("d.txt"), QStringLiteral("Code=1\nNom=A\n\nCode=1\nNom=B\n\nCode=2\n"));
    const Resultat r = lance({QStringLiteral("load"), chemin(QStringLiteral("base/FRAD003.bt6")), source});
    EXPECT_EQ(r.rc, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("Enregistrement de la ligne 4 refusé (statut 5, clé en double)")))
        << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("2 enregistrement(s) inséré(s), 1 refusé(s)")));
    EXPECT_EQ(nbEnregs(chemin(QStringLiteral("base/FRAD003.bt6"))), 2);
}

// A load writes its records in one transaction: a unique key index that lost the entry of a
// record (a lost page write), or kept the entry of a deleted one, is counted and made again before
// the file joins it, so the load refuses the code one record holds and takes the code none holds.
TEST_F(BtrUtilityTest, ALoadIntoAFileWhoseUniqueIndexIsNotWholeKeepsOneRecordPerCode) {
    // One damaged index case: the code hit, whether its record is deleted behind SQLite's back,
    // and the expected status, count message and insert report of the next load.
    struct Cas {
        const char* nom;
        const char* code;  // lost by the index, or deleted while the index kept its entry
        bool supprime;
        int rc;
        const char* compte;
        const char* sortie;
    };
    // The "lost an entry" case leaves 900 in the records but not in key0, giving 40 entries for 41
    // records. The "kept a deleted record's" case removes record 7 but leaves its key0 entry,
    // giving 41 entries for 40 records.
    const Cas cas[] = {
        {"lost an entry", "00000900", false, 1, "index key0 held 40 entries for 41 records, made again",
         "0 enregistrement(s) inséré(s), 1 refusé(s)"},
        {"kept a deleted record's", "00000007", true, 0, "index key0 held 41 entries for 40 records, made again",
         "1 enregistrement(s) inséré(s), 0 refusé(s)"},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        // Each case gets its own base folder, named after the case with blanks made underscores.
        const QString base = QString::fromLatin1(c.nom).replace(QLatin1Char(' '), QLatin1Char('_'));
        creeBase(base, 1);
        const QString fichier = chemin(base + QStringLiteral("/FRAD003.bt6"));
        QString source;
        for (int i = 0; i < 41; ++i)
            source += QStringLiteral("Code=%1\nNom=N%2\n\n").arg(i < 40 ? i + 1 : 900, 8, 10, QLatin1Char('0')).arg(i);
        Resultat r = lance({QStringLiteral("load"), fichier, ecrit(base + QStringLiteral(".txt"), source)});
        ASSERT_EQ(r.rc, 0) << r.err.toStdString();
        {
            // Behind SQLite's back: key0 rebuilt without the code's entry, or defined over no record
            // while the code's record is deleted; its definition whole again.
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open(QFile::encodeName(fichier).constData(), &db), SQLITE_OK);
            // The code as a blob literal, as it is compared with k0 in the partial index's WHERE
            // and in the DELETE.
            const std::string cle = std::string("CAST('") + c.code + "' AS BLOB)";
            // Lost entry: key0 is rebuilt as a partial index without that code, and its stored
            // definition is then put back to the plain one. Kept entry: the definition becomes
            // WHERE 0, so the DELETE leaves key0's entry alone, and the plain definition is then
            // restored. schema_version is raised after each rewrite so the edited definition is
            // read again.
            const std::string sql =
                std::string(c.supprime
                                ? ""
                                : "DROP INDEX key0; CREATE UNIQUE INDEX key0 ON records(k0) WHERE k0 <> " + cle + ";") +
                "PRAGMA writable_schema=ON; UPDATE sqlite_master SET sql = 'CREATE UNIQUE INDEX key0 ON records(k0)" +
                (c.supprime ? " WHERE 0" : "") + "' WHERE name = 'key0'; PRAGMA writable_schema=OFF;" +
                "PRAGMA schema_version=1000;" +
                (c.supprime ? "DELETE FROM records WHERE k0 = " + cle +
                                  "; PRAGMA writable_schema=ON; UPDATE sqlite_master SET sql = 'CREATE UNIQUE INDEX "
                                  "key0 ON records(k0)' WHERE name = 'key0'; PRAGMA writable_schema=OFF; PRAGMA "
                                  "schema_version=1001;"
                            : "");
            EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
            sqlite3_close(db);
        }
        // The second load gives only the damaged code. With a lost entry a record already holds
        // it, so it must be refused as a duplicate (status 1); with a kept entry no record holds
        // it, so it must be inserted (status 0).
        r = lance(
            {QStringLiteral("load"), fichier,
             ecrit(base + QStringLiteral("2.txt"), QStringLiteral("Code=%1\nNom=Autre\n").arg(QLatin1String(c.code)))});
        EXPECT_EQ(r.rc, c.rc);
        EXPECT_TRUE(r.out.contains(QString::fromUtf8(c.sortie))) << r.out.toStdString();
        // Either way the error text counts key0's entries against the records and says the index
        // was made again before the insert.
        EXPECT_TRUE(r.err.contains(QString::fromLatin1(c.compte))) << r.err.toStdString();
        EXPECT_EQ(r.err.contains(QStringLiteral("refusé (statut 5, clé en double)")), c.rc != 0) << r.err.toStdString();
        // 41 records either way: 41 with none added, or 40 plus the one inserted.
        EXPECT_EQ(nbEnregs(fichier), 41);
    }
}

// A load that meets a full disk midway inserts nothing and says why: the record that met it named
// with its line, the end told as a full disk (18), never as an I/O error; the file as it was.
TEST_F(BtrUtilityTest, ALoadThatMeetsAFullDiskInsertsNothingAndSaysSo) {
    creeBase(QStringLiteral("base"), 1);
    const QString fichier = chemin(QStringLiteral("base/FRAD003.bt6"));
    // One record is loaded first; it must still be the only one after the failed load.
    ASSERT_EQ(lance({QStringLiteral("load"), fichier,
                     ecrit(QStringLiteral("un.txt"), QStringLiteral("Code=00000001\nNom=Premier\n"))})
                  .rc,
              0);
    QString source;
    // 20000 records with codes 00000002 onward, so none collides with the first and the load
    // writes well past 100 times.
    for (int i = 0; i < 20000; ++i)
        source += QStringLiteral("Code=%1\nNom=Client %2\n\n").arg(i + 2, 8, 10, QLatin1Char('0')).arg(i);
    const QString dump = ecrit(QStringLiteral("vingt_mille.txt"), source);
    // Fault hook: the 101st and every later write to the file's -wal log fail with ENOSPC, and all
    // other writes go through. It is cleared right after the load so later calls are not affected.
    int ecritures = 0;
    BtrFautesDisque([&](const char* f, char quoi, int64_t) {
        return quoi == 'w' && std::string(f).ends_with("FRAD003.bt6-wal") && ++ecritures > 100 ? ENOSPC : 0;
    });
    const Resultat r = lance({QStringLiteral("load"), fichier, dump});
    BtrFautesDisque({});
    EXPECT_EQ(r.rc, 1);
    EXPECT_TRUE(
        r.err.contains(QStringLiteral("Échec de l'écriture (statut 18, disque plein), aucun enregistrement inséré")))
        << r.err.toStdString();
    // The record that met the full disk is named once, with status 18; no insert count is printed,
    // since nothing was inserted.
    EXPECT_EQ(r.err.count(QStringLiteral("refusé (statut 18, disque plein)")), 1) << r.err.toStdString();
    EXPECT_FALSE(r.out.contains(QStringLiteral("inséré(s)"))) << r.out.toStdString();
    EXPECT_EQ(nbEnregs(fichier), 1);
}

// A dump cut short by a full disk or the file-size limit ended with status 0 and nothing said: a
// base moved through it lost its last records without a word. The tool itself, its standard output
// a file that cannot take the whole dump: a failure, and the cause on its errors.
TEST_F(BtrUtilityTest, ADumpCutShortEndsWithAFailureAndSaysWhy) {
    creeBase(QStringLiteral("base"), 1);
    const QString fichier = chemin(QStringLiteral("base/FRAD003.bt6"));
    // 2000 records, so the dump far exceeds the 64 KiB limit below.
    QString source;
    for (int i = 0; i < 2000; ++i)
        source += QStringLiteral("Code=%1\nNom=Client %1\n\n").arg(i + 1, 8, 10, QLatin1Char('0'));
    ASSERT_EQ(lance({QStringLiteral("load"), fichier, ecrit(QStringLiteral("d.txt"), source)}).rc, 0);
    const QString vidage = chemin(QStringLiteral("vidage.txt"));
    // Three outputs for the same dump: /dev/full, where every write fails for lack of room; a file
    // under a 64 KiB size limit; and the same file with no limit, which must succeed.
    const struct {
        const char* cas;
        QString sortie;
        rlim_t limite;
        const char* mots;
    } cas[] = {
        {"a full disk", QStringLiteral("/dev/full"), RLIM_INFINITY, "Sortie incomplète : disque plein\n"},
        {"the file-size limit", vidage, 64 * 1024,
         "Sortie incomplète : disque plein (limite de taille de fichier atteinte)\n"},
        {"room enough", vidage, RLIM_INFINITY, nullptr},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.cas);
        QProcess p;
        // Standard output of the tool goes straight to the file or device, so the tool itself
        // meets the write error.
        p.setStandardOutputFile(c.sortie);
        const rlimit limite{c.limite, RLIM_INFINITY};
        // The limit is applied in the child before the program starts, so only the tool is
        // limited; the hard limit stays unlimited.
        p.setChildProcessModifier([limite] { ::setrlimit(RLIMIT_FSIZE, &limite); });
        p.start(QCoreApplication::applicationDirPath() + QStringLiteral("/kirvo_btr"),
                {QStringLiteral("dump"), fichier});
        // Run the built kirvo_btr beside the test program, and allow up to a minute before
        // failing.
        ASSERT_TRUE(p.waitForFinished(60000));
        const QString erreurs = QString::fromUtf8(p.readAllStandardError());
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        if (c.mots) {
            EXPECT_EQ(p.exitCode(), 1);
            // The cause must be the last line of the errors, after anything else the tool wrote
            // there.
            EXPECT_TRUE(erreurs.endsWith(QString::fromUtf8(c.mots))) << erreurs.toStdString();
        } else {
            EXPECT_EQ(p.exitCode(), 0) << erreurs.toStdString();
            // With room enough, the output file holds all 2000 records.
            EXPECT_EQ(LireFichierTest(vidage).count("\nCode="), 2000);
        }
    }
}

// A load told done left the disk full: its log, which the commit could not fold into the file for
// want of room, stayed beside it, and the next write anywhere on the disk was refused. A load checks
// first the room it takes (the disk, the file-size limit); given just that room it completes and
// folds its log, given a page less it is refused with the figure to free, the file as it was. On a
// disk of its own, or under a limit, in a child process: records into a file of records, records
// with texts of 3 KiB into a new file, large texts under the limit.
TEST_F(BtrUtilityTest, ALoadAtTheRoomItsCheckAsksCompletesAndOnePageLessIsRefused) {
    creeBase(QStringLiteral("base"), 1);
    // Copy of a file with no records, used as the target for the new-file cases.
    const QString vide = chemin(QStringLiteral("vide.bt6"));
    ASSERT_TRUE(QFile::copy(chemin(QStringLiteral("base/FRAD003.bt6")), vide));
    // Writes n records with codes debut, debut + pas, and so on, each with a name and a town. If
    // octetsTexte is not 0, each also gets a kept text of that many letters, going a to z and
    // round again.
    const auto vidage = [&](const QString& nom, int n, int debut, int pas, int octetsTexte) {
        QString v;
        for (int i = 0; i < n; ++i) {
            const int code = debut + i * pas;
            v += QStringLiteral("Code=%1\nNom=Client %1\nVille=Brest\n").arg(code, 8, 10, QLatin1Char('0'));
            if (octetsTexte)
                v += QStringLiteral("@texte 8 56=") + QString(octetsTexte, QLatin1Char('a' + i % 26)) + "\n";
            v += QLatin1Char('\n');
        }
        return ecrit(nom, v);
    };
    const QString mille = chemin(QStringLiteral("base/FRAD003.bt6"));
    // 1000 even codes, 2 to 2000, so the odd codes 3 to 2001 of the first case load with no
    // duplicates.
    ASSERT_EQ(lance({QStringLiteral("load"), mille, vidage(QStringLiteral("pairs.txt"), 1000, 2, 2, 0)}).rc, 0);
    const struct {
        const char* cas;
        QString fichier, vidage;
        int enregs, octetsTexte;
        bool limite;  // the file-size limit rather than the disk
    } cas[] = {
        {"records into a file of records", mille, vidage(QStringLiteral("impairs.txt"), 1000, 3, 2, 0), 1000, 0, false},
        {"records with texts into a new file", vide, vidage(QStringLiteral("textes.txt"), 300, 1, 1, 3072), 300, 3072,
         false},
        {"large texts under the file-size limit", vide, vidage(QStringLiteral("grands.txt"), 40, 1, 1, 50000), 40,
         50000, true},
    };
    const QString disque = chemin(QStringLiteral("disque"));
    ASSERT_TRUE(QDir().mkpath(disque));
    constexpr int64_t kPage = 4096;
    for (const auto& c : cas) {
        // Each case runs twice: with exactly the room the check asks for, then with one page less.
        for (const int64_t moins : {int64_t(0), kPage}) {
            SCOPED_TRACE(std::string(c.cas) + (moins ? ", a page less" : ", at the room asked"));
            std::string dit;
            // Each run happens in a child process on a 96 MiB disk set up by SurUnPetitDisque. The
            // child's text result comes back in dit: empty on success, the failed step otherwise,
            // "skip" when no such disk can be had.
            const int etat = DansUnEnfant(
                [&] {
                    return SurUnPetitDisque(disque, 96 << 20, [&]() -> std::string {
                        // A write past the file-size limit then fails with an error instead of
                        // ending the child by a signal.
                        IgnorerSignalTailleFichier();
                        const QString ici = disque + QStringLiteral("/FRAD003.bt6");
                        if (!QFile::copy(c.fichier, ici)) return "copy";
                        // Count and size before the load, to compare with after a refusal.
                        const int64_t avant = nbEnregs(ici);
                        const int64_t taille = QFileInfo(ici).size();
                        // The file held open as the load holds it, the figures it checks taken.
                        char pos[kPosBlockSize];
                        std::memset(pos, ' ', sizeof pos);
                        QByteArray cle = QFile::encodeName(ici);
                        uint32_t lng = 0;
                        if (BTRCALL(BtrOp::Open, pos, nullptr, &lng, cle.data(), uint16_t(cle.size()), 0) != 0)
                            return "open";
                        BtrPlace place;
                        // One text length per record when the case has texts, none otherwise.
                        const std::vector<int64_t> textes(c.octetsTexte ? size_t(c.enregs) : 0, c.octetsTexte);
                        // BtrPlaceChargement fills place with the figures the load checks, taken
                        // on the open file. place.fichier is compared with the file-size limit,
                        // and place.besoin and place.disque with the disk's free room.
                        if (BtrPlaceChargement(pos, c.enregs, textes, &place) != 0) return "room";
                        if (c.limite) {
                            // The size limit is set to exactly place.fichier, or one page below
                            // it.
                            const rlimit l{rlim_t(place.fichier - moins), RLIM_INFINITY};
                            if (setrlimit(RLIMIT_FSIZE, &l) != 0) return "limit";
                        } else {
                            // Free room wanted: the need rounded up to whole 4096-byte pages, less
                            // a page on the second pass; a need of 10000 bytes gives 12288, or
                            // 8192.
                            const int64_t voulu = (place.besoin + kPage - 1) / kPage * kPage - moins;
                            QFile plein(disque + QStringLiteral("/plein"));
                            // A filler file takes the free room from place.disque down to the
                            // figure wanted.
                            if (!plein.open(QIODevice::WriteOnly) ||
                                posix_fallocate(plein.handle(), 0, off_t(place.disque - voulu)) != 0)
                                return "fill";
                            plein.close();
                            // The filler must leave exactly the room wanted, or the pass would not
                            // be testing that figure.
                            if (BtrPlaceDisque(ici, 0, 0).disque != voulu) return "not the room asked";
                        }
                        const Resultat r = lance({QStringLiteral("load"), ici, c.vidage});
                        // Closed only after the load, which ran with the file held open here.
                        BTRCALL(BtrOp::Close, pos, nullptr, &lng, cle.data(), 0, 0);
                        const std::string mots = r.err.toStdString() + r.out.toStdString();
                        // Size of the -wal log after the load; a log that no longer exists counts
                        // as 0.
                        const qint64 journal = QFileInfo(ici + QStringLiteral("-wal")).size();
                        if (moins == 0) {
                            // At the room asked: every record goes in, the log is folded back to
                            // nothing, and on a disk some free room remains.
                            if (r.rc != 0 || nbEnregs(ici) != avant + c.enregs) return "not loaded: " + mots;
                            if (journal != 0) return "log left: " + std::to_string(journal);
                            if (!c.limite && BtrPlaceDisque(ici, 0, 0).disque <= 0) return "disk left full";
                        } else {
                            // One page less: refused before any insert, with the size limit or the
                            // room to free named, and the file's count, size and log all
                            // unchanged.
                            const QString ligne = c.limite ? QStringLiteral("la limite de taille de fichier est ")
                                                           : QStringLiteral("libérez au moins ");
                            if (r.rc != 1 || !r.err.startsWith(QStringLiteral("Chargement refusé : ")) ||
                                !r.err.contains(ligne) ||
                                !r.err.contains(QStringLiteral("Aucun enregistrement inséré")))
                                return "not refused: " + mots;
                            if (nbEnregs(ici) != avant || QFileInfo(ici).size() != taille || journal != 0)
                                return "file changed";
                        }
                        return std::string();
                    });
                },
                &dit);
            if (dit == "skip") GTEST_SKIP() << "no file system of its own for a child here";
            EXPECT_TRUE(WIFEXITED(etat) && WEXITSTATUS(etat) == 0) << etat;
            EXPECT_EQ(dit, "");
    }
}

        }
// A load whose commit meets a lack of room (its log refused) names no record: it says the commit was
// refused after the records were taken, and inserts nothing. One whose commit lands but whose log the
// file cannot take (the file's growth refused) is done, and says so, but not as a plain success: the
// disk is full, and how much to free; the status is 1.
TEST_F(BtrUtilityTest, ALoadSaysWhatTheFullDiskItsCommitMetCameTo) {
    creeBase(QStringLiteral("base"), 1);
    const QString fichier = chemin(QStringLiteral("base/FRAD003.bt6"));
    // One record; with a text larger than the file, whose fold grows it.
    const QString un = ecrit(QStringLiteral("un.txt"), QStringLiteral("Code=00000001\nNom=Premier\n"));
    // One record with a kept text of 2 << 20 characters, 2 MiB, larger than the file, so folding
    // the log into the file has to grow it.
    const QString texte =
        ecrit(QStringLiteral("texte.txt"), QStringLiteral("Code=00000001\nNom=Premier\n@texte 8 10=") +
                                               QString(2 << 20, QLatin1Char('t')) + QStringLiteral("\n"));
    const std::string nom = QFile::encodeName(fichier).toStdString();
    // File size before the loads; in the fold case, writes at or past it are the ones that grow
    // the file.
    const int64_t taille = QFileInfo(fichier).size();
    struct Cas {
        const char* nom;
        QString dump;
        std::string refuse;  // the file whose writes are refused: its growth only
        int64_t enregs;
        QStringList out, err;
    };
    // "the commit" refuses every write to the -wal log, so nothing is inserted and the output is
    // empty. "the fold" refuses only the growth of the file itself, so the record is in but room
    // must be freed.
    const Cas cas[] = {
        {"the commit",
         un,
         nom + "-wal",
         0,
         {},
         {QStringLiteral("Validation de la transaction refusée (statut 18, disque plein) après 1 enregistrement(s) "
                         "accepté(s)\nÉchec de l'écriture (statut 18, disque plein), aucun enregistrement inséré")}},
        {"the fold",
         texte,
         nom,
         1,
         {QStringLiteral("1 enregistrement(s) inséré(s), 0 refusé(s)")},
         {QStringLiteral("Disque plein : le journal de FRAD003.bt6 ("),
          QStringLiteral(" Kio) n'a pas pu être replié dans le fichier et garde sa place ; libérez au moins "),
          QStringLiteral(" Kio sur son disque")}},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        // Writes to the chosen file fail with ENOSPC. For the database file itself this applies
        // only at or past its starting size, so only the fold's growth fails.
        BtrFautesDisque([&](const char* f, char quoi, int64_t position) {
            return quoi == 'w' && c.refuse == f && (c.refuse != nom || position >= taille) ? ENOSPC : 0;
        });
        const Resultat r = lance({QStringLiteral("load"), fichier, c.dump});
        BtrFautesDisque({});
        // Status 1 in both cases, even where the record was inserted.
        EXPECT_EQ(r.rc, 1);
        for (const QString& o : c.out) EXPECT_TRUE(r.out.contains(o)) << r.out.toStdString();
        if (c.out.isEmpty()) {
            EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
        }
        for (const QString& e : c.err) EXPECT_TRUE(r.err.contains(e)) << r.err.toStdString();
        // No message names a line: the failure belongs to the commit or the fold, not to any one
        // record.
        EXPECT_FALSE(r.err.contains(QStringLiteral("de la ligne"))) << r.err.toStdString();
        // 0 records when the commit failed, 1 when it landed and only the fold failed.
        EXPECT_EQ(nbEnregs(fichier), c.enregs);
    }
}

// NoFichierDepuisNom reads the file number from a name and sets the station: -1 for a base file, 0
// for A up to 9 for J. Letter case and folders don't matter. Names outside the created set,
// another extension, an extra digit or a K give -1 for both.
TEST_F(BtrUtilityTest, FileNumberFromPhysicalName) {
    struct Cas {
        const char* nom;
        int no, station;
    };
    const Cas cas[] = {
        {"FRAD003.bt6", 3, -1},  {"/x/y/frad003.BT6", 3, -1}, {"FRADA05.bt6", 5, 0},   {"FRADJ05.bt6", 5, 9},
        {"fradb27.bt6", 27, 1},  {"FRAD049.bt6", -1, -1},     {"FRADC49.bt6", 49, 2},  {"FRADA03.bt6", -1, -1},
        {"FRAD005.bt6", -1, -1}, {"FRAD018.bt6", -1, -1},     {"FRADK05.bt6", -1, -1}, {"FRAD050.bt6", -1, -1},
        {"FRAD003.dat", -1, -1}, {"FRAD0033.bt6", -1, -1},    {"FRAD036.bt6", 36, -1},
    };
    for (const Cas& c : cas) {
        // 99 beforehand shows that, in each case here, the call sets station, even when it returns
        // -1.
        int station = 99;
        EXPECT_EQ(NoFichierDepuisNom(QString::fromLatin1(c.nom), &station), c.no) << c.nom;
        EXPECT_EQ(station, c.station) << c.nom;
    }
}

// Every byte 0 to 255, as its Windows-1252 character, goes through EchapperValeur and back
// unchanged. The escaped form holds no newline, so a value always fits on one dump line, and
// control bytes come out as \x escapes.
TEST_F(BtrUtilityTest, EscapesKeepEveryByte) {
    QString tous;
    for (int b = 0; b < 256; ++b) tous += Cp1252ToChar(uint8_t(b));
    const QString e = EchapperValeur(tous);
    EXPECT_FALSE(e.contains(QLatin1Char('\n')));
    EXPECT_TRUE(e.startsWith(QStringLiteral("\\x00\\x01")));
    QString retour;
    ASSERT_TRUE(DeschapperValeur(e, &retour));
    EXPECT_EQ(retour, tous);
}

// A kept text's escapes are "\\" and "\u{" one to four hexadecimal digits "}", nothing else,
// and every UTF-16 unit, a lone surrogate too, comes back from the form a dump writes.
TEST_F(BtrUtilityTest, KeptTextEscapes) {
    struct Cas {
        const char16_t* ligne;
        const char16_t* texte;  // nullptr: refused
    };
    const Cas cas[] = {
        {u"a\\u{A}b\\u{00e9}\\u{0020}", u"a\nb\u00e9 "},
        {u"\\u{FeFf}\\u{d83d}\\u{DE00}\\u{a}}", u"\uFEFF\U0001F600\n}"},
        {u"\\u{d800}", u"\xD800"},
        {u"\\\\u{a}\\\\", u"\\u{a}\\"},
        {u"\\u{}", nullptr},
        {u"\\u{110000}", nullptr},
        {u"\\u{0000a}", nullptr},
        {u"\\u{a", nullptr},
        {u"x\\u{", nullptr},
        {u"\\u", nullptr},
        {u"ab\\", nullptr},
        {u"\\u{ a}", nullptr},
        {u"\\u{+a}", nullptr},
        {u"\\u{g}", nullptr},
        {u"\\u{\uFF11}", nullptr},
        {u"\\U{a}", nullptr},
        {u"\\x41", nullptr},
    };
    for (const Cas& c : cas) {
        const QString ligne = QStringView(c.ligne).toString();
        QString texte;
        // The call's result must match whether the case is accepted, and when it is, the decoded
        // text must equal the one expected.
        ASSERT_EQ(DeschapperAnnexe(ligne, &texte), c.texte != nullptr) << ligne.toStdString();
        if (c.texte) {
            EXPECT_EQ(texte, QStringView(c.texte).toString()) << ligne.toStdString();
        }
    }
    // All 65536 UTF-16 units in one string, lone surrogates included, must come back unchanged
    // from EchapperAnnexe's form.
    QString tous;
    for (int u = 0; u <= 0xFFFF; ++u) tous += QChar(char16_t(u));
    QString retour;
    ASSERT_TRUE(DeschapperAnnexe(EchapperAnnexe(tous), &retour));
    EXPECT_EQ(retour, tous);
}

// No arguments, a command without its file, an unknown option and an unknown command: each gives
// status 2 and begins its errors with the usage text.
TEST_F(BtrUtilityTest, WrongUsage) {
    for (const QStringList& a : {QStringList{}, QStringList{QStringLiteral("dump")},
                                 QStringList{QStringLiteral("dump"), QStringLiteral("f"), QStringLiteral("--hex")},
                                 QStringList{QStringLiteral("zap"), QStringLiteral("x")}}) {
        const Resultat r = lance(a);
        EXPECT_EQ(r.rc, 2);
        EXPECT_TRUE(r.err.startsWith(QStringLiteral("Utilisation :")));
    }
    // A missing file is a failure of the command, not of usage: status 1, with the record
    // manager's status 12 quoted in the message.
    const Resultat r = lance({QStringLiteral("dump"), chemin(QStringLiteral("absent/FRAD003.bt6"))});
    EXPECT_EQ(r.rc, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("(statut 12)"))) << r.err.toStdString();
}

}  // namespace
