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
    return VersionDonnees(*f, version);
}
