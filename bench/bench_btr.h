#pragma once
// What the record manager's benchmarks share: a setup step that ends the run when it fails, the
// maintenance utility's commands and plain SQL on a file, and a main that works in a folder of its
// own.
#include "kirvo_btr/btr_utility.h"
#include "platform/record_manager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

// A figure measured past a failed setup step would mean nothing.
inline void VerifierBanc(bool ok, const char* quoi, const QString& detail = {}) {
    if (ok) return;
    std::fprintf(stderr, "bench failed: %s %s\n", quoi, qPrintable(detail));
    std::exit(1);
}

// A kirvo_btr command run in this process (no program start timed); its output in sortie.
inline void LancerBtr(const QStringList& args, QString* sortie = nullptr) {
    QString o, e;
    {
        QTextStream out(&o), err(&e);
        VerifierBanc(KirvoBtr(args, out, err) == 0, "kirvo_btr", args.value(0) + QLatin1Char(' ') + e);
    }
    if (sortie) *sortie = std::move(o);
}

// SQL run on the file by a connection of its own, as another program would; the first column of
// the last row it gives.
inline std::string RequeteBanc(const QString& chemin, const std::string& sql) {
    sqlite3* db = nullptr;
    VerifierBanc(sqlite3_open(QFile::encodeName(chemin).constData(), &db) == SQLITE_OK, "sqlite open");
    sqlite3_busy_timeout(db, 5000);
    char* err = nullptr;
    std::string r;
    const int rc = sqlite3_exec(
        db, sql.c_str(),
        [](void* r, int, char** v, char**) {
            *static_cast<std::string*>(r) = v[0] ? v[0] : "";
            return 0;
        },
        &r, &err);
    VerifierBanc(rc == SQLITE_OK, "sql", QString::fromUtf8(err ? err : ""));
    sqlite3_free(err);
    sqlite3_close(db);
    return r;
}

// A client's code as the benchmarks number their clients.
inline QString CodeBanc(int i) { return QStringLiteral("%1").arg(i, 8, 10, QLatin1Char('0')); }

// One open of a file, released at the end; ouvert: the open's status.
struct BlocBanc {
    std::array<char, kPosBlockSize> pos;
    std::string data = std::string(4096, ' ');
    uint32_t len = 0;
    std::array<char, 255> key{};
    int16_t ouvert;
    explicit BlocBanc(const QString& chemin, int16_t mode = 0) {
        pos.fill(' ');
        const QByteArray p = QFile::encodeName(chemin);
        std::memcpy(key.data(), p.constData(), size_t(p.size()));
        ouvert = call(BtrOp::Open, mode);
    }
    BlocBanc(const BlocBanc&) = delete;
    BlocBanc& operator=(const BlocBanc&) = delete;
    ~BlocBanc() { call(BtrOp::Close, 0); }
    int16_t call(uint16_t op, int16_t keyNum) {
        len = uint32_t(data.size());
        return BTRCALL(op, pos.data(), data.data(), &len, key.data(), 255, keyNum);
    }
    // Client i's code as the key of the next call.
    void cle(int i) {
        key.fill(0);
        const QByteArray c = CodeBanc(i).toLatin1();
        std::memcpy(key.data(), c.constData(), size_t(c.size()));
    }
    // Client i read by its code.
    int16_t egal(int i) {
        cle(i);
        return call(BtrOp::GetEqual, 0);
    }
};

// The main: the files go in a folder of their own under KIRVO_BENCH_DIR (else the temporary
// folder), handed to preparer before the cases asked for run; every file is released at the end.
inline int LancerBancsBtr(int argc, char** argv, const char* nom, const std::function<void(const QString&)>& preparer) {
    QCoreApplication app(argc, argv);
    const QByteArray dossier = qgetenv("KIRVO_BENCH_DIR");
    QTemporaryDir tmp((dossier.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(dossier)) + QLatin1Char('/') +
                      QLatin1String(nom) + QStringLiteral("_XXXXXX"));
    VerifierBanc(tmp.isValid(), "temporary folder");
    benchmark::Initialize(&argc, argv);
    preparer(tmp.path());
    benchmark::RunSpecifiedBenchmarks();
    BTRCALL(BtrOp::Stop, nullptr, nullptr, nullptr, nullptr, 0, 0);
    benchmark::Shutdown();
    return 0;
}
