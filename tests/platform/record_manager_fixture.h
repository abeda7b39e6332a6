#pragma once
// The record manager's tests: a test file of the clients' shape, a position block with its
// buffers as a caller holds them, and a fixture that creates the file and opens it once.
#include "platform/record_manager.h"

#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <functional>
#include <initializer_list>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Test file: 60-byte records.
//   key 0: code, bytes 1-8, unique
//   key 1: name, bytes 9-18, duplicates, case-insensitive
//   key 2: group (bytes 19-20) then the first 3 bytes of the code, duplicates, segmented
constexpr int kRecLen = 60;

struct Seg {
    int pos, len, flags;
};

inline void Put16(uint8_t* p, int v) {
    p[0] = uint8_t(v & 0xFF);
    p[1] = uint8_t((v >> 8) & 0xFF);
}

inline std::array<uint8_t, 160> Layout(int recLen, int keyCount, std::initializer_list<Seg> segs) {
    std::array<uint8_t, 160> s{};
    Put16(&s[0], recLen);
    Put16(&s[2], 1024);
    Put16(&s[4], keyCount);
    Put16(&s[10], 8);
    int i = 0;
    for (const Seg& g : segs) {
        uint8_t* e = &s[16 + 16 * i++];
        Put16(e, g.pos);
        Put16(e + 2, g.len);
        Put16(e + 4, g.flags);
    }
    return s;
}

inline const auto kClients = Layout(kRecLen, 3, {{1, 8, 2}, {9, 10, 1027}, {19, 2, 19}, {1, 3, 3}});

inline std::string Pad(std::string s, size_t n) {
    s.resize(n, ' ');
    return s;
}

inline std::string Rec(const std::string& code, const std::string& name = "", const std::string& grp = "",
                       const std::string& payload = "") {
    return Pad(Pad(code, 8) + Pad(name, 10) + Pad(grp, 2) + payload, kRecLen);
}

