#pragma once
// A record file of the clients' shape for the record layer's benchmarks: records of recLen bytes,
// a unique code (bytes 1-8) and a name with duplicates, case-insensitive (bytes 9-18).
#include "platform/record_manager.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

inline int16_t CreerFichierClients(const std::string& path, int recLen) {
    auto put16 = [](uint8_t* p, int v) {
        p[0] = uint8_t(v & 0xFF);
        p[1] = uint8_t(v >> 8);
    };
    std::array<uint8_t, 160> s{};
    put16(&s[0], recLen);
    put16(&s[2], 1024);
    put16(&s[4], 2);
    put16(&s[16], 1), put16(&s[18], 8), put16(&s[20], 2);
    put16(&s[32], 9), put16(&s[34], 10), put16(&s[36], 1027);
    uint32_t len = 160;
    std::array<char, kPosBlockSize> pos;
    pos.fill(' ');
    std::string key = path;
    return BTRCALL(BtrOp::Create, pos.data(), s.data(), &len, key.data(), uint16_t(key.size()), 0);
}

// One open of a file with its buffers, as a caller of the record layer holds them; the benchmark
// stops, naming the file, when it cannot be opened.
struct Block {
    std::array<char, kPosBlockSize> pos;
    std::string data;
    uint32_t len;
    std::array<char, 255> key{};
    Block(const std::string& path, int recLen) : data(size_t(recLen), ' '), len(uint32_t(recLen)) {
        pos.fill(' ');
        std::memcpy(key.data(), path.data(), std::min(path.size(), key.size()));
        if (call(BtrOp::Open, 0) != 0) {
            std::fprintf(stderr, "bench setup failed: open %s\n", path.c_str());
            std::exit(1);
        }
    }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    ~Block() { call(BtrOp::Close, 0); }
    int16_t call(uint16_t op, int16_t keyNum = 0) {
        len = uint32_t(data.size());
        return BTRCALL(op, pos.data(), data.data(), &len, key.data(), 255, keyNum);
    }
    void setKey(const std::string& k) { std::memcpy(key.data(), k.data(), std::min(k.size(), key.size())); }
};
