/*
 * Tests the INI-style profile functions against real files in a temporary folder. Each test places
 * exact bytes on disk through the fixture, calls the profile functions on that path, then checks
 * either the returned value or the bytes left behind. Reads return an optional value or a default.
 * Writes report why they failed through a `ProfileEchec` out-parameter. A folder lock serialises
 * writers, and `ProfileModifier` runs a read-modify-write under that lock.
 */
#include "platform/cp1252.h"
#include "platform/profile.h"
#include "support/fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

// Gives each test a fresh temporary folder; every helper takes a file name inside it, `s.ini`
// unless told otherwise.
class ProfileTest : public ::testing::Test {
protected:
    // If the temporary folder could not be made, the test stops here instead of working on a path
    // under an invalid folder.
    void SetUp() override { ASSERT_TRUE(tmp.isValid()); }
    QString chemin(const QString& nom = QStringLiteral("s.ini")) const { return tmp.path() + QLatin1Char('/') + nom; }
    // Writes the bytes exactly as given and truncates earlier content, so line ends and code-page
    // bytes reach the code under test untouched; a failed open ends only this helper, as gtest
    // fatal assertions do in a void function.
    void poser(const QByteArray& octets, const QString& nom = QStringLiteral("s.ini")) const {
        QFile f(chemin(nom));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(octets);
    }
    // A missing or unreadable file comes back as an empty array, so comparing with expected bytes
    // also covers a file that must stay absent.
    QByteArray contenu(const QString& nom = QStringLiteral("s.ini")) const {
        QFile f(chemin(nom));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QTemporaryDir tmp;
};

// Marks "no value" in the table below, so an absent key (empty optional) is told apart from a key
// present with an empty value, as `k=` gives "".
const char* const kAbsent = "<absent>";

TEST_F(ProfileTest, ReadsTheWayTheOldCallsDid) {
    struct Cas {
        const char* fichier;
        const char* section;
        const char* cle;
        const char* attendu;
    };
    // Makes 255 characters ending in `Z`, so a cut at 254 drops exactly the `Z` and keeps only
    // 'a's.
    const QByteArray long255 = QByteArray(254, 'a') + 'Z';
    const Cas cas[] = {
        {"[S]\r\nk=v\r\n", "S", "k", "v"},
        {"[S]\nk=v\n", "S", "k", "v"},                          // LF only
        {"[S]\r\nk=v", "S", "k", "v"},                          // no final line end
        {"[sEcTiOn]\r\nMaCle=v\r\n", "SECTION", "macle", "v"},  // letter case
        {"  [ S ]  \r\n  k  =  v w  \r\n", "S", "k", "v w"},    // blanks around names and value
        {"[S]\r\nk=\r\n", "S", "k", ""},                        // present but empty
        {"[S]\r\nk=   \r\n", "S", "k", ""},
        {"[S]\r\nk=a=b\r\n", "S", "k", "a=b"},              // first "=" only
        {"[S]\r\nk=\"  a b  \"\r\n", "S", "k", "  a b  "},  // one pair of quotes
        {"[S]\r\nk='x'\r\n", "S", "k", "x"},
        {"[S]\r\nk=\"\"x\"\"\r\n", "S", "k", "\"x\""},  // only one pair
        {"[S]\r\nk='x\"\r\n", "S", "k", "'x\""},        // unlike quotes stay
        {"[S]\r\nk=\"\r\n", "S", "k", "\""},
        {"[S]\r\nk=1\r\nk=2\r\n", "S", "k", "1"},                    // first key wins
        {"[S]\r\nk=1\r\n[s]\r\nk=2\r\nj=3\r\n", "S", "j", kAbsent},  // first section only
        {"[S]\r\n;k=v\r\n", "S", "k", kAbsent},                      // comment
        {"[S]\r\n;k=v\r\n", "S", ";k", kAbsent},
        {"[S]\r\nk\r\n", "S", "k", kAbsent},    // no "=": not a key
        {"k=v\r\n[S]\r\n", "S", "k", kAbsent},  // before any section
        {"[S]\r\nk=v\r\n", "T", "k", kAbsent},
        {"[S]\r\nk=v\r\n", "S", "j", kAbsent},
        {"[S]\r\nk=v ; pas un commentaire\r\n", "S", "k", "v ; pas un commentaire"},
        {"[S\r\nk=v\r\n", "S", "k", kAbsent},          // not a section line
        {"[S]\r\n[T]\r\nk=v\r\n", "S", "k", kAbsent},  // empty section
    };
    // Every case rewrites the same file, so no case sees another's content.
    for (const auto& c : cas) {
        poser(QByteArray(c.fichier));
        const auto v = ProfileValeur(chemin(), QString::fromLatin1(c.section), QString::fromLatin1(c.cle));
        // An empty optional becomes the marker text, so one string comparison covers both present
        // and absent results.
        const QString vu = v ? *v : QString::fromLatin1(kAbsent);
        EXPECT_EQ(vu, QString::fromLatin1(c.attendu)) << c.fichier;
    }

    // 254 characters are the most a read gives; the default itself is not cut.
    poser("[S]\r\nlong=" + long255 + "\r\njuste=" + QByteArray(254, 'b') + "\r\n");
    // The 255-character value reads back as its first 254 characters.
    EXPECT_EQ(ProfileLire(chemin(), QStringLiteral("S"), QStringLiteral("long"), QString()),
              QString(254, QLatin1Char('a')));
    // A value of exactly 254 characters is returned whole.
    EXPECT_EQ(ProfileLire(chemin(), QStringLiteral("S"), QStringLiteral("juste"), QString()).size(), 254);
    // With -1 as its last argument `ProfileValeur` gives all 255 characters, unlike `ProfileLire`.
    EXPECT_EQ(ProfileValeur(chemin(), QStringLiteral("S"), QStringLiteral("long"), -1)->size(), 255);
    // A default longer than nothing comes back unchanged when the key is missing.
    EXPECT_EQ(ProfileLire(chemin(), QStringLiteral("S"), QStringLiteral("x"), QStringLiteral("défaut")),
              QStringLiteral("défaut"));
    EXPECT_EQ(ProfileLire(chemin(QStringLiteral("absent.ini")), QStringLiteral("S"), QStringLiteral("k"),
                          QStringLiteral("d")),
              QStringLiteral("d"));
}

TEST_F(ProfileTest, WritesInPlaceAndKeepsEverythingElse) {
    // Mixes CRLF and LF lines, comments, a blank line and a second section `[a]` that differs from
    // `[A]` only by letter case.
    poser(
        "; en-tete\r\n"
        "[A]\r\n"
        "un=1\r\n"
        "; note\r\n"
        "Deux = 2\r\n"
        "\r\n"
        "; fin de A\r\n"
        "[B]\n"
        "x=y\n"
        "[a]\r\n"
        "cache=oui\r\n");
    struct Ecriture {
        const char* section;
        const char* cle;
        const char* valeur;
    };
    // Applied in order, each write sees the file the previous ones left.
    const Ecriture ecritures[] = {
        {"a", "DEUX", "deux"},  // replaced where it is, its spelling kept
        {"A", "trois", "3"},    // after the last key of the first [A], before its trailing lines
        {"C", "neuf", "9"},     // new section at the end
        {"B", "x", "z"},
    };
    for (const auto& e : ecritures)
        ASSERT_TRUE(ProfileEcrire(chemin(), QString::fromLatin1(e.section), QString::fromLatin1(e.cle),
                                  QString::fromLatin1(e.valeur)));
    // Expected: the LF lines come back with CRLF, `Deux = 2` loses its blanks but keeps its
    // spelling, and the write to "a" lands in the first `[A]`, never in the later `[a]`.
    EXPECT_EQ(contenu(), QByteArray("; en-tete\r\n"
                                    "[A]\r\n"
                                    "un=1\r\n"
                                    "; note\r\n"
                                    "Deux=deux\r\n"
                                    "trois=3\r\n"
                                    "\r\n"
                                    "; fin de A\r\n"
                                    "[B]\r\n"
                                    "x=z\r\n"
                                    "[a]\r\n"
                                    "cache=oui\r\n"
                                    "[C]\r\n"
                                    "neuf=9\r\n"));
}

TEST_F(ProfileTest, CreatesTheFileAndAnEmptySectionTakesItsFirstKey) {
    // The file does not exist yet; creating the section creates it.
    ASSERT_TRUE(ProfileCreerSection(chemin(), QStringLiteral("Vide")));
    ASSERT_TRUE(ProfileEcrire(chemin(), QStringLiteral("Autre"), QStringLiteral("a"), QStringLiteral("1")));
    // "vide" matches `[Vide]` regardless of case, so the key goes under the existing empty
    // section, not into a new one.
    ASSERT_TRUE(ProfileEcrire(chemin(), QStringLiteral("vide"), QStringLiteral("b"), QStringLiteral("2")));
    EXPECT_EQ(contenu(), QByteArray("[Vide]\r\nb=2\r\n[Autre]\r\na=1\r\n"));
}

TEST_F(ProfileTest, AccentsRoundTripInWindows1252) {
    const QString valeur = QStringLiteral("Opéra « Ça » 5 € — ÿ");
    ASSERT_TRUE(ProfileEcrire(chemin(), QStringLiteral("Générique"), QStringLiteral("Clé"), valeur));
    // Each accented character becomes one Windows-1252 byte; the literal is split after `\xC7`
    // because a hex escape would otherwise swallow the following `a`.
    EXPECT_EQ(contenu(), QByteArray("[G\xE9n\xE9rique]\r\nCl\xE9=Op\xE9ra \xAB \xC7"
                                    "a \xBB 5 \x80 \x97 \xFF\r\n"));
    // Upper-case accented names still find the section and key, so case folding covers accented
    // letters too.
    EXPECT_EQ(ProfileLire(chemin(), QStringLiteral("GÉNÉRIQUE"), QStringLiteral("CLÉ"), QString()), valeur);
}

TEST_F(ProfileTest, RefusedWritesLeaveTheFileAsItWas) {
    // The real `?` key is there so that a name written with an unmappable character turned into
    // `?` would hit it.
    poser("[S]\r\nk=v\r\n?=vrai\r\n");
    const QByteArray avant = contenu();
    struct Cas {
        const char* section;
        const char* cle;
        const char* valeur;
    };
    const Cas cas[] = {
        {"S", "k", "a\r\nintrus=1"},
        {"S", "k", "a\nb"},
        {"S", "k", "a\rb"},
        {"S", "a=b", "v"},
        {"S", "[T]", "v"},
        {"S", ";k", "v"},
        {"S", "  ", "v"},
        {"T]", "k", "v"},
        {"", "k", "v"},
        {"S\nT", "k", "v"},
        {"S", "k\n", "v"},
        // Outside the code page: would be written as "?", over the real "?" key.
        {"S", "Ω", "faux"},
        {"S", "clé→", "v"},
        {"Σ", "k", "v"},
        {"S", "😀", "v"},
    };
    for (const auto& c : cas) {
        // Reset on every case, so a reason left by the previous case cannot satisfy the check.
        ProfileEchec pourquoi = ProfileEchec::Aucun;
        EXPECT_FALSE(ProfileEcrire(chemin(), QString::fromUtf8(c.section), QString::fromUtf8(c.cle),
                                   QString::fromUtf8(c.valeur), &pourquoi))
            << c.section << "/" << c.cle;
        EXPECT_EQ(pourquoi, ProfileEchec::Invalide);
    }
    // After every refused write the file is byte for byte what it was.
    EXPECT_EQ(contenu(), avant);
    // What the code page holds is written and reads back.
    ASSERT_TRUE(ProfileEcrire(chemin(), QStringLiteral("Été"), QStringLiteral("clé€"), QStringLiteral("œuvre")));
    EXPECT_EQ(ProfileValeur(chemin(), QStringLiteral("ÉTÉ"), QStringLiteral("CLÉ€")), QStringLiteral("œuvre"));
}

TEST_F(ProfileTest, AWriteFailsOnAMissingFolderOrAReadOnlyFile) {
    ProfileEchec pourquoi = ProfileEchec::Aucun;
    // Two folder levels are missing, not one.
    const QString absent = tmp.path() + QStringLiteral("/nulle/part/s.ini");
    EXPECT_FALSE(ProfileEcrire(absent, QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("v"), &pourquoi));
    EXPECT_EQ(pourquoi, ProfileEchec::DossierAbsent);
    // A failed write creates none of the missing folders.
    EXPECT_FALSE(QFileInfo::exists(tmp.path() + QStringLiteral("/nulle")));

    poser("[S]\r\nk=v\r\n");
    // Read-only for everyone; the write must refuse and leave the content as it was.
    ASSERT_EQ(::chmod(QFile::encodeName(chemin()).constData(), 0444), 0);
    EXPECT_FALSE(ProfileEcrire(chemin(), QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("w"), &pourquoi));
    EXPECT_EQ(pourquoi, ProfileEchec::LectureSeule);
    EXPECT_EQ(contenu(), QByteArray("[S]\r\nk=v\r\n"));

    // Once writable again the file keeps its permissions through the rewrite.
    ASSERT_EQ(::chmod(QFile::encodeName(chemin()).constData(), 0640), 0);
    EXPECT_TRUE(ProfileEcrire(chemin(), QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("w"), &pourquoi));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(chemin()).constData(), &st), 0);
    // The rewrite keeps the 0640 mode set just before it instead of giving the file a fresh
    // default mode.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // Nothing is left beside the file: no temporary file, no lock file.
    const QStringList restes = QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(restes, QStringList({QStringLiteral("s.ini")}));
}

