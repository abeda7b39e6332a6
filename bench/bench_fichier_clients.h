#pragma once
// A record file of the clients' shape for the record layer's benchmarks: records of recLen bytes,
// a unique code (bytes 1-8) and a name with duplicates, case-insensitive (bytes 9-18).
#include "platform/record_manager.h"

#include <array>
#include <cstdint>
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
