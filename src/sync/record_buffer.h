#pragma once
// The record of a family in its file's buffer, as the synchronisation steps and the kept texts
// read and write it.
#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>

#include "sync/sync_engine.h"

// The record buffer of the family's file, as raw bytes (kept and put back around a re-read).
QByteArray ImageTampon(const FamilleSynchro& f);
void RemettreTampon(const FamilleSynchro& f, const QByteArray& image);

// A code as key 0 of the family's file holds it.
QString CleCode(const FamilleSynchro& f, const QString& code);

// A key buffer for a direct call of the record manager: the key's bytes, codes 0 after them.
std::array<char, 255> TamponCleDe(const QString& cle);

// Where a field of the family's buffer lies in the stored record.
uint16_t PositionDansEnreg(const FamilleSynchro& f, const char* champ);