// A write the disk has no room for (here the file-size limit, which fails it the way a full disk
// does) is told as a full disk, not as a file that refuses: the user frees room rather than looks
// at rights. The file stays as it was, nothing is left beside it.
TEST_F(ProfileTest, AWriteWithoutRoomIsToldAsAFullDisk) {
    poser("[S]\r\nk=v\r\n");
    ProfileEchec pourquoi = ProfileEchec::Aucun;
    {
        // The size limit lasts only for this block; once it is left, the same write succeeds
        // below.
        LimiteTailleFichier limite(8);
        EXPECT_FALSE(
            ProfileEcrire(chemin(), QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("une valeur"), &pourquoi));
    }
    EXPECT_EQ(pourquoi, ProfileEchec::DisquePlein);
    EXPECT_EQ(contenu(), QByteArray("[S]\r\nk=v\r\n"));
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden), QStringList({QStringLiteral("s.ini")}));
    EXPECT_TRUE(
        ProfileEcrire(chemin(), QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("une valeur"), &pourquoi));
}

TEST_F(ProfileTest, AChangeWaitsForTheWriterHoldingTheFolder) {
    poser("[S]\r\nk=v\r\n");
    // Another process's writer, as the folder lock shows it.
    const int fd = ::open(QFile::encodeName(tmp.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    bool ecrit = false;
    std::thread ecrivain(
        [&] { ecrit = ProfileEcrire(chemin(), QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("w")); });
    // Gives the writer thread time to reach the lock before checking that nothing has been
    // written.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(contenu(), QByteArray("[S]\r\nk=v\r\n"));  // still waiting
    ::close(fd);
    ecrivain.join();
    EXPECT_TRUE(ecrit);
    EXPECT_EQ(contenu(), QByteArray("[S]\r\nk=w\r\n"));
}

TEST_F(ProfileTest, AWriteThroughALinkKeepsTheLink) {
    poser("[S]\r\nk=v\r\n", QStringLiteral("vrai.ini"));
    ASSERT_TRUE(QFile::link(chemin(QStringLiteral("vrai.ini")), chemin(QStringLiteral("lien.ini"))));
    ASSERT_TRUE(ProfileEcrire(chemin(QStringLiteral("lien.ini")), QStringLiteral("S"), QStringLiteral("k"),
                              QStringLiteral("w")));
    // The rewrite goes to the target; the link stays a link instead of being replaced by a regular
    // file.
    EXPECT_TRUE(QFileInfo(chemin(QStringLiteral("lien.ini"))).isSymLink());
    EXPECT_EQ(contenu(QStringLiteral("vrai.ini")), QByteArray("[S]\r\nk=w\r\n"));
}

// Reads of an unchanged file may come from memory; any change on disk must still be seen, even
// one made in place by another program that keeps the file's size.
TEST_F(ProfileTest, ARepeatedReadSeesEveryChangeOnDisk) {
    // Sets access and modification times to one fixed instant, so a change in place cannot show
    // through the timestamp.
    const auto vieillir = [&] {
        const timespec t[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(chemin()).constData(), t, 0), 0);
    };
    poser("[S]\r\nk=aaaa\r\n");
    vieillir();
    EXPECT_EQ(ProfileLire(chemin(), "S", "k", ""), "aaaa");
    EXPECT_EQ(ProfileLire(chemin(), "S", "k", ""), "aaaa");
    {  // in place, same size, and its modification time put back
        QFile f(chemin());
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // `[S]\r\nk=` is 3+2+2 = 7 bytes, so writing at offset 7 overwrites `aaaa` with `bbbb` and
        // keeps the size.
        ASSERT_TRUE(f.seek(7));
        f.write("bbbb");
    }
    vieillir();
    EXPECT_EQ(ProfileLire(chemin(), "S", "k", ""), "bbbb");
    ASSERT_TRUE(ProfileEcrire(chemin(), "S", "k", "cccc"));
    EXPECT_EQ(ProfileLire(chemin(), "S", "k", ""), "cccc");
    // Once the file is gone, the read gives the default rather than a remembered value.
    ASSERT_TRUE(QFile::remove(chemin()));
    EXPECT_EQ(ProfileLire(chemin(), "S", "k", "absent"), "absent");
}

TEST_F(ProfileTest, ListsAndDeletes) {
    // Holds a commented key, the duplicate keys `B` and `b`, a second spelling `[un]` of `[Un]`,
    // and the empty `[Trois]`.
    poser("[Un]\r\na=1\r\n;c=0\r\nB=2\r\nb=3\r\n[Deux]\r\nx=1\r\n[un]\r\nz=9\r\n[Trois]\r\n");
    // Each section is listed once, in the spelling of its first appearance; `[un]` adds nothing.
    EXPECT_EQ(ProfileSections(chemin()),
              QStringList({QStringLiteral("Un"), QStringLiteral("Deux"), QStringLiteral("Trois")}));
    // Only keys of the first `[Un]` are listed, comments skipped and the duplicate `b` folded into
    // `B`.
    EXPECT_EQ(ProfileCles(chemin(), QStringLiteral("UN")), QStringList({QStringLiteral("a"), QStringLiteral("B")}));
    EXPECT_TRUE(ProfileSectionExiste(chemin(), QStringLiteral("trois")));
    EXPECT_FALSE(ProfileSectionExiste(chemin(), QStringLiteral("Quatre")));

    // Deleting "b" removes only the first match, `B=2`.
    ASSERT_TRUE(ProfileSupprimerCle(chemin(), QStringLiteral("un"), QStringLiteral("b")));
    EXPECT_EQ(ProfileLire(chemin(), QStringLiteral("Un"), QStringLiteral("b"), QStringLiteral("-")),
              QStringLiteral("3"));  // the duplicate below comes to light
    // Deleting the section removes both `[Un]` and `[un]` with all their keys.
    ASSERT_TRUE(ProfileSupprimerSection(chemin(), QStringLiteral("UN")));
    EXPECT_EQ(contenu(), QByteArray("[Deux]\r\nx=1\r\n[Trois]\r\n"));
    // Deleting from a missing file counts as done and does not create it.
    EXPECT_TRUE(ProfileSupprimerCle(chemin(QStringLiteral("absent.ini")), QStringLiteral("S"), QStringLiteral("k")));
    EXPECT_FALSE(QFileInfo::exists(chemin(QStringLiteral("absent.ini"))));
}

TEST_F(ProfileTest, ConcurrentChangesAreNotLost) {
    // Each call opens the lock on its own, as another process would.
    constexpr int kFils = 4, kTours = 40;
    std::vector<std::thread> fils;
    for (int t = 0; t < kFils; ++t) {
        // `t` is captured by value so each thread keeps its own number.
        fils.emplace_back([this, t] {
            for (int i = 0; i < kTours; ++i) {
                // The read and both writes run inside one call, so any update lost between threads
                // would show in the total.
                ProfileModifier(chemin(), [&](ProfileDocument& d) {
                    const int n =
                        d.valeur(QStringLiteral("C"), QStringLiteral("total")).value_or(QStringLiteral("0")).toInt();
                    d.ecrire(QStringLiteral("C"), QStringLiteral("total"), QString::number(n + 1));
                    d.ecrire(QStringLiteral("C"), QStringLiteral("fil") + QString::number(t), QString::number(i + 1));
                    return true;
                });
            }
        });
    }
    for (auto& f : fils) f.join();
    // 4 threads × 40 rounds: the total must reach 160.
    EXPECT_EQ(ProfileLire(chemin(), QStringLiteral("C"), QStringLiteral("total"), QString()),
              QString::number(kFils * kTours));
    // Each thread's last round writes 40 under its own key.
    for (int t = 0; t < kFils; ++t)
        EXPECT_EQ(ProfileLire(chemin(), QStringLiteral("C"), QStringLiteral("fil") + QString::number(t), QString()),
                  QString::number(kTours));
}

TEST_F(ProfileTest, BareNamesGoToTheWindowsFolder) {
    // Without the variable the folder is derived from the given directory.
    qunsetenv("KIRVO_WINDOWS_DIR");
    EXPECT_EQ(DossierWindows(QStringLiteral("/opt/kirvo/")), QStringLiteral("/opt/kirvo/Windows/"));
    // With or without a trailing slash, the result is the same folder plus `Windows/`.
    EXPECT_EQ(DossierWindows(QStringLiteral("/opt/kirvo")), QStringLiteral("/opt/kirvo/Windows/"));
    qputenv("KIRVO_WINDOWS_DIR", "/srv/win");
    // The variable overrides the directory, and a final slash is added.
    EXPECT_EQ(DossierWindows(QStringLiteral("/opt/kirvo/")), QStringLiteral("/srv/win/"));
    qunsetenv("KIRVO_WINDOWS_DIR");

    const QString win = tmp.path() + QStringLiteral("/Windows/");
    ASSERT_TRUE(QDir().mkpath(win));
    poser("[S]\r\nk=v\r\n", QStringLiteral("Windows/WIN.INI"));
    // A bare name is matched without regard to case and takes the spelling of the file already
    // there.
    EXPECT_EQ(CheminProfil(QStringLiteral("win.ini"), win), win + QStringLiteral("WIN.INI"));
    EXPECT_EQ(
        ProfileLire(CheminProfil(QStringLiteral("win.ini"), win), QStringLiteral("S"), QStringLiteral("k"), QString()),
        QStringLiteral("v"));
    // A name with no matching file keeps the spelling it was given.
    EXPECT_EQ(CheminProfil(QStringLiteral("neuf.ini"), win), win + QStringLiteral("neuf.ini"));
    // A full path to `windows/win.ini`, with lower-case folder and file names, resolves to the
    // same existing file in the Windows folder.
    EXPECT_EQ(CheminProfil(tmp.path() + QStringLiteral("/windows/win.ini"), win), win + QStringLiteral("WIN.INI"));
}

}  // namespace
