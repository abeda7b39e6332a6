// What tells a caller that another program wrote a file since it last looked.
#include "platform/record_manager_internal.h"

using namespace rm;

int16_t BtrVersionAutres(const void* posBlock, int64_t* version) {
    Pos p;
    File* f = LiveFile(posBlock, p);
    if (!f) return BtrStat::FileNotOpen;
    if (f->immutable) {  // nothing can change the file
        *version = 0;
        return BtrStat::Ok;
    }
    // LiveFile let go of any walk's snapshot older than another program's commit, which would
    // hide that commit from the count.
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v2(f->db, "PRAGMA data_version", -1, &s, nullptr);
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(s);
        if (rc == SQLITE_ROW) {
            *version = sqlite3_column_int64(s, 0);
            rc = SQLITE_OK;
        }
    }
    sqlite3_finalize(s);
    return rc == SQLITE_OK ? int16_t(BtrStat::Ok) : StatusOf(rc);
}
