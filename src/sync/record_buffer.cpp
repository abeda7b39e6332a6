/*
 * Takes and puts back a family's record buffer as raw bytes, pads codes to key width, builds
 * zero-ended key buffers, and gives a field's offset in the record.
 */
#include "sync/record_buffer.h"

#include "database/record_layouts.h"
#include "foundation/conversions.h"
#include "platform/cp1252.h"

#include <algorithm>
#include <cstring>

QByteArray ImageTampon(const FamilleSynchro& f) {
    const TamponEnreg* t = EnregFichier(f.noFichier);
    return QByteArray(static_cast<const char*>(t->Donnees), t->Taille);
}

void RemettreTampon(const FamilleSynchro& f, const QByteArray& image) {
    const TamponEnreg* t = EnregFichier(f.noFichier);
    // A shorter image overwrites only its own length; the buffer's remaining bytes stay as they
    // were.
    std::memcpy(t->Donnees, image.constData(), size_t(std::min<qsizetype>(image.size(), t->Taille)));
}

QString CleCode(const FamilleSynchro& f, const QString& code) {
    return Calibre(code, QStringLiteral(" "), f.largeurCode);
}

std::array<char, 255> TamponCleDe(const QString& cle) {
    std::array<char, 255> tampon{};
    const QByteArray octets = ToCp1252(cle);
    // At most 254 bytes are copied, so the last byte stays 0: a 300-byte key keeps its first 254.
    std::memcpy(tampon.data(), octets.constData(), size_t(std::min<qsizetype>(octets.size(), 254)));
    return tampon;
}

uint16_t PositionDansEnreg(const FamilleSynchro& f, const char* champ) {
    // The field pointer must lie inside this buffer; its distance from the buffer's start is the
    // offset.
    return uint16_t(champ - static_cast<const char*>(EnregFichier(f.noFichier)->Donnees));
}