inline std::string Trim(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

// One position block with its buffers, as a caller of the record manager holds them.
struct Btr {
    std::array<char, kPosBlockSize> pos;
    std::string data = std::string(kRecLen, ' ');
    uint32_t len = kRecLen;
    std::array<char, 255> key{};

    Btr() { pos.fill(' '); }

    int16_t call(uint16_t op, int16_t keyNum = 0, const std::string& k = {}) {
        key.fill(0);
        std::memcpy(key.data(), k.data(), std::min(k.size(), key.size()));
        len = uint32_t(data.size());
        return BTRCALL(op, pos.data(), data.data(), &len, key.data(), 255, keyNum);
    }
    int16_t open(const QString& path, int16_t mode = 0) {
        return call(BtrOp::Open, mode, QFile::encodeName(path).toStdString());
    }
    int16_t insert(const std::string& rec, int16_t keyNum = 0) {
        data = rec;
        return call(BtrOp::Insert, keyNum);
    }
    int16_t update(const std::string& rec, int16_t keyNum = 0) {
        data = rec;
        return call(BtrOp::Update, keyNum);
    }
    std::string code() const { return Trim(data.substr(0, 8)); }
    std::string keyText(size_t n) const { return std::string(key.data(), n); }
};

// Kept texts as "position+length:text", in order.
inline std::vector<std::string> Resume(const std::vector<BtrAnnexe>& v) {
    std::vector<std::string> r;
    for (const BtrAnnexe& a : v)
        r.push_back(std::to_string(a.position) + "+" + std::to_string(a.longueur) + ":" + a.texte.toStdString());
    return r;
}

// The texts kept beside the record of that code, read through a block of its own.
inline std::vector<BtrAnnexe> Textes(const QString& path, const std::string& code) {
    Btr b;
    EXPECT_EQ(b.open(path), 0);
    EXPECT_EQ(b.call(BtrOp::GetEqual, 0, Pad(code, 8)), 0);
    std::vector<BtrAnnexe> v;
    EXPECT_EQ(BtrLireAnnexes(b.pos.data(), v), 0);
    b.call(BtrOp::Close);
    return v;
}

inline int16_t Create(const QString& path, const std::array<uint8_t, 160>& layout, int16_t mode = 0) {
    std::array<uint8_t, 160> s = layout;
    uint32_t len = 160;
    std::array<char, kPosBlockSize> pos;
    pos.fill(' ');
    const std::string p = QFile::encodeName(path).toStdString();
    std::string key = p;
    return BTRCALL(BtrOp::Create, pos.data(), s.data(), &len, key.data(), uint16_t(key.size()), mode);
}

// Codes met walking a key from one end to the other.
inline std::vector<std::string> Walk(Btr& b, int16_t keyNum, bool backwards = false) {
    std::vector<std::string> codes;
    int16_t st = b.call(backwards ? BtrOp::GetLast : BtrOp::GetFirst, keyNum);
    while (st == 0) {
        codes.push_back(b.code());
        st = b.call(backwards ? BtrOp::GetPrevious : BtrOp::GetNext, keyNum);
    }
    EXPECT_EQ(st, BtrStat::EndOfFile);
    return codes;
}

using Codes = std::vector<std::string>;

// Runs fn in a child process, its core dumps off: the child's wait status, and what fn said went
// wrong.
inline int DansUnEnfant(const std::function<std::string()>& fn, std::string* dit) {
    int tube[2];
    if (pipe(tube) != 0) return -1;
    const pid_t enfant = fork();
    if (enfant < 0) return -1;
    if (enfant == 0) {
        close(tube[0]);
        const rlimit coeur{0, 0};
        setrlimit(RLIMIT_CORE, &coeur);
        std::string faux;
        try {
            faux = fn();
        } catch (const std::exception& e) {
            faux = e.what();
        }
        _exit(write(tube[1], faux.data(), faux.size()) == ssize_t(faux.size()) ? 0 : 1);
    }
    close(tube[1]);
    char tampon[4096];
    for (ssize_t n; (n = read(tube[0], tampon, sizeof tampon)) > 0;) dit->append(tampon, size_t(n));
    close(tube[0]);
    int etat = 0;
    return waitpid(enfant, &etat, 0) == enfant ? etat : -1;
}

// In a child process (DansUnEnfant), a file system of its own of that many bytes mounted on dossier
// (a tmpfs, in a mount namespace of the child's): what fn says, or "skip" where the system lets the
// child mount none.
inline std::string SurUnPetitDisque(const QString& dossier, int64_t octets, const std::function<std::string()>& fn) {
    if (unshare(CLONE_NEWNS) != 0) {
        const uid_t uid = getuid();
        const gid_t gid = getgid();
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return "skip";
        const auto ecrire = [](const char* fichier, const std::string& texte) {
            QFile f(QString::fromLatin1(fichier));
            return f.open(QIODevice::WriteOnly) && f.write(texte.data(), qint64(texte.size())) == qint64(texte.size());
        };
        ecrire("/proc/self/setgroups", "deny");
        if (!ecrire("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !ecrire("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
            return "skip";
    }
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return "skip";
    const std::string options = "size=" + std::to_string(octets);
    if (mount("tmpfs", QFile::encodeName(dossier).constData(), "tmpfs", 0, options.c_str()) != 0) return "skip";
    return fn();
}

class RecordManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        path = tmp.path() + QStringLiteral("/FRAD003.bt6");
        ASSERT_EQ(Create(path, kClients), 0);
        ASSERT_EQ(a.open(path), 0);
    }
    // Stop without a file name releases everything this process holds.
    void TearDown() override { BTRCALL(BtrOp::Stop, nullptr, nullptr, nullptr, nullptr, 0, 0); }

    void fill(std::initializer_list<std::string> recs) {
        for (const auto& r : recs) ASSERT_EQ(a.insert(r), 0) << r;
    }

    QTemporaryDir tmp;
    QString path;
    Btr a;
};
