/*
 * Tests opening and releasing a site's record files per base and station, with a witness that
 * records each open and release the wrapper makes. OpenCloseTest builds a site through SiteTest,
 * and the witness installed in SetUp appends each call to `appels` as an Appel. Tests clear
 * `appels` before the step they check, then compare it with lists built by `attendus`. Around
 * those calls they check the FileOpen flags, FileFullName paths, OpenedList, the day's log, the
 * incidents list and the boxes shown.
 */
#include "database/site_test_base.h"

#include "foundation/conversions.h"
#include "foundation/globals.h"
#include "platform/program_end.h"
#include "support/scripted_dialogs.h"

#include <QComboBox>
#include <QFileInfo>
#include <QPushButton>

namespace {

// One recorded open or release. The defaulted equality lets EXPECT_EQ compare whole vectors of
// calls in order.
struct Appel {
    int16_t op, base, fichier;
    int32_t station;
    bool operator==(const Appel&) const = default;
};

// Lets gtest print a mismatching call. Any op other than Open prints as "stop".
std::ostream& operator<<(std::ostream& os, const Appel& a) {
    return os << (a.op == BtrOp::Open ? "open " : "stop ") << a.base << "/" << a.fichier << "/" << a.station;
}

class OpenCloseTest : public SiteTest {
protected:
    void SetUp() override {
        SiteTest::SetUp();
        // The witness sees every open and release in the order made, with base, file and station
        // as passed.
        SetTemoinFichiers([this](int16_t op, int16_t b, int16_t f, int32_t s) { appels.push_back({op, b, f, s}); });
    }
    // A one-base site with its files, its data folder given to zone 0.
    void site1(int nbStations) {
        DescriptionSite d = SiteStandard(1, nbStations);
        construire(d);
        data = L(d.bases[0].dossierData);
        // Zone 0 gets the base's data folder, so base 0's file names start with `data`.
        DossierData[0] = data;
    }
    static std::vector<Appel> attendus(int16_t op, std::initializer_list<int16_t> fichiers, int premiere,
                                       int derniere) {
        // The order is file-major with stations inner. For example {1, 2} over stations 1 to 2
        // gives 1/1, 1/2, 2/1, 2/2, all on base 0.
        std::vector<Appel> v;
        for (int16_t f : fichiers)
            for (int s = premiere; s <= derniere; ++s) v.push_back({op, 0, f, s});
        return v;
    }
    void ouvrir(int16_t base, int16_t inf, int16_t sup, int16_t fic) {
        // `inf` and `sup` bound the stations. As the tests use it, `fic` -1 opens the whole
        // standard set and a file number opens that file only.
        PervasiveOuvertureFichiers(base, inf, sup, fic);
    }
    std::vector<Appel> appels;
    QString data;
};

TEST_F(OpenCloseTest, TheStandardSetOpensInOrderAndIsReleasedInReverse) {
    site1(2);
    ouvrir(0, 1, 2, -1);
    // Ten files times two stations gives twenty opens.
    EXPECT_EQ(appels, attendus(BtrOp::Open, {1, 2, 3, 4, 5, 6, 7, 8, 26, 27}, 1, 2));
    for (int f : FichiersStandard)
        for (int i = 0; i < 2; ++i) EXPECT_TRUE(FileOpen(0, i, f)) << f << "/" << i;
    EXPECT_FALSE(FileOpen(0, 2, 5));
    EXPECT_TRUE(FichiersOuverts[0]);
    // Per-station files have a name per station; the base's files one name for all.
    EXPECT_EQ(FileFullName(0, 5, 0), data + QStringLiteral("FRADA05.bt6"));
    EXPECT_EQ(FileFullName(0, 27, 1), data + QStringLiteral("FRADB27.bt6"));
    EXPECT_EQ(FileFullName(0, 26, 1), data + QStringLiteral("FRADB26.bt6"));
    EXPECT_EQ(FileFullName(0, 3, 1), data + QStringLiteral("FRAD003.bt6"));
    // Five files are shared by the base and five are kept per station. With two stations that
    // makes 5 + 5 × 2 = 15 paths.
    EXPECT_EQ(OpenedList.size(), 5 + 5 * 2);
    EXPECT_EQ(RecLen[3], CatalogueFichier(3).RecordLength);
    EXPECT_TRUE(journalContient(QStringLiteral("Pervasive Files: Opened")));

    // The wrapper can read every station's files now, file 26 included.
    for (int16_t f : {int16_t(3), int16_t(26), int16_t(27)}) {
        // A key of blanks at key 0's length on an empty file gives EndOfFile, which shows each
        // station's handle is usable.
        QString cle(LongueurCle(CatalogueFichier(f), 0), QLatin1Char(' '));
        BTRieve(0, BtrOp::GetFirst, cle, 0, f, 2, QStringLiteral("test"));
        EXPECT_EQ(BtrStatus, BtrStat::EndOfFile) << f;
    }

    appels.clear();
    PervasiveFermetureFichiers(0, 1, 2, -1);
    // Files are released in reverse order, but stations still go upward within each file.
    EXPECT_EQ(appels, attendus(BtrOp::Stop, {27, 26, 8, 7, 6, 5, 4, 3, 2, 1}, 1, 2));
    for (int f : FichiersStandard) EXPECT_FALSE(FileOpen(0, 1, f)) << f;
    EXPECT_FALSE(FichiersOuverts[0]);
    EXPECT_TRUE(journalContient(QStringLiteral("Pervasive Files: Closed")));
    EXPECT_TRUE(incidents().isEmpty()) << incidents().join(QLatin1Char('\n')).toStdString();
}

// Releasing one station's open of a file kept per base leaves the other stations' opens working
// (each open is its own), in whatever order the stations are released.
TEST_F(OpenCloseTest, ReleasingOneStationLeavesTheOthersOpen) {
    site1(3);
    ouvrir(0, 1, 3, -1);
    const auto lire = [](int32_t station) {
        QString cle(LongueurCle(CatalogueFichier(3), 0), QLatin1Char(' '));
        BTRieve(0, BtrOp::GetFirst, cle, 0, 3, station, QStringLiteral("test"));
        return BtrStatus;
    };
    for (const int16_t station : {int16_t(1), int16_t(3)}) {
        // Stations 1 and 3 are released, in that order, around station 2, which must still read
        // afterwards.
        FichierPervasiveFermer(0, station, station, 3);
        EXPECT_FALSE(FileOpen(0, station - 1, 3));
    }
    EXPECT_TRUE(FileOpen(0, 1, 3));
    EXPECT_EQ(lire(2), BtrStat::EndOfFile);
    EXPECT_TRUE(TestDialogs().shown.empty());
    EXPECT_TRUE(incidents().isEmpty()) << incidents().join(QLatin1Char('\n')).toStdString();
    PervasiveFermetureFichiers(0, 1, 3, -1);
}

TEST_F(OpenCloseTest, OpeningAnOpenBaseAgainReleasesItFirst) {
    site1(1);
    ouvrir(0, 1, 1, -1);
    appels.clear();
    ouvrir(0, 1, 1, -1);
    // A second open of an open base gives ten releases, then ten opens.
    std::vector<Appel> attendu = attendus(BtrOp::Stop, {27, 26, 8, 7, 6, 5, 4, 3, 2, 1}, 1, 1);
    const std::vector<Appel> ouvertures = attendus(BtrOp::Open, {1, 2, 3, 4, 5, 6, 7, 8, 26, 27}, 1, 1);
    attendu.insert(attendu.end(), ouvertures.begin(), ouvertures.end());
    EXPECT_EQ(appels, attendu);
    QStringList ordre;
    for (const QString& l : lignesLog())
        if (l.contains(QStringLiteral("Pervasive Files: "))) ordre << l.section(QStringLiteral("Pervasive Files: "), 1);
    EXPECT_EQ(ordre, (QStringList{QStringLiteral("Opened"), QStringLiteral("Closed"), QStringLiteral("Opened")}));
    // Paths are listed once however often they are opened.
    EXPECT_EQ(OpenedList.size(), 10);
    EXPECT_TRUE(FileOpen(0, 0, 27));
}

TEST_F(OpenCloseTest, AMissingFileIsNamedAndLeftClosed) {
    site1(2);
    ASSERT_TRUE(QFile::remove(data + QStringLiteral("FRAD003.bt6")));
    ASSERT_TRUE(QFile::remove(data + QStringLiteral("FRADB05.bt6")));
    // An empty file counts as missing.
    QFile vide(data + QStringLiteral("FRADA26.bt6"));
    ASSERT_TRUE(vide.open(QIODevice::WriteOnly | QIODevice::Truncate));
    vide.close();
    ouvrir(0, 1, 2, -1);

    // Each missing file is named once: the base's file, shared by the stations, as a station's own.
    const std::pair<const char*, int> manquants[] = {{"FRAD003.bt6", 1}, {"FRADB05.bt6", 1}, {"FRADA26.bt6", 1}};
    for (const auto& [nom, fois] : manquants) {
        const QString ligne =
            QStringLiteral("Err: File: ") + data + QString::fromLatin1(nom) + QStringLiteral(" not found |Not opened");
        EXPECT_EQ(incidents().filter(ligne).size(), fois) << nom;
    }
    EXPECT_FALSE(FileOpen(0, 0, 3));
    EXPECT_FALSE(FileOpen(0, 1, 3));
    EXPECT_TRUE(FileOpen(0, 0, 5));
    EXPECT_FALSE(FileOpen(0, 1, 5));
    EXPECT_FALSE(FileOpen(0, 0, 26));
    EXPECT_TRUE(FileOpen(0, 1, 26));
    // Nothing else is created than the files the program may create.
    EXPECT_FALSE(QFileInfo::exists(data + QStringLiteral("FRAD003.bt6")));
    EXPECT_TRUE(FichiersOuverts[0]);

    appels.clear();
    PervasiveFermetureFichiers(0, 1, 2, -1);
    for (const Appel& a : appels)
        EXPECT_FALSE(a.fichier == 3 || (a.fichier == 5 && a.station == 2) || (a.fichier == 26 && a.station == 1)) << a;
    // Twenty possible releases, less file 3 on both stations, file 5 on station 2 and file 26 on
    // station 1, leaves 16.
    EXPECT_EQ(appels.size(), 20u - 2u - 1u - 1u);
}

TEST_F(OpenCloseTest, TheSingleFileFormCreatesTheFilesItMay) {
    site1(1);
    // Present but empty: missing.
    QFile vide(data + QStringLiteral("FRADA40.bt6"));
    ASSERT_TRUE(vide.open(QIODevice::WriteOnly | QIODevice::Truncate));
    vide.close();
    ouvrir(0, 1, 1, 40);
    const QString chemin = data + QStringLiteral("FRADA40.bt6");
    EXPECT_TRUE(
        journalContient(QStringLiteral("File: ") + chemin + QStringLiteral(" not found |Create empty structure")));
    EXPECT_TRUE(journalContient(QStringLiteral("Pervasive File: 40: Opened")));
    ASSERT_TRUE(FileOpen(0, 0, 40));
    // Opening a single file does not mark the base's set as open.
    EXPECT_FALSE(FichiersOuverts[0]);
    BtrFileDescription desc;
    // The created file's layout is read back from its own handle.
    ASSERT_EQ(BtrDescribeFile(PosBlk(0, 0, 40).data(), &desc), BtrStat::Ok);
    EXPECT_EQ(desc.recordLength, 900u);
    EXPECT_EQ(desc.pageSize, 1024);
    EXPECT_EQ(desc.keyCount, 2);
    EXPECT_EQ(desc.fileFlags, FileFlagCompression);
    EXPECT_TRUE(incidents().isEmpty());

    PervasiveFermetureFichiers(0, 1, 1, 40);
    EXPECT_FALSE(FileOpen(0, 0, 40));
    EXPECT_TRUE(journalContient(QStringLiteral("Pervasive File: 40: Closed")));

    // Any other missing file stays missing.
    ouvrir(0, 1, 1, 30);
    EXPECT_FALSE(QFileInfo::exists(data + QStringLiteral("FRAD030.bt6")));
    EXPECT_FALSE(FileOpen(0, 0, 30));
    EXPECT_EQ(incidents().size(), 1);
}

// A file known to exist but gone by its open fails with 12. The open is not left failed: put back
// while the box is up, Retry opens it; Abort ends the program, saying why.
TEST_F(OpenCloseTest, AFileGoneSinceItWasOpenedFailsWithStatus12) {
    site1(1);
    ouvrir(0, 1, 1, 3);
    PervasiveFermetureFichiers(0, 1, 1, 3);
    const QString chemin = data + QStringLiteral("FRAD003.bt6");
    const QString copie = tmp.path() + QStringLiteral("/FRAD003.copie");
    ASSERT_TRUE(QFile::copy(chemin, copie));
    ASSERT_TRUE(QFile::remove(chemin));
    appels.clear();
    TestDialogs().reset();
    TestDialogs().answers = {Mb::Retry};
    // `pendant` runs while the box is up. It puts the file back, so the Retry answer's second try
    // succeeds ("Opened at try 2").
    TestDialogs().pendant = [&] { QFile::copy(copie, chemin); };
    ouvrir(0, 1, 1, 3);  // known to exist from the first open, but gone

    EXPECT_EQ(appels, attendus(BtrOp::Open, {3}, 1, 1));
    EXPECT_TRUE(FileOpen(0, 0, 3));
    EXPECT_TRUE(BtrHistory[0][0].endsWith(QStringLiteral("File:03 (") + chemin +
                                          QStringLiteral(") Station:1 OP:00 K:00 [") + ClearChaine(chemin) +
                                          QStringLiteral("]")))
        << BtrHistory[0][0].toStdString();
    ASSERT_EQ(TestDialogs().shown.size(), 1u);
    EXPECT_TRUE(TestDialogs().shown[0].prompt.contains(ErreurBTrieveLibelle(12, chemin)));
    const QString echec = QStringLiteral("Err: File: ") + chemin + QStringLiteral(" Station:1 |") +
                          ErreurBTrieveLibelle(12, chemin).trimmed() + QStringLiteral(" |Not opened");
    EXPECT_EQ(incidents().filter(echec).size(), 1);
    EXPECT_TRUE(journalContient(QStringLiteral("File: ") + chemin + QStringLiteral(" Station:1 |Opened at try 2")));

    // Abort: the program ends there, the line saying why.
    PervasiveFermetureFichiers(0, 1, 1, 3);
    ASSERT_TRUE(QFile::remove(chemin));
    TestDialogs().reset();
    // With the dialogs reset and the file removed again, the box's answer ends the program through
    // ProgramEnded. The file is left closed and is not recreated.
    EXPECT_THROW(ouvrir(0, 1, 1, 3), ProgramEnded);
    EXPECT_EQ(TestDialogs().shown.size(), 1u);
    EXPECT_FALSE(FileOpen(0, 0, 3));
    EXPECT_FALSE(QFileInfo::exists(chemin));
    EXPECT_EQ(incidents().filter(echec + QStringLiteral(": the program ends")).size(), 1);
}

TEST_F(OpenCloseTest, ReleaseFailuresAreSilentOnceTheProgramCloses) {
    site1(1);
    for (bool fermeture : {false, true}) {
        SCOPED_TRACE(fermeture);
        ReinitialiserListes();
        bFermetureEnCours = fermeture;
        // Station 11 is outside the site, so releasing it fails. The failure is an incident only
        // while the program is not closing.
        PervasiveFermetureFichiers(0, 11, 11, -1);  // no station 11
        EXPECT_EQ(incidents().isEmpty(), fermeture);
    }
}

TEST_F(OpenCloseTest, TheChosenBaseOpensItsOwnFiles) {
    DescriptionSite d = SiteStandard(2, 2);
    d.bases[1].stations << QStringLiteral("Sud Trois");
    construire(d);
    // The scripted selection form picks the second base and closes. InitGeneral then loads that
    // base into zone 0: its two stations plus "Sud Trois" make three.
    SetAffichageSelectionBase([](FrmSelectBase& f) {
        f.ComboBase->setCurrentIndex(1);
        f.CommandFermer[0]->click();
    });
    InitGeneralSite(-1);
    InitGeneralPath(-1);
    InitGeneral();
    NoBaseCourante = 0;
    StationCourante.fill(1);
    int16_t tout = -1;
    // Opens every station of the chosen base, so station 3's per-station files get the letter C.
    PervasiveOuvertureFichiers(NoBaseCourante, 1, BaseInfo[NoBaseCourante].NbStation, tout);

    const QString data2 = L(d.bases[1].dossierData);
    EXPECT_EQ(BaseInfo[0].NbStation, 3);
    EXPECT_EQ(DossierData[0], data2);
    EXPECT_EQ(FileFullName(0, 5, 2), data2 + QStringLiteral("FRADC05.bt6"));
    EXPECT_EQ(FileFullName(0, 1, 0), data2 + QStringLiteral("FRAD001.bt6"));
    EXPECT_TRUE(FileOpen(0, 2, 27));
    EXPECT_TRUE(incidents().isEmpty());
    EXPECT_TRUE(TestDialogs().shown.empty());

    // The shutdown releases each zone's files for its current station.
    appels.clear();
    bFermetureEnCours = true;
    // Each zone is released for its current station only. Station 2's open of file 27 therefore
    // stays.
    for (int z = 0; z < NbZones; ++z)
        PervasiveFermetureFichiers(int16_t(z), int16_t(StationCourante[size_t(z)]), int16_t(StationCourante[size_t(z)]),
                                   -1);
    EXPECT_EQ(appels, attendus(BtrOp::Stop, {27, 26, 8, 7, 6, 5, 4, 3, 2, 1}, 1, 1));
    EXPECT_TRUE(FileOpen(0, 1, 27));
}

}  // namespace
