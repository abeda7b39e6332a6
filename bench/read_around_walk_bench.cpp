// A walk by a key whose index is read around (found not whole while a transaction holds the file),
// on a clients file of 2,500 and 10,000 records: the time of one Get Next step inside the
// transaction. Through the key's order, taken once by the walk's first step, a step costs the same
// at both sizes; the reference (BtrCurseursActifs(false): every step seeks again, a scan of the
// records) grows with the file. "_Ecrit": each step also updates the record it met (bytes outside
// the keys), which the order takes in by reading that record again, not the file. "_IndexEntier":
// the same walk through the whole index, for what a step costs in a sound file. "BM_PremierPas":
// the walk's first step, which takes the order. "BM_Insertion": an insert of a new code in the same
// state, its code looked for among the records through the key's order, not a scan an insert.
#include "bench_btr.h"

#include <map>

namespace {

QString g_dossier;

// A clients file of n records in a base of its own, made once.
QString fichier(int n) {
    static std::map<int, QString> faits;
    if (const auto it = faits.find(n); it != faits.end()) return it->second;
    const QString base = g_dossier + QStringLiteral("/base%1").arg(n);
    LancerBtr({QStringLiteral("create"), base, QStringLiteral("1")});
    const QString vidage = g_dossier + QStringLiteral("/vidage%1.txt").arg(n);
    QFile f(vidage);
    VerifierBanc(f.open(QIODevice::WriteOnly | QIODevice::Truncate), "dump file");
    for (int i = 0; i < n; ++i) f.write(QStringLiteral("Code=%1\nNom=Client%2\n\n").arg(CodeBanc(i)).arg(i).toUtf8());
    f.close();
    const QString chemin = base + QStringLiteral("/FRAD003.bt6");
    LancerBtr({QStringLiteral("load"), chemin, vidage});
    return faits[n] = chemin;
}

// key0 made again behind SQLite's back without the first record's entry (a lost page write), its
// definition whole again.
void perdreEntree(const QString& chemin) {
    RequeteBanc(chemin, "DROP INDEX key0; CREATE UNIQUE INDEX key0 ON records(k0) WHERE k0 <> CAST('" +
                            CodeBanc(0).toStdString() +
                            "' AS BLOB); PRAGMA writable_schema=ON; UPDATE sqlite_master SET sql = 'CREATE UNIQUE "
                            "INDEX key0 ON records(k0)' WHERE name = 'key0'; PRAGMA writable_schema=OFF; PRAGMA "
                            "schema_version=" +
                            std::to_string(std::stoll(RequeteBanc(chemin, "PRAGMA schema_version")) + 1) +
                            "; SELECT 1");
}

// The file's key0 read around (abime: after it lost an entry) inside a transaction that holds the
// file, the block on its first record.
void lireAutour(BlocBanc& b, const QString& chemin, bool abime = true) {
    VerifierBanc(b.ouvert == 0, "open");
    VerifierBanc(b.call(BtrOp::GetFirst, 0) == 0, "first");  // key0 counted whole
    if (abime) perdreEntree(chemin);
    VerifierBanc(BTRCALL(BtrOp::BeginTransaction, nullptr, nullptr, &b.len, nullptr, 0, 0) == 0, "begin");
    VerifierBanc(b.call(BtrOp::GetFirst, 0) == 0, "first");  // the file joins the transaction
    BtrRevoirIndexPlage();
    VerifierBanc(b.call(BtrOp::GetFirst, 0) == 0, "first");  // counted: read around
}

// The transaction undone; key0 made again by the first call outside it, for what comes next.
void finir(BlocBanc& b) {
    VerifierBanc(BTRCALL(BtrOp::AbortTransaction, nullptr, nullptr, &b.len, nullptr, 0, 0) == 0, "abort");
    VerifierBanc(b.call(BtrOp::GetFirst, 0) == 0, "mend");
}

void BM_InsertionLuAutour(benchmark::State& state) {
    const int n = int(state.range(0));
    const QString chemin = fichier(n);
    BlocBanc b(chemin);
    lireAutour(b, chemin);
    int i = n;
    const auto inserer = [&] {
        const QByteArray code = CodeBanc(i++).toLatin1();
        std::memcpy(b.data.data(), code.constData(), size_t(code.size()));
        return b.call(BtrOp::Insert, 0);
    };
    VerifierBanc(inserer() == 0, "insert");  // the order taken
    for (auto _ : state) {
        if (inserer() != 0) state.SkipWithError("insert");
    }
    // A code a record holds is still refused.
    std::memcpy(b.data.data(), CodeBanc(1).toLatin1().constData(), 8);
    VerifierBanc(b.call(BtrOp::Insert, 0) == BtrStat::DuplicateKey, "duplicate refused");
    finir(b);
}

void pas(benchmark::State& state, bool ordre, bool ecrire, bool abime = true) {
    const QString chemin = fichier(int(state.range(0)));
    BtrCurseursActifs(ordre);
    BlocBanc b(chemin);
    lireAutour(b, chemin, abime);
    VerifierBanc(b.call(BtrOp::GetNext, 0) == 0, "next");  // the order taken
    char octet = 'a';
    for (auto _ : state) {
        if (ecrire) {
            b.data[800] = octet;
            octet = octet == 'z' ? 'a' : char(octet + 1);
            if (b.call(BtrOp::Update, 0) != 0) state.SkipWithError("update");
        }
        if (b.call(BtrOp::GetNext, 0) != 0) {
            state.SkipWithError("next");
            break;
        }
    }
    BtrCurseursActifs(true);
    finir(b);
}

void BM_PremierPasLuAutour(benchmark::State& state) {
    const QString chemin = fichier(int(state.range(0)));
    BlocBanc b(chemin);
    for (auto _ : state) {
        state.PauseTiming();
        lireAutour(b, chemin);
        state.ResumeTiming();
        VerifierBanc(b.call(BtrOp::GetNext, 0) == 0, "next");
        state.PauseTiming();
        finir(b);
        state.ResumeTiming();
    }
}

void BM_PasIndexEntier(benchmark::State& state) { pas(state, true, false, false); }
void BM_PasIndexEntier_Ecrit(benchmark::State& state) { pas(state, true, true, false); }
void BM_PasLuAutour(benchmark::State& state) { pas(state, true, false); }
void BM_PasLuAutour_Reference(benchmark::State& state) { pas(state, false, false); }
void BM_PasLuAutour_Ecrit(benchmark::State& state) { pas(state, true, true); }
void BM_PasLuAutour_Ecrit_Reference(benchmark::State& state) { pas(state, false, true); }

BENCHMARK(BM_InsertionLuAutour)->Arg(2500)->Arg(10000)->Iterations(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PremierPasLuAutour)->Arg(2500)->Arg(10000)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PasIndexEntier)->Arg(2500)->Arg(10000)->Iterations(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PasIndexEntier_Ecrit)->Arg(2500)->Arg(10000)->Iterations(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PasLuAutour)->Arg(2500)->Arg(10000)->Iterations(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PasLuAutour_Reference)->Arg(2500)->Arg(10000)->Iterations(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PasLuAutour_Ecrit)->Arg(2500)->Arg(10000)->Iterations(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PasLuAutour_Ecrit_Reference)->Arg(2500)->Arg(10000)->Iterations(100)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return LancerBancsBtr(argc, argv, "read_around_walk", [](const QString& dossier) { g_dossier = dossier; });
}
